#pragma once

#include <QAccessibleWidget>
#include <QList>

class QToolButton;

// A tool button with a menu for screen readers. An open menu is a window of its own
// that the application's accessible object does not list, so the menu's button
// reports it as its child: the only way to the menu in the accessibility tree. Qt's
// own tool button does so only for a button split into a face and an arrow. Controls
// lying on the button that Tab reaches (the select-all box) are its children too,
// before the menu.
//
// The button is told as Qt tells it (its role given), with the actions Show menu and,
// unless the menu opens on a press, Press (a click: what Space does). Showing the menu
// opens it on its first entry, as from the keyboard, once the action has returned.
class CMenuButtonAccessible : public QAccessibleWidget {
public:
    enum Option {
        // The menu is a child also while closed (a split button, as Qt tells one).
        MenuAlwaysChild = 0x1,
        // The button makes its menu anew on a click: Show menu and Press click it, once
        // the action has returned.
        ShowMenuClicks = 0x2,
    };
    // `options`: Option flags.
    CMenuButtonAccessible(QToolButton* button, QAccessible::Role role, int options = 0);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(QAccessibleInterface const* child) const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(QString const& actionName) override;

protected:
    QToolButton* button() const;

private:
    // Asked each time: the button's controls and menu come and go.
    QList<QObject*> children() const;

    int m_options;
};
