#include "ui/cnormalview.h"

#include <QLabel>

#include "ui/cmainwindow.h"
#include "ui/cnormalviewpage.h"

// Placeholder: keeps the rows it is given on its page, reports them and its changed
// mark, and shows the empty-list text. The add-on-list work builds the look, the
// filter, the sort and the height rule here.

CNormalView::CNormalView(QWidget* parent) : QScrollArea(parent), m_window(qobject_cast<CMainWindow*>(parent)) {
    initializeStyles();
}

CNormalView::~CNormalView() = default;

void CNormalView::initializeStyles() {
    m_page = new CNormalViewPage(this);
    setWidget(m_page);
    setWidgetResizable(true);
    if (!m_emptyLabel) {
        m_emptyLabel = new QLabel(this);
        m_emptyLabel->setAlignment(Qt::AlignCenter);
        m_emptyLabel->setWordWrap(true);
        m_emptyLabel->setContentsMargins(20, 20, 20, 20);
        m_emptyLabel->setGeometry(rect());
    }
}

void CNormalView::addItem(CAddonListItem* item, bool mappingLook) {
    Q_UNUSED(mappingLook);
    m_items.append(item);
    m_page->addItem(item);
    updateHeight();
}

void CNormalView::removeItem(CAddonListItem* item) {
    m_items.removeOne(item);
    m_page->removeItem(item);
    m_changed = true;
    updateHeight();
    item->deleteLater();
}

void CNormalView::removeItemAt(int index) {
    removeItem(m_items.at(index));
}

CAddonListItem* CNormalView::itemAt(int index) const {
    return m_items.at(index);
}

CAddonListItem* CNormalView::itemAt(QUuid const& addonGuid, QUuid const& mappingGuid) const {
    for (CAddonListItem* item : m_items)
        if (item->simGuid() == addonGuid && item->mappingGuid() == mappingGuid) return item;
    return nullptr;
}

int CNormalView::itemCount() const {
    return m_items.size();
}

QList<CAddonRowView*> CNormalView::items() const {
    QList<CAddonRowView*> rows;
    for (CAddonListItem* item : m_items) rows << item;
    return rows;
}

void CNormalView::clearList() {
    // Destroys every row at once and starts a new page.
}

void CNormalView::displayAllItems() {}

void CNormalView::setFilter(QString filter) {
    m_filter = filter;
}

void CNormalView::sort(int key, int order, int displayState) {
    Q_UNUSED(key);
    Q_UNUSED(order);
    Q_UNUSED(displayState);
}

void CNormalView::updateHeight() {
    m_emptyLabel->setVisible(m_items.isEmpty());
}

void CNormalView::setPathLabelVisible(bool visible) {
    for (CAddonListItem* item : qAsConst(m_items)) item->setPathLabelVisible(visible);
}

bool CNormalView::isChanged() const {
    if (m_changed) return true;
    for (CAddonListItem* item : m_items)
        if (!item->saved()) return true;
    return false;
}

void CNormalView::save() {
    m_changed = false;
}

int CNormalView::getAutomaticallyMappedAddonCount() const {
    int count = 0;
    for (CAddonListItem* item : m_items)
        if (!item->mappedManually()) ++count;
    return count;
}

void CNormalView::setWelcomeText(QString text) {
    m_emptyLabel->setText(text);
}

void CNormalView::resizeEvent(QResizeEvent* event) {
    m_emptyLabel->setGeometry(rect());
    QScrollArea::resizeEvent(event);
}
