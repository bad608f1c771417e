#include <QDir>

#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/ctranslator.h"
#include "model/cmainwindowmodel.h"

QString CMainWindowModel::rowFolder(QString const& catalogueFolder) {
    // The catalogues hold folders with doubled (and possibly backward) separators;
    // rows compare folders as texts, so they get one clean form.
    if (catalogueFolder.isEmpty()) return catalogueFolder;
    return QDir::toNativeSeparators(QDir::cleanPath(CIOUtils::Path::toNativePath(catalogueFolder)));
}

void CMainWindowModel::addMappedAddons(bool saved) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to add mapped addons"));
    if (!m_window) return;
    CNormalListView* list = m_window->normalView();
    if (list) list->clearList();
    // The simulator roots, for every row's folder in its display form, are read once
    // for the whole fill; the snapshot outlives the fill's end, which shows the rows.
    const CIOUtils::Path::RootsSnapshot roots;
    const std::unique_ptr<CListFill> fill = m_window->beginListFill();

    QMap<QUuid, IndexInfo*> const* installed = CDataIndex::instance()->installedAddons();
    QMap<QUuid, IndexInfo*> const* supported = CDataIndex::instance()->supportedAddons();
    // Every mapping's backups from one read of the backup index, made with the first
    // row that needs them: each row takes its own.
    bool backupsRead = false;
    QHash<QString, QList<AddonBackupInfo>> backups;
    for (IndexInfo const* addon : *installed) {
        if (!addon) continue;
        // An add-on the catalogue no longer offers gets no row: nothing can be done with it.
        IndexInfo const* offered = supported->value(addon->guid, nullptr);
        for (IndexPathInfo const* mapping : addon->paths) {
            if (!mapping) continue;
            const QString platform = CTranslator::translatePlatform(mapping->platform);
            const QString simulator = CTranslator::translateSimulator(mapping->simulator);
            CV_LOG(LEVEL_TRACE, QStringLiteral("Add item: name=%0, addonguid=%1, mappingguid=%2")
                                    .arg(addon->name, addon->guid.toString(), mapping->mappingGuid.toString()));
            if (!offered) continue;
            // Asked for every mapping, also where the backup flag decides.
            const bool recent = isDataCurrent(addon->guid, simulator, platform);
            if (!backupsRead) {
                backups = queryAllBackupItems();
                backupsRead = true;
            }

            ListItemMappingInfo info;
            info.name = addon->name;
            info.simulatorName = simulator;
            info.installedPath = rowFolder(mapping->path);
            info.addonGuid = addon->guid;
            info.mappingGuid = mapping->mappingGuid;
            info.cycle = mapping->cycle;
            info.revision = mapping->revision;
            // A failed update or restore stays the row's status while the folder holds
            // what it held then: the status on disk would hide it.
            if (keptFailure(addon->guid, *mapping, &info.failure))
                info.color = STATUS_ERROR;
            else
                info.color = mapping->backup ? STATUS_BACKUP : (recent ? STATUS_CURRENT : STATUS_OUTDATED);
            info.specified = mapping->manual;
            info.backup = mapping->backup;
            info.backupDate = mapping->date;
            info.latestCycle = offered->cycle;
            info.latestRevision = offered->revision;
            info.backups = backups.take(backupKey(addon->guid, mapping->mappingGuid));
            m_window->addMappedAddons(&info, saved);
        }
    }

    // The row buttons reach the dispatch once, however often the list is refilled.
    if (!m_operationButtonConnection) {
        m_operationButtonConnection = m_window->connectOperationButtonClicked(
            this, [this](CommandButtonClickedInfo const& clickInfo) { onCommandButtonClicked(clickInfo); });
    }
}

bool CMainWindowModel::keptFailure(QUuid const& addonGuid, IndexPathInfo const& mapping, QString* cause) {
    const auto kept = m_rowFailures.find(backupKey(addonGuid, mapping.mappingGuid));
    if (kept == m_rowFailures.end()) return false;
    // Other data in the folder (an update from elsewhere, a restore by hand): the
    // failure no longer describes it.
    if (kept->cycle != mapping.cycle || kept->revision != mapping.revision || kept->backup != mapping.backup) {
        m_rowFailures.erase(kept);
        return false;
    }
    *cause = kept->cause;
    return true;
}

QUuid CMainWindowModel::addMappingByHand(QUuid const& addonGuid, int simulator, QString const& folder, bool specified) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Preparing to add new addon"));
    IndexInfo const* offered = CDataIndex::instance()->supportedAddons()->value(addonGuid, nullptr);
    if (!m_window || !offered) return QUuid();
    ListItemMappingInfo info;
    info.name = offered->name;
    info.simulatorName = CTranslator::translateSimulator(simulator);
    info.installedPath = QDir::toNativeSeparators(QDir::cleanPath(folder));
    info.addonGuid = addonGuid;
    info.mappingGuid = QUuid::createUuid();
    info.cycle = -1;  // nothing installed yet
    info.revision = -1;
    info.color = STATUS_NOT_UPDATED;
    info.specified = specified;
    info.latestCycle = offered->cycle;
    info.latestRevision = offered->revision;
    // A new mapping has no backups yet.
    m_window->addMappedAddons(&info, false);
    return info.mappingGuid;
}
