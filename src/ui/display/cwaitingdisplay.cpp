/*
 * Forwards construction to the base and gives showWaiting an empty default.
 */
#include "ui/display/cwaitingdisplay.h"

CWaitingDisplay::CWaitingDisplay(QObject* window, CContentDisplayBase* next, int mode)
    : CContentDisplayBase(window, next, mode) {}

void CWaitingDisplay::showWaiting() {}
