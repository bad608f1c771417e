#pragma once

#include <QAccessibleWidget>

class QComboBox;

// A chooser (combo box) for screen readers as Qt tells one - its list and, when it is
// editable, its edit field as children; Press and Show menu open and close the list -
// named in words. Qt 5 on Linux gives a combo box its current item as its name and
// ignores the accessible name set on it; here the name is that accessible name, else
// the words of its label (the QLabel whose buddy it is), and the current item is its
// value.
class CChooserAccessible : public QAccessibleWidget {
public:
    explicit CChooserAccessible(QComboBox* chooser);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(QAccessibleInterface const* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    QString localizedActionDescription(QString const& actionName) const override;
    void doAction(QString const& actionName) override;
    QStringList keyBindingsForAction(QString const& actionName) const override;

    // The words a chooser is known by: its accessible name, else its label's text
    // without mnemonic marks and spaces around it; empty when it has neither.
    static QString nameInWords(QComboBox const* chooser);

private:
    QComboBox* chooser() const;
};
