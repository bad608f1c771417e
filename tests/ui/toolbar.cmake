# The toolbar's selection, filter, sorting and mapping commands, the quit and first-run
# prompts, adding a mapping by hand, and the program end to end against the demo world.
cv_add_test(tst_toolbar SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_toolbar.cpp ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h
            ${CMAKE_CURRENT_LIST_DIR}/recordingwindow.h LIBS cv_guikit GUI LABELS ui TIMEOUT 240)
cv_add_test(tst_newmapping SOURCES ${CMAKE_CURRENT_LIST_DIR}/list/tst_newmapping.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h ${CMAKE_CURRENT_LIST_DIR}/recordingwindow.h LIBS cv_guikit GUI
            LABELS ui TIMEOUT 180)
cv_add_test(tst_endtoend SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_endtoend.cpp
            ${CMAKE_CURRENT_LIST_DIR}/recordingwindow.h LIBS cv_guikit standin_server_lib GUI LABELS ui TIMEOUT 300)
target_include_directories(tst_endtoend PRIVATE ${PROJECT_SOURCE_DIR}/tests/commands)
