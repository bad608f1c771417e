# The window for keyboard and screen-reader users: accessible names, the focus at the
# start, the order of Tab and Shift+Tab.
cv_add_test(tst_keyboardaccess SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_keyboardaccess.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h LIBS cv_guikit GUI LABELS ui TIMEOUT 120)
# What screen readers are told of open menus and the select-all box and what their
# actions do; the keys that open menus and take their entries; the focus during a
# row's task; the focus frame of every control Tab reaches.
cv_add_test(tst_assistiveroads SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_assistiveroads.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h LIBS cv_guikit GUI LABELS ui TIMEOUT 180)
# Where the focus is once a command the user pressed has run its course, with the
# real model against the stand-in server's demo world.
cv_add_test(tst_focuskept SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_focuskept.cpp
            ${CMAKE_CURRENT_LIST_DIR}/recordingwindow.h ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 300)
target_include_directories(tst_focuskept PRIVATE ${PROJECT_SOURCE_DIR}/tests/commands)
# What screen readers read of the choosers over the bus (the current entry, the
# caption once), and that a scroll area asked for a child past its last answers none.
cv_add_test(tst_screenreaderqueries SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_screenreaderqueries.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h LIBS cv_guikit GUI LABELS ui TIMEOUT 120)
