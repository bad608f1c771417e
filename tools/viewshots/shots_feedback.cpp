// Messages in their six colour schemes, the waiting overlay, the status bar, the
// cycle banner and the buttons that wait while a task runs.

#include <QTimer>

#include "model/cmainwindowmodel.h"
#include "model/windowrecords.h"
#include "ui/widgets/ccircularprogressbar.h"
#include "ui/widgets/cstackedlist.h"
#include "ui/window/cmainwindow.h"
#include "viewshots.h"

namespace {

// Must stay above the registration below: initialisers in one file run from top to bottom, and
// scheme() copies this text while the list of states is being built.
const QString kNoConnection = QStringLiteral(
    "<b>Error</b>: No active Internet connection detected. Would you like to <a href=\"#\">retry</a> now?");

// A download failure as the model lists it: longer than a line at the window's
// minimum width.
const QString kLongFailure = QStringLiteral(
    "<b>Warning</b>: The data package cannot be downloaded. Code:400, Description: Unable to retrieve file header. "
    "The server answered 404 (Not Found) when asked for the size of "
    "http://127.0.0.1:8080/packages/1805/aerovanta-skyliner-a320-fsx-mac-1805-rev2.zip.");

// The add-on list with the messages, their countdowns held where the picture shows them.
void showMessages(CMainWindow& window, QList<QPair<int, QString>> const& messages, int percent = 36) {
    // The order of the steps counts. The rings are looked up among the window's existing children,
    // so all messages are added first. The list's timer is paused before the rings get their
    // value, because the event loop runs again before the picture is taken and a countdown still
    // going could move them. With the default of 36 each ring shows about a third.
    window.switchView(DISPLAY_MODE_ADDON_LIST);
    window.setCurrentCycle(QStringLiteral("Pilot"), 1805);
    for (auto const& message : messages) window.addMessage(message.first, message.second);
    auto* list = window.findChild<CStackedList*>(QStringLiteral("messageList"));
    if (list) list->pauseTimer();
    for (CCircularProgressBar* ring :
         window.findChildren<CCircularProgressBar*>(QStringLiteral("messageCountdownRing")))
        ring->setValue(percent);
}

// Level and text are captured by value, since the function runs long after scheme() has returned,
// when the window is up. Every state made here has one message and the default ring value.
viewshots::State scheme(QString const& name, QString const& description, int level, QString const& text) {
    return {name, description, {}, [level, text](CMainWindow& w, viewshots::Context&) {
                showMessages(w, {{level, text}});
            }};
}

// The initialiser runs before main(), which is what makes these states known to --list and --all.
// Each name must be unique among all registered states and usable as a file name, because the
// picture and the dump are named after it.
const bool registered = viewshots::add({
    scheme("messages-level1", "A level-1 message: blue, its countdown pie a third round", 1,
           QStringLiteral("Reading the data index of cycle 1805, revision 2.")),
    scheme("messages-level3", "A level-3 message: green, with its countdown pie", 3,
           QStringLiteral("Your addon mappings have been saved.")),
    scheme("messages-level6", "A level-6 message: yellow, its dark countdown disc shrinking", 6,
           QStringLiteral("<b>Warning</b>: The backup of \"Skyliner A320\" could not be verified.")),
    scheme("messages-level7", "A level-7 message: red, a close button and no pie", 7,
           QStringLiteral("Your session is expired. Please quit the program and login again.")),
    scheme("messages-level8", "A level-8 message: red, neither close button nor pie", 8, kNoConnection),
    scheme("messages-level4", "A level-4 message: any other level is grey", 4,
           QStringLiteral("Visit <a href=\"https://www.example.com/cyclevane\">the support pages</a> for help.")),
    {"messages-order",
     "Levels 3, 6, 8 and 7 in that order: the errors on top, the list four rows high",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         // The levels are passed unsorted, so the order in the picture is the window's own and not
         // that of the calls.
         showMessages(w,
                      {{3, QStringLiteral("Your addon mappings have been saved.")},
                       {6, QStringLiteral("<b>Warning</b>: The download was slow; it will be resumed.")},
                       {8, kNoConnection},
                       {7, QStringLiteral("<b>Error</b>: The package of \"Kestrel Q400\" could not be installed.")}},
                      64);
     }},
    {"messages-scrolling",
     "Six messages: the list stays 114 px high and scrolls, the rows 20 px narrower",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         QList<QPair<int, QString>> six;
         // Odd numbers get level 2 and even ones level 5, so the rows alternate 2, 5, 2, 5, 2, 5
         // and neighbours differ in level.
         for (int i = 1; i <= 6; ++i)
             six << qMakePair(i % 2 ? 2 : 5, QStringLiteral("Message number %1 of six.").arg(i));
         showMessages(w, six, 12);
     }},
    {"messages-long-minimum",
     "A download failure's long message at the window's minimum size (960 x 480), beside a short one: wrapped "
     "whole, clear of its countdown and close button",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         // The window arrives here at 960 x 700, so only the height shrinks. Resizing before the
         // messages are added means they are laid out at the final size from the start.
         w.resize(960, 480);
         showMessages(w, {{6, kLongFailure}, {3, QStringLiteral("Your addon mappings have been saved.")}});
     }},
    {"overlay-model-text",
     "The waiting overlay with the model's text while it reads the mappings: the box grown to hold it whole",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         // The text is looked up in the model's translation context, so it follows the same
         // translation as a text the model looks up itself. The source string has to match the
         // model's letter for letter for that.
         w.displayWaitingMessage(CMainWindowModel::tr("Gathering detailed information for your mapped addons..."));
     }},
    {"overlay-shortened",
     "The waiting overlay with a text wider than the window: the box as wide as the window allows, the text cut "
     "and ended with \"...\"",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         // The text has to stay wider than the 960 px window, or nothing would be cut and the
         // state would look like the one before it.
         w.displayWaitingMessage(QStringLiteral(
             "Gathering detailed information for your mapped addons in every simulator folder you have set up: "
             "Flight Simulator 9, Flight Simulator X, Prepar3D v4, X-Plane 10 and X-Plane 11..."));
     }},
    {"overlay-close-link",
     "The waiting overlay once its Close link has appeared (30 s after it was built)",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         w.displayWaitingMessage(QStringLiteral("Determining your account status..."));
         // Restarting the timer with 0 ms replaces its long wait: it fires on the next pass of the
         // event loop, while the window settles after this function. The overlay is shown first so
         // that the link appears on it. If no timer has this name, the picture is still taken,
         // without the forced timeout.
         if (auto* timer = w.findChild<QTimer*>(QStringLiteral("waitingCloseTimer"))) timer->start(0);
     }},
    {"banner-status-task",
     "The cycle banner with a name, a task's status text and the buttons that wait while it runs",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         w.setCurrentCycle(QStringLiteral("Pilot"), 1805);
         // No download is running: the percentage is fixed text and the buttons are disabled by a
         // direct call, so the picture does not depend on the progress of a real task.
         w.updateStatusBarMessage(QStringLiteral("Downloading Skyliner A320 (FSX) - 42%"));
         w.disableSettingsButton();
     }},
    {"banner-no-name",
     "The cycle banner without a user name",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         // Only the name is empty; the cycle is the same 1805 as in the banner with a name, so the
         // two pictures can be compared.
         w.setCurrentCycle(QString(), 1805);
     }},
});

}  // namespace
