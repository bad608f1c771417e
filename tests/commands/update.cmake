cv_add_test(test_installer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installer.cpp LIBS cyclevane_core LABELS commands)
