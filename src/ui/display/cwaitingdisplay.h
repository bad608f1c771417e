#pragma once

#include "ui/display/ccontentdisplaybase.h"

// A link kind for a waiting view; abstract, never made.
class CWaitingDisplay : public CContentDisplayBase {
    Q_OBJECT
public:
    CWaitingDisplay(QObject* window, CContentDisplayBase* next, int mode);
    void switchMode(int mode) override = 0;
    virtual void showWaiting();
};
