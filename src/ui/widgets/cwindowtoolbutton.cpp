/*
 * Consumes the menu keys and opens the menu; other keys, or a button without a menu, go on to
 * QToolButton.
 */
#include "ui/widgets/cwindowtoolbutton.h"

#include <QKeyEvent>

#include "ui/widgets/ckeyboardmenu.h"

void CWindowToolButton::keyPressEvent(QKeyEvent* event) {
    if (menu() && CKeyboardMenu::isOpenKey(event)) {
        event->accept();
        CKeyboardMenu::showMenu(this, true);
        return;
    }
    QToolButton::keyPressEvent(event);
}
