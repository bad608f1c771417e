#pragma once

#include "ui/display/ccontentdisplaybase.h"

// The head of the display chain: asks whether the view being left may be left
// (unsaved settings, unsaved mapping edits), hides and unchecks every mode-dependent
// control, then hands the mode down the chain.
class CDisplayChain : public CContentDisplayBase {
    Q_OBJECT
public:
    CDisplayChain(QObject* window, CContentDisplayBase* next, int mode);

    void switchMode(int mode) override;
    // False: stay in the current view (the user cancelled a question).
    bool checkIsContinue(int mode);
    void resetControls();
};
