// The login page and the settings page: the form empty and filled, a press that asks
// the server first, the settings page at its top and bottom, logged out, a refused
// save, and its proxy fields switched off and on.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>

#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"
#include "model/cmainwindowmodel.h"
#include "model/windowrecords.h"
#include "session/cuser.h"
#include "standinserver.h"
#include "ui/pages/csettingsview.h"
#include "ui/pages/csettingsviewpage.h"
#include "ui/window/cmainwindow.h"
#include "viewshots.h"

namespace {

// Drives the login and settings pages into the states that the table at the end names. An entry
// has up to two functions: the first gets just the context and stores settings or logs a user in,
// the second gets the window, opens a page and works its controls by object name. The second
// relies on the first having run, since settingsPage reads the logged-in user from CUser and adds
// the user's header only if there is one. A control that is not found is skipped without an error,
// so a renamed object shows up as a picture that lacks that step.
const QString kUser = QStringLiteral("pilot");
const int kCycle = 1805;

void loginPage(CMainWindow& window) {
    // From the list, so that the overlay of the start is gone.
    window.switchView(DISPLAY_MODE_ADDON_LIST);
    window.switchView(DISPLAY_MODE_LOGIN);
}

// setText replaces what the field holds and emits textChanged but not textEdited, so page code
// that listens for the latter does not react to this.
void typeInto(CMainWindow& window, char const* name, QString const& text) {
    if (auto* edit = window.findChild<QLineEdit*>(QLatin1String(name))) edit->setText(text);
}

// The keyboard put into the named field of the active window.
void tabInto(CMainWindow& window, char const* name) {
    // activateWindow only asks the window system, which may answer later; setActiveWindow makes
    // the window active inside Qt at once, so that the setFocus below takes effect right away.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // The Tab reason marks the focus as coming from the keyboard; with it a line edit also selects
    // the text it already holds.
    if (auto* edit = window.findChild<QLineEdit*>(QLatin1String(name))) edit->setFocus(Qt::TabFocusReason);
}

// Stored settings a user might have: a backup folder, two simulators, a region.
void someSettings(viewshots::Context& context) {
    // The two roots are real folders under the context's home, so the stored paths exist on disk.
    // mkpath makes the parent Simulators as well and also succeeds when a folder is already there.
    const QString sims = context.home + QStringLiteral("/Simulators");
    QDir().mkpath(sims + QStringLiteral("/FSX"));
    QDir().mkpath(sims + QStringLiteral("/X-Plane 11"));
    context.setSimulatorRoot(SIM_FSX, sims + QStringLiteral("/FSX"));
    context.setSimulatorRoot(SIM_XP11, sims + QStringLiteral("/X-Plane 11"));
    context.setSetting(SETTING_DISABLED_SIMULATORS, 4);  // FSX Steam not searched
    context.setSetting(SETTING_CHUNK_SIZE, 24);
    context.setSetting(SETTING_SERVER_REGION, QStringLiteral("US"));
}

// Builds on someSettings, so the two proxy pictures differ in nothing but the proxy values.
void proxySettings(viewshots::Context& context) {
    someSettings(context);
    context.setSetting(SETTING_PROXY_ENABLED, true);
    context.setSetting(SETTING_PROXY_ADDRESS, QStringLiteral("proxy.example.net"));
    context.setSetting(SETTING_PROXY_PORT, 3128);
    context.setSetting(SETTING_PROXY_USE_AUTH, true);
    context.setSetting(SETTING_PROXY_USERNAME, QStringLiteral("pilot"));
    // The password is stored in the form CStringUtils::encrypt returns, not as typed, unlike the
    // plain values around it.
    context.setSetting(SETTING_PROXY_PASSWORD, CStringUtils::encrypt(QStringLiteral("not-a-real-one"), QString()));
    context.setSetting(SETTING_PROXY_DOMAIN, QStringLiteral("HANGAR"));
}

// The session of a user who logged in with a password, as the login page starts it,
// against a stand-in server on this machine that lives only for the login; the
// settings keep pointing at the closed port.
void logIn(viewshots::Context& context) {
    // Declared before the server, so it is destroyed after it: the folder is still there for as
    // long as the server object lives.
    QTemporaryDir root;
    standin::Server server(root.path().toStdString());
    // A folder or server that fails here leaves nobody logged in and the server address untouched;
    // the settings pages are then drawn as for a logged-out user.
    if (!root.isValid() || !server.start(0)) return;
    // The name and password must be the ones given to validateUserWithPassword below, or the login
    // is refused and the wait runs to its end.
    server.addUser(kUser.toStdString(), "demo-pilot", 4242, "Pat", "Pilot");
    context.setSetting(SETTING_SERVER_ADDRESS, QString::fromStdString(server.baseUrl()));
    CUser::instance()->validateUserWithPassword(kUser, QStringLiteral("demo-pilot"));
    // The login's result arrives later, so the user id is polled with settle(20) between looks
    // until it rises above 0. After 10 seconds the wait gives up without an error.
    QElapsedTimer clock;
    clock.start();
    while (CUser::instance()->userid() <= 0 && clock.elapsed() < 10000) viewshots::Context::settle(20);
    // Reached after a login and after a timeout alike, so the setting does not keep the address of
    // a server that is destroyed on return.
    context.setSetting(SETTING_SERVER_ADDRESS, QStringLiteral("http://127.0.0.1:9"));
}

void loggedInWithSettings(viewshots::Context& context) {
    someSettings(context);
    logIn(context);
}

void loggedInWithProxy(viewshots::Context& context) {
    proxySettings(context);
    logIn(context);
}

// Paths and Bottom are turned into scroll bar values by settingsPage; Top sets none and leaves the
// page where opening it put it.
enum class Scroll { Top, Paths, Bottom };

// The settings page, scrolled to the top, the Paths section or the bottom, of the
// user the state logged in (the header and banner as the model leaves them then), or
// of nobody.
void settingsPage(CMainWindow& window, Scroll scroll) {
    // The regions are registered before the page is opened, and US among them is the one
    // someSettings stores as chosen.
    CNetworkStatus::instance()->addServer(QStringLiteral("EU"), QStringLiteral("Europe"));
    CNetworkStatus::instance()->addServer(QStringLiteral("US"), QStringLiteral("North America"));
    CNetworkStatus::instance()->addServer(QStringLiteral("AP"), QStringLiteral("Asia Pacific"));
    // An id of 0 or less counts as nobody, which covers both the logged-out entry and a login that
    // failed.
    if (CUser::instance()->userid() > 0) window.setCurrentCycle(CUser::instance()->username(), kCycle);
    window.switchView(DISPLAY_MODE_SETTINGS);
    CSettingsView* view = window.settingsView();
    if (!view) return;
    // The page needs its layout done first: the bar's maximum and the header's y position read
    // below would otherwise still be those from before it.
    viewshots::Context::settle(50);
    QScrollBar* bar = view->verticalScrollBar();
    if (scroll == Scroll::Bottom) bar->setValue(bar->maximum());
    // Leaves 8 pixels above the header: a header at y 600 scrolls to 592. The bar limits the value
    // to its range, so a header close to the end stays lower in the view.
    if (scroll == Scroll::Paths && view->page() && view->page()->pathsHeader)
        bar->setValue(view->page()->pathsHeader->y() - 8);
}

// The variable exists for its initializer, which hands the entries to viewshots::add during static
// initialization. The functions themselves run later, so they may use kUser and the singletons
// freely.
const bool registered = viewshots::add({
    {"pages-login",
     "The login page, empty: Login disabled",
     {},
     [](CMainWindow& w, viewshots::Context&) { loginPage(w); }},
    {"pages-login-filled",
     "The login page with a user name and a password typed: Login enabled",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         loginPage(w);
         typeInto(w, "usernameEdit", QStringLiteral("demo"));
         typeInto(w, "passwordEdit", QStringLiteral("demo-pilot"));
     }},
    {"pages-login-focus-password",
     "The login page with the keyboard in the password field: its focus frame",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         loginPage(w);
         tabInto(w, "passwordEdit");
     }},
    {"pages-login-refused",
     "The login page after a wrong password: the model's message above it",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         // No login is sent here: the fields are filled for the look, Login is not pressed, and
         // the message is put up through the model directly.
         loginPage(w);
         typeInto(w, "usernameEdit", QStringLiteral("demo"));
         typeInto(w, "passwordEdit", QStringLiteral("not-the-password"));
         // What the model shows when the sequencer reports a refused password.
         if (w.model())
             w.model()->displayMessage(LEVEL_WARNING, CMainWindowModel::tr("Your username or password is incorrect."));
     }},
    {"pages-login-asking",
     "Login pressed right after a new server address was saved: the login page behind the waiting overlay while "
     "that server is asked",
     {},
     [](CMainWindow& w, viewshots::Context& c) {
         // A server that takes the probe and never answers within the picture's time.
         auto* silent = new QTcpServer(&w);
         // Port 0 lets the system pick a free one. The system completes the connection for a
         // listening socket, but nothing here reads or answers it, so the client is left waiting.
         // The window as parent keeps the server alive after this function returns.
         if (!silent->listen(QHostAddress::LocalHost, 0)) return;
         c.setSetting(SETTING_SERVER_ADDRESS, QStringLiteral("http://127.0.0.1:%1").arg(silent->serverPort()));
         loginPage(w);
         typeInto(w, "usernameEdit", QStringLiteral("demo"));
         typeInto(w, "passwordEdit", QStringLiteral("demo-pilot"));
         // click() does nothing on a disabled button, and Login is disabled while the form is
         // empty, so both fields have to be filled before this.
         if (auto* login = w.findChild<QToolButton*>(QStringLiteral("loginFormButton"))) login->click();
     }},
    {"pages-settings-top",
     "The settings page of a logged-in user, at its top: Addon List and Addon Mappings in the header, "
     "\"Welcome pilot.\"",
     loggedInWithSettings, [](CMainWindow& w, viewshots::Context&) { settingsPage(w, Scroll::Top); }},
    {"pages-settings-paths", "The settings page of a logged-in user, at its Paths section", loggedInWithSettings,
     [](CMainWindow& w, viewshots::Context&) { settingsPage(w, Scroll::Paths); }},
    {"pages-settings-bottom", "The settings page of a logged-in user, at its bottom", loggedInWithSettings,
     [](CMainWindow& w, viewshots::Context&) { settingsPage(w, Scroll::Bottom); }},
    {"pages-settings-logged-out", "The settings page with nobody logged in: the account rows hidden, Login shown",
     someSettings, [](CMainWindow& w, viewshots::Context&) { settingsPage(w, Scroll::Top); }},
    {"pages-settings-saved", "Saved with a backup folder that cannot be made: the warning beside the saved message",
     loggedInWithSettings,
     [](CMainWindow& w, viewshots::Context& c) {
         settingsPage(w, Scroll::Top);
         // A plain file takes the place where a folder would be needed: no folder can be made
         // below it, so the backup path "not-a-folder/backups" is a full path and still fails.
         const QString blocker = c.home + QStringLiteral("/not-a-folder");
         QFile file(blocker);
         // Opening for writing is what creates the file; its content does not matter.
         if (file.open(QIODevice::WriteOnly)) file.write("a file");
         file.close();
         if (w.settingsView() && w.settingsView()->page())
             w.settingsView()->page()->backupPathEdit->setText(blocker + QStringLiteral("/backups"));
         if (auto* save = w.findChild<QToolButton*>(QStringLiteral("saveSettingsButton"))) save->click();
     }},
    {"pages-settings-save-refused",
     "A save refused for a backup folder that is no full path: its message above the settings page",
     loggedInWithSettings,
     [](CMainWindow& w, viewshots::Context&) {
         // Unlike the entry before, the path is relative, so the save itself is refused instead of
         // going through with a warning.
         settingsPage(w, Scroll::Top);
         if (w.settingsView() && w.settingsView()->page())
             w.settingsView()->page()->backupPathEdit->setText(QStringLiteral("my backups"));
         if (auto* save = w.findChild<QToolButton*>(QStringLiteral("saveSettingsButton"))) save->click();
     }},
    {"pages-settings-saved-after-refusal",
     "The same refused save, then saved with a full path: the news of the save alone, the refusal gone",
     loggedInWithSettings,
     [](CMainWindow& w, viewshots::Context& c) {
         settingsPage(w, Scroll::Top);
         auto* save = w.findChild<QToolButton*>(QStringLiteral("saveSettingsButton"));
         // Everything both saves need is checked up front, so that the picture does not end up
         // with just the first of them done.
         if (!save || !w.settingsView() || !w.settingsView()->page()) return;
         // The pointer is used again after the first save, which relies on the page keeping the
         // same field through a refused save.
         QLineEdit* folder = w.settingsView()->page()->backupPathEdit;
         folder->setText(QStringLiteral("my backups"));
         // click() emits its signal before it returns, so the refusal comes ahead of the corrected
         // path and the second press.
         save->click();
         // Turns the slashes into backslashes on Windows and leaves the path as it is elsewhere.
         folder->setText(QDir::toNativeSeparators(c.home + QStringLiteral("/Backups")));
         save->click();
     }},
    {"pages-settings-proxy-disabled", "The proxy section switched off: its fields disabled", loggedInWithSettings,
     [](CMainWindow& w, viewshots::Context&) { settingsPage(w, Scroll::Bottom); }},
    {"pages-settings-proxy-enabled", "The proxy section switched on with authentication: every field enabled",
     loggedInWithProxy, [](CMainWindow& w, viewshots::Context&) { settingsPage(w, Scroll::Bottom); }},
});

}  // namespace
