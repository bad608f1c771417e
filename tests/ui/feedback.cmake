# The progress ring, the message list, the waiting overlay, the status bar, the cycle
# banner and the buttons that wait while a task runs.
# A whole window per case: slow under the sanitizers on a loaded machine.
cv_add_test(tst_circularprogressbar SOURCES ${CMAKE_CURRENT_LIST_DIR}/widgets/tst_circularprogressbar.cpp LIBS cv_guikit GUI
            LABELS ui TIMEOUT 60)
cv_add_test(tst_messagelist SOURCES ${CMAKE_CURRENT_LIST_DIR}/widgets/tst_messagelist.cpp LIBS cv_guikit GUI LABELS ui
            TIMEOUT 300)
cv_add_test(tst_waitingoverlay SOURCES ${CMAKE_CURRENT_LIST_DIR}/widgets/tst_waitingoverlay.cpp LIBS cv_guikit GUI LABELS ui
            TIMEOUT 60)
# The contrast of the messages' and the badges' texts, read from build/tools/viewshots'
# pictures.
cv_add_test(tst_textcontrast SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/tst_textcontrast.cpp
            LIBS cv_shotreading cyclevane_core Qt5::Gui GUI LABELS ui TIMEOUT 300)
add_dependencies(tst_textcontrast viewshots)
