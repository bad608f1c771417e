# The model's seam to the window: a passive model on the recording fake window.
cv_add_test(tst_modelseam SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_modelseam.cpp LIBS cyclevane_core cv_fakewindow
            TIMEOUT 60)
