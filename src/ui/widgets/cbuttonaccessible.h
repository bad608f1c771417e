#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// A button for screen readers as Qt tells it (a push button, or a check box with its
// state), except that its Press and Toggle actions click it. The program's handlers
// listen to clicks; Qt's Toggle only flips the state, which leaves them unrun (a row
// ticked but not counted, a page button pressed but no page switched).
class CButtonAccessible : public QAccessibleWidget {
public:
    explicit CButtonAccessible(QAbstractButton* button);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(QString const& actionName) override;
    QStringList keyBindingsForAction(QString const& actionName) const override;

    // A button's text as a screen reader says it: its mnemonic marks taken out.
    static QString withoutMnemonics(QString const& text);

private:
    QAbstractButton* button() const;
};
