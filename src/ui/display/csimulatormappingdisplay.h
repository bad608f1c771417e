#pragma once

#include "ui/display/ccontentdisplaybase.h"

// The link of the view that follows a password login (mode 5): the add-on list page
// with only the Login and Settings header buttons, until the data index has loaded.
class CSimulatorMappingDisplay : public CContentDisplayBase {
    Q_OBJECT
public:
    CSimulatorMappingDisplay(QObject* window, CContentDisplayBase* next, int mode);
    void switchMode(int mode) override;
};
