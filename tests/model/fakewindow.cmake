# The recording fake window that the model's tests share.
add_library(cv_fakewindow STATIC ${CMAKE_CURRENT_LIST_DIR}/fakewindow.cpp ${CMAKE_CURRENT_LIST_DIR}/fakewindow.h)
target_include_directories(cv_fakewindow PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cv_fakewindow PUBLIC cyclevane_core Qt5::Core)
