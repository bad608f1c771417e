/*
 * A plain scroll area that adds nothing to its Qt base.
 */
#include "ui/csettingscontainer.h"

CSettingsContainer::CSettingsContainer(QWidget* parent) : QScrollArea(parent) {}

CSettingsContainer::~CSettingsContainer() = default;
