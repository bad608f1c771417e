/*
 * Stacks the message rows in a vertical layout and plays their closing. removeItem only starts the
 * animation; animationFinished then takes the row out of the layout and emits itemRemoved, whose
 * receiver must dispose of the row.
 */
#include "ui/widgets/cstackedlistinnerwidget.h"

#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "ui/widgets/cstackedlistitem.h"

CStackedListInnerWidget::CStackedListInnerWidget(QWidget* parent) : QWidget(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    setAutoFillBackground(true);
    QPalette clear = palette();
    clear.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(255, 255, 255, 0)));
    setPalette(clear);
}

CStackedListInnerWidget::~CStackedListInnerWidget() = default;

void CStackedListInnerWidget::addItem(CStackedListItem* item, bool atTop) {
    // Index 0 puts each such row above earlier ones, so these stand newest first.
    if (atTop)
        m_layout->insertWidget(0, item);
    else
        m_layout->addWidget(item);
}

// The minimum size goes first: a minimum width of 580 px would stop the shrinking there. Until the
// animation ends the row stays in the layout, so rows() still lists it.
void CStackedListInnerWidget::removeItem(CStackedListItem* item) {
    // The row narrows to nothing from its right edge.
    item->setMinimumSize(0, 0);
    auto* animation = new QPropertyAnimation(item, "size", this);
    animation->setDuration(200);
    animation->setStartValue(item->size());
    // Only the width runs to 0: a row of 580 x 24 ends at 0 x 24.
    animation->setEndValue(QSize(0, item->height()));
    animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(animation, &QPropertyAnimation::finished, this, &CStackedListInnerWidget::animationFinished);
    animation->start();
}

QList<CStackedListItem*> CStackedListInnerWidget::rows() const {
    QList<CStackedListItem*> out;
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto* row = qobject_cast<CStackedListItem*>(m_layout->itemAt(i)->widget())) out << row;
    return out;
}

void CStackedListInnerWidget::animationFinished() {
    auto* animation = qobject_cast<QPropertyAnimation*>(sender());
    if (!animation) return;
    // Deferred, because the animation is still emitting the signal that led here.
    animation->deleteLater();
    auto* row = qobject_cast<CStackedListItem*>(animation->targetObject());
    // The target is null if the row was destroyed during the animation; nothing is left to
    // announce then.
    if (!row) return;
    // Taking the row out of the layout does not delete it, so the pointer emitted next is still
    // valid.
    m_layout->removeWidget(row);
    emit itemRemoved(row);
}
