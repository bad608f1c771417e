#pragma once

#include <QWidget>

#include "foundation/exception.h"
#include "ui/addoninsertinfo.h"

class QComboBox;
class QHBoxLayout;
class QToolButton;

// The row between the toolbar and the pages in which the user maps an add-on by hand:
// an add-on chooser, an install-target chooser and a revert button. Built hidden.
//
// Placeholder with the signals and operations the window and the list use; the
// toolbar work owns this class and builds it (caddnewmappingitem.cpp).
class CAddNewMappingItem : public QWidget {
    Q_OBJECT
public:
    explicit CAddNewMappingItem(QWidget* parent);
    ~CAddNewMappingItem() override;

    // Refills the add-on chooser from the supported catalogue.
    void updateSupportedAddons();
    // Puts both choosers back on their first entry.
    void resetValue();

signals:
    void onRevertButtonClicked();
    void onAddonSelected(AddonInsertInfo selectedInfo);
    void onAddonAddError(Exception ex);

private:
    void initializeStyles();

    QComboBox* m_addonChooser = nullptr;
    QComboBox* m_targetChooser = nullptr;
    QToolButton* m_revertButton = nullptr;
    QHBoxLayout* m_layout = nullptr;
};
