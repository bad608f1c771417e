#pragma once

#include "ui/display/ccontentdisplaybase.h"

// The link of the login page (mode 4).
class CLoginDisplay : public CContentDisplayBase {
    Q_OBJECT
public:
    CLoginDisplay(QObject* window, CContentDisplayBase* next, int mode);
    void switchMode(int mode) override;
};
