# The segmented downloader: value types and the resume log on their own, downloads
# against the in-process stand-in server, and the cvtool driver killed and restarted.
option(CV_LARGE_TESTS "Also register the multi-gigabyte download test" OFF)

cv_add_test(tst_downloadtypes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadtypes.cpp LIBS cyclevane_core)
cv_add_test(tst_downloadresumelog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadresumelog.cpp LIBS cyclevane_core)

if(TARGET standin_server_lib)
  cv_add_test(tst_downloadmanager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadmanager.cpp ${CMAKE_CURRENT_LIST_DIR}/downloadfixture.h
    LIBS cyclevane_core standin_server_lib TIMEOUT 400)
  target_include_directories(tst_downloadmanager PRIVATE ${CMAKE_CURRENT_LIST_DIR})

  cv_add_test(tst_downloadanswers
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadanswers.cpp ${CMAKE_CURRENT_LIST_DIR}/downloadfixture.h
    LIBS cyclevane_core standin_server_lib TIMEOUT 400)
  target_include_directories(tst_downloadanswers PRIVATE ${CMAKE_CURRENT_LIST_DIR})

  cv_add_test(tst_downloadcvtool
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadcvtool.cpp ${CMAKE_CURRENT_LIST_DIR}/downloadfixture.h
    LIBS cyclevane_core standin_server_lib TIMEOUT 300)
  target_include_directories(tst_downloadcvtool PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  add_dependencies(tst_downloadcvtool cvtool)

  if(CV_LARGE_TESTS)
    cv_add_test(tst_downloadlarge
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadlarge.cpp ${CMAKE_CURRENT_LIST_DIR}/downloadfixture.h
      LIBS cyclevane_core standin_server_lib LABELS large TIMEOUT 3600)
    target_include_directories(tst_downloadlarge PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  endif()
endif()
