cv_add_test(test_standinserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standinserver.cpp
            LIBS standin_server_lib Qt5::Network LABELS tools TIMEOUT 120)
