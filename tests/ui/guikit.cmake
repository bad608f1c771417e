# The GUI test kit that the window's tests link: answers to dialogs and menus, control
# states by name, pictures, fixtures, a link recorder and the display chain's probe.
add_library(cv_guikit STATIC ${CMAKE_CURRENT_LIST_DIR}/guikit.cpp ${CMAKE_CURRENT_LIST_DIR}/guikit.h)
target_include_directories(cv_guikit PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cv_guikit PUBLIC cv_testsupport cv_controldump cyclevane_gui cyclevane_core Qt5::Widgets Qt5::Test)
# Qt's platform interface: the screen-reader recorder switches accessibility on.
target_link_libraries(cv_guikit PRIVATE Qt5::GuiPrivate)
target_compile_definitions(cv_guikit PUBLIC CV_TEST_GUI=1)
# Reading build/tools/viewshots' output (control places from a state's dump, the
# contrast of two colours), shared by the tests of its pictures; no widgets.
add_library(cv_shotreading STATIC ${CMAKE_CURRENT_LIST_DIR}/shotreading.cpp
            ${CMAKE_CURRENT_LIST_DIR}/shotreading.h)
target_include_directories(cv_shotreading PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cv_shotreading PUBLIC Qt5::Gui)
