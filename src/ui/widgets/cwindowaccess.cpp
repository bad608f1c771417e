#include "ui/widgets/cwindowaccess.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPen>
#include <QToolButton>
#include <QVariant>

#include "ui/widgets/cbuttonaccessible.h"
#include "ui/widgets/cmenubuttonaccessible.h"

namespace {

// The dynamic property that holds a control's mark: its kind in the low byte, the
// menu's options in the next, the role above them.
const char* const kMarkProperty = "cvAccessibleAs";

enum Kind { ClickedByActions = 1, MenuButton = 2, Group = 3 };

void mark(QObject* object, int kind, int options = 0, QAccessible::Role role = QAccessible::NoRole) {
    if (object) object->setProperty(kMarkProperty, kind | (options << 8) | (int(role) << 16));
}

QAccessibleInterface* markedControl(QString const& className, QObject* object) {
    Q_UNUSED(className);
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant marked = object->property(kMarkProperty);
    if (!marked.isValid()) return nullptr;
    const int value = marked.toInt();
    const int options = (value >> 8) & 0xff;
    const auto role = QAccessible::Role(value >> 16);
    auto* widget = static_cast<QWidget*>(object);
    switch (value & 0xff) {
        case ClickedByActions:
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new CButtonAccessible(button);
            break;
        case MenuButton:
            if (auto* button = qobject_cast<QToolButton*>(widget))
                return new CMenuButtonAccessible(button, role, options);
            break;
        case Group:
            return new QAccessibleWidget(widget, QAccessible::Grouping);
        default:
            break;
    }
    return nullptr;
}

}  // namespace

void CWindowAccess::install() {
    static const bool installed = (QAccessible::installFactory(markedControl), true);
    Q_UNUSED(installed);
}

void CWindowAccess::clickedByActions(QAbstractButton* button) {
    mark(button, ClickedByActions);
}

void CWindowAccess::menuIsChild(QToolButton* button, QAccessible::Role role, bool alwaysChild) {
    mark(button, MenuButton, alwaysChild ? CMenuButtonAccessible::MenuAlwaysChild : 0, role);
}

void CWindowAccess::menuMadeByClick(QToolButton* button, QAccessible::Role role) {
    mark(button, MenuButton, CMenuButtonAccessible::ShowMenuClicks, role);
}

void CWindowAccess::asGroup(QWidget* widget) {
    mark(widget, Group);
}

bool CWindowAccess::showsFocusFrame(QWidget const* widget) {
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void CWindowAccess::paintFocusFrame(QWidget* widget) {
    if (!showsFocusFrame(widget)) return;
    // In the selection colour, inside the widget's own border, so that it shows on
    // white, grey and pressed faces alike.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(widget->palette().color(QPalette::Active, QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(2, 2, -2, -2), 3, 3);
}
