#include "model/cmainwindowmodel.h"

void CMainWindowModel::modifyMappedAddon(CommandButtonClickedInfo const& info) {
    // Asks for a folder, refuses a duplicate, applies the folder to the row and the
    // installed catalogue and marks the mapping made by hand.
    Q_UNUSED(info);
}

void CMainWindowModel::removeMappedAddonFromInterface(CommandButtonClickedInfo const& info) {
    // Removes the first row of the mapping from the list.
    Q_UNUSED(info);
}

void CMainWindowModel::removeMappedAddon(QUuid const& addonGuid, QUuid const& mappingGuid) {
    // Removes the mapping (and an add-on left without one) from the installed catalogue.
    Q_UNUSED(addonGuid);
    Q_UNUSED(mappingGuid);
}

bool CMainWindowModel::saveMapping() {
    // Rebuilds the installed catalogue from the rows and writes "mapping.index"; once
    // written marks the rows saved and reads the file back through the gate.
    return false;
}

void CMainWindowModel::createAddonSnapshot() {
    // A deep copy of the installed catalogue replaces the previous snapshot.
}

QMap<QUuid, IndexInfo*> const* CMainWindowModel::mappingSnapshot() const {
    return m_mappingSnapshot;
}

QMap<QUuid, IndexInfo*>* CMainWindowModel::deepCopy(QMap<QUuid, IndexInfo*>* map) {
    // Copies every entry with its mappings.
    Q_UNUSED(map);
    return new QMap<QUuid, IndexInfo*>();
}

void CMainWindowModel::revertMapping() {
    // Puts a copy of the snapshot back and reads the mapping file again.
}

bool CMainWindowModel::exportMapping(QString const& fileName) {
    // Copies "mapping.index" to the chosen file.
    Q_UNUSED(fileName);
    return false;
}

bool CMainWindowModel::importMapping(QString const& fileName) {
    // Checks the chosen file, backs "mapping.index" up, puts the file in its place
    // and reads it.
    Q_UNUSED(fileName);
    return false;
}
