# The login page and the settings page.
# Saves that fail (no catalogue, a full disk) and the program's own view switches,
# through the window.
cv_add_test(tst_loginpage SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages/tst_loginpage.cpp
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 120)
target_include_directories(tst_loginpage PRIVATE ${PROJECT_SOURCE_DIR}/tests/session)
cv_add_test(tst_logindemo SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages/tst_logindemo.cpp
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 180)
# A start while the server refuses connections, then a login once it answers; a
# process of its own, so that no cycle is known at start.
cv_add_test(tst_loginlate SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages/tst_loginlate.cpp
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 180)
target_include_directories(tst_loginlate PRIVATE ${PROJECT_SOURCE_DIR}/tests/session)
# A login right after a new server address was saved; a process of its own, so that
# no cycle is known at start.
cv_add_test(tst_loginnewaddress SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages/tst_loginnewaddress.cpp
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 180)
cv_add_test(tst_settingsview SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages/tst_settingsview.cpp LIBS cv_guikit GUI
            LABELS ui TIMEOUT 180)
cv_add_test(tst_savesafety SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_savesafety.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h ${CMAKE_CURRENT_LIST_DIR}/recordingwindow.h LIBS cv_guikit GUI
            LABELS ui TIMEOUT 180)
