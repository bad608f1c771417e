#pragma once

#include <QString>
#include <QWidget>

#include "foundation/exception.h"
#include "ui/list/addoninsertinfo.h"

class QComboBox;
class QHBoxLayout;
class QToolButton;
struct IndexInfo;
struct IndexPathInfo;

// The row between the toolbar and the pages in which the user maps an add-on by hand:
// an add-on chooser ("addonComboBox"), an install-target chooser
// ("installTargetComboBox") and a revert button ("revertButton"). Built hidden; the
// Add button of the mapping view shows it.
//
// Choosing an install target (an entry picked from the open list, or Enter on the
// entry the arrow keys stepped to) works out the add-on's folder at once: from the
// simulator's stored root and the data index, else by asking for the simulator's
// program file (and so its root) or for a folder. A folder that is still empty or
// holds a placeholder is never handed on: the folder dialog is asked instead. A
// mapping the installed catalogue already has is refused with onAddonAddError;
// anything else goes out with onAddonSelected, to the add-on list's own check.
class CAddNewMappingItem : public QWidget {
    Q_OBJECT
public:
    explicit CAddNewMappingItem(QWidget* parent);
    ~CAddNewMappingItem() override;

    // Refills the add-on chooser from the supported catalogue, by name, and puts it
    // on "Please select an addon...".
    void updateSupportedAddons();
    // Puts both choosers back on their first entry.
    void resetValue();

    // The file filter of the program-file dialog for a simulator bit; empty for the
    // simulators that are asked for a folder instead (FSXS, the tool and user folders).
    static QString programFileFilter(int simulator);
    // Whether a folder worked out from the data index can be handed on: not blank
    // and free of placeholders such as "[SIMROOT]" or "[PROGRAMROOT]".
    static bool isResolvedFolder(QString const& folder);

signals:
    void onRevertButtonClicked();
    void onAddonSelected(AddonInsertInfo selectedInfo);
    void onAddonAddError(Exception ex);

private:
    void initializeStyles();
    void onAddonChosen();
    void onInstallTargetChosen();

    // The add-on of the add-on chooser's current entry in the supported catalogue;
    // null for the first entry, and for an add-on that is no longer supported.
    IndexInfo* chosenAddon() const;
    // The add-on's first mapping for the simulator (by mapping guid); null when none.
    static IndexPathInfo const* firstMapping(IndexInfo const* addon, int simulator);
    // The data-index folder of the add-on's first mapping for the simulator, with
    // "[SIMROOT]" replaced by the root; empty when it has none.
    static QString mappingFolder(IndexInfo const* addon, int simulator, QString const& root);
    // The folder dialog; false when the user cancelled it.
    bool askForFolder(QString const& startFolder, QString* folder);
    // The program-file dialog after its notice; the new root, or empty when cancelled.
    QString askForSimulatorRoot(int simulator);
    // The installed-catalogue check, then onAddonSelected or onAddonAddError.
    void handOn(AddonInsertInfo const& info);

    QComboBox* m_addonChooser = nullptr;
    QComboBox* m_targetChooser = nullptr;
    QToolButton* m_revertButton = nullptr;
    QHBoxLayout* m_layout = nullptr;
};
