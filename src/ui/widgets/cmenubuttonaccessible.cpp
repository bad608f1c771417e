/*
 * Answers a screen reader from the button's live state; only the option flags are stored.
 * childCount, child and indexOfChild all number the list that children() builds, so an index stays
 * good only while the button's controls and menu stay as they are. doAction carries out the names
 * actionNames offers and leaves others to QAccessibleWidget.
 */
#include "ui/widgets/cmenubuttonaccessible.h"

#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QToolButton>

#include "ui/widgets/cbuttonaccessible.h"
#include "ui/widgets/ckeyboardmenu.h"

CMenuButtonAccessible::CMenuButtonAccessible(QToolButton* button, QAccessible::Role role, int options)
    : QAccessibleWidget(button, role), m_options(options) {
    addControllingSignal(QStringLiteral("clicked()"));
}

QToolButton* CMenuButtonAccessible::button() const {
    return static_cast<QToolButton*>(widget());
}

QList<QObject*> CMenuButtonAccessible::children() const {
    QList<QObject*> children;
    for (QObject* object : button()->children()) {
        auto* control = qobject_cast<QWidget*>(object);
        // isWindow() keeps out a menu that is also the button's child object, which would
        // otherwise risk being listed twice. The mask tests one bit: Qt::StrongFocus contains
        // Qt::TabFocus and passes, Qt::ClickFocus does not.
        if (control && !control->isWindow() && !control->isHidden() && (control->focusPolicy() & Qt::TabFocus))
            children << control;
    }
    QMenu* menu = button()->menu();
    // Appended last, so that a menu opening or closing shifts no control: with one control, that
    // keeps index 0 and the menu comes and goes at 1.
    if (menu && ((m_options & MenuAlwaysChild) || menu->isVisible())) children << menu;
    return children;
}

int CMenuButtonAccessible::childCount() const {
    return children().size();
}

QAccessibleInterface* CMenuButtonAccessible::child(int index) const {
    const QList<QObject*> all = children();
    return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all.at(index)) : nullptr;
}

int CMenuButtonAccessible::indexOfChild(QAccessibleInterface const* child) const {
    return child ? children().indexOf(child->object()) : -1;
}

QString CMenuButtonAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? CButtonAccessible::withoutMnemonics(button()->text()) : name;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State CMenuButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = button()->isDown();
    state.hotTracked = button()->autoRaise();
    state.hasPopup = true;
    return state;
}

QStringList CMenuButtonAccessible::actionNames() const {
    if (!widget()->isEnabled()) return {};
    QStringList names{showMenuAction()};
    if (button()->popupMode() != QToolButton::InstantPopup) names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void CMenuButtonAccessible::doAction(QString const& actionName) {
    // Tested again here, since the button may have been disabled after actionNames was asked.
    if (!widget()->isEnabled()) return;
    // The queued calls capture the button, not this interface, and have it as their context: Qt
    // drops them if the button is destroyed first.
    QToolButton* target = button();
    const bool clickMakesMenu = m_options & ShowMenuClicks;
    // A menu runs a loop of its own until it closes: opened here, the screen reader
    // that asked would wait for its answer as long. It opens once the call returned.
    if (actionName == showMenuAction() && !clickMakesMenu)
        QMetaObject::invokeMethod(
            target, [target] { CKeyboardMenu::showMenu(target, true); }, Qt::QueuedConnection);
    else if ((actionName == showMenuAction() || actionName == pressAction()) && clickMakesMenu)
        QMetaObject::invokeMethod(
            target, [target] { target->click(); }, Qt::QueuedConnection);
    else if (actionName == pressAction())
        target->click();
    else
        QAccessibleWidget::doAction(actionName);
}
