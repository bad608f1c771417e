# The stand-in server and the demo world it serves.
cv_add_test(tst_standinserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standinserver.cpp
            LIBS standin_server_lib Qt5::Network LABELS tools TIMEOUT 120)
cv_add_test(tst_demoworld SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_demoworld.cpp
            LIBS standin_server_lib Qt5::Network Qt5::Xml LABELS tools TIMEOUT 120)
# The demo world's test also runs build/tools/standin-server.
add_dependencies(tst_demoworld standin-server)
