#pragma once

#include <QToolButton>

class QKeyEvent;
class QPaintEvent;

// A tool button of the window's header, toolbar, filter box and bottom row. Their
// style sheets draw no focus, so the button draws a frame of its own while it holds
// the keyboard focus that a key brought (as the platform style does for the buttons
// without a style sheet). A button with a menu opens it with Alt+Down or F4, on its
// first entry; Space and Enter still click it.
//
// No meta-object of its own: Qt and the tests meet it as the QToolButton it is.
class CWindowToolButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    // Whether the widget shows the keyboard focus now: it has the focus, and the last
    // change of focus in its window came from a key.
    static bool showsFocusFrame(QWidget const* widget);
    // Draws the focus frame over the widget's face (from its paint event).
    static void paintFocusFrame(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
