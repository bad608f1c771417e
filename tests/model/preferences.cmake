# The model's backup list and the window's stored preferences, on the recording fake window.
cv_add_test(tst_modelpreferences SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_modelpreferences.cpp
  LIBS cyclevane_core cv_fakewindow LABELS model TIMEOUT 60)
