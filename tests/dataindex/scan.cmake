# The disk scan for installed add-ons: its rules, against the catalogue and the demo world.
cv_add_test(tst_addonsearcher SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addonsearcher.cpp LIBS cyclevane_core
            LABELS dataindex scan TIMEOUT 120)
cv_add_test(tst_addonsearcher_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addonsearcher_index.cpp
            LIBS cyclevane_core standin_server_lib LABELS dataindex scan TIMEOUT 120)
cv_add_test(tst_addonsearcher_demo SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addonsearcher_demo.cpp
            LIBS cyclevane_core standin_server_lib LABELS dataindex scan TIMEOUT 120)
cv_add_test(tst_addonsearchcache SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addonsearchcache.cpp LIBS cyclevane_core
            LABELS dataindex scan TIMEOUT 60)
