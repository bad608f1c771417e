/*
 * Answers a screen reader's questions about a button from the live widget, so role, name and state
 * follow later changes to it. Press and Toggle both end in click(), which runs the same handlers
 * as a mouse click. What is not settled here falls through to QAccessibleWidget.
 */
#include "ui/widgets/cbuttonaccessible.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeySequence>
#include <QRadioButton>

namespace {

// A checkable button that is neither a check box nor a radio button, such as a push button that
// stays down, is told as a check box.
QAccessible::Role roleOf(QAbstractButton const* button) {
    if (qobject_cast<QCheckBox const*>(button)) return QAccessible::CheckBox;
    if (qobject_cast<QRadioButton const*>(button)) return QAccessible::RadioButton;
    return button->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
}

}  // namespace

CButtonAccessible::CButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, roleOf(button)) {
    // Asked once, when the interface is made: the button's signal as it was made.
    addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)") : QStringLiteral("clicked()"));
}

QAbstractButton* CButtonAccessible::button() const {
    return static_cast<QAbstractButton*>(widget());
}

QAccessible::Role CButtonAccessible::role() const {
    // Asked each time: the interface may be made before the button is made checkable.
    return roleOf(button());
}

// Skips single marks and keeps one of a pair: "&Save && Quit" becomes "Save & Quit". A lone "&" at
// the end is dropped.
QString CButtonAccessible::withoutMnemonics(QString const& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            // "&&" stands for one "&".
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) out += text.at(++i);
            continue;
        }
        out += text.at(i);
    }
    return out;
}

// An accessible name set on the widget wins over the button's own text; an empty result is left to
// the base class.
QString CButtonAccessible::text(QAccessible::Text t) const {
    QString text;
    if (t == QAccessible::Name) {
        text = widget()->accessibleName();
        if (text.isEmpty()) text = withoutMnemonics(button()->text());
    } else if (t == QAccessible::Accelerator) {
        text = QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
    }
    return text.isEmpty() ? QAccessibleWidget::text(t) : text;
}

QAccessible::State CButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    QAbstractButton const* b = button();
    if (b->isCheckable()) state.checkable = true;
    // A box in its third state counts as checked for Qt: asked first.
    if (auto const* box = qobject_cast<QCheckBox const*>(b); box && box->checkState() == Qt::PartiallyChecked)
        state.checkStateMixed = true;
    else if (b->isChecked())
        state.checked = true;
    if (b->isDown()) state.pressed = true;
    return state;
}

QStringList CButtonAccessible::actionNames() const {
    QStringList names;
    // A disabled button offers neither action, in step with doAction(), which ignores requests
    // while it is disabled.
    if (widget()->isEnabled()) names << (button()->isCheckable() ? toggleAction() : pressAction());
    return names + QAccessibleWidget::actionNames();
}

void CButtonAccessible::doAction(QString const& actionName) {
    if (!widget()->isEnabled()) return;
    // Both names are accepted whichever one actionNames() offered; click() also flips a checkable
    // button.
    if (actionName == pressAction() || actionName == toggleAction())
        button()->click();
    else
        QAccessibleWidget::doAction(actionName);
}

QStringList CButtonAccessible::keyBindingsForAction(QString const& actionName) const {
    if (actionName == pressAction() || actionName == toggleAction())
        return QStringList{button()->shortcut().toString(QKeySequence::NativeText)};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}
