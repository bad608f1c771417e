/*
 * Opens the settings page for its own mode and hands every other mode on untouched. The form is
 * scrolled to the top and refilled before the user's state is applied to it. The header buttons
 * depend on the user id, while the form depends on the verified flag.
 */
#include "ui/display/csettingsdisplay.h"

#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include "model/windowrecords.h"
#include "session/cuser.h"
#include "ui/pages/csettingsview.h"
#include "ui/widgets/cwaitingwidget.h"
#include "ui/window/cmainwindow.h"

CSettingsDisplay::CSettingsDisplay(QObject* window, CContentDisplayBase* next, int mode)
    : CContentDisplayBase(window, next, mode) {}

void CSettingsDisplay::switchMode(int mode) {
    if (mode != displayMode()) {
        passOn(mode);
        return;
    }
    InterfaceControls* c = interfaceControls();
    if (c->settingsButton) c->settingsButton->setChecked(true);
    setShown(c->saveSettingsButton, true);
    if (c->pageStack) c->pageStack->setCurrentIndex(1);
    CSettingsView* settings = c->window ? c->window->settingsView() : nullptr;
    if (settings) {
        settings->verticalScrollBar()->setValue(0);
        trace(QStringLiteral("settings.updateSnapshot()"));
        settings->updateSnapshot();
        trace(QStringLiteral("settings.readSettings()"));
        settings->readSettings();
    }
    CUser* user = CUser::instance();
    // An id of -1 means no known user: Login shows and both list buttons hide. A known but
    // unverified user gets the list buttons, yet the form receives false.
    const bool known = user->userid() != -1;
    setShown(c->loginButton, !known);
    setShown(c->addonMappingsButton, known);
    setShown(c->addonListButton, known);
    if (settings) {
        const bool verified = user->verified();
        trace(QStringLiteral("settings.setUserLoggedIn(%1)").arg(verified ? "true" : "false"));
        settings->setUserLoggedIn(verified);
    }
    setShown(c->waitingWidget, false);
    if (c->window) c->window->setCurrentState(DISPLAY_MODE_SETTINGS);
}
