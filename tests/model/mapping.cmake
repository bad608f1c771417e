# The model's mapping edits, save, revert, import and export, its disk scan, its runs
# when the catalogue cannot be refreshed, and a failed update's row, on the recording
# fake window against the in-process stand-in server's demo world on 127.0.0.1.
foreach(_t mapping scan catalogue failure)
  cv_add_test(tst_model${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_model${_t}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/demomodel.h LIBS cyclevane_core cv_fakewindow standin_server_lib
    LABELS model network TIMEOUT 240)
endforeach()
