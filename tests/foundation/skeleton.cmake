# The test support itself: no test reaches the real home.
cv_add_test(tst_skeleton SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_skeleton.cpp LIBS cyclevane_core)
