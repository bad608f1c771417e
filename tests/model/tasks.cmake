# The model's list filling and task presentation on hand-made catalogues and tasks,
# on the recording fake window; no server.
cv_add_test(tst_modeltasks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_modeltasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/taskswindow.h LIBS cyclevane_core cv_fakewindow LABELS model TIMEOUT 120)
# The same end to end: queued commands against the in-process stand-in server's demo
# world on 127.0.0.1.
cv_add_test(tst_modeltasks_demo SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_modeltasks_demo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/taskswindow.h LIBS cyclevane_core cv_fakewindow standin_server_lib
  LABELS model network TIMEOUT 180)
