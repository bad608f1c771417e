# Runs build/tools/cvtool against the demo world while the stand-in server stalls.
cv_add_test(tst_stalledanswers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stalledanswers.cpp
  LIBS standin_server_lib Qt5::Network LABELS commands network tools TIMEOUT 240)
add_dependencies(tst_stalledanswers cvtool)
