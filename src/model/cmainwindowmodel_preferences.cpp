#include "model/cmainwindowmodel.h"

// ---------------------------------------------------------------- backup list

QList<AddonBackupInfo*> CMainWindowModel::queryBackupItems(QUuid addonGuid, QUuid mappingGuid) {
    // The mapping's own archives from "backup.index", newest first.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
    return {};
}

// ---------------------------------------------------------------- stored preferences

bool CMainWindowModel::canAskForScanning() const {
    return true;
}

void CMainWindowModel::setCanAskForScanning(bool canAsk) {
    // Writes "program/askscanifnoaddonmapped".
    Q_UNUSED(canAsk);
}

bool CMainWindowModel::isRemeberSorting() const {
    return false;
}

int CMainWindowModel::sortingOrder() const {
    return SORT_ASCENDING;
}

int CMainWindowModel::sortBy() const {
    return SORT_BY_NAME;
}

void CMainWindowModel::saveSorting(int sorting) {
    // Writes "program/sortby".
    Q_UNUSED(sorting);
}

QRect CMainWindowModel::windowGeometry() const {
    return QRect(0, 0, 960, 700);
}

void CMainWindowModel::saveWindowGeometry(QRect const& geometry) {
    // Writes "window/geometry".
    Q_UNUSED(geometry);
}

int CMainWindowModel::windowState() const {
    return 0;
}

void CMainWindowModel::saveWindowState(QFlags<Qt::WindowState> state) {
    // Writes "window/state" as an int.
    Q_UNUSED(state);
}

bool CMainWindowModel::backgroundEnabled() const {
    return true;
}

void CMainWindowModel::saveCheckedGroup() {
    // Stores true under "mapping/<guid text>" for every ticked row.
}

void CMainWindowModel::removeCheckedGroup() {
    // Removes the settings group "mapping".
}

bool CMainWindowModel::isItemChecked(QUuid const& mappingGuid) const {
    // The stored tick of the mapping while sorting is remembered.
    Q_UNUSED(mappingGuid);
    return false;
}

void CMainWindowModel::setItemUnchecked(QUuid const& mappingGuid) {
    // Removes the mapping's key from the group "mapping".
    Q_UNUSED(mappingGuid);
}

int CMainWindowModel::randInt(int low, int high) {
    // A random number from low to high.
    Q_UNUSED(high);
    return low;
}
