#include "ui/list/cnormalviewpage.h"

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

QVBoxLayout* CNormalViewPage::contentLayout() const {
    return m_layout;
}
