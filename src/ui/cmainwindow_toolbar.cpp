// The toolbar's selection, filter and sorting, the mapping commands, adding a mapping
// by hand, and the quit and first-run prompts. The bodies are built by the toolbar
// work; until then the controls do nothing and closing the window just closes it.

#include <QCloseEvent>

#include "ui/cmainwindow.h"

void CMainWindow::setFilter() {
    // The filter box's trimmed text to the list.
}

void CMainWindow::onSelectOutdatedMenuItemClicked() {
    // Ticks exactly the rows whose data is not current.
}

void CMainWindow::onSelectInverseMenuItemClicked() {
    // Inverts every row's tick.
}

void CMainWindow::onSelectErroneousMenuItemClicked() {
    // Ticks exactly the rows in error.
}

void CMainWindow::onRefreshItemButtonClicked() {
    // A data-index run through the model's gate, then the current cycle again.
}

void CMainWindow::onSortingItemTriggered() {
    // sortItem(true).
}

void CMainWindow::onSelectAllCheckBoxClicked() {
    // The select-all box applied to every row.
}

void CMainWindow::setSelectAllCheckboxStatus() {
    // The select-all box from the ticked-row count.
}

void CMainWindow::sortItem(bool toggleOrder) {
    // Optionally flips the order, then the Sort icon, the stored sorting and the sort.
    Q_UNUSED(toggleOrder);
}

void CMainWindow::sortItemByDefault() {
    // The remembered sorting, or name ascending; then sortItem(false).
}

void CMainWindow::setInterfaceEnabled(bool enabled) {
    // The select button, the select-all box and the add-on list.
    Q_UNUSED(enabled);
}

void CMainWindow::setScanButtonClicked() {
    // Clicks the Scan button.
}

void CMainWindow::checkForScannignAddons() {
    // Once per run: offers a disk scan when no add-on is mapped and asking is allowed.
}

void CMainWindow::autoSwitch() {
    // After a scan the offer started: saves the mapping and shows the add-on list.
}

void CMainWindow::updateSupportedAddon() {
    // The list's updateSupportedAddon().
}

void CMainWindow::addNewAddon(AddonInsertInfo const& selectedInfo) {
    // A new unsaved row for the mapping made by hand.
    Q_UNUSED(selectedInfo);
}

void CMainWindow::onAddonRemoved(QUuid const& addonGuid, QUuid const& mappingGuid) {
    // The model's removeMappedAddon.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
}

void CMainWindow::closeEvent(QCloseEvent* event) {
    // The quit prompts (a running task, unsaved mapping edits, unsaved settings), the
    // window's state and ticked rows stored, then the event loop told to quit.
    QMainWindow::closeEvent(event);
}

void CMainWindow::onSelectAllActionTriggered() {}

void CMainWindow::onSelectNoneActionTriggered() {}

void CMainWindow::onSelectAllButtonClicked() {}

void CMainWindow::onSelectAllCheckBoxStateChanged(int state) {
    // Update, Backup and Restore enabled while anything is ticked; the select
    // button's tooltip "Unselect all" or "Select all".
    Q_UNUSED(state);
}

void CMainWindow::onClearFilterClicked() {}

void CMainWindow::onSortByNameChanged() {}

void CMainWindow::onSortBySimulatorChanged() {}

void CMainWindow::onSortByStatusChanged() {}

void CMainWindow::onBulkUpdateClicked() {}

void CMainWindow::onBulkBackupClicked() {}

void CMainWindow::onBulkRemoveClicked() {}

void CMainWindow::onSaveMappingClicked() {}

void CMainWindow::onImportMappingClicked() {}

void CMainWindow::onExportMappingClicked() {}

void CMainWindow::onAddonAddErrorReceived(Exception const& ex) {
    // Logs the error and lists its message at its level.
    Q_UNUSED(ex);
}
