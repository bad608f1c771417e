#pragma once

#include <QComboBox>

// A combo box of the window's forms: one name for the choosers the window's forms
// share (its focus frame comes from CWindowAccess, as every control's).
//
// No meta-object of its own: Qt and the tests meet it as the QComboBox it is.
class CWindowComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
};
