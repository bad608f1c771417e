#pragma once

#include <QAccessibleWidget>

class QComboBox;

// A chooser (combo box) for screen readers as Qt tells one - its list and, when it is
// editable, its edit field as children; Press and Show menu open and close the list -
// heard with its current entry and its caption once each. On Linux only the name
// carries the entry to a screen reader: the desktop bridge sends a name change on
// each change of entry and reads the name anew, and takes no value, selection or
// text of a combo box. So the name is the current entry where a label stands for the
// chooser (the QLabel whose buddy it is: the bus tells it as the chooser's
// labelled-by caption, as Qt does), and "caption: entry" where only the accessible
// name does; the value is the current entry too.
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
    // What a screen reader hears as the chooser's name, as above: the current entry,
    // or "caption: entry" for a chooser without a label (the entry alone where it
    // begins with the caption); its words while it has no entry.
    static QString heardName(QComboBox const* chooser);

private:
    QComboBox* chooser() const;
};
