cv_add_test(test_addonsearcher SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addonsearcher.cpp LIBS cyclevane_core
            LABELS dataindex scan TIMEOUT 120)
