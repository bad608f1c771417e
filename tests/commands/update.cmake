# The update: the package installer, the update command, and updates through cvtool.
cv_add_test(tst_installer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_installer.cpp LIBS cyclevane_core LABELS commands)
cv_add_test(tst_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_update.cpp
  LIBS cyclevane_core standin_server_lib LABELS commands network TIMEOUT 240)
# Runs build/tools/cvtool against the demo world.
cv_add_test(tst_update_cvtool SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_update_cvtool.cpp
  LIBS cyclevane_core standin_server_lib LABELS commands network tools TIMEOUT 180)
add_dependencies(tst_update_cvtool cvtool)
