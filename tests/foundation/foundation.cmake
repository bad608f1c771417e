cv_add_test(test_clogger SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clogger.cpp LIBS cyclevane_core)
cv_add_test(test_ctranslator SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ctranslator.cpp LIBS cyclevane_core)
cv_add_test(test_cstringutils SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cstringutils.cpp LIBS cyclevane_core)
cv_add_test(test_cioutils_path SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cioutils_path.cpp LIBS cyclevane_core)
