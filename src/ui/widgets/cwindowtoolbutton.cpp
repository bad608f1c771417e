#include "ui/widgets/cwindowtoolbutton.h"

#include <QKeyEvent>

#include "ui/widgets/ckeyboardmenu.h"
#include "ui/widgets/cwindowaccess.h"

void CWindowToolButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    CWindowAccess::paintFocusFrame(this);
}

void CWindowToolButton::keyPressEvent(QKeyEvent* event) {
    if (menu() && CKeyboardMenu::isOpenKey(event)) {
        event->accept();
        CKeyboardMenu::showMenu(this, true);
        return;
    }
    QToolButton::keyPressEvent(event);
}
