#include "ui/display/csimulatormappingdisplay.h"

#include <QToolButton>

CSimulatorMappingDisplay::CSimulatorMappingDisplay(QObject* window, CContentDisplayBase* next, int mode)
    : CContentDisplayBase(window, next, mode) {}

void CSimulatorMappingDisplay::switchMode(int mode) {
    if (mode != displayMode()) {
        passOn(mode);
        return;
    }
    // The page stays the add-on list that the reset chose; the current state stays.
    InterfaceControls* c = interfaceControls();
    setShown(c->addonMappingsButton, false);
    setShown(c->loginButton, true);
    if (c->loginButton) c->loginButton->setChecked(true);
}
