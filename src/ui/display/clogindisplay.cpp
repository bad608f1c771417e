/*
 * Sets the window up for the login page and passes other modes on unchanged. It counts on the
 * chain's head having hidden the other controls.
 */
#include "ui/display/clogindisplay.h"

#include <QStackedWidget>
#include <QToolButton>

#include "model/windowrecords.h"
#include "ui/window/cmainwindow.h"

CLoginDisplay::CLoginDisplay(QObject* window, CContentDisplayBase* next, int mode)
    : CContentDisplayBase(window, next, mode) {}

void CLoginDisplay::switchMode(int mode) {
    if (mode != displayMode()) {
        passOn(mode);
        return;
    }
    InterfaceControls* c = interfaceControls();
    if (c->pageStack) c->pageStack->setCurrentIndex(2);
    setShown(c->addonMappingsButton, false);
    setShown(c->loginButton, true);
    if (c->loginButton) c->loginButton->setChecked(true);
    // The next switch reads this state to decide which view is being left.
    if (c->window) c->window->setCurrentState(DISPLAY_MODE_LOGIN);
}
