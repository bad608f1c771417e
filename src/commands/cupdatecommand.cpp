#include "commands/cupdatecommand.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include "commands/cbackuparchive.h"
#include "commands/cpathguard.h"
#include "commands/cplatforminfo.h"
#include "commands/czipreader.h"
#include "dataindex/cdataindex.h"
#include "dataindex/cfilemappingserializer.h"
#include "dataindex/serializertypes.h"
#include "downloader/chttpdownloadmanager.h"
#include "downloader/chttpdownloadtask.h"
#include "downloader/cnetworkerror.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"
#include "session/crestapi.h"
#include "session/cuser.h"
#include "session/downloadstatistics.h"
#include "session/downloadurlrequest.h"

namespace {
const char* const kVersion = "1.7.0.0717";

// A folder text of the catalogue (backslashes, doubled separators) as a clean native path.
QString nativeFolder(QString const& folder) {
    return QDir::cleanPath(CIOUtils::Path::toNativePath(folder));
}

QList<CopyFileInfo*>* takeList(QVariant const& result) {
    if (result.userType() != qMetaTypeId<QList<CopyFileInfo*>*>()) return nullptr;
    return result.value<QList<CopyFileInfo*>*>();
}

// The code of a failed entry. Codes 8, 12 and 16 would read as a cancellation or as
// the end of the update, so a missing entry counts as a damaged package and a folder
// that cannot be made as a write error.
int entryFailureCode(int zipCode) {
    if (zipCode == 8) return 5;
    if (zipCode == 12 || zipCode == 16) return 10;
    return zipCode;
}

void freeList(QList<CopyFileInfo*>* list) {
    if (!list) return;
    qDeleteAll(*list);
    delete list;
}
}  // namespace

CUpdateCommand::CUpdateCommand(QObject* parent, CommandInfo* info)
    : CQueueable(parent, info),
      m_userId(CUser::instance()->userid()),
      m_region(CUser::instance()->region),
      m_token(CUser::instance()->token()) {
    connect(this, &CQueueable::taskError, this, &CUpdateCommand::onErorThrown);
    getUpdateInfo();
}

CUpdateCommand::~CUpdateCommand() {
    delete m_updateInfo;
    delete m_statistics;
}

int CUpdateCommand::getPhase() const {
    return m_phase.loadAcquire();
}

void CUpdateCommand::getUpdateInfo() {
    CV_LOG(1, QStringLiteral("Try get update info."));
    const CommandInfo* info = commandIdentifier();
    // What the task thread needs of the catalogues is copied here, on the GUI thread.
    m_mapping = CBackupArchive::lookup(info->addonGuid, info->mappingGuid);
    IndexInfo* supported = CDataIndex::instance()->supportedAddons()->value(info->addonGuid, nullptr);
    if (!m_mapping.found || !supported) {
        const QString text =
            m_mapping.found ? tr("The addon '%0' is not supported.") : tr("The addon '%0' is not found.");
        Exception ex = CV_EXCEPTION(11, 6, text.arg(info->addonGuid.toString()));
        m_lookupFailed = true;
        setLastError(ex);
        CLogger::Log(ex);
        return;
    }
    m_updateInfo = new UpdateInfo;
    m_updateInfo->addonGuid = info->addonGuid;
    m_updateInfo->mappingGuid = info->mappingGuid;
    m_updateInfo->masterFile = supported->masterFile;
    m_updateInfo->internalId = supported->internalId;
    m_updateInfo->simulator = m_mapping.simulator;
    m_updateInfo->cycle = m_mapping.cycle;
    m_updateInfo->revision = m_mapping.revision;
    CV_LOG(1, QStringLiteral("Update info fetched."));
}

// ---------------------------------------------------------------------------------
// Statistics and small helpers

int CUpdateCommand::chunkSize() {
    // The downloader's own value: the statistics report what the requests used.
    return static_cast<int>(CHttpDownloadTask::chunkSize());
}

int CUpdateCommand::chunkCount(qint64 size, int chunk) {
    return static_cast<int>(size / (chunk == 0 ? 1 : chunk) + 1);
}

QString CUpdateCommand::operatingSystemText() {
    return QStringLiteral("%0 %1 (%2, %3)")
        .arg(QSysInfo::productType(), QSysInfo::productVersion(), QString::number(CPlatformInfo::osVersionNumber()),
             QSysInfo::currentCpuArchitecture());
}

QString CUpdateCommand::statisticsFileName(QString const& url) {
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? url : url.mid(slash + 1);
}

QString CUpdateCommand::localFileName(QString const& url) {
    const QUrl parsed(url);
    QString name = parsed.path();
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) name = name.mid(slash + 1);
    // The name is only ever a name: no separator may survive it.
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("package.zip");
    return name;
}

bool CUpdateCommand::isDownloadableUrl(QString const& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void CUpdateCommand::createDownloadStatistics() {
    delete m_statistics;
    m_statistics = new DownloadStatistics;
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    QString server = settings.value(QStringLiteral("server/region"), m_region).toString();
    if (server.isEmpty()) server = m_region;
    m_statistics->server = server;
    m_statistics->chunk_size = chunkSize();
    m_statistics->user_id = m_userId;
    m_statistics->operating_system = operatingSystemText();
    m_statistics->client_identifier = QStringLiteral("vur-client");
    m_statistics->version = QString::fromLatin1(kVersion);
}

QString CUpdateCommand::getServerAddress() {
    const QString address = CIOUtils::Path::serverUrl();
    CV_LOG(1, QStringLiteral("Update server address fetched. Address: %0").arg(address));
    return address;
}

void CUpdateCommand::updateSettingsForAirbusX() {}

bool CUpdateCommand::cleanup() {
    if (m_tempDir.isEmpty()) return true;
    return QDir(m_tempDir).removeRecursively();
}

// ---------------------------------------------------------------------------------
// Error rule

void CUpdateCommand::raise(Exception const& ex) {
    setLastError(ex);
    CLogger::Log(ex);
    Q_EMIT taskError(ex);
}

void CUpdateCommand::completeOnce() {
    completeTask();
}

void CUpdateCommand::onErorThrown(Exception ex) {
    CLogger::Log(ex);
    m_phase.storeRelease(PHASE_FINISHED);
    if (ex.level == 7 || ex.level == 8 || ex.code == 8 || ex.code == 12 || ex.code == 16) {
        setHaveError(true);
        completeOnce();
    }
}

// ---------------------------------------------------------------------------------
// Download road

void CUpdateCommand::run() {
    CV_LOG(1, QStringLiteral("Start update command..."));
    if (m_lookupFailed) {
        Q_EMIT taskError(error());
        completeOnce();
        return;
    }
    if (haveError()) return;  // stopped before it ran; the cancellation is reported already
    createDownloadStatistics();
    if (!CNetworkStatus::instance()->isConnected()) {
        Exception ex = CV_EXCEPTION(16, 5, tr("No Internet connection, update canceled."));
        raise(ex);
        return;
    }
    Q_EMIT taskStarted(this);
    m_phase.storeRelease(PHASE_DOWNLOAD);
    Q_EMIT taskPulse(this, PULSE_DOWNLOAD_PREPARING, PULSE_DOWNLOAD_PREPARING);

    auto* api = new CRestAPI(this);
    connect(api, &CRestAPI::succeed, this, &CUpdateCommand::onDownloadUrlReceived);
    connect(api, &CRestAPI::failed, this, &CUpdateCommand::onDownloadUrlFailed);
    DownloadUrlRequest request;
    request.filename = m_updateInfo->masterFile;
    request.internal_id = m_updateInfo->internalId;
    m_statistics->start = QDateTime::currentMSecsSinceEpoch();
    api->getDownloadUrl(m_region, m_token, &request);
}

void CUpdateCommand::onDownloadUrlReceived(QJsonDocument message) {
    if (haveError()) return;  // canceled while the request was out
    const QString url = message.object().value(QStringLiteral("url")).toString();
    m_statistics->initialLatency = static_cast<int>(QDateTime::currentMSecsSinceEpoch() - m_statistics->start);
    if (!isDownloadableUrl(url)) {
        CV_LOG(6, QStringLiteral("Refusing download address '%0'.").arg(url));
        failDownload(QString());
        return;
    }
    createDownloadTask(url.trimmed());
}

void CUpdateCommand::onDownloadUrlFailed(QNetworkReply::NetworkError error, QJsonDocument message) {
    Q_UNUSED(message)
    if (haveError()) return;
    CV_LOG(1, QStringLiteral("Download address request failed: %0").arg(static_cast<int>(error)));
    failDownload(QString());
}

void CUpdateCommand::failDownload(QString const& detail) {
    if (haveError()) return;
    setHaveError(true);
    m_canceled.storeRelease(1);
    cancelDownloadsInThread();
    QString text = tr("The data package cannot be downloaded.");
    if (!detail.isEmpty()) text += QLatin1Char(' ') + detail;
    Exception ex = CV_EXCEPTION(12, 6, text);
    ex.function = QStringLiteral("operator()");
    setLastError(ex);
    Q_EMIT taskError(ex);
}

void CUpdateCommand::createDownloadTask(QString const& url) {
    CV_LOG(1, QStringLiteral("Creating download task."));
    if (haveError()) return;
    m_downloader = new CHttpDownloadManager(this);

    m_monitor = new QTimer(this);
    m_monitor->setInterval(200);
    connect(m_monitor, &QTimer::timeout, this, &CUpdateCommand::onTaskMonitorTick);
    CV_LOG(1, QStringLiteral("Task monitor timer started..."));
    m_monitor->start();

    const QString name = localFileName(url);
    m_tempDir = nativeFolder(CIOUtils::Path::appendPath(CIOUtils::Path::tempPath(), CStringUtils::generateUuid()));
    if (!QDir(m_tempDir).exists()) QDir().mkpath(m_tempDir);
    m_downloadFile = CIOUtils::Path::appendPath(m_tempDir, name);
    m_statistics->filename = statisticsFileName(url);
    m_statistics->url = url;

    connect(m_downloader, &CHttpDownloadManager::finished, this, &CUpdateCommand::onDownloadFinished,
            Qt::DirectConnection);
    connect(m_downloader, &CHttpDownloadManager::error, this, &CUpdateCommand::onDownloadError, Qt::DirectConnection);
    connect(m_downloader, &CHttpDownloadManager::filesizeFetched, this, &CUpdateCommand::onFileSizeFetched,
            Qt::DirectConnection);
    connect(m_downloader, &CHttpDownloadManager::latencyMeasured, this, &CUpdateCommand::onLatencyMeasured,
            Qt::DirectConnection);
    m_downloader->appendTask(url, m_downloadFile, 1);
    m_downloader->startTask(url);
    CV_LOG(1, QStringLiteral("Update task created. url=%0; filename=%1").arg(url, name));
}

void CUpdateCommand::onTaskMonitorTick() {
    if (!m_canceled.loadAcquire() && getPhase() == PHASE_DOWNLOAD && m_downloader) {
        const TaskData data = m_downloader->getTaskData();
        Q_EMIT taskPulse(this, data.bytesReceived, data.size);
        return;
    }
    CV_LOG(1, QStringLiteral("Deleting task monitor timer."));
    if (m_monitor) {
        m_monitor->stop();
        m_monitor->deleteLater();
        m_monitor = nullptr;
    }
}

void CUpdateCommand::onFileSizeFetched(qlonglong size) {
    m_statistics->size = size;
    m_statistics->chunks = chunkCount(size, m_statistics->chunk_size);
}

void CUpdateCommand::onLatencyMeasured(qlonglong latency) {
    m_statistics->latency += static_cast<int>(latency);
    CV_LOG(1, QStringLiteral("Latency: %1").arg(latency));
}

void CUpdateCommand::onDownloadError(QString& url, CNetworkError error) {
    Q_UNUSED(url)
    failDownload(error.toString());
}

void CUpdateCommand::onDownloadFinished(QString& url, CNetworkError& error) {
    Q_UNUSED(url)
    if (error.hasError()) {
        failDownload(error.toString());
        return;
    }
    if (haveError()) return;
    m_statistics->end = QDateTime::currentMSecsSinceEpoch();
    m_statistics->elapsed = m_statistics->end - m_statistics->start;
    // The statistics travel on their own: the command may be gone (its thread with it)
    // before the server answers, so the request lives in the application's thread.
    auto* api = new CRestAPI(nullptr);
    api->moveToThread(QCoreApplication::instance()->thread());
    DownloadStatistics record = *m_statistics;
    QMetaObject::invokeMethod(
        api,
        [api, record]() mutable {
            QObject::connect(api, &CRestAPI::finished, api, &QObject::deleteLater);
            api->uploadDownloadStatstics(&record);
        },
        Qt::QueuedConnection);
    Q_EMIT taskPulse(this, PULSE_INSTALL_PREPARING, PULSE_INSTALL_PREPARING);
    autoBackup();
}

void CUpdateCommand::cancelDownloadsInThread() {
    if (!m_downloader) return;
    disconnect(m_downloader, nullptr, this, nullptr);
    m_downloader->deleteAllTasks();
}

void CUpdateCommand::stop() {
    CV_LOG(1, QStringLiteral("Stop update command received."));
    if (isCompleted()) return;
    // The flags stop every step at its next look; the downloader, the last error and
    // the report belong to the command's thread and are handled there.
    m_canceled.storeRelease(1);
    setHaveError(true);
    QMetaObject::invokeMethod(
        this, [this]() { reportCancellation(); }, Qt::QueuedConnection);
}

void CUpdateCommand::reportCancellation() {
    cancelDownloadsInThread();
    if (isCompleted()) return;  // an installation step saw the flag first
    Exception ex = CV_EXCEPTION(8, 6, tr("User canceled."));
    ex.function = QStringLiteral("stop");
    raise(ex);
}

// ---------------------------------------------------------------------------------
// Automatic backup and installation

int CUpdateCommand::expectedBackupEntries(QString const& addonFolder) {
    const QString mappingFile = CIOUtils::Path::xmlFilenameByGuid(addonFolder, commandIdentifier()->addonGuid);
    if (!QFileInfo(mappingFile).isFile()) return 0;
    CFileMappingSerializer serializer;
    FileMappingSerializeInfo request{mappingFile, m_mapping.simulator};
    QList<CopyFileInfo*>* list = takeList(serializer.deserialize(QVariant::fromValue(&request)));
    if (!list || list->isEmpty()) {
        freeList(list);
        return 0;
    }
    // One entry per installed source (a later equal source replaces the earlier), plus
    // the file mapping's own copy.
    QMap<QString, QString> sources;
    for (CopyFileInfo* entry : qAsConst(*list)) {
        if (entry->isDirectory == 1) continue;
        const QString source = CPathGuard::inside(addonFolder, entry->relativeDir + QLatin1Char('/') + entry->source);
        const QString content =
            CPathGuard::inside(addonFolder, entry->relativeDir + QLatin1Char('/') + entry->destination);
        if (!source.isEmpty() && !content.isEmpty()) sources.insert(source, content);
    }
    freeList(list);
    int expected = 1;
    for (QString const& content : qAsConst(sources))
        if (QFileInfo(content).isFile()) ++expected;
    return expected;
}

void CUpdateCommand::autoBackup() {
    CV_LOG(1, QStringLiteral("Try to auto backup files"));
    if (haveError()) return;
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    const bool enabled = settings.value(QStringLiteral("program/autobackup"), true).toBool();
    CV_LOG(1, QStringLiteral("Auto backup is set to: %0").arg(enabled ? 1 : 0));
    const CommandInfo* info = commandIdentifier();
    QString archivePath;
    bool usable = true;
    if (enabled) {
        CV_LOG(1, QStringLiteral("Set updating phase to PHASE_BACKUP"));
        m_phase.storeRelease(PHASE_BACKUP);
        const QString addonFolder = nativeFolder(m_mapping.folder);
        // Installed data is never replaced without a usable copy of it; a first
        // installation has nothing to lose.
        const int expected = expectedBackupEntries(addonFolder);
        const QDateTime now = QDateTime::currentDateTime();
        archivePath = CBackupArchive::archivePath(CBackupArchive::backupFolder(), info->mappingGuid, now);
        CV_LOG(1, QStringLiteral("Backup filename: %0").arg(archivePath));
        const QString hash = createBackupPackage(addonFolder, archivePath);
        CV_LOG(1, QStringLiteral("File hash: %0").arg(hash));
        if (hash.isEmpty()) {
            CV_LOG(1, QStringLiteral("File hash is empty - backup failed"));
            usable = expected == 0;
        } else {
            if (expected > 0 && !haveError()) usable = backupIsUsable(archivePath, expected);
            if (usable) {
                CBackupArchive::record(this, info->addonGuid, info->mappingGuid, hash, now, m_mapping.cycle,
                                       m_mapping.revision);
                CV_LOG(1, QStringLiteral("Unloading resources..."));
            }
        }
    }
    CV_LOG(1, QStringLiteral("Auto backup [%0] completed.").arg(enabled ? 1 : 0));
    if (haveError()) return;  // canceled while the archive was written
    if (!usable) {
        Exception ex = CV_EXCEPTION(7, 7, tr("Backup failed. '%0' not created.").arg(archivePath));
        raise(ex);
        return;
    }
    uncompressFile();
}

void CUpdateCommand::endInstallation(Exception const& ex) {
    setLastError(ex);
    Q_EMIT taskError(ex);
    CLogger::Log(ex);
    completeOnce();
}

void CUpdateCommand::uncompressFile() {
    if (haveError()) return;
    CV_LOG(1, QStringLiteral("Try to uncompress and install file."));
    m_phase.storeRelease(PHASE_INSTALL);
    const CommandInfo* info = commandIdentifier();
    const QString addonFolder = nativeFolder(m_mapping.folder);
    const QString simulator = m_mapping.simulator;
    const QString indexName = CIOUtils::Path::addonGuidToFilename(info->addonGuid);
    const QString extractedIndex = CIOUtils::Path::appendPath(m_tempDir, indexName);

    CZipReader package;
    int code = package.openArchive(m_downloadFile);
    if (code == 0) code = package.extractFileTo(indexName, extractedIndex);
    QList<CopyFileInfo*>* list = nullptr;
    auto* serializer = new CFileMappingSerializer(this);
    if (code == 0) {
        FileMappingSerializeInfo request{extractedIndex, simulator};
        list = takeList(serializer->deserialize(QVariant::fromValue(&request)));
    }
    if (!list) {
        package.closeArchive();
        Exception ex = CV_EXCEPTION(8, 6, tr("Invalid filelist."));
        ex.function = QStringLiteral("uncompressFile");
        ex.file.clear();
        endInstallation(ex);
        return;
    }

    QElapsedTimer pulseClock;
    pulseClock.start();
    const qlonglong total = list->size();
    qlonglong count = 0;
    m_failedEntries = 0;
    for (CopyFileInfo* entry : *list) {
        ++count;
        // Comments in the file mapping read as entries without names: nothing to install.
        if (entry->source.isEmpty() && entry->destination.isEmpty()) continue;
        const QString folder = CIOUtils::Path::appendPath(addonFolder, entry->relativeDir);
        const QString extracted = CIOUtils::Path::appendPath(folder, entry->source);
        const QString destination = CIOUtils::Path::appendPath(folder, entry->destination);
        int entryCode = 0;
        if (!CPathGuard::isInside(addonFolder, folder, true) || !CPathGuard::isInside(addonFolder, extracted) ||
            !CPathGuard::isInside(addonFolder, destination)) {
            // Names from the package never reach outside the add-on's folder.
            entryCode = 3;
        } else if (entry->isDirectory == 1) {
            if (!QDir(destination).exists() && !QDir().mkpath(destination)) entryCode = 10;
        } else {
            if (!QDir(folder).exists()) QDir().mkpath(folder);
            entryCode = package.extractFileTo(entry->source, destination);
        }
        if (entryCode != 0) {
            ++m_failedEntries;
            Exception ex =
                CV_EXCEPTION(entryFailureCode(entryCode), 5, tr("Unable to decompress file %0").arg(entry->source));
            ex.function = QStringLiteral("uncompressFile");
            setLastError(ex);
            Q_EMIT taskError(ex);
            CLogger::Log(ex);
            m_phase.storeRelease(PHASE_INSTALL);
        }
        if (m_canceled.loadAcquire()) {
            freeList(list);
            package.closeArchive();
            Exception ex = CV_EXCEPTION(8, 6, tr("User canceled."));
            ex.function = QStringLiteral("uncompressFile");
            ex.file.clear();
            endInstallation(ex);
            return;
        }
        if (pulseClock.elapsed() > 200) {
            Q_EMIT taskPulse(this, count, total);
            pulseClock.restart();
        }
    }
    freeList(list);
    package.closeArchive();

    if (m_failedEntries == 0) {
        // The folder's copy of the file mapping claims the new data: write it only when
        // every entry is in place, and replace it in one step.
        const QString installedIndex = CIOUtils::Path::xmlFilenameByGuid(addonFolder, info->addonGuid);
        QFile source(extractedIndex);
        QSaveFile target(installedIndex);
        bool copied = source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly);
        if (copied) {
            target.write(source.readAll());
            copied = target.commit();
        }
        if (!copied) {
            ++m_failedEntries;
            Exception ex = CV_EXCEPTION(10, 5, tr("Unable to decompress file %0").arg(indexName));
            ex.function = QStringLiteral("uncompressFile");
            setLastError(ex);
            Q_EMIT taskError(ex);
            CLogger::Log(ex);
        }
    }
    if (m_failedEntries == 0) publishInstalledVersion(simulator);

    cleanup();
    serializer->deleteLater();
    m_phase.storeRelease(PHASE_FINISHED);
    completeOnce();
    CV_LOG(1, QStringLiteral("Update installed."));
}

void CUpdateCommand::publishInstalledVersion(QString const& simulator) {
    // The catalogues belong to the GUI thread: the installed version is written there,
    // ahead of this command's completion, which reaches the GUI thread later.
    const QUuid addonGuid = commandIdentifier()->addonGuid;
    const QUuid mappingGuid = commandIdentifier()->mappingGuid;
    const int bit = CTranslator::translateSimulator(simulator);
    CDataIndex* index = CDataIndex::instance();
    QMetaObject::invokeMethod(
        index,
        [index, addonGuid, mappingGuid, bit]() {
            IndexPathInfo* mapping = index->addonMappingInfo(addonGuid, mappingGuid);
            IndexInfo* supported = index->supportedAddons()->value(addonGuid, nullptr);
            if (!mapping || !supported) return;
            // QMap iterates in ascending mapping GUID order.
            for (IndexPathInfo* offered : qAsConst(supported->paths)) {
                if (offered->simulator != bit) continue;
                mapping->cycle = offered->cycle;
                mapping->revision = offered->revision;
                return;
            }
        },
        Qt::QueuedConnection);
}

QString CUpdateCommand::createBackupPackage(QString const& addonFolder, QString const& archivePath) {
    CBackupArchive::Request request;
    request.addonGuid = commandIdentifier()->addonGuid;
    request.mappingGuid = commandIdentifier()->mappingGuid;
    request.simulator = m_mapping.simulator;
    request.addonFolder = addonFolder;
    request.archivePath = archivePath;
    request.userId = m_userId;
    return CBackupArchive::write(
        this, [this]() { return m_canceled.loadAcquire() != 0; }, request, CBackupArchive::REPORT_UPDATE_COMMAND);
}

bool CUpdateCommand::backupIsUsable(QString const& archivePath, int expectedEntries) {
    CZipReader archive;
    archive.setPassword(CBackupArchive::archivePassword(m_userId));
    int code = archive.openArchive(archivePath);
    if (code == 0 && archive.entryNames().size() < expectedEntries) code = CZipReader::NotFound;
    if (code == 0) code = archive.verify();
    archive.closeArchive();
    CV_LOG(1, QStringLiteral("Backup verification result: %0").arg(code));
    return code == 0;
}
