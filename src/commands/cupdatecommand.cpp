/*
 * Updates one installed add-on: it asks the server for a download address, fetches the package
 * into a scratch folder, backs up the installed files if the settings ask for it, and installs.
 * The constructor copies what it needs of the session and the catalogues; run starts the address
 * request and returns, and signals carry the work on to onDownloadFinished, from which backup and
 * installation run in one call. Errors go out through taskError, which also reaches onErorThrown,
 * where the ending ones queue the completion. stop may come from another thread, so it shares only
 * flags with the steps, which look at them between their actions.
 */
#include "commands/cupdatecommand.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include "commands/cbackuparchive.h"
#include "commands/cpathguard.h"
#include "commands/cplatforminfo.h"
#include "commands/cstagedinstall.h"
#include "commands/czipreader.h"
#include "dataindex/cdataindex.h"
#include "dataindex/cfilemappingserializer.h"
#include "dataindex/errorcode.h"
#include "dataindex/serializertypes.h"
#include "downloader/chttpdownloadmanager.h"
#include "downloader/chttpdownloadtask.h"
#include "downloader/cnetworkerror.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cprogramconfig.h"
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
}  // namespace

// User, region and token are copied here, so a login or logout during the update does not change
// whom the backup is written for or which token the request carries.
CUpdateCommand::CUpdateCommand(QObject* parent, CommandInfo* info)
    : CQueueable(parent, info),
      m_userId(CUser::instance()->userid()),
      m_region(CUser::instance()->region),
      m_token(CUser::instance()->token()) {
    // Connected to itself, so an emitted taskError also passes the rule in onErorThrown that
    // decides whether the update ends.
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
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try get update info."));
    const CommandInfo* info = commandIdentifier();
    // What the task thread needs of the catalogues is copied here, on the GUI thread.
    m_mapping = CBackupArchive::lookup(info->addonGuid, info->mappingGuid);
    IndexInfo* supported = CDataIndex::instance()->supportedAddons()->value(info->addonGuid, nullptr);
    if (!m_mapping.found || !supported) {
        const QString text =
            m_mapping.found ? tr("The addon '%0' is not supported.") : tr("The addon '%0' is not found.");
        Exception ex = CV_EXCEPTION(TASK_ERROR_NOT_INSTALLED, LEVEL_WARNING, text.arg(info->addonGuid.toString()));
        // Kept rather than emitted: this runs inside the constructor, before a caller can have
        // connected to the command. run emits the stored error. m_updateInfo stays null, and run
        // leaves before it would read it.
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
    CV_LOG(LEVEL_TRACE, QStringLiteral("Update info fetched."));
}

// ---------------------------------------------------------------------------------
// Statistics and small helpers

int CUpdateCommand::chunkSize() {
    // The downloader's own value: the statistics report what the requests used.
    return static_cast<int>(CHttpDownloadTask::chunkSize());
}

int CUpdateCommand::chunkCount(qint64 size, int chunk) {
    // The added 1 covers the begun last chunk: 10 bytes in chunks of 4 give 10 / 4 + 1 = 3. A
    // chunk size of 0 counts as 1 to avoid a division by zero.
    return static_cast<int>(size / (chunk == 0 ? 1 : chunk) + 1);
}

QString CUpdateCommand::operatingSystemText() {
    return QStringLiteral("%0 %1 (%2, %3)")
        .arg(QSysInfo::productType(), QSysInfo::productVersion(), QString::number(CPlatformInfo::osVersionNumber()),
             QSysInfo::currentCpuArchitecture());
}

QString CUpdateCommand::statisticsFileName(QString const& url) {
    // Works on the raw text, so a query stays in the name: "a/b.zip?x=1" gives "b.zip?x=1".
    // localFileName parses the address and gives "b.zip" for the same text.
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? url : url.mid(slash + 1);
}

QString CUpdateCommand::localFileName(QString const& url) {
    const QUrl parsed(url);
    // path() leaves out query and fragment and decodes percent signs, so an encoded slash is
    // already a real one when the name is cut: "a%2Fb.zip" gives "b.zip".
    QString name = parsed.path();
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) name = name.mid(slash + 1);
    // The name is only ever a name: no separator may survive it.
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    // An address that ends in a slash leaves no name, and the two dot names would mean a folder,
    // so a fixed name takes their place.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("package.zip");
    return name;
}

bool CUpdateCommand::isDownloadableUrl(QString const& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    // An empty or missing address fails here too, as it has neither scheme nor host.
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void CUpdateCommand::createDownloadStatistics() {
    // The record is owned by the command, and a second call replaces it.
    delete m_statistics;
    m_statistics = new DownloadStatistics;
    QString server = CProgramConfig::value(SETTING_SERVER_REGION, m_region).toString();
    // The setting wins over the session's region, but a setting that is stored empty must not
    // blank the server's name.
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
    CV_LOG(LEVEL_TRACE, QStringLiteral("Update server address fetched. Address: %0").arg(address));
    return address;
}

void CUpdateCommand::updateSettingsForAirbusX() {}

bool CUpdateCommand::cleanup() {
    if (m_tempDir.isEmpty()) return true;
    // The reader lets go of the package before its folder is deleted, and the lock is given up
    // last, so the folder stays claimed while it is being removed.
    m_package.reset();
    const bool removed = QDir(m_tempDir).removeRecursively();
    m_downloadClaim.unlock();
    return removed;
}

bool CUpdateCommand::isDownloadFolderName(QString const& name) {
    // A GUID without braces has 32 digits and 4 hyphens, 36 characters. The sweep thereby passes
    // over other things in the scratch folder, a GUID in braces with its 38 characters included.
    return name.size() == 36 && CStringUtils::isGuid(name);
}

// ---------------------------------------------------------------------------------
// Error rule

void CUpdateCommand::raise(Exception const& ex) {
    // Stored before the signal goes out, so a listener that asks for the last error finds this
    // one.
    setLastError(ex);
    CLogger::Log(ex);
    Q_EMIT taskError(ex);
}

void CUpdateCommand::completeOnce() {
    // A download folder left by a failed update is the next update's to remove.
    m_downloadClaim.unlock();
    // Released before the completion is announced, so a command that starts in answer to it does
    // not find the folder still claimed by this one.
    m_folderClaim.release();
    completeTask();
}

void CUpdateCommand::refuse(int code, QString const& message) {
    // LEVEL_ERROR makes onErorThrown end the update, so after a refusal the caller has nothing
    // left to do but return.
    Exception ex = CV_EXCEPTION(code, LEVEL_ERROR, message);
    raise(ex);
}

void CUpdateCommand::onErorThrown(Exception ex) {
    CLogger::Log(ex);
    // Leaving PHASE_DOWNLOAD makes the monitor timer remove itself at its next tick. The notes of
    // claimFolder pass here as well; the update goes on after them and sets its phase anew.
    m_phase.storeRelease(PHASE_FINISHED);
    // The three codes are raised below the error level and still end the update. Other warnings do
    // not: a failed catalogue lookup is such a warning, which is why run completes the task itself
    // in that case.
    if (ex.level == LEVEL_ERROR || ex.level == LEVEL_CRITICAL || ex.code == TASK_ERROR_CANCELED ||
        ex.code == TASK_ERROR_DOWNLOAD_URL || ex.code == TASK_ERROR_NO_CONNECTION) {
        setHaveError(true);
        // This slot runs inside the emission of taskError, before the error has reached
        // the listeners behind queued connections; completing later keeps the error
        // ahead of taskCompleted for them.
        QMetaObject::invokeMethod(
            this, [this] { completeOnce(); }, Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------------------------
// Download road

void CUpdateCommand::run() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Start update command..."));
    if (m_lookupFailed) {
        // Sent as a warning that onErorThrown does not treat as an end, hence the completion right
        // after it.
        Q_EMIT taskError(error());
        completeOnce();
        return;
    }
    if (haveError()) return;  // stopped before it ran; the cancellation is reported already
    // Archives are encrypted for the session's user; without one they would never open.
    if (m_userId <= 0) {
        refuse(TASK_ERROR_NO_SESSION, tr("No user session; log in first."));
        return;
    }
    createDownloadStatistics();
    if (!CNetworkStatus::instance()->isConnected()) {
        // Only a minor warning, yet its code ends the update in onErorThrown. taskStarted has not
        // been emitted at this point.
        Exception ex =
            CV_EXCEPTION(TASK_ERROR_NO_CONNECTION, LEVEL_MINOR_WARNING, tr("No Internet connection, update canceled."));
        raise(ex);
        return;
    }
    Q_EMIT taskStarted(this);
    m_phase.storeRelease(PHASE_DOWNLOAD);
    Q_EMIT taskPulse(this, PULSE_DOWNLOAD_PREPARING, PULSE_DOWNLOAD_PREPARING);

    // Without a region the address would name none, and the server's 404 would not
    // say why.
    if (m_region.trimmed().isEmpty()) {
        failDownload(tr("No download region is known; choose one in the settings."));
        return;
    }
    auto* api = new CRestAPI(this);
    connect(api, &CRestAPI::succeed, this, &CUpdateCommand::onDownloadUrlReceived);
    connect(api, &CRestAPI::failed, this, &CUpdateCommand::onDownloadUrlFailed);
    // Lives on the stack and is gone when run returns, so getDownloadUrl has to take what it needs
    // of it during the call.
    DownloadUrlRequest request;
    request.filename = m_updateInfo->masterFile;
    request.internal_id = m_updateInfo->internalId;
    // Set before the request leaves: both the initial latency and the elapsed time count from
    // here. A start at 1000, an answer at 1250 and an end at 9000 give 250 and 8000 milliseconds.
    m_statistics->start = QDateTime::currentMSecsSinceEpoch();
    // run ends here while the request is still out. The answer arrives as a signal, so the
    // command's thread needs a running event loop.
    api->getDownloadUrl(m_region, m_token, &request);
}

void CUpdateCommand::onDownloadUrlReceived(QJsonDocument message) {
    if (haveError()) return;  // canceled while the request was out
    // An answer that is no JSON object, or has no "url", gives an empty text, which the test below
    // refuses.
    const QString url = message.object().value(QStringLiteral("url")).toString();
    m_statistics->initialLatency = static_cast<int>(QDateTime::currentMSecsSinceEpoch() - m_statistics->start);
    if (!isDownloadableUrl(url)) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Refusing download address '%0'.").arg(url));
        failDownload(tr("The server's answer holds no usable download address."));
        return;
    }
    // Trimmed as in isDownloadableUrl, so the address that is fetched is the one that was checked.
    createDownloadTask(url.trimmed());
}

void CUpdateCommand::onDownloadUrlFailed(QNetworkReply::NetworkError error, QJsonDocument message,
                                         RequestFailure failure) {
    Q_UNUSED(message)
    if (haveError()) return;
    CV_LOG(LEVEL_TRACE, QStringLiteral("Download address request failed: %0 (HTTP %1)")
                            .arg(static_cast<int>(error))
                            .arg(failure.httpStatus));
    failDownload(downloadUrlFailureText(failure), failure);
}

QString CUpdateCommand::downloadUrlFailureText(RequestFailure const& failure) {
    // An answer that came is named by its status; no answer by the network error, as
    // a failed download names it.
    if (failure.httpStatus > 0)
        return tr("The server answered the download address request with HTTP status %0.").arg(failure.httpStatus);
    // An answer that came too slowly to end in time, or was refused unread, is said so.
    if (failure.unfinished || !failure.refusal.isEmpty()) return failure.describe(tr("the download address request"));
    return tr("The download address could not be fetched: %0").arg(CNetworkError(failure.network).toString());
}

void CUpdateCommand::failDownload(QString const& detail, RequestFailure const& failure) {
    // The first failure wins. If the downloader reports an error and then a finish with the same
    // error, the second call ends here and the user sees one message.
    if (haveError()) return;
    setHaveError(true);
    // Nobody canceled, but the flag also stops the monitor timer and makes later steps give up.
    m_canceled.storeRelease(1);
    cancelDownloadsInThread();
    QString text = tr("The data package cannot be downloaded.");
    if (!detail.isEmpty()) text += QLatin1Char(' ') + detail;
    Exception ex = CV_EXCEPTION(TASK_ERROR_DOWNLOAD_URL, LEVEL_WARNING, text);
    ex.function = QStringLiteral("operator()");
    ex.failure = failure;
    setLastError(ex);
    // onErorThrown completes the update because of the code, although the level is only a warning.
    Q_EMIT taskError(ex);
}

void CUpdateCommand::createDownloadTask(QString const& url) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Creating download task."));
    if (haveError()) return;
    // The download folder, private to the user and held while this update runs; the
    // folders of failed or killed updates go first.
    const QString scratch = CIOUtils::Path::scratchFolder();
    if (!scratch.isEmpty()) CPathLock::sweep(scratch, isDownloadFolderName);
    const QString folder = scratch.isEmpty() ? QString() : scratch + QLatin1Char('/') + CStringUtils::generateUuid();
    // Locked first and made second, so the folder does not stand there unclaimed where the sweep
    // of another update could take it. mkdir fails for a folder that exists, so an old one is not
    // taken over.
    if (folder.isEmpty() || !m_downloadClaim.lock(folder) || !QDir().mkdir(folder)) {
        m_downloadClaim.unlock();
        failDownload(tr("No scratch folder can be made."));
        return;
    }
    // Set only once the folder exists; until then cleanup has nothing to remove.
    m_tempDir = folder;
    m_downloader = new CHttpDownloadManager(this);

    m_monitor = new QTimer(this);
    // Five progress pulses a second at most.
    m_monitor->setInterval(200);
    connect(m_monitor, &QTimer::timeout, this, &CUpdateCommand::onTaskMonitorTick);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Task monitor timer started..."));
    m_monitor->start();

    const QString name = localFileName(url);
    m_downloadFile = CIOUtils::Path::appendPath(m_tempDir, name);
    m_statistics->filename = statisticsFileName(url);
    m_statistics->url = url;

    // A direct call is needed because the slot takes its arguments by non-const reference, which a
    // queued connection cannot carry. The slot therefore runs in the thread that emits the signal.
    connect(m_downloader, &CHttpDownloadManager::finished, this, &CUpdateCommand::onDownloadFinished,
            Qt::DirectConnection);
    connect(m_downloader, &CHttpDownloadManager::error, this, &CUpdateCommand::onDownloadError, Qt::DirectConnection);
    connect(m_downloader, &CHttpDownloadManager::filesizeFetched, this, &CUpdateCommand::onFileSizeFetched,
            Qt::DirectConnection);
    connect(m_downloader, &CHttpDownloadManager::latencyMeasured, this, &CUpdateCommand::onLatencyMeasured,
            Qt::DirectConnection);
    // The task starts after the connections are made, so an early signal is not lost.
    m_downloader->appendTask(url, m_downloadFile, 1);
    m_downloader->startTask(url);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Update task created. url=%0; filename=%1").arg(url, name));
}

void CUpdateCommand::onTaskMonitorTick() {
    // When the download is over, failed or canceled, this test fails and the timer takes itself
    // down, so the other steps need not stop it.
    if (!m_canceled.loadAcquire() && getPhase() == PHASE_DOWNLOAD && m_downloader) {
        const TaskData data = m_downloader->getTaskData();
        Q_EMIT taskPulse(this, data.bytesReceived, data.size);
        return;
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Deleting task monitor timer."));
    if (m_monitor) {
        m_monitor->stop();
        // Deleted later and not at once, because this slot runs inside the timer's own signal.
        m_monitor->deleteLater();
        m_monitor = nullptr;
    }
}

void CUpdateCommand::onFileSizeFetched(qlonglong size) {
    m_statistics->size = size;
    // Derived here because the size is not known before the downloader reports it.
    m_statistics->chunks = chunkCount(size, m_statistics->chunk_size);
}

void CUpdateCommand::onLatencyMeasured(qlonglong latency) {
    // A sum over the reports and not an average: 40, 50 and 60 give 150.
    m_statistics->latency += static_cast<int>(latency);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Latency: %1").arg(latency));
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
    // Canceled or failed while the last bytes came in; neither statistics nor installation may
    // follow.
    if (haveError()) return;
    m_statistics->end = QDateTime::currentMSecsSinceEpoch();
    m_statistics->elapsed = m_statistics->end - m_statistics->start;
    // The statistics travel on their own: the command may be gone (its thread with it)
    // before the server answers, so the request lives in the application's thread.
    auto* api = new CRestAPI(nullptr);
    api->moveToThread(QCoreApplication::instance()->thread());
    // Copied into the call, since m_statistics is deleted with the command, possibly before the
    // upload begins.
    DownloadStatistics record = *m_statistics;
    QMetaObject::invokeMethod(
        api,
        [api, record]() mutable {
            QObject::connect(api, &CRestAPI::finished, api, &QObject::deleteLater);
            api->uploadDownloadStatstics(&record);
        },
        Qt::QueuedConnection);
    Q_EMIT taskPulse(this, PULSE_INSTALL_PREPARING, PULSE_INSTALL_PREPARING);
    // Backup and installation run to their end inside this call. Events queued for the command
    // wait meanwhile, so a stop from another thread is noticed through its flags.
    autoBackup();
}

void CUpdateCommand::cancelDownloadsInThread() {
    if (!m_downloader) return;
    // Disconnected first, so signals caused by deleting the tasks do not come back as download
    // failures.
    disconnect(m_downloader, nullptr, this, nullptr);
    m_downloader->deleteAllTasks();
}

void CUpdateCommand::stop() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Stop update command received."));
    if (isCompleted()) return;
    // The flags stop every step at its next look; the downloader, the last error and
    // the report belong to the command's thread and are handled there.
    m_canceled.storeRelease(1);
    setHaveError(true);
    // If an installation is running, this call waits in the queue until it has returned, and
    // reportCancellation then finds out whether there is still something to report.
    QMetaObject::invokeMethod(
        this, [this]() { reportCancellation(); }, Qt::QueuedConnection);
}

void CUpdateCommand::reportCancellation() {
    cancelDownloadsInThread();
    // It also covers a stop that came after the last look of the installation: the update is
    // complete by then and no cancellation is reported.
    if (isCompleted()) return;  // an installation step saw the flag first
    Exception ex = CV_EXCEPTION(TASK_ERROR_CANCELED, LEVEL_WARNING, tr("User canceled."));
    ex.function = QStringLiteral("stop");
    raise(ex);
}

// ---------------------------------------------------------------------------------
// Automatic backup and installation

int CUpdateCommand::expectedBackupEntries(QString const& addonFolder) {
    const QString mappingFile = CIOUtils::Path::xmlFilenameByGuid(addonFolder, commandIdentifier()->addonGuid);
    // 0 stands for a folder without a readable installation of this add-on. autoBackup then
    // accepts that no archive comes about.
    if (!QFileInfo(mappingFile).isFile()) return 0;
    const std::optional<QList<CopyFileInfo>> list =
        CFileMappingSerializer().deserialize(mappingFile, m_mapping.simulator);
    if (!list || list->isEmpty()) return 0;
    // One entry per installed source (a later equal source replaces the earlier), plus
    // the file mapping's own copy.
    QMap<QString, QString> sources;
    // Folders, entries without a key and paths that lead out of the add-on folder are not demanded
    // of the backup.
    for (CopyFileInfo const& entry : *list) {
        if (entry.isDirectory == 1) continue;
        const QString key = CBackupArchive::sourceKey(entry);
        const QString content =
            CPathGuard::inside(addonFolder, entry.relativeDir + QLatin1Char('/') + entry.destination);
        if (!key.isEmpty() && !content.isEmpty() && CPathGuard::staysInside(addonFolder, content))
            sources.insert(key, content);
    }
    // Starts at 1 for the file mapping. Three file entries, two of them with the same key, leave
    // two sources; if both files exist the result is 3, and a missing file lowers it by one.
    int expected = 1;
    for (QString const& content : qAsConst(sources))
        if (QFileInfo(content).isFile()) ++expected;
    return expected;
}

// Opens the package, reads its file list and tests everything that could rule out the
// installation, before the add-on folder is touched. Each false has been reported already, so the
// caller just returns. On true, m_package, m_files and m_install are ready for uncompressFile.
bool CUpdateCommand::readPackage() {
    const CommandInfo* info = commandIdentifier();
    const QString simulator = m_mapping.simulator;
    const QString indexName = CIOUtils::Path::addonGuidToFilename(info->addonGuid);
    m_extractedIndex = CIOUtils::Path::appendPath(m_tempDir, indexName);

    m_package.reset(new CZipReader);
    int code = m_package->openArchive(m_downloadFile);
    // The list is unpacked into the download folder, where it stays: install later copies it from
    // there into the add-on folder.
    if (code == CZipReader::Ok) code = m_package->extractFileTo(indexName, m_extractedIndex);
    m_files.reset();
    QString cause;
    if (code == CZipReader::Ok) {
        CFileMappingSerializer serializer;
        m_files = serializer.deserialize(m_extractedIndex, simulator);
        cause = serializer.readFailureCause();
    }
    // A package that did not open and a list that could not be read both end here, the first
    // without a cause.
    if (!m_files) {
        // A list that was read and refused says why, in the one message.
        const QString message =
            cause.isEmpty() ? tr("Invalid filelist.") : tr("Invalid filelist. The package's file list %0.").arg(cause);
        Exception ex = CV_EXCEPTION(TASK_ERROR_INVALID_FILELIST, LEVEL_ERROR, message);
        ex.function = QStringLiteral("uncompressFile");
        ex.file.clear();
        endInstallation(ex);
        return false;
    }

    // Counts as plan does: folders and entries without names are left out, so a list made of
    // comments and folders alone counts as empty.
    int files = 0;
    for (CopyFileInfo const& entry : qAsConst(*m_files))
        if (entry.isDirectory != 1 && !(entry.source.isEmpty() && entry.destination.isEmpty())) ++files;
    if (files == 0) {
        // Installing nothing would still claim the package's cycle for this folder.
        refuse(TASK_ERROR_NO_DATA, tr("The package holds no data for %0.").arg(simulator));
        return false;
    }
    const qint64 packageSize = QFileInfo(m_downloadFile).size();
    const qint64 declared = m_package->totalUncompressedSize();
    // The limit of 50 is tested by division, so no product can overflow. For a package of 1000
    // bytes, 50000 declared bytes give 1000 and pass, while 50050 give 1001 and are refused.
    if (CStagedInstall::overExpanded(declared, packageSize)) {
        refuse(TASK_ERROR_PACKAGE_REFUSED, tr("The package '%0' is refused: its entries declare %1 bytes in %2 bytes.")
                                               .arg(QFileInfo(m_downloadFile).fileName())
                                               .arg(declared)
                                               .arg(packageSize));
        return false;
    }

    const QString addonFolder = nativeFolder(m_mapping.folder);
    // claimFolder lets such a folder through without a claim, so it has to be stopped here.
    if (CPathGuard::usableFolder(addonFolder).isEmpty()) {
        refuse(TASK_ERROR_NOT_INSTALLED, tr("The addon folder '%0' cannot be installed into.").arg(addonFolder));
        return false;
    }
    m_install.reset(new CStagedInstall(addonFolder));
    CStagedInstall::Failure failure;
    // check runs only after a complete plan, so failure describes whichever of the two stopped.
    // The size of the unpacked list is added because a second copy of it goes into the add-on
    // folder.
    const bool planned = m_install->plan(
                             *m_files, [](CopyFileInfo const& entry) { return entry.source; }, &failure) &&
                         m_install->check(*m_package, QFileInfo(m_extractedIndex).size(), &failure);
    if (!planned) {
        // Tested first, because NO_ROOM is no ZIP code: its figures stand in detail, which
        // decompressText does not show.
        if (failure.code == CStagedInstall::NO_ROOM)
            refuse(TASK_ERROR_PACKAGE_REFUSED,
                   tr("Not enough free space to install into '%0': %1").arg(addonFolder, failure.detail));
        else if (failure.outside)
            refuse(CStagedInstall::taskCode(failure.code), CStagedInstall::outsideText(failure.subject));
        else
            refuse(CStagedInstall::taskCode(failure.code), CStagedInstall::decompressText(failure));
        return false;
    }
    return true;
}

void CUpdateCommand::autoBackup() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to auto backup files"));
    if (haveError()) return;
    // The backup and the plan read the folder: no other installation may change it
    // from here until this one has ended.
    if (!claimFolder()) return;
    // Nothing is backed up for a package that cannot be installed.
    if (!readPackage()) return;
    const bool enabled = CProgramConfig::flag(SETTING_AUTO_BACKUP);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Auto backup is set to: %0").arg(enabled ? 1 : 0));
    const CommandInfo* info = commandIdentifier();
    QString archivePath;
    bool usable = true;
    if (enabled) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Set updating phase to PHASE_BACKUP"));
        m_phase.storeRelease(PHASE_BACKUP);
        const QString addonFolder = nativeFolder(m_mapping.folder);
        // Installed data is never replaced without a usable copy of it; a first
        // installation has nothing to lose.
        m_backupEntries = expectedBackupEntries(addonFolder);
        // One moment for both the archive's name and the time recorded in the request.
        m_backupWhen = QDateTime::currentDateTime();
        // Cleared, so that a failure text read below belongs to this backup.
        m_backupWritten = CBackupArchive::Written();
        archivePath = CBackupArchive::archivePath(CBackupArchive::backupFolder(), info->mappingGuid, m_backupWhen);
        CV_LOG(LEVEL_TRACE, QStringLiteral("Backup filename: %0").arg(archivePath));
        // Recorded by the writer, which keeps no archive short of the installed files.
        const QString hash = createBackupPackage(addonFolder, archivePath);
        CV_LOG(LEVEL_TRACE, QStringLiteral("File hash: %0").arg(hash));
        if (hash.isEmpty()) {
            CV_LOG(LEVEL_TRACE, QStringLiteral("File hash is empty - backup failed"));
            // Without an archive the update goes on only if there was nothing to back up: 0
            // expected entries pass, 3 expected entries end in the refusal below.
            usable = m_backupEntries == 0;
        }
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Auto backup [%0] completed.").arg(enabled ? 1 : 0));
    // Has to come before the test of usable, otherwise a canceled backup could be reported as a
    // failed one. The cancellation itself is reported by reportCancellation.
    if (haveError()) return;  // canceled while the archive was written
    if (!usable) {
        // With the cause that the archive writer gave: it is the one message the user sees.
        const QString notCreated = tr("Backup failed. '%0' not created.").arg(archivePath);
        refuse(TASK_ERROR_BACKUP_NOT_CREATED, m_backupWritten.failure.isEmpty()
                                                  ? notCreated
                                                  : notCreated + QLatin1Char(' ') + m_backupWritten.failure);
        return;
    }
    uncompressFile();
}

bool CUpdateCommand::claimFolder() {
    const QString addonFolder = nativeFolder(m_mapping.folder);
    // A folder text that cannot be installed into is refused by the plan.
    if (CPathGuard::usableFolder(addonFolder).isEmpty()) return true;
    QString error;
    QStringList notes;
    // The claim is held in a member and released by completeOnce, so it covers reading, backup and
    // installation.
    const bool claimed = m_folderClaim.claimForInstallation(addonFolder, &error, &notes);
    // Said once, and the update goes on.
    for (QString const& note : qAsConst(notes)) {
        // A minor warning with this code does not end the update in onErorThrown, and it is not
        // stored as the last error.
        Exception ex = CV_EXCEPTION(TASK_ERROR_FOLDER_BUSY, LEVEL_MINOR_WARNING, note);
        Q_EMIT taskError(ex);
    }
    // A folder held by someone else gets its own code; a claim that failed for another reason is
    // reported as a write failure.
    if (!claimed)
        refuse(m_folderClaim.busy() ? TASK_ERROR_FOLDER_BUSY : CStagedInstall::taskCode(CZipReader::WriteFailed),
               error);
    return claimed;
}

void CUpdateCommand::endInstallation(Exception const& ex) {
    setLastError(ex);
    Q_EMIT taskError(ex);
    CLogger::Log(ex);
    // Completes in the same call, so a reportCancellation still queued by stop finds the task
    // completed and does not report the cancellation twice.
    completeOnce();
}

void CUpdateCommand::uncompressFile() {
    // Needs the plan and the list that readPackage left behind; without them there is nothing to
    // install.
    if (haveError() || !m_install || !m_files) return;
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to uncompress and install file."));
    m_phase.storeRelease(PHASE_INSTALL);
    const CommandInfo* info = commandIdentifier();
    const QString addonFolder = nativeFolder(m_mapping.folder);

    QElapsedTimer pulseClock;
    pulseClock.start();
    const qlonglong total = m_files->size();
    CStagedInstall::Failure failure;
    // The first function is asked after each file and reads the atomic flag, which stop may set
    // from another thread meanwhile. The second is called as often but speaks only after more than
    // 200 milliseconds: with files of 50 milliseconds each, the fifth is the first to pulse.
    const bool installed = m_install->install(
        *m_package, m_extractedIndex, CIOUtils::Path::xmlFilenameByGuid(addonFolder, info->addonGuid),
        [this]() { return m_canceled.loadAcquire() != 0; },
        [this, &pulseClock, total](int done) {
            if (pulseClock.elapsed() > 200) {
                Q_EMIT taskPulse(this, done, total);
                pulseClock.restart();
            }
        },
        &failure);
    // Closed after success and failure alike, as nothing more is read from it.
    m_package->closeArchive();
    // Cancellation is tested first because its code is 0. A failed commit has its text in detail
    // and names no single file, so it is kept apart from the decompression failures.
    if (!installed) {
        // Nothing was changed: every file stays as it was.
        if (failure.canceled) {
            Exception ex = CV_EXCEPTION(TASK_ERROR_CANCELED, LEVEL_WARNING, tr("User canceled."));
            ex.function = QStringLiteral("uncompressFile");
            ex.file.clear();
            endInstallation(ex);
        } else if (failure.code == CStagedInstall::COMMIT_FAILED) {
            refuse(CStagedInstall::taskCode(CZipReader::WriteFailed), failure.detail);
        } else {
            refuse(CStagedInstall::taskCode(failure.code), CStagedInstall::decompressText(failure));
        }
        return;
    }
    // Reached only after the commit, so the catalogue does not claim a version that is not in the
    // folder.
    publishInstalledVersion(m_mapping.simulator);

    // Must precede completeOnce, which gives up the lock on the download folder.
    cleanup();
    m_phase.storeRelease(PHASE_FINISHED);
    completeOnce();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Update installed."));
}

void CUpdateCommand::publishInstalledVersion(QString const& simulator) {
    // The catalogues belong to the GUI thread: the installed version is written there,
    // ahead of this command's completion, which reaches the GUI thread later.
    const QUuid addonGuid = commandIdentifier()->addonGuid;
    // Taken by value into the queued call, which may run when this command no longer exists.
    const QUuid mappingGuid = commandIdentifier()->mappingGuid;
    const int bit = CTranslator::translateSimulator(simulator);
    CDataIndex* index = CDataIndex::instance();
    QMetaObject::invokeMethod(
        index,
        [index, addonGuid, mappingGuid, bit]() {
            // Looked up again at the time of the call, since the catalogues may have changed; if
            // either entry is gone, nothing is written.
            IndexPathInfo* mapping = index->addonMappingInfo(addonGuid, mappingGuid);
            IndexInfo* supported = index->supportedAddons()->value(addonGuid, nullptr);
            if (!mapping || !supported) return;
            // QMap iterates in ascending mapping GUID order.
            for (IndexPathInfo* offered : qAsConst(supported->paths)) {
                // The first offered path for exactly this simulator supplies cycle and revision.
                // If none matches, the mapping keeps its old values.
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
    // The moment chosen by autoBackup, so record and file name agree; the current time stands in
    // if none was set.
    request.when = m_backupWhen.isValid() ? m_backupWhen : QDateTime::currentDateTime();
    request.userId = m_userId;
    request.cycle = m_mapping.cycle;
    request.revision = m_mapping.revision;
    // The number from expectedBackupEntries, below which the writer keeps no archive.
    request.minimumEntries = m_backupEntries;
    // Returns the archive's hash, which is empty if none was kept; the reason is then left in
    // m_backupWritten for the message of autoBackup.
    return CBackupArchive::write(
        this, [this]() { return m_canceled.loadAcquire() != 0; }, request, CBackupArchive::REPORT_UPDATE_COMMAND,
        &m_backupWritten);
}
