# The window's frame: construction, placement, styles, theme, images, view switching,
# the welcome panels, the GUI test kit itself and build/tools/viewshots.
cv_add_test(tst_mainwindowframe SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_mainwindowframe.cpp LIBS cv_guikit GUI
            LABELS ui TIMEOUT 120)
cv_add_test(tst_displaychain SOURCES ${CMAKE_CURRENT_LIST_DIR}/display/tst_displaychain.cpp
            LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 180)
target_include_directories(tst_displaychain PRIVATE ${PROJECT_SOURCE_DIR}/tests/session)
cv_add_test(tst_resources SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_resources.cpp LIBS cv_guikit GUI LABELS ui
            TIMEOUT 60)
cv_add_test(tst_welcomepanels SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages/tst_welcomepanels.cpp LIBS cv_guikit GUI
            LABELS ui TIMEOUT 60)
cv_add_test(tst_guikit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_guikit.cpp LIBS cv_guikit GUI LABELS ui TIMEOUT 120)
cv_add_test(tst_viewshots SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_viewshots.cpp
            LIBS cv_shotreading cyclevane_core Qt5::Gui GUI LABELS ui TIMEOUT 300)
add_dependencies(tst_viewshots viewshots)
