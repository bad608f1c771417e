/*
 * Passes the parent on to QScrollArea and adds nothing else.
 */
#include "ui/pages/csettingscontainer.h"

CSettingsContainer::CSettingsContainer(QWidget* parent) : QScrollArea(parent) {}

CSettingsContainer::~CSettingsContainer() = default;
