/*
 * Builds the list of shown parts afresh for each question, and counts, indexes and hit-tests on
 * that list. Nothing is kept between calls, so an index or count from an earlier call may no
 * longer fit.
 */
#include "ui/widgets/cscrollareaaccessible.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

CScrollAreaAccessible::CScrollAreaAccessible(QAbstractScrollArea* area)
    : QAccessibleWidget(area, QAccessible::Client) {}

QAbstractScrollArea* CScrollAreaAccessible::area() const {
    return static_cast<QAbstractScrollArea*>(widget());
}

bool CScrollAreaAccessible::isValid() const {
    return QAccessibleWidget::isValid() && area()->viewport();
}

QWidgetList CScrollAreaAccessible::accessibleChildren() const {
    QWidgetList children;
    if (QWidget* viewport = area()->viewport()) children << viewport;
    // The bar's visibility decides, but its parent, the container, is what gets listed;
    // indexOfChild therefore gives -1 for the bar itself.
    for (QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()})
        if (bar && bar->isVisible() && bar->parentWidget()) children << bar->parentWidget();
    QWidget* corner = area()->cornerWidget();
    if (corner && corner->isVisible()) children << corner;
    return children;
}

int CScrollAreaAccessible::childCount() const {
    return accessibleChildren().size();
}

QAccessibleInterface* CScrollAreaAccessible::child(int index) const {
    // One copy serves both the bounds test and the access, so the two cannot disagree.
    const QWidgetList children = accessibleChildren();
    if (index < 0 || index >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children.at(index));
}

int CScrollAreaAccessible::indexOfChild(QAccessibleInterface const* child) const {
    // The static_cast below is valid only for a widget, hence the type test first.
    if (!child || !child->object() || !child->object()->isWidgetType()) return -1;
    return accessibleChildren().indexOf(static_cast<QWidget*>(child->object()));
}

QAccessibleInterface* CScrollAreaAccessible::childAt(int x, int y) const {
    if (!area()->isVisible()) return nullptr;
    // x and y are screen coordinates, so each child's rectangle is mapped there: one at (100, 50)
    // sized 20 x 10 holds x 100 to 119 and y 50 to 59.
    for (QWidget* child : accessibleChildren())
        if (QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(child);
    return nullptr;
}
