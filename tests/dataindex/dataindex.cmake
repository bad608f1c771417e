cv_add_test(tst_indexrecords SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_indexrecords.cpp LIBS cyclevane_core LABELS dataindex)
cv_add_test(tst_filemapping SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filemapping.cpp LIBS cyclevane_core LABELS dataindex)
cv_add_test(tst_dataindexserializer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataindexserializer.cpp LIBS cyclevane_core LABELS dataindex)
cv_add_test(tst_backupindex SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_backupindex.cpp LIBS cyclevane_core LABELS dataindex)
