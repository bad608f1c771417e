#include "ui/list/cnormalview.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "foundation/ctranslator.h"
#include "ui/display/cmappingdisplay.h"
#include "ui/list/cnormalviewpage.h"
#include "ui/widgets/viewstylesheets.h"
#include "ui/window/cmainwindow.h"

namespace {

// While one lives, the widgets it is told of change their visibility quietly. Qt posts
// a request to be painted for every control it shows (thousands in a list, each waking
// the event loop, where the page is painted as a whole anyway), and each control shown
// or hidden asks the window to repaint its place. A widget to be shown and every control
// in it are marked as not shown on screen and not updated; a widget to be hidden is not
// updated. The marks come off when it goes, where they were not there before.
class QuietVisibility {
public:
    QuietVisibility() = default;
    QuietVisibility(QuietVisibility const&) = delete;
    QuietVisibility& operator=(QuietVisibility const&) = delete;
    ~QuietVisibility() {
        for (auto const& marked : qAsConst(m_marked)) marked.first->setAttribute(marked.second, false);
    }

    void aboutToShow(QWidget* widget) {
        mark(widget, Qt::WA_DontShowOnScreen);
        mark(widget, Qt::WA_UpdatesDisabled);
        for (QObject* child : widget->children()) {
            if (!child->isWidgetType()) continue;
            auto* control = static_cast<QWidget*>(child);
            // A menu is a window of its own, not shown with the row.
            if (!control->isWindow()) aboutToShow(control);
        }
    }
    void aboutToHide(QWidget* widget) { mark(widget, Qt::WA_UpdatesDisabled); }

private:
    void mark(QWidget* widget, Qt::WidgetAttribute attribute) {
        if (widget->testAttribute(attribute)) return;
        widget->setAttribute(attribute, true);
        m_marked.append({widget, attribute});
    }

    QVector<QPair<QWidget*, Qt::WidgetAttribute>> m_marked;
};

// Puts the rows in order, stably: by name, then (for the keys 8 and 16) once more by
// the key, so rows equal in the key stay in name order (in the same direction) and
// rows equal in both in their previous order. Names and code texts compare by UTF-16
// code units, not by the locale. Each row's key is taken once.
void sortRows(QList<CAddonListItem*>& rows, int key, int order) {
    struct Keyed {
        QString name;
        QString simulator;
        int status;
        CAddonListItem* row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (CAddonListItem* row : qAsConst(rows))
        keyed.push_back(
            {row->mappingName().toLower(),
             key == SORT_BY_SIMULATOR ? CTranslator::translateSimulator(row->mappingSimulator()) : QString(),
             row->cycleAndRevision(), row});
    const bool descending = order != SORT_ASCENDING;
    std::stable_sort(keyed.begin(), keyed.end(), [descending](Keyed const& a, Keyed const& b) {
        return descending ? b.name < a.name : a.name < b.name;
    });
    if (key == SORT_BY_SIMULATOR) {
        std::stable_sort(keyed.begin(), keyed.end(), [descending](Keyed const& a, Keyed const& b) {
            return descending ? b.simulator < a.simulator : a.simulator < b.simulator;
        });
    } else if (key == SORT_BY_STATUS) {
        std::stable_sort(keyed.begin(), keyed.end(), [descending](Keyed const& a, Keyed const& b) {
            return descending ? b.status < a.status : a.status < b.status;
        });
    }
    for (int i = 0; i < rows.size(); ++i) rows[i] = keyed[i].row;
}

}  // namespace

CNormalView::CNormalView(QWidget* parent) : QScrollArea(parent), m_window(qobject_cast<CMainWindow*>(parent)) {
    initializeStyles();
}

CNormalView::~CNormalView() {
    // A bulk add outliving the view finds nothing to end.
    if (m_bulk) m_bulk->m_view = nullptr;
}

void CNormalView::initializeStyles() {
    m_page = new CNormalViewPage(this);
    setUpScrolledView(this, m_page, true);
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
    if (m_bulk) {
        // Laid out and shown with the others at the end of the refill.
        item->setParent(m_page);
    } else {
        m_page->addItem(item);
        // Shown now, not once the event loop has run: the list is what it reports. The
        // filter holds for a row added by hand too.
        item->setVisible(passesFilter(item));
    }
    if (mappingLook) {
        CMappingDisplay::setMappingListItem(item);
        if (item->mappedManually()) item->setMappedManually();
    }
    if (m_bulk) {
        // Its controls laid out now, while nothing is shown: laid out only as the row
        // shows, each row would post a layout request that Qt compares with every event
        // the fill left pending.
        if (QLayout* content = item->getContentBackground()->layout()) content->activate();
        return;
    }
    // The last row: its Tab stops after those of the row before it.
    item->chainTabStops(m_items.size() > 1 ? m_items.at(m_items.size() - 2)->lastTabStop() : this);
    nameSharedRows(item->text());
    updateHeight();
}

std::unique_ptr<CNormalView::BulkAdd> CNormalView::beginBulkAdd(int sortKey, int sortOrder) {
    if (m_bulk) return nullptr;
    std::unique_ptr<BulkAdd> bulk(new BulkAdd(this, sortKey, sortOrder));
    m_bulk = bulk.get();
    holdPage();
    // The scroll area listens for touch panning on its viewport, and Qt then looks at
    // every event of every control inside for the start of a pan: the thousands of
    // events of making and showing the rows would cost a fifth of the fill. The
    // viewport listens again once the rows are shown.
    viewport()->ungrabGesture(Qt::PanGesture);
    return bulk;
}

void CNormalView::holdPage() {
    m_page->setUpdatesEnabled(false);
    m_page->hide();
}

void CNormalView::endBulkAdd(int sortKey, int sortOrder) {
    sortRows(m_items, sortKey, sortOrder);
    m_page->clearItem();
    for (CAddonListItem* item : qAsConst(m_items)) {
        if (!passesFilter(item)) {
            item->hide();
            // Polished now as well, not later, when its page is long laid out.
            item->ensurePolished();
            continue;
        }
        m_page->addItem(item);
        // Polished here, once.
        item->show();
    }
    orderTabStops();
    nameSharedRows();
    updateHeight();
    // Updates back on while the page is hidden, so that no control asks to be painted.
    m_page->setUpdatesEnabled(true);
    {
        // The page lays its rows out as it shows, and is painted as a whole.
        QuietVisibility quiet;
        quiet.aboutToShow(m_page);
        m_page->show();
    }
    m_page->update();
    viewport()->grabGesture(Qt::PanGesture);
}

CNormalView::BulkAdd::BulkAdd(CNormalView* view, int sortKey, int sortOrder)
    : m_view(view), m_sortKey(sortKey), m_sortOrder(sortOrder) {}

CNormalView::BulkAdd::~BulkAdd() {
    // Gone with its view (the window closed inside a fill): nothing left to show.
    if (!m_view) return;
    CNormalView* view = std::exchange(m_view, nullptr);
    view->m_bulk = nullptr;
    view->endBulkAdd(m_sortKey, m_sortOrder);
}

void CNormalView::BulkAdd::setSorting(int sortKey, int sortOrder) {
    m_sortKey = sortKey;
    m_sortOrder = sortOrder;
}

bool CNormalView::isBulkAdding() const {
    return m_bulk != nullptr;
}

QWidget* CNormalView::rowParent() const {
    return m_page;
}

void CNormalView::removeItem(CAddonListItem* item) {
    m_items.removeOne(item);
    // A row that shared its name with this one may be the only one now.
    nameSharedRows(item->text());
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
    // A row's own handler may be waiting in a menu or a question it opened when the
    // list is refilled: then the old rows vanish at once, with their page, and go with
    // it later. Otherwise they go now, before any new row is made. (The page hides
    // them all in one step; hiding rows one by one costs each of them a pass over its
    // siblings.)
    const bool rowMayWait = QApplication::activePopupWidget() || QApplication::activeModalWidget();
    if (m_page) m_page->hide();
    m_items.clear();
    if (QWidget* old = takeWidget()) {
        if (rowMayWait) {
            // Taken out parentless; held by the view until it goes.
            old->setParent(this);
            old->hide();
            old->deleteLater();
        } else {
            delete old;
        }
    }
    initializeStyles();
    // A bulk add under way goes on, onto the new page.
    if (m_bulk) holdPage();
    updateHeight();
    // The ticked rows have gone with the page.
    if (m_window) m_window->recountCheckedItems();
}

void CNormalView::displayAllItems() {
    showFilteredRows(true);
}

void CNormalView::setFilter(QString filter) {
    m_filter = filter;
    // A refill in progress filters its rows when it ends.
    if (m_bulk) return;
    showFilteredRows();
}

void CNormalView::showFilteredRows(bool everyRow) {
    QList<CAddonListItem*> passing;
    QList<CAddonListItem*> changing;
    passing.reserve(m_items.size());
    for (CAddonListItem* item : qAsConst(m_items)) {
        const bool passes = everyRow || passesFilter(item);
        if (passes) passing << item;
        if (passes == item->isHidden()) changing << item;
    }
    // As in a fill: while the viewport listens for touch panning, Qt looks at every
    // event of every control shown or hidden here for the start of a pan, a fifth of
    // the work of bringing all rows back. (A fill has already stopped listening.)
    const bool listensForPan = !m_bulk;
    if (listensForPan) viewport()->ungrabGesture(Qt::PanGesture);
    QVBoxLayout* layout = m_page->contentLayout();
    // A row shown on a shown page lays the whole page out at once; with the layout
    // off, the page is laid out once, at the end.
    layout->setEnabled(false);
    // Rows to be shown are still hidden here: the layout takes them without asking
    // for them to be shown later.
    m_page->layOutRows(passing);
    {
        // The page is painted as a whole, below.
        QuietVisibility quiet;
        for (CAddonListItem* item : qAsConst(changing)) {
            if (item->isHidden())
                quiet.aboutToShow(item);
            else
                quiet.aboutToHide(item);
        }
        for (CAddonListItem* item : qAsConst(changing)) item->setVisible(item->isHidden());
    }
    // Sized first, with the scroll bar the new height brings or takes away (the
    // scroll area decides on it in a queued call), the layout still off (a resize
    // would lay the page out): then the rows are laid out once, at the page's final
    // size.
    updateHeight();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    layout->setEnabled(true);
    layout->activate();
    if (!changing.isEmpty()) m_page->update();
    if (listensForPan) viewport()->grabGesture(Qt::PanGesture);
}

bool CNormalView::passesFilter(CAddonListItem const* item) const {
    return m_filter.isEmpty() || item->text().contains(m_filter, Qt::CaseInsensitive);
}

void CNormalView::sort(int key, int order, int displayState) {
    Q_UNUSED(displayState);  // the result is the same in every view
    // A refill in progress is sorted when it ends.
    if (m_bulk || !m_page || m_page->widgetCount() == 0) return;

    QList<CAddonListItem*> rows = m_items;
    sortRows(rows, key, order);
    // Already in that order (the refill sorted it): the layout stays as it is.
    if (rows == m_items) return;

    // Hidden rows keep their place and stay hidden.
    m_items = rows;
    m_page->layOutRows(m_items);
    orderTabStops();
    updateHeight();
}

void CNormalView::orderTabStops() {
    // One pass; the filter only hides rows, which Tab passes over. Qt looks for a moved
    // stop's place by walking back over every control that takes no focus; once the
    // stops of many rows have moved, the rows left behind make that walk as long as the
    // list. While the chain is made, each row itself stops the walk: a row taking focus
    // by click only is never a Tab stop, and it takes no focus again right after.
    for (CAddonListItem* item : qAsConst(m_items)) item->setFocusPolicy(Qt::ClickFocus);
    QWidget* previous = this;
    for (CAddonListItem* item : qAsConst(m_items)) previous = item->chainTabStops(previous);
    for (CAddonListItem* item : qAsConst(m_items)) item->setFocusPolicy(Qt::NoFocus);
}

void CNormalView::nameSharedRows(QString const& name) {
    QList<CAddonListItem*> named;
    for (CAddonListItem* item : qAsConst(m_items))
        if (item->text() == name) named << item;
    for (CAddonListItem* item : qAsConst(named))
        if (item->setNameShared(named.size() > 1)) CMainWindow::nameRowControls(item);
}

void CNormalView::nameSharedRows() {
    QHash<QString, int> rowsByName;
    for (CAddonListItem* item : qAsConst(m_items)) ++rowsByName[item->text()];
    for (CAddonListItem* item : qAsConst(m_items))
        if (item->setNameShared(rowsByName.value(item->text()) > 1)) CMainWindow::nameRowControls(item);
}

void CNormalView::scrollToRow(CAddonListItem* item) {
    if (!item || !m_page) return;
    // The rows take their places when the page's layout runs, which would be later.
    if (QLayout* layout = m_page->layout()) layout->activate();
    ensureWidgetVisible(item);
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
