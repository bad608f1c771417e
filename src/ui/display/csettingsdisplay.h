#pragma once

#include "ui/display/ccontentdisplaybase.h"

// The link of the settings page (mode 3): refills the form from the settings file
// each time the page is shown.
class CSettingsDisplay : public CContentDisplayBase {
    Q_OBJECT
public:
    CSettingsDisplay(QObject* window, CContentDisplayBase* next, int mode);
    void switchMode(int mode) override;
};
