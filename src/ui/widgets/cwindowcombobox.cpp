/*
 * Lets QComboBox draw itself first, so that the focus frame lands on top.
 */
#include "ui/widgets/cwindowcombobox.h"

#include "ui/widgets/cwindowaccess.h"

void CWindowComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    CWindowAccess::paintFocusFrame(this);
}
