# The catalogues' records and files: file mappings, the data index and its reader,
# the backup index, file counts, and the data-index run through cvtool.
cv_add_test(tst_indexrecords SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_indexrecords.cpp LIBS cyclevane_core LABELS dataindex)
cv_add_test(tst_filemapping SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filemapping.cpp LIBS cyclevane_core LABELS dataindex)
cv_add_test(tst_dataindexserializer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataindexserializer.cpp LIBS cyclevane_core LABELS dataindex)
cv_add_test(tst_backupindex SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backupindex.cpp LIBS cyclevane_core LABELS dataindex)
cv_add_test(tst_dataindex SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataindex.cpp LIBS cyclevane_core standin_server_lib LABELS dataindex TIMEOUT 120)
cv_add_test(tst_filecounthelper SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filecounthelper.cpp LIBS cyclevane_core LABELS dataindex)
cv_add_test(tst_cvtooldataindex SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cvtooldataindex.cpp LIBS standin_server_lib Qt5::Core LABELS dataindex tools TIMEOUT 180)
add_dependencies(tst_cvtooldataindex cvtool)
cv_add_test(tst_xmlshapes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_xmlshapes.cpp LIBS cyclevane_core LABELS dataindex)
