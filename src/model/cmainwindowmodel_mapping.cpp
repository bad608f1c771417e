#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <memory>

#include "commands/cprogramcommandqueue.h"
#include "dataindex/cdataindex.h"
#include "dataindex/cdataindexserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cpathlock.h"
#include "foundation/ctranslator.h"
#include "foundation/cxmlreader.h"
#include "model/cmainwindowmodel.h"

namespace {

bool carriesPair(CAddonRowView const* row, QUuid const& addonGuid, QUuid const& mappingGuid) {
    return row && row->mappingGuid() == mappingGuid && row->simGuid() == addonGuid;
}

// The catalogue the rows describe: one record per add-on, one mapping per row; of two
// rows of one mapping the later one's folder and manual mark win.
QMap<QUuid, IndexInfo*> catalogueFromRows(QList<CAddonRowView*> const& rows) {
    QMap<QUuid, IndexInfo*> catalogue;
    for (CAddonRowView const* row : rows) {
        if (!row) continue;
        const QUuid addonGuid = row->simGuid();
        const QUuid mappingGuid = row->mappingGuid();
        IndexInfo* addon = catalogue.value(addonGuid, nullptr);
        if (!addon) {
            addon = new IndexInfo;
            addon->guid = addonGuid;
            addon->name = row->mappingName();
            catalogue.insert(addonGuid, addon);
        }
        IndexPathInfo* mapping = addon->paths.value(mappingGuid, nullptr);
        if (!mapping) {
            mapping = new IndexPathInfo;
            mapping->platform = row->mappingPlatform();
            mapping->simulator = row->mappingSimulator();
            mapping->mappingGuid = mappingGuid;
            addon->paths.insert(mappingGuid, mapping);
        }
        mapping->path = row->mappingPath();
        mapping->manual = row->mappedManually();
    }
    return catalogue;
}

// Adds the installed mappings that the list cannot show, as they are: their add-on is
// not in the supported catalogue, so the window built no row for them. Only a row the
// user removed may take a mapping out of the file.
void keepUnlistedMappings(QMap<QUuid, IndexInfo*>& catalogue) {
    CDataIndex* index = CDataIndex::instance();
    for (IndexInfo const* addon : qAsConst(*index->installedAddons())) {
        if (!addon || index->supportedAddons()->contains(addon->guid)) continue;
        IndexInfo* kept = catalogue.value(addon->guid, nullptr);
        if (!kept) {
            catalogue.insert(addon->guid, copyIndexInfo(*addon));
            continue;
        }
        std::unique_ptr<IndexInfo> copy(copyIndexInfo(*addon));
        for (auto it = copy->paths.begin(); it != copy->paths.end(); ++it) {
            if (kept->paths.contains(it.key())) continue;
            kept->paths.insert(it.key(), it.value());
            it.value() = nullptr;
        }
    }
}

// Whether the bytes are a mapping file: an "addonIndexes" root without the "cycle"
// that marks the server's catalogue. They are read as a stream to their end, as the
// mapping file is read, so that no document tree is built of a large file.
// `refusal`: set to the cause when the shape or size was refused, else left empty.
bool isMappingFile(QByteArray const& bytes, QString* refusal) {
    CXmlReader::Stream stream(bytes, CXmlReader::kMaxCatalogueBytes);
    QXmlStreamReader& reader = stream.reader();
    bool root = false;
    bool mapping = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || root) continue;
        root = true;
        mapping = reader.qualifiedName() == QLatin1String("addonIndexes") &&
                  !reader.attributes().hasAttribute(QStringLiteral("cycle"));
    }
    *refusal = stream.cause();
    return mapping && !reader.hasError();
}

}  // namespace

// ---------------------------------------------------------------- edits

void CMainWindowModel::modifyMappedAddon(CommandButtonClickedInfo const& info) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to modify mapped addon"));
    if (!m_window || !m_window->normalView()) return;
    CNormalListView* list = m_window->normalView();
    CDataIndex* index = CDataIndex::instance();

    // The mapping's folder and simulator: the installed one, else its (last) row's.
    QString currentFolder;
    int simulator = 0;
    bool known = false;
    if (IndexPathInfo const* installed = index->addonMappingInfo(info.addonGuid, info.mappingGuid)) {
        currentFolder = rowFolder(installed->path);
        simulator = installed->simulator;
        known = true;
    } else {
        for (int i = 0; i < list->itemCount(); ++i) {
            CAddonRowView const* row = list->itemAt(i);
            if (!carriesPair(row, info.addonGuid, info.mappingGuid)) continue;
            currentFolder = row->mappingPath();
            simulator = row->mappingSimulator();
            known = true;
        }
    }
    // Nothing carries the mapping: no folder to start from, no simulator to check,
    // and no row to change.
    if (!known) return;

    CV_LOG(LEVEL_TRACE, QStringLiteral("Popup directory dialog"));
    const QString chosen = m_window->askForMappingFolder(tr("Please select a path"), currentFolder);
    if (chosen.isEmpty()) return;
    // One spelling per folder: "/" separators, no doubled or trailing ones.
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(chosen));

    if (index->addonPathExists(info.addonGuid, simulator, folder)) {
        displayMessage(LEVEL_MINOR_WARNING, tr("Duplicated Mapping"),
                       tr("Duplicated mapping found. Your mapping for addon %0 (%1) will not be saved.")
                           .arg(index->addonName(info.addonGuid), CTranslator::translateSimulator(simulator)));
        CV_LOG(LEVEL_MINOR_WARNING, QStringLiteral("Duplicated mapping found"));
        return;
    }

    for (int i = 0; i < list->itemCount(); ++i) {
        CAddonRowView* row = list->itemAt(i);
        if (!carriesPair(row, info.addonGuid, info.mappingGuid)) continue;
        row->setPath(folder);
        IndexInfo* addon = index->installedAddons()->value(info.addonGuid, nullptr);
        if (addon) {
            if (IndexPathInfo* mapping = addon->paths.value(info.mappingGuid, nullptr)) {
                mapping->path = folder;
                mapping->manual = true;
            }
            row->setMappedManually();
        }
        m_userMappingEdits = true;
        break;
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Mapping modified"));
}

void CMainWindowModel::removeMappedAddonFromInterface(CommandButtonClickedInfo const& info) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to remove item from interface"));
    if (!m_window || !m_window->normalView()) return;
    CNormalListView* list = m_window->normalView();
    for (int i = 0; i < list->itemCount(); ++i) {
        if (!carriesPair(list->itemAt(i), info.addonGuid, info.mappingGuid)) continue;
        CV_LOG(LEVEL_TRACE, QStringLiteral("Item found: addon: %0, mapping: %1")
                                .arg(info.addonGuid.toString(), info.mappingGuid.toString()));
        list->removeItemAt(i);
        list->updateHeight();
        m_userMappingEdits = true;
        return;
    }
}

void CMainWindowModel::removeMappedAddon(QUuid const& addonGuid, QUuid const& mappingGuid) {
    CV_LOG(LEVEL_TRACE,
           QStringLiteral("Try to remove addon %0, mapping %1").arg(addonGuid.toString(), mappingGuid.toString()));
    QMap<QUuid, IndexInfo*>* installed = CDataIndex::instance()->installedAddons();
    if (!installed) return;
    IndexInfo* addon = installed->value(addonGuid, nullptr);
    if (!addon || !addon->paths.contains(mappingGuid)) return;
    delete addon->paths.take(mappingGuid);
    if (addon->paths.isEmpty()) delete installed->take(addonGuid);
}

// ---------------------------------------------------------------- save

bool CMainWindowModel::saveMapping(bool readBack) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to save current mapping"));
    if (!m_window || !m_window->normalView()) return false;
    // Without the supported catalogue every installed mapping looks unsupported, and
    // the rows are no measure of what the user kept.
    if (!CDataIndex::instance()->hasSupportedCatalogue()) {
        displayMessage(LEVEL_ERROR, tr("The add-on catalogue could not be read; your mappings were not saved."));
        return false;
    }
    CNormalListView* list = m_window->normalView();
    const QList<CAddonRowView*> rows = list->items();
    QMap<QUuid, IndexInfo*> catalogue = catalogueFromRows(rows);
    keepUnlistedMappings(catalogue);

    // A task must never install into a mapping that is no longer there.
    CDataIndex* index = CDataIndex::instance();
    CProgramCommandQueue* queue = CProgramCommandQueue::instance();
    for (IndexInfo const* addon : qAsConst(*index->installedAddons())) {
        if (!addon) continue;
        IndexInfo const* kept = catalogue.value(addon->guid, nullptr);
        for (auto it = addon->paths.constBegin(); it != addon->paths.constEnd(); ++it) {
            if (kept && kept->paths.contains(it.key())) continue;
            if (queue->removeCommand(CommandInfo{addon->guid, it.key(), COMMAND_UPDATE}))
                CV_LOG(LEVEL_TRACE, QStringLiteral("Task of removed mapping %0 stopped").arg(it.key().toString()));
        }
    }

    // Written first: the rows and the catalogue change only once the file holds them,
    // so a failed write leaves everything for another try.
    CDataIndexSerializer writer;
    if (!writer.writeMapping(catalogue, CIOUtils::Path::defaultMappingFilePath())) {
        qDeleteAll(catalogue);
        displayMessage(LEVEL_ERROR,
                       tr("Your addon mappings could not be saved. Please make sure that the data folder is "
                          "writable and try again."));
        return false;
    }
    index->setInstalledAddon(catalogue);
    for (CAddonRowView* row : rows)
        if (row) row->save();

    if (readBack) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Show scanning information"));
        m_window->displayWaitingMessage(tr("Scanning for addon information"));
        CV_LOG(LEVEL_TRACE, QStringLiteral("Dispatch new thread for save"));
    }
    list->save();
    // Nothing of the user's is unsaved now.
    m_userMappingEdits = false;
    m_rowsFilledAfterError.clear();
    if (!readBack) {
        // The program is about to end: no run is started that could not finish.
        m_window->addMessage(LEVEL_NOTICE, tr("Your addon mappings have been saved."));
        return true;
    }
    requestDataIndexRun(RUN_FOR_SAVE);
    // A read-back held back by a task comes later; the overlay must not wait for it.
    // A running run or scan keeps its own overlay.
    if (isDataIndexRunPending() && !index->isRunning() && !m_scanRunning) m_window->hideWaitingWidget();
    m_window->addMessage(LEVEL_NOTICE, tr("Your addon mappings have been saved."));
    return true;
}

// ---------------------------------------------------------------- snapshot and revert

void CMainWindowModel::createAddonSnapshot() {
    // A run replaces the catalogue at its end: the snapshot is of what it leaves.
    if (CDataIndex::instance()->isRunning()) {
        watchDataIndexRuns();
        m_snapshotWaitsForRun = true;
        return;
    }
    QMap<QUuid, IndexInfo*>* copy = deepCopy(CDataIndex::instance()->installedAddons());
    if (m_mappingSnapshot) {
        qDeleteAll(*m_mappingSnapshot);
        delete m_mappingSnapshot;
    }
    m_mappingSnapshot = copy;
}

QMap<QUuid, IndexInfo*> const* CMainWindowModel::mappingSnapshot() const {
    return m_mappingSnapshot;
}

QMap<QUuid, IndexInfo*>* CMainWindowModel::deepCopy(QMap<QUuid, IndexInfo*>* map) {
    auto* copy = new QMap<QUuid, IndexInfo*>();
    if (!map) return copy;
    for (auto it = map->constBegin(); it != map->constEnd(); ++it)
        if (it.value()) copy->insert(it.key(), copyIndexInfo(*it.value()));
    return copy;
}

void CMainWindowModel::revertMapping() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to revert mapping"));
    if (!m_mappingSnapshot) return;
    QMap<QUuid, IndexInfo*>* copy = deepCopy(m_mappingSnapshot);
    CDataIndex::instance()->setInstalledAddon(*copy);
    delete copy;
    // The edits are given up: a removal must not keep the list counting as changed
    // (the rows are refilled saved once the file is read).
    if (m_window && m_window->normalView()) m_window->normalView()->save();
    requestDataIndexRun(RUN_FOR_REVERT);
}

// ---------------------------------------------------------------- export and import

bool CMainWindowModel::exportMapping(QString const& fileName) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to export mapping... filename = %0").arg(fileName));
    // The window has asked before replacing a file; the copy takes a temporary name
    // beside the target and then the target's, so a failed copy leaves it as it was.
    const bool copied = CIOUtils::copy(CIOUtils::Path::defaultMappingFilePath(), fileName);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Export mapping copy result is %0").arg(copied ? 1 : 0));
    if (!copied) {
        displayMessage(
            LEVEL_ERROR,
            tr("Your current addon mapping could not be exported to '%0'.").arg(QDir::toNativeSeparators(fileName)));
        return false;
    }
    if (m_window) m_window->addMessage(LEVEL_NOTICE, tr("Your current addon mapping was successfully exported."));
    return true;
}

bool CMainWindowModel::importMapping(QString const& fileName) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to import mapping"));
    // Checked and written from one reading, so what is checked is what lands; one
    // larger than a mapping file may be is refused before it is read.
    QByteArray bytes;
    CXmlReader::Error readError;
    const CXmlReader::EResult read = CXmlReader::readFile(fileName, &bytes, &readError, CXmlReader::kMaxCatalogueBytes);
    QString refused = read == CXmlReader::TooLarge ? readError.cause : QString();
    if (bytes.isEmpty() || !isMappingFile(bytes, &refused)) {
        if (!refused.isEmpty())
            displayMessage(LEVEL_ERROR, tr("The file '%0' is not an addon mapping file: it %1. Nothing was imported.")
                                            .arg(QDir::toNativeSeparators(fileName), refused));
        else
            displayMessage(LEVEL_ERROR, tr("The file '%0' is not an addon mapping file. Nothing was imported.")
                                            .arg(QDir::toNativeSeparators(fileName)));
        return false;
    }

    const QString mappingPath = CIOUtils::Path::defaultMappingFilePath();
    const QFileInfo mappingFile(mappingPath);
    if (!QDir().mkpath(mappingFile.absolutePath())) {
        displayMessage(LEVEL_ERROR, tr("The addon mapping cannot be imported: the data folder cannot be created."));
        return false;
    }
    CPathLock lock;
    if (!lock.lock(mappingPath, CDataIndexSerializer::kMappingLockTimeoutMs)) {
        displayMessage(LEVEL_ERROR,
                       tr("The addon mapping cannot be imported now: another program is using it. Please try "
                          "again later."));
        return false;
    }

    CV_LOG(LEVEL_TRACE, QStringLiteral("Backup current mapping"));
    if (mappingFile.exists()) {
        const QString backupPath =
            QDir::cleanPath(mappingFile.absolutePath() + QDir::separator() + mappingFile.fileName() +
                            QStringLiteral("-bak-") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))) +
            QStringLiteral(".index");
        // Never over an earlier copy: two imports in one second keep the first one's.
        const bool backedUp = QFile::copy(mappingPath, backupPath);
        CV_LOG(LEVEL_TRACE, QStringLiteral("Backup result is %0").arg(backedUp ? 1 : 0));
        if (!backedUp) {
            displayMessage(LEVEL_ERROR,
                           tr("The current addon mapping cannot be backed up to '%0'. Nothing was imported.")
                               .arg(QDir::toNativeSeparators(backupPath)));
            return false;
        }
    }

    // A temporary file beside the mapping file takes its name when complete.
    QSaveFile target(mappingPath);
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit()) {
        const QString reason = target.errorString();
        target.cancelWriting();
        CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot write file '%0': %1").arg(mappingPath, reason));
        displayMessage(LEVEL_ERROR, tr("The addon mapping cannot be imported: '%0' cannot be written.")
                                        .arg(QDir::toNativeSeparators(mappingPath)));
        return false;
    }
    lock.unlock();

    // The list's edits are replaced by the imported mapping, whose rows come saved.
    if (m_window && m_window->normalView()) m_window->normalView()->save();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to update installed addons"));
    requestDataIndexRun(RUN_FOR_IMPORT);
    return true;
}
