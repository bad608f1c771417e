#pragma once

#include <QAccessibleWidget>
#include <QWidgetList>

class QAbstractScrollArea;

// A scroll area for screen readers as Qt tells one (a client whose children are the
// viewport, each scroll bar's container while the bar shows, and a shown corner
// widget, in that order), but safe to ask for any child index. The children come and
// go with the scroll bars, and a screen reader asks for an index it learnt a moment
// before: Qt's own interface reads past its list then, which ends the program. Here
// an index out of range has no child.
class CScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit CScrollAreaAccessible(QAbstractScrollArea* area);

    bool isValid() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(QAccessibleInterface const* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    QAbstractScrollArea* area() const;
    // Asked anew at each call: the bars show and hide as the area is resized.
    QWidgetList accessibleChildren() const;
};
