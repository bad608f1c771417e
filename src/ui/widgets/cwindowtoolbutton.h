#pragma once

#include <QToolButton>

class QKeyEvent;

// A tool button of the window's header, toolbar, filter box and bottom row. A button
// with a menu opens it with Alt+Down or F4, on its first entry; Space and Enter still
// click it. (Its focus frame comes from CWindowAccess, as every control's.)
//
// No meta-object of its own: Qt and the tests meet it as the QToolButton it is.
class CWindowToolButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
