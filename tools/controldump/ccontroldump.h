#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

// The state of one named control as the dump reports it.
struct ControlState {
    QString name;   // object name
    QString kind;   // class name
    QString state;  // "shown" or "hidden", then "checked", "unchecked" or "partly checked"
                    // for checkable controls, then "disabled" for disabled ones
    QString text;   // button, label, edit or action text; "page N" of a page stack
    QString toolTip;
    QRect place;  // where a shown widget lies on the screen; null for the rest
};

// Describes the named controls under a widget (the widget included): widgets and
// actions with an object name, in the order of the object tree. Tests compare the
// states; build/tools/viewshots writes the text beside each screenshot. Shown means
// shown when the root is shown (QWidget::isVisibleTo); a popup or dialog counts as
// shown while it is open.
class CControlDump {
public:
    CControlDump() = delete;

    static QList<ControlState> states(QWidget* root);
    // The state of the named control ("shown checked"), or "missing".
    static QString state(QWidget* root, QString const& name);
    // One line per control, by name: name (kind): state "text" tip="tool tip" at x,y wxh
    // (the place on the screen, for shown widgets).
    static QString text(QWidget* root);
};
