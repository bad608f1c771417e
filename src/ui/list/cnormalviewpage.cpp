#include "ui/list/cnormalviewpage.h"

#include <QHash>
#include <QVBoxLayout>

#include "ui/list/caddnewmappingitem.h"
#include "ui/list/caddonlistitem.h"
#include "ui/widgets/viewstylesheets.h"

namespace {

// A widget taken out of the layout is no longer laid out by it. Qt keeps the mark, and
// a layout that is given a marked widget first searches every layout of the parent
// for it: re-adding all rows (sorting, filtering) would cost the square of their
// number.
void notLaidOut(QWidget* widget) {
    if (widget) widget->setAttribute(Qt::WA_LaidOut, false);
}

}  // namespace

CNormalViewPage::CNormalViewPage(QWidget* parent) : CPageBase(parent) {
    initializeStyles();
}

CNormalViewPage::~CNormalViewPage() = default;

void CNormalViewPage::initializeStyles() {
    setObjectName(QStringLiteral("normalViewPage"));
    clearBackground(this);
    m_layout = new QVBoxLayout(this);
    // The list gives the page 40 pixels a row (48 for one); rows are 36 high, so
    // the rows stand 4 apart with no margin above or below, and none is squeezed.
    m_layout->setContentsMargins(m_layout->contentsMargins().left(), 0, m_layout->contentsMargins().right(), 0);
    m_layout->setSpacing(4);
}

void CNormalViewPage::addItem(CAddonListItem* item) {
    m_layout->addWidget(item);
}

void CNormalViewPage::removeItem(CAddonListItem* item) {
    m_layout->removeWidget(item);
    notLaidOut(item);
}

void CNormalViewPage::setAddItem(CAddNewMappingItem* item) {
    m_layout->addWidget(item);
}

int CNormalViewPage::widgetCount() const {
    return m_layout->count();
}

void CNormalViewPage::clearItem() {
    // The widgets stay children of the page.
    for (int i = m_layout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = m_layout->takeAt(i);
        notLaidOut(item->widget());
        delete item;
    }
}

void CNormalViewPage::layOutRows(QList<CAddonListItem*> const& rows) {
    if (holdsExactly(rows)) return;
    // Taken from the end: each take is then one step, not a move of all that follow.
    QHash<QWidget*, QLayoutItem*> held;
    held.reserve(m_layout->count());
    for (int i = m_layout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = m_layout->takeAt(i);
        held.insert(item->widget(), item);
    }
    for (CAddonListItem* row : rows) {
        if (QLayoutItem* item = held.take(row))
            m_layout->addItem(item);
        else
            m_layout->addWidget(row);
    }
    for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
        notLaidOut(it.key());
        delete it.value();
    }
}

bool CNormalViewPage::holdsExactly(QList<CAddonListItem*> const& rows) const {
    if (m_layout->count() != rows.size()) return false;
    for (int i = 0; i < rows.size(); ++i)
        if (m_layout->itemAt(i)->widget() != rows.at(i)) return false;
    return true;
}

QVBoxLayout* CNormalViewPage::contentLayout() const {
    return m_layout;
}
