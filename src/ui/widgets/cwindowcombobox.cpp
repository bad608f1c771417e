#include "ui/widgets/cwindowcombobox.h"

#include "ui/widgets/cwindowtoolbutton.h"

void CWindowComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    if (CWindowToolButton::showsFocusFrame(this)) CWindowToolButton::paintFocusFrame(this);
}
