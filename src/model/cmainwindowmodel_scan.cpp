#include "model/cmainwindowmodel.h"

void CMainWindowModel::onScanAddonClicked(bool clicked) {
    // Offers to save unsaved edits, then starts the scan (after a running data-index
    // run); a click while a scan runs is ignored.
    Q_UNUSED(clicked);
}

void CMainWindowModel::startScan() {
    // The searcher in a thread of its own, behind the waiting overlay.
}

void CMainWindowModel::onSearchStarted(QString addonName, QString simulator) {
    // The waiting text names the add-on searched for.
    Q_UNUSED(addonName);
    Q_UNUSED(simulator);
}

void CMainWindowModel::onAddonFound(IndexInfo* addon, int path) {
    // Merges the find into the installed catalogue, which takes it over.
    Q_UNUSED(addon);
    Q_UNUSED(path);
}

void CMainWindowModel::onSearchFinished() {
    // The list refilled unsaved, the mapping view, the count, sorting, the overlay
    // hidden, the window's automatic save; then the run gate checked.
}

bool CMainWindowModel::isScanRunning() const {
    return m_scanRunning;
}
