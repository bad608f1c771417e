# The login page and the settings page.
cv_add_test(test_ui_loginpage SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages/tst_loginpage.cpp
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 120)
target_include_directories(test_ui_loginpage PRIVATE ${PROJECT_SOURCE_DIR}/tests/session)
cv_add_test(test_ui_logindemo SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages/tst_logindemo.cpp
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 180)
cv_add_test(test_ui_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages/tst_settingsview.cpp LIBS cv_guikit GUI
            LABELS ui TIMEOUT 180)
# Saves that fail (no catalogue, a full disk) and the program's own view switches,
# through the window.
cv_add_test(test_ui_savesafety SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_savesafety.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h ${CMAKE_CURRENT_LIST_DIR}/recordingwindow.h LIBS cv_guikit GUI
            LABELS ui TIMEOUT 180)
