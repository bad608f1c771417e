# The model's start-up, connectivity, data-index reactions and run gate, on the
# recording fake window, against the in-process stand-in server on 127.0.0.1.
cv_add_test(tst_modelstartup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_modelstartup.cpp
  ${PROJECT_SOURCE_DIR}/tests/session/standinfixture.h LIBS cyclevane_core cv_fakewindow standin_server_lib
  LABELS model TIMEOUT 180)
target_include_directories(tst_modelstartup PRIVATE ${PROJECT_SOURCE_DIR}/tests/session)
# The start-up meeting the data index's own first run; a process of its own, so that
# the data index is first used inside the test.
cv_add_test(tst_modelstartupjoin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_modelstartupjoin.cpp
  ${PROJECT_SOURCE_DIR}/tests/session/standinfixture.h LIBS cyclevane_core cv_fakewindow standin_server_lib
  LABELS model TIMEOUT 120)
target_include_directories(tst_modelstartupjoin PRIVATE ${PROJECT_SOURCE_DIR}/tests/session)
