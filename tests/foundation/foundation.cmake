# The foundation's classes one by one, and its cvtool subcommands.
cv_add_test(tst_clogger SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clogger.cpp LIBS cyclevane_foundation)
cv_add_test(tst_ctranslator SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ctranslator.cpp LIBS cyclevane_foundation)
cv_add_test(tst_cstringutils SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cstringutils.cpp LIBS cyclevane_foundation)
cv_add_test(tst_cioutils_path SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cioutils_path.cpp LIBS cyclevane_foundation)
cv_add_test(tst_cfileutils SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cfileutils.cpp LIBS cyclevane_foundation)
cv_add_test(tst_foundation_misc SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_foundation_misc.cpp LIBS cyclevane_foundation)
cv_add_test(tst_programicon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_programicon.cpp LIBS cyclevane_foundation GUI)
cv_add_test(tst_cvtool_foundation SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cvtool_foundation.cpp
            LIBS cyclevane_foundation LABELS tools TIMEOUT 120)
add_dependencies(tst_cvtool_foundation cvtool cyclevane)
cv_add_test(tst_cxmlreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cxmlreader.cpp LIBS cyclevane_foundation)
cv_add_test(tst_cpathlock SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cpathlock.cpp LIBS cyclevane_foundation)
cv_add_test(tst_cdirectorywalk SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cdirectorywalk.cpp LIBS cyclevane_foundation
            TIMEOUT 60)
