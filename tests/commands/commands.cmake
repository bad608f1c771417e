# The queue, the ZIP layer, backups and restores (also through cvtool), the
# installation journal, and kills at any moment.
cv_add_test(tst_commandqueue SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commandqueue.cpp LIBS cyclevane_core TIMEOUT 120)
cv_add_test(tst_ziplayer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ziplayer.cpp LIBS cyclevane_core TIMEOUT 120)
cv_add_test(tst_backuprestore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backuprestore.cpp LIBS cyclevane_core standin_server_lib
            TIMEOUT 120)
cv_add_test(tst_cvtoolcommands SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cvtoolcommands.cpp
            LIBS cyclevane_core standin_server_lib TIMEOUT 300)
add_dependencies(tst_cvtoolcommands cvtool)
cv_add_test(tst_installjournal SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installjournal.cpp LIBS cyclevane_core)
# cvtool killed at many moments of a backup and of an update, and backups run at once.
cv_add_test(tst_killsafety SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_killsafety.cpp
            LIBS cyclevane_core standin_server_lib LABELS commands tools TIMEOUT 900)
add_dependencies(tst_killsafety cvtool)
# One installation at a time per add-on folder, across cvtool processes.
cv_add_test(tst_folderclaim SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_folderclaim.cpp
            LIBS cyclevane_core standin_server_lib LABELS commands tools TIMEOUT 300)
add_dependencies(tst_folderclaim cvtool)
