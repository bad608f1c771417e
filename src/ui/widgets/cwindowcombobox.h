#pragma once

#include <QComboBox>

class QPaintEvent;

// A combo box of the window's forms. Their style sheets draw no focus, so the box
// draws the window's focus frame while it holds the keyboard focus that a key brought
// (CWindowAccess).
//
// No meta-object of its own: Qt and the tests meet it as the QComboBox it is.
class CWindowComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};
