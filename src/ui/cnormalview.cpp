#include "ui/cnormalview.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/ctranslator.h"
#include "ui/cmainwindow.h"
#include "ui/cmappingdisplay.h"
#include "ui/cnormalviewpage.h"
#include "ui/viewstylesheets.h"

namespace {

QString simulatorCode(CAddonListItem const* row) {
    return CTranslator::translateSimulator(row->mappingSimulator());
}

}  // namespace

CNormalView::CNormalView(QWidget* parent) : QScrollArea(parent), m_window(qobject_cast<CMainWindow*>(parent)) {
    initializeStyles();
}

CNormalView::~CNormalView() = default;

void CNormalView::initializeStyles() {
    m_page = new CNormalViewPage(this);
    setUpScrolledView(this, m_page);
    if (!m_emptyLabel) {
        m_emptyLabel = new QLabel(this);
        m_emptyLabel->setObjectName(QStringLiteral("emptyListLabel"));
        clearBackground(m_emptyLabel);
        m_emptyLabel->setContentsMargins(20, 20, 20, 20);
        m_emptyLabel->setAlignment(Qt::AlignCenter);
        m_emptyLabel->setWordWrap(true);
        QFont font = m_emptyLabel->font();
        font.setPixelSize(13);
        m_emptyLabel->setFont(font);
        m_emptyLabel->setGeometry(rect());
    }
    connect(m_page, &CNormalViewPage::onAddButtonClicked, this, &CNormalView::onAddAddonButtonClicked);
}

// ---------------------------------------------------------------- rows

void CNormalView::addItem(CAddonListItem* item, bool mappingLook) {
    m_items.append(item);
    m_page->addItem(item);
    // Shown now, not once the event loop has run: the list is what it reports. The
    // filter holds for every row, also for the rows of a refill.
    item->setVisible(passesFilter(item));
    if (mappingLook) {
        CMappingDisplay::setMappingListItem(item);
        if (item->mappedManually()) item->setMappedManually();
    }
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
    // The old rows vanish at once and go with their page later: a row's own handler
    // may be inside a menu or a question it opened when the list is refilled.
    for (CAddonListItem* item : qAsConst(m_items)) item->hide();
    m_items.clear();
    if (QWidget* old = takeWidget()) {
        // Taken out parentless; held by the view until it goes.
        old->setParent(this);
        old->hide();
        old->deleteLater();
    }
    initializeStyles();
    updateHeight();
    // The ticked rows have gone with the page.
    if (m_window) m_window->recountCheckedItems();
}

void CNormalView::displayAllItems() {
    m_page->clearItem();
    for (CAddonListItem* item : qAsConst(m_items)) {
        item->show();
        m_page->addItem(item);
    }
    updateHeight();
}

void CNormalView::setFilter(QString filter) {
    m_filter = filter;
    if (filter.isEmpty()) {
        displayAllItems();
        return;
    }
    for (int i = m_items.size() - 1; i >= 0; --i) {
        m_items.at(i)->hide();
        m_page->removeItem(m_items.at(i));
    }
    for (CAddonListItem* item : qAsConst(m_items)) {
        if (!passesFilter(item)) continue;
        item->show();
        m_page->addItem(item);
    }
    updateHeight();
}

bool CNormalView::passesFilter(CAddonListItem const* item) const {
    return m_filter.isEmpty() || item->text().contains(m_filter, Qt::CaseInsensitive);
}

void CNormalView::sort(int key, int order, int displayState) {
    Q_UNUSED(displayState);  // the result is the same in every view
    if (!m_page || m_page->widgetCount() == 0) return;

    QList<CAddonListItem*> rows = m_items;
    m_page->clearItem();
    m_items.clear();

    // Both passes are stable: rows equal in the key stay in name order (in the same
    // direction), rows equal in both in their previous order. Names and code texts
    // compare by UTF-16 code units, not by the locale.
    const bool descending = order != SORT_ASCENDING;
    std::stable_sort(rows.begin(), rows.end(), [descending](CAddonListItem const* a, CAddonListItem const* b) {
        const QString left = a->mappingName().toLower();
        const QString right = b->mappingName().toLower();
        return descending ? right < left : left < right;
    });
    if (key == SORT_BY_SIMULATOR) {
        std::stable_sort(rows.begin(), rows.end(), [descending](CAddonListItem const* a, CAddonListItem const* b) {
            return descending ? simulatorCode(b) < simulatorCode(a) : simulatorCode(a) < simulatorCode(b);
        });
    } else if (key == SORT_BY_STATUS) {
        std::stable_sort(rows.begin(), rows.end(), [descending](CAddonListItem const* a, CAddonListItem const* b) {
            return descending ? b->cycleAndRevision() < a->cycleAndRevision()
                              : a->cycleAndRevision() < b->cycleAndRevision();
        });
    }

    // Hidden rows keep their place and stay hidden.
    m_items = rows;
    for (CAddonListItem* item : qAsConst(m_items)) m_page->addItem(item);
    updateHeight();
}

void CNormalView::updateHeight() {
    int count = 0;
    QVBoxLayout* layout = m_page->contentLayout();
    if (m_filter.isEmpty()) {
        count = m_page->widgetCount();
    } else {
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* widget = layout->itemAt(i)->widget();
            if (widget && !widget->isHidden()) ++count;
        }
    }
    m_page->setFixedHeight(count == 1 ? 48 : count * 40);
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
