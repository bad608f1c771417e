#include "ui/widgets/cstackedlist.h"

#include <QElapsedTimer>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

#include "foundation/clogger.h"
#include "ui/widgets/cstackedlistinnerwidget.h"
#include "ui/widgets/cstackedlistitem.h"
#include "ui/widgets/viewstylesheets.h"

namespace {

// A one-line row is 24 px high and takes 30 px of the column with the space below it;
// the list is as tall as its column up to four such rows' 120 px, else 114 px, and
// scrolls, its rows 20 px narrower for the scroll bar.
const int kRowSpacing = 6;
const int kTallestList = 120;
const int kScrollingList = 114;
const int kScrollBarRoom = 20;

// A text heard is heard again once it has been off the list this long: the
// no-connection message comes back with every probe while the connection stays away.
const int kHeardAgainAfter = 60000;
int g_heardAgainAfter = kHeardAgainAfter;

// The views' scroll bar, but with white pages and white arrow buttons (the views'
// rules 7 to 9).
QString listStylesheet() {
    const QString noPage =
        QStringLiteral("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    const QString whitePage =
        QStringLiteral("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: #ffffff; }");
    QString sheet = viewScrollBarStylesheet();
    sheet.replace(noPage + QLatin1Char(' ') + noPage, noPage + QLatin1Char(' ') + whitePage);
    sheet.replace(QLatin1String("background: #eeeeee;"), QLatin1String("background: #ffffff;"));
    return sheet;
}

QString normalized(QString const& text) {
    return text.trimmed().toLower();
}

// What the presence test compares: the text, or the content of the model's
// "<b>TITLE</b>: CONTENT" form (up to a further ':').
QString comparedPart(QString const& text) {
    if (!text.startsWith(QLatin1String("<b>"))) return text;
    const int first = text.indexOf(QLatin1Char(':'));
    if (first < 0) return text;
    const int next = text.indexOf(QLatin1Char(':'), first + 1);
    return text.mid(first + 1, next < 0 ? -1 : next - first - 1);
}

}  // namespace

CStackedList::CStackedList(QWidget* parent) : QScrollArea(parent) {
    setStyleSheet(listStylesheet());
    setFrameShape(QFrame::NoFrame);
    setMinimumHeight(0);
    // The window's background shows between and around the messages.
    setAutoFillBackground(true);
    QPalette clear = palette();
    clear.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(255, 255, 255, 0)));
    clear.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(255, 255, 255, 0)));
    setPalette(clear);

    m_innerWidget = new CStackedListInnerWidget(this);
    m_innerWidget->setObjectName(QStringLiteral("messageColumn"));
    setWidget(m_innerWidget);
    setWidgetResizable(true);
    connect(m_innerWidget, &CStackedListInnerWidget::itemRemoved, m_innerWidget,
            [this](CStackedListItem* row) { onMessageRemoved(row); });
    updateHeight();
}

CStackedList::~CStackedList() = default;

void CStackedList::createOne(const QString& text, int level) {
    const QString key = normalized(text);
    for (CStackedListItem* item : qAsConst(m_items))
        if (normalized(item->message()) == key) return;

    auto* row = new CStackedListItem(this);
    // Decided before the row shows: its showing is what a screen reader hears.
    row->setAnnounced(announces(key, level));
    row->setColor(level);
    row->setMessage(text);
    row->setMinimumSize(580, 24);
    row->setMaximumSize(16777215, 24);
    row->setAutoFillBackground(true);
    // Counts down at once, also while the other messages are paused.
    row->resumeTimer();
    connect(row, &CStackedListItem::onCloseButtonClicked, row, [this, row] { onMessageCloseRequested(row); });
    connect(row, &CStackedListItem::autoCloseSignal, this, &CStackedList::itemCloseSignalReceived);

    // Errors enter at the very top; in items the critical rows stand first.
    if (level == LEVEL_CRITICAL)
        m_items.prepend(row);
    else
        m_items.append(row);
    m_innerWidget->addItem(row, level == LEVEL_ERROR || level == LEVEL_CRITICAL);
    orderTabStops();
    updateHeight();
}

void CStackedList::removeOne(CStackedListItem* item) {
    takeOut(item);
}

void CStackedList::removeOne(const QString& text) {
    const QString key = normalized(text);
    for (CStackedListItem* item : qAsConst(m_items))
        if (normalized(item->message()) == key) {
            takeOut(item);
            return;
        }
}

void CStackedList::removeAt(int index) {
    if (index < 0 || index >= m_items.size()) return;
    takeOut(m_items.at(index));
}

bool CStackedList::hasMessage(QString text) {
    const QString wanted = text.trimmed();
    for (CStackedListItem* item : qAsConst(m_items))
        if (comparedPart(item->message()).trimmed() == wanted) return true;
    return false;
}

bool CStackedList::removeMessage(QString text) {
    const QString wanted = text.trimmed();
    for (CStackedListItem* item : qAsConst(m_items))
        if (comparedPart(item->message()).trimmed() == wanted) return takeOut(item);
    return false;
}

void CStackedList::pauseTimer() {
    for (CStackedListItem* item : qAsConst(m_items)) item->pauseTimer();
}

void CStackedList::resumeTimer() {
    for (CStackedListItem* item : qAsConst(m_items)) item->resumeTimer();
}

void CStackedList::updateHeight() {
    arrangeRows();
    QTimer::singleShot(100, this, &CStackedList::checkInterfaceVisible);
    if (parentWidget()) parentWidget()->update();
}

void CStackedList::setHeardAgainAfter(int milliseconds) {
    g_heardAgainAfter = milliseconds > 0 ? milliseconds : kHeardAgainAfter;
}

int CStackedList::columnHeight(int rowWidth) {
    int column = 0;
    for (CStackedListItem* item : qAsConst(m_items)) column += item->neededHeight(rowWidth) + kRowSpacing;
    return column;
}

bool CStackedList::scrolls() {
    return columnHeight(width()) > kTallestList;
}

void CStackedList::arrangeRows() {
    // Narrower rows are never lower: a column that scrolls at the list's width
    // scrolls at the rows' narrower width too.
    const bool scrolling = scrolls();
    const int rowWidth = width() - (scrolling ? kScrollBarRoom : 0);
    int column = 0;
    for (CStackedListItem* item : qAsConst(m_items)) {
        const int rowHeight = item->neededHeight(rowWidth);
        item->resizeTip(rowWidth, rowHeight);
        item->setRowHeight(rowHeight);
        column += rowHeight + kRowSpacing;
    }
    // Growing, the list first, shrinking, the column first: the column is never taller
    // than the list on the way, which would show the scroll bar for a moment.
    const int listHeight = scrolling ? kScrollingList : column;
    if (listHeight > height()) setFixedHeight(listHeight);
    m_innerWidget->setFixedHeight(column);
    setFixedHeight(listHeight);
}

bool CStackedList::announces(QString const& key, int level) {
    for (auto it = m_heard.begin(); it != m_heard.end();) {
        if (it->isValid() && it->hasExpired(g_heardAgainAfter))
            it = m_heard.erase(it);
        else
            ++it;
    }
    if (level < LEVEL_MINOR_WARNING) return false;
    const bool fresh = !m_heard.contains(key);
    // Listed now: its time off the list starts when it leaves.
    m_heard.insert(key, QElapsedTimer());
    return fresh;
}

void CStackedList::changeListItemSize() {
    emitWidth();
}

void CStackedList::removeSelf() {
    setMaximumHeight(0);
    hide();
}

QList<CStackedListItem*> CStackedList::items() const {
    return m_items;
}

CStackedListInnerWidget* CStackedList::innerWidget() const {
    return m_innerWidget;
}

void CStackedList::resizeEvent(QResizeEvent* event) {
    // A new width may wrap the texts over more or fewer lines.
    if (event->size().width() != event->oldSize().width()) arrangeRows();
    emitWidth();
    QScrollArea::resizeEvent(event);
}

void CStackedList::checkInterfaceVisible() {
    emitWidth();
}

void CStackedList::itemCloseSignalReceived(CStackedListItem* which) {
    if (takeOut(which)) emitWidth();
}

void CStackedList::onMessageCloseRequested(CStackedListItem* which) {
    if (takeOut(which)) emitWidth();
}

void CStackedList::onMessageRemoved(CStackedListItem* which) {
    which->hideAll();
    which->hide();
    // Out of the column and no longer listed: nothing refers to the row any more.
    which->deleteLater();
    updateHeight();
}

bool CStackedList::takeOut(CStackedListItem* which) {
    if (!which || !m_items.removeOne(which)) return false;
    const auto heard = m_heard.find(normalized(which->message()));
    if (heard != m_heard.end()) heard->start();
    // A closing row counts no further, so it never asks to be closed twice.
    which->pauseTimer();
    m_innerWidget->removeItem(which);
    return true;
}

void CStackedList::orderTabStops() {
    QWidget* previous = this;
    for (CStackedListItem* row : m_innerWidget->rows()) {
        setTabOrder(previous, row->closeButton());
        previous = row->closeButton();
    }
}

void CStackedList::emitWidth() {
    emit onWindowResized(width() - (scrolls() ? kScrollBarRoom : 0), height());
}
