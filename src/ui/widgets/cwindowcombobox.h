#pragma once

#include <QComboBox>

#include "ui/widgets/cwindowaccess.h"

// A combo box of the window's forms: one name for the choosers the window's forms
// share. Its focus frame comes from CWindowAccess, as every control's; so does its
// name for screen readers, in words rather than its current item.
//
// No meta-object of its own: Qt and the tests meet it as the QComboBox it is.
class CWindowComboBox : public QComboBox {
public:
    explicit CWindowComboBox(QWidget* parent = nullptr) : QComboBox(parent) {
        // Before any item or name: their change notices make its interface.
        CWindowAccess::chooserNamedInWords(this);
    }
};
