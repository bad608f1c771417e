# The add-on list: its rows, the list view, the window's filling of it with the rows'
# busy rings and requests, and the backup menu.
cv_add_test(tst_addonrow SOURCES ${CMAKE_CURRENT_LIST_DIR}/list/tst_addonrow.cpp LIBS cv_guikit GUI LABELS ui
            TIMEOUT 60)
cv_add_test(tst_addonlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/list/tst_addonlist.cpp LIBS cv_guikit GUI LABELS ui
            TIMEOUT 60)
cv_add_test(tst_listfilling SOURCES ${CMAKE_CURRENT_LIST_DIR}/list/tst_listfilling.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h LIBS cv_guikit GUI LABELS ui TIMEOUT 120)
cv_add_test(tst_backupmenu SOURCES ${CMAKE_CURRENT_LIST_DIR}/list/tst_backupmenu.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h LIBS cv_guikit GUI LABELS ui TIMEOUT 180)
cv_add_test(tst_listatscale SOURCES ${CMAKE_CURRENT_LIST_DIR}/list/tst_listatscale.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h LIBS cv_guikit GUI LABELS ui TIMEOUT 180)
cv_add_test(tst_listrefresh SOURCES ${CMAKE_CURRENT_LIST_DIR}/list/tst_listrefresh.cpp
            ${PROJECT_SOURCE_DIR}/tests/session/standinfixture.h LIBS cv_guikit standin_server_lib GUI LABELS ui
            network TIMEOUT 180)
target_include_directories(tst_listrefresh PRIVATE ${PROJECT_SOURCE_DIR}/tests/session)
