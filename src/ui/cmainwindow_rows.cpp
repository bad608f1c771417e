// Filling the add-on list, the rows' task icons and the backup menu. The bodies are
// built by the add-on-list work; until then the list gets no rows.

#include <QMenu>
#include <QToolButton>

#include "ui/caddonlistitem.h"
#include "ui/cmainwindow.h"

void CMainWindow::addMappedAddons(ListItemMappingInfo* info, bool saved) {
    // One row for a supported add-on: the status record, the check box, the four
    // command buttons (the Restore button with its backup menu), then the list.
    Q_UNUSED(info);
    Q_UNUSED(saved);
}

void CMainWindow::setLoadingIconVisible(AddonUIUpdateInfo* info) {
    // Shows the row's busy ring (buttons disabled) or hides it (buttons enabled).
    Q_UNUSED(info);
}

void CMainWindow::updateLoadingIconStatus(AddonUIUpdateInfo* info) {
    // The row's ring image, percent (truncated) and tooltip.
    Q_UNUSED(info);
}

void CMainWindow::disableLoadingIconMenu(AddonUIUpdateInfo* info) {
    // The row's busy tooltip, and its Cancel entry disabled with the wait text.
    Q_UNUSED(info);
}

void CMainWindow::updateAddonStatus(CommandInfo* info, AddonInstallationInfo const& status) {
    // The status record applied to the row of the task's two GUIDs.
    Q_UNUSED(info);
    Q_UNUSED(status);
}

void CMainWindow::setOperationButtonEnabled(bool enabled) {
    // Also reachable while the window is still being built.
    for (QToolButton* button : {m_updateButton, m_backupButton, m_restoreButton})
        if (button) button->setEnabled(enabled);
}

bool CMainWindow::isAddonMappingMode() const {
    return m_addonMappingsButton && m_addonMappingsButton->isChecked();
}

bool CMainWindow::mappingChanged() {
    return m_normalView && m_normalView->isChanged();
}

QMenu* CMainWindow::generateBackupMenu(QUuid addonGuid, QUuid mappingGuid, QToolButton* button) {
    // One entry per backup of the mapping, newest first, each with "&Restore",
    // a hidden "&View" and "&Delete"; "No backup found" (disabled) when there is none.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
    Q_UNUSED(button);
    return nullptr;
}

void CMainWindow::onRestoreItemButtonClicked() {
    // The first backup entry's "&Restore" of every ticked row's menu.
}

void CMainWindow::onRowCheckBoxClicked(bool checked) {
    // The ticked-row count, then the select-all box from it.
    Q_UNUSED(checked);
}

void CMainWindow::onRowCheckBoxStateChanged(CAddonListItem* row, int state) {
    // The row's highlight, by the theme.
    Q_UNUSED(row);
    Q_UNUSED(state);
}

void CMainWindow::onRowCancelRequested(CommandInfo const& info) {
    // The model's removeCommand.
    Q_UNUSED(info);
}

void CMainWindow::onRowUpdateClicked(QUuid const& addonGuid, QUuid const& mappingGuid) {
    // operationButtonClicked with command 0.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
}

void CMainWindow::onRowBackupClicked(QUuid const& addonGuid, QUuid const& mappingGuid) {
    // operationButtonClicked with command 1.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
}

void CMainWindow::onRowModifyPathClicked(QUuid const& addonGuid, QUuid const& mappingGuid) {
    // operationButtonClicked with command 3.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
}

void CMainWindow::onRowRestoreClicked(QUuid const& addonGuid, QUuid const& mappingGuid, QToolButton* button) {
    // A fresh backup menu on the button, opened.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
    Q_UNUSED(button);
}

void CMainWindow::onBackupEntryTriggered() {}

void CMainWindow::onBackupRestoreTriggered(QUuid const& addonGuid, QUuid const& mappingGuid, AddonBackupInfo* backup) {
    // The model's onCommandButtonClicked with command 2, restore mode 1.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
    Q_UNUSED(backup);
}

void CMainWindow::onBackupViewTriggered(QUuid const& addonGuid, QUuid const& mappingGuid, AddonBackupInfo* backup) {
    // The model's onCommandButtonClicked with command 2, restore mode 2.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
    Q_UNUSED(backup);
}

void CMainWindow::onBackupDeleteTriggered(QString const& dateText, int cycle, int revision,
                                          QString const& archiveName) {
    // Asks, then removes the archive from the backup folder.
    Q_UNUSED(dateText);
    Q_UNUSED(cycle);
    Q_UNUSED(revision);
    Q_UNUSED(archiveName);
}
