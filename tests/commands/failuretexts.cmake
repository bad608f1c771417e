# Runs build/tools/cvtool against the demo world: failures named by their exact texts.
cv_add_test(tst_failuretexts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_failuretexts.cpp
  LIBS cyclevane_core standin_server_lib LABELS commands network tools TIMEOUT 240)
add_dependencies(tst_failuretexts cvtool)
