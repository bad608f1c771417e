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
    const std::unique_ptr<CListFill> fill = m_window->beginListFill();

    QMap<QUuid, IndexInfo*> const* installed = CDataIndex::instance()->installedAddons();
    for (IndexInfo const* addon : *installed) {
        if (!addon) continue;
        for (IndexPathInfo const* mapping : addon->paths) {
            if (!mapping) continue;
            const QString platform = CTranslator::translatePlatform(mapping->platform);
            const QString simulator = CTranslator::translateSimulator(mapping->simulator);
            CV_LOG(LEVEL_TRACE, QStringLiteral("Add item: name=%0, addonguid=%1, mappingguid=%2")
                                    .arg(addon->name, addon->guid.toString(), mapping->mappingGuid.toString()));
            // Asked for every mapping, also where the backup flag decides.
            const bool recent = isDataCurrent(addon->guid, simulator, platform);

            ListItemMappingInfo info;
            info.name = addon->name;
            info.simulatorName = simulator;
            info.installedPath = rowFolder(mapping->path);
            info.addonGuid = addon->guid;
            info.mappingGuid = mapping->mappingGuid;
            info.cycle = mapping->cycle;
            info.revision = mapping->revision;
            info.color = mapping->backup ? STATUS_BACKUP : (recent ? STATUS_CURRENT : STATUS_OUTDATED);
            info.specified = mapping->manual;
            info.backup = mapping->backup;
            info.backupDate = mapping->date;
            m_window->addMappedAddons(&info, saved);
        }
    }

    // The row buttons reach the dispatch once, however often the list is refilled.
    if (!m_operationButtonConnection) {
        m_operationButtonConnection = m_window->connectOperationButtonClicked(
            this, [this](CommandButtonClickedInfo const& clickInfo) { onCommandButtonClicked(clickInfo); });
    }
}
