// The login page and the settings page: the form empty and filled, the settings page
// at its top and bottom, logged out, and its proxy fields switched off and on.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>

#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "model/cmainwindowmodel.h"
#include "model/windowrecords.h"
#include "ui/cmainwindow.h"
#include "ui/csettingsview.h"
#include "ui/csettingsviewpage.h"
#include "viewshots.h"

namespace {

void loginPage(CMainWindow& window) {
    // From the list, so that the overlay of the start is gone.
    window.switchView(DISPLAY_MODE_ADDON_LIST);
    window.switchView(DISPLAY_MODE_LOGIN);
}

void typeInto(CMainWindow& window, char const* name, QString const& text) {
    if (auto* edit = window.findChild<QLineEdit*>(QLatin1String(name))) edit->setText(text);
}

// Stored settings a user might have: a backup folder, two simulators, a region.
void someSettings(viewshots::Context& context) {
    const QString sims = context.home + QStringLiteral("/Simulators");
    QDir().mkpath(sims + QStringLiteral("/FSX"));
    QDir().mkpath(sims + QStringLiteral("/X-Plane 11"));
    context.setSetting(QStringLiteral("simulators/FSX"), sims + QStringLiteral("/FSX"));
    context.setSetting(QStringLiteral("simulators/XP11"), sims + QStringLiteral("/X-Plane 11"));
    context.setSetting(QStringLiteral("simulators/disable"), 4);  // FSX Steam not searched
    context.setSetting(QStringLiteral("program/chunksize"), 24);
    context.setSetting(QStringLiteral("server/region"), QStringLiteral("US"));
}

void proxySettings(viewshots::Context& context) {
    someSettings(context);
    context.setSetting(QStringLiteral("proxy/enableproxy"), true);
    context.setSetting(QStringLiteral("proxy/ipaddress"), QStringLiteral("proxy.example.net"));
    context.setSetting(QStringLiteral("proxy/port"), 3128);
    context.setSetting(QStringLiteral("proxy/useauth"), true);
    context.setSetting(QStringLiteral("proxy/username"), QStringLiteral("pilot"));
    context.setSetting(QStringLiteral("proxy/password"),
                       CStringUtils::encrypt(QStringLiteral("not-a-real-one"), QString()));
    context.setSetting(QStringLiteral("proxy/domain"), QStringLiteral("HANGAR"));
}

enum class Scroll { Top, Paths, Bottom };

// The settings page as a logged-in user sees it, scrolled to the top, the Paths
// section or the bottom.
void settingsPage(CMainWindow& window, bool loggedIn, Scroll scroll) {
    CNetworkStatus::instance()->addServer(QStringLiteral("EU"), QStringLiteral("Europe"));
    CNetworkStatus::instance()->addServer(QStringLiteral("US"), QStringLiteral("North America"));
    CNetworkStatus::instance()->addServer(QStringLiteral("AP"), QStringLiteral("Asia Pacific"));
    window.switchView(DISPLAY_MODE_SETTINGS);
    CSettingsView* view = window.settingsView();
    if (!view) return;
    view->setUserLoggedIn(loggedIn);
    viewshots::Context::settle(50);
    QScrollBar* bar = view->verticalScrollBar();
    if (scroll == Scroll::Bottom) bar->setValue(bar->maximum());
    if (scroll == Scroll::Paths && view->page() && view->page()->pathsHeader)
        bar->setValue(view->page()->pathsHeader->y() - 8);
}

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
    {"pages-login-refused",
     "The login page after a wrong password: the model's message above it",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         loginPage(w);
         typeInto(w, "usernameEdit", QStringLiteral("demo"));
         typeInto(w, "passwordEdit", QStringLiteral("not-the-password"));
         // What the model shows when the sequencer reports a refused password.
         if (w.model())
             w.model()->displayMessage(LEVEL_WARNING, CMainWindowModel::tr("Your username or password is incorrect."));
     }},
    {"pages-settings-top", "The settings page of a logged-in user, at its top", someSettings,
     [](CMainWindow& w, viewshots::Context&) { settingsPage(w, true, Scroll::Top); }},
    {"pages-settings-paths", "The settings page of a logged-in user, at its Paths section", someSettings,
     [](CMainWindow& w, viewshots::Context&) { settingsPage(w, true, Scroll::Paths); }},
    {"pages-settings-bottom", "The settings page of a logged-in user, at its bottom", someSettings,
     [](CMainWindow& w, viewshots::Context&) { settingsPage(w, true, Scroll::Bottom); }},
    {"pages-settings-logged-out", "The settings page with nobody logged in: the account rows hidden", someSettings,
     [](CMainWindow& w, viewshots::Context&) { settingsPage(w, false, Scroll::Top); }},
    {"pages-settings-saved", "Saved with a backup folder that cannot be made: the warning beside the saved message",
     someSettings,
     [](CMainWindow& w, viewshots::Context& c) {
         settingsPage(w, true, Scroll::Top);
         const QString blocker = c.home + QStringLiteral("/not-a-folder");
         QFile file(blocker);
         if (file.open(QIODevice::WriteOnly)) file.write("a file");
         file.close();
         if (w.settingsView() && w.settingsView()->page())
             w.settingsView()->page()->backupPathEdit->setText(blocker + QStringLiteral("/backups"));
         if (auto* save = w.findChild<QToolButton*>(QStringLiteral("saveSettingsButton"))) save->click();
     }},
    {"pages-settings-proxy-disabled", "The proxy section switched off: its fields disabled", someSettings,
     [](CMainWindow& w, viewshots::Context&) { settingsPage(w, true, Scroll::Bottom); }},
    {"pages-settings-proxy-enabled", "The proxy section switched on with authentication: every field enabled",
     proxySettings, [](CMainWindow& w, viewshots::Context&) { settingsPage(w, true, Scroll::Bottom); }},
});

}  // namespace
