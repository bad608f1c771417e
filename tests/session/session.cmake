# Server API client, user session, web-service workers, start-up sequencer and the
# connectivity probe, against the in-process stand-in server on 127.0.0.1.
cv_add_test(tst_restapi SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_restapi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standinfixture.h LIBS cyclevane_core standin_server_lib LABELS session TIMEOUT 120)
cv_add_test(tst_networkstatus SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_networkstatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standinfixture.h LIBS cyclevane_core standin_server_lib LABELS session TIMEOUT 120)
cv_add_test(tst_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standinfixture.h LIBS cyclevane_core standin_server_lib LABELS session TIMEOUT 180)
cv_add_test(tst_cvtool_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cvtool_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standinfixture.h LIBS cyclevane_core standin_server_lib LABELS session TIMEOUT 300)
add_dependencies(tst_cvtool_session cvtool)
cv_add_test(tst_requestfailure SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_requestfailure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standinfixture.h LIBS cyclevane_core standin_server_lib LABELS session TIMEOUT 120)
