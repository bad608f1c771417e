#pragma once

#include <QAtomicInt>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#include "commands/cbackuparchive.h"
#include "commands/cfolderclaim.h"
#include "commands/cqueueable.h"
#include "dataindex/serializertypes.h"
#include "downloader/cnetworkerror.h"
#include "foundation/cpathlock.h"
#include "foundation/exception.h"

class CHttpDownloadManager;
class CStagedInstall;
class CZipReader;
class QTimer;
struct DownloadStatistics;

// What the update needs of the catalogues, looked up once on the GUI thread when the
// command is made.
struct UpdateInfo {
    QUuid addonGuid;
    QUuid mappingGuid;
    QString masterFile;  // sent as "filename" with the address request
    QString internalId;  // sent as "internal_id"
    QString simulator;   // code text of the installed mapping's simulator
    int cycle = 0;       // installed data
    int revision = 0;
};

// Replaces the data of one installed add-on mapping with the current package from the
// server: asks for the package's address, downloads it into a scratch folder, checks the
// package (its file mapping has data for the mapping's simulator, every path stays in
// the add-on's folder, the sizes are sane), backs the installed data up, and installs
// what the file mapping lists together with the file mapping itself, all or nothing
// (CStagedInstall).
//
// Its download folder is held (CPathLock) while it runs; each update first removes the
// download folders that failed or killed updates left in the scratch folder. The add-on
// folder is claimed (CFolderClaim) from before the backup reads it until the
// installation has ended; an update into a folder that another installation holds is
// refused.
//
// run() returns once the address request is out; the command goes on in its thread's
// event loop. stop() may be called from any thread.
class CUpdateCommand : public CQueueable {
    Q_OBJECT
public:
    enum EUpdatePhase {
        PHASE_NONE = 0,
        PHASE_BACKUP = 1,
        PHASE_DOWNLOAD = 2,
        PHASE_INSTALL = 3,
        PHASE_COPY = 4,
        PHASE_FINISHED = 5,
    };

    // Pulse sentinels (current = total = the value).
    static constexpr qlonglong PULSE_DOWNLOAD_PREPARING = -100;
    static constexpr qlonglong PULSE_INSTALL_PREPARING = -200;

    CUpdateCommand(QObject* parent, CommandInfo* info);
    ~CUpdateCommand() override;

    int getPhase() const;

    // The catalogue lookups made at construction.
    void getUpdateInfo();
    void createDownloadStatistics();
    void createDownloadTask(QString const& url);
    void autoBackup();
    void uncompressFile();
    // Removes the download folder with its content.
    bool cleanup();
    // The package's file mapping, read and checked before anything is backed up or
    // written; false when the update has ended.
    bool readPackage();
    // Download folders are named by a GUID text.
    static bool isDownloadFolderName(QString const& name);

    QString getServerAddress();
    void updateSettingsForAirbusX();

    // Backs the installed files of the mapping up into archivePath; the archive's
    // fingerprint, or an empty text when no usable archive was written.
    QString createBackupPackage(QString const& addonFolder, QString const& archivePath);

    // The download folder and the package path (empty until the download starts).
    QString tempDir() const { return m_tempDir; }
    QString downloadFile() const { return m_downloadFile; }

    // The file name that the package gets in the download folder: the address's last
    // path segment without its query; "package.zip" when that is empty, "." or "..".
    static QString localFileName(QString const& url);
    // The statistics' file name: the text after the address's last "/".
    static QString statisticsFileName(QString const& url);
    // Only absolute http and https addresses are downloaded.
    static bool isDownloadableUrl(QString const& url);
    // The downloader's chunk size (CHttpDownloadTask::chunkSize()).
    static int chunkSize();
    // size / chunk + 1; a chunk of 0 counts as 1.
    static int chunkCount(qint64 size, int chunk);
    // The statistics' "operating_system" text.
    static QString operatingSystemText();
    // Why the download address request failed: the answer's HTTP status, or else the
    // network error as the downloader words it.
    static QString downloadUrlFailureText(RequestFailure const& failure);

public Q_SLOTS:
    void run() override;
    void stop() override;

private Q_SLOTS:
    void onErorThrown(Exception ex);
    void onDownloadUrlReceived(QJsonDocument message);
    void onDownloadUrlFailed(QNetworkReply::NetworkError error, QJsonDocument message, RequestFailure failure);
    void onTaskMonitorTick();
    void onDownloadFinished(QString& url, CNetworkError& error);
    void onDownloadError(QString& url, CNetworkError error);
    void onFileSizeFetched(qlonglong size);
    void onLatencyMeasured(qlonglong latency);

private:
    // Stores, logs and emits a failure.
    void raise(Exception const& ex);
    // Emits taskCompleted unless it was emitted already.
    void completeOnce();
    // Ends the download road with "The data package cannot be downloaded." and the
    // detail; a failed request also gives why it failed.
    void failDownload(QString const& detail, RequestFailure const& failure = RequestFailure());
    void cancelDownloadsInThread();
    void reportCancellation();
    void endInstallation(Exception const& ex);
    // How many entries a backup of the installed data must hold; 0 when nothing is installed.
    int expectedBackupEntries(QString const& addonFolder);
    void publishInstalledVersion(QString const& simulator);
    // Ends the update with a failure of LEVEL_ERROR.
    void refuse(int code, QString const& message);
    // Claims the add-on folder and ends what interrupted installations left in it; false
    // when the update was refused.
    bool claimFolder();

    QString m_tempDir;
    QString m_downloadFile;
    CHttpDownloadManager* m_downloader = nullptr;
    QAtomicInt m_canceled;
    UpdateInfo* m_updateInfo = nullptr;
    QAtomicInt m_phase;
    DownloadStatistics* m_statistics = nullptr;
    QTimer* m_monitor = nullptr;
    bool m_lookupFailed = false;
    InstalledMappingInfo m_mapping;  // copied from the installed catalogue at construction
    int m_userId = -1;
    // The session's download region and token, copied on the GUI thread at construction:
    // the session may change them while the task thread runs.
    QString m_region;
    QString m_token;
    CPathLock m_downloadClaim;   // the download folder, while the update runs
    CFolderClaim m_folderClaim;  // the add-on folder, from the backup to the installation's end
    std::unique_ptr<CZipReader> m_package;
    std::optional<QList<CopyFileInfo>> m_files;  // the package's file list for the simulator
    std::unique_ptr<CStagedInstall> m_install;
    QString m_extractedIndex;
    QDateTime m_backupWhen;
    int m_backupEntries = 0;  // entries the automatic backup must hold
    CBackupArchive::Written m_backupWritten;
};
