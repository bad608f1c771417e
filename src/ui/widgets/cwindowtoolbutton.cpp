#include "ui/widgets/cwindowtoolbutton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPen>

#include "ui/widgets/ckeyboardmenu.h"

bool CWindowToolButton::showsFocusFrame(QWidget const* widget) {
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void CWindowToolButton::paintFocusFrame(QWidget* widget) {
    // In the selection colour, inside the button's own border, so that it shows on
    // white, grey and pressed faces alike.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(widget->palette().color(QPalette::Active, QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(2, 2, -2, -2), 3, 3);
}

void CWindowToolButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (showsFocusFrame(this)) paintFocusFrame(this);
}

void CWindowToolButton::keyPressEvent(QKeyEvent* event) {
    if (menu() && CKeyboardMenu::isOpenKey(event)) {
        event->accept();
        CKeyboardMenu::showMenu(this, true);
        return;
    }
    QToolButton::keyPressEvent(event);
}
