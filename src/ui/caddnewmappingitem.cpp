#include "ui/caddnewmappingitem.h"

// Placeholder: an empty hidden row. The toolbar work builds the choosers, the folder
// resolution and the duplicate check here.

CAddNewMappingItem::CAddNewMappingItem(QWidget* parent) : QWidget(parent) {
    initializeStyles();
}

CAddNewMappingItem::~CAddNewMappingItem() = default;

void CAddNewMappingItem::initializeStyles() {
    setFixedHeight(48);
    setVisible(false);
}

void CAddNewMappingItem::updateSupportedAddons() {}

void CAddNewMappingItem::resetValue() {}
