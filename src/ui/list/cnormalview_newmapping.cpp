// The add-on list's part in adding a mapping by hand: showing, refreshing and hiding
// the window's new-mapping row, and the list's duplicate check.

#include <QDir>

#include "dataindex/cdataindex.h"
#include "foundation/clogger.h"
#include "foundation/ctranslator.h"
#include "ui/list/caddnewmappingitem.h"
#include "ui/list/cnormalview.h"
#include "ui/window/cmainwindow.h"

namespace {

// One spelling per folder for the comparison: trimmed, cleaned (no doubled or
// trailing separators), native separators, lower case.
QString comparedFolder(QString const& folder) {
    return QDir::toNativeSeparators(QDir::cleanPath(folder.trimmed())).toLower();
}

}  // namespace

void CNormalView::updateSupportedAddon() {
    CAddNewMappingItem* row = m_window ? m_window->addAddonItem() : nullptr;
    if (row) row->updateSupportedAddons();
    updateHeight();
}

void CNormalView::onAddAddonButtonClicked() {
    CAddNewMappingItem* row = m_window ? m_window->addAddonItem() : nullptr;
    if (!row) return;
    if (row->isHidden()) row->setVisible(true);
    // Back on "Please select an addon..." at every click, with the catalogue as it is now.
    row->updateSupportedAddons();
}

void CNormalView::onAddonRevertButtonClicked() {
    CAddNewMappingItem* row = m_window ? m_window->addAddonItem() : nullptr;
    if (row) row->setVisible(false);
}

void CNormalView::onAddonSelected(AddonInsertInfo const& selectedInfo) {
    // The rows hold the hand-made mappings not saved yet, which the installed
    // catalogue does not know.
    const QString folder = comparedFolder(selectedInfo.path);
    for (CAddonListItem const* item : qAsConst(m_items)) {
        if (item->simGuid() != selectedInfo.addonGuid || item->mappingSimulator() != selectedInfo.simulator) continue;
        if (comparedFolder(item->mappingPath()) != folder) continue;
        emit addonAddError(CV_EXCEPTION(14, LEVEL_MINOR_WARNING,
                                        tr("Duplicated mapping found. Your mapping for %0 (%1) will not saved.")
                                            .arg(CDataIndex::instance()->supportedAddonName(selectedInfo.addonGuid),
                                                 CTranslator::translateSimulator(selectedInfo.simulator))));
        return;
    }
    emit onAddonAdded(selectedInfo);
    CAddNewMappingItem* row = m_window ? m_window->addAddonItem() : nullptr;
    if (!row) return;
    row->setVisible(false);
    row->resetValue();
}
