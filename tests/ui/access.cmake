# The window for keyboard and screen-reader users: accessible names, the focus at the
# start, the order of Tab and Shift+Tab.
cv_add_test(tst_keyboardaccess SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_keyboardaccess.cpp
            ${CMAKE_CURRENT_LIST_DIR}/rowfixture.h LIBS cv_guikit GUI LABELS ui TIMEOUT 120)
