#pragma once

#include <QToolButton>

class QKeyEvent;
class QPaintEvent;

// A tool button of the window's header, toolbar, filter box and bottom row. Their
// style sheets draw no focus, so the button draws the window's focus frame
// (CWindowAccess) while it holds the keyboard focus that a key brought. A button with
// a menu opens it with Alt+Down or F4, on its first entry; Space and Enter still
// click it.
//
// No meta-object of its own: Qt and the tests meet it as the QToolButton it is.
class CWindowToolButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
