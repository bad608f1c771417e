# The login page and the settings page.
cv_add_test(test_ui_loginpage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loginpage.cpp
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 120)
target_include_directories(test_ui_loginpage PRIVATE ${PROJECT_SOURCE_DIR}/tests/session)
cv_add_test(test_ui_logindemo SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logindemo.cpp
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 180)
cv_add_test(test_ui_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsview.cpp LIBS cv_guikit GUI
            LABELS ui TIMEOUT 180)
