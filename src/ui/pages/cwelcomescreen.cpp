/*
 * Only ties the object to its parent, which then owns it.
 */
#include "ui/pages/cwelcomescreen.h"

CWelcomeScreen::CWelcomeScreen(QObject* parent) : QObject(parent) {}

CWelcomeScreen::~CWelcomeScreen() = default;
