/*
 * Stacks the add-on rows and the new-mapping row in one vertical box, in the order they are added.
 * The constructor makes the box first, so every other method can use it unchecked.
 */
#include "ui/cnormalviewpage.h"

#include <QVBoxLayout>

#include "ui/caddnewmappingitem.h"
#include "ui/caddonlistitem.h"

// Placeholder of the add-on list's page: a plain vertical box. The add-on-list work
// owns it.

CNormalViewPage::CNormalViewPage(QWidget* parent) : CPageBase(parent) {
    initializeStyles();
}

CNormalViewPage::~CNormalViewPage() = default;

void CNormalViewPage::initializeStyles() {
    m_layout = new QVBoxLayout(this);
}

void CNormalViewPage::addItem(CAddonListItem* item) {
    m_layout->addWidget(item);
}

// Takes the row out of the layout only; the row is not deleted and keeps its parent.
void CNormalViewPage::removeItem(CAddonListItem* item) {
    m_layout->removeWidget(item);
}

void CNormalViewPage::setAddItem(CAddNewMappingItem* item) {
    m_layout->addWidget(item);
}

int CNormalViewPage::widgetCount() const {
    return m_layout->count();
}

// Counts down so that the indices still to come stay valid. The layout's entries are deleted, not
// the widgets they held.
void CNormalViewPage::clearItem() {
    for (int i = m_layout->count() - 1; i >= 0; --i) delete m_layout->takeAt(i);
}

QVBoxLayout* CNormalViewPage::contentLayout() const {
    return m_layout;
}
