/*
 * A bare QObject whose lifetime follows the parent it is given.
 */
#include "ui/cwelcomescreen.h"

CWelcomeScreen::CWelcomeScreen(QObject* parent) : QObject(parent) {}

CWelcomeScreen::~CWelcomeScreen() = default;
