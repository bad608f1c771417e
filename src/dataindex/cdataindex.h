#pragma once

#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <functional>

#include "dataindex/indexinfo.h"
#include "foundation/exception.h"

struct DataIndexInfo;
class CDataIndexReader;
class CAddonMappingReader;
class CWebServices;
class QThread;

// The one registry of add-ons in the process: the supported catalogue (every add-on
// that the server's "data.index" lists) and the installed catalogue (the user's
// mappings from "mapping.index", scans and edits), both keyed by add-on GUID, and the
// chain that loads them (initialize()).
//
// Threads and catalogues:
// - The object, its signals and its slots belong to the GUI thread.
// - Runs of the chain never overlap: initialize() or updateInstalledAddons() asked
//   for while a run is under way is queued (at most one pending run, a full run
//   covering a pending mapping read) and starts after that run's last signal.
// - The mapping read parses "mapping.index" in a worker thread into a map of its own;
//   the installed catalogue is replaced on the GUI thread just before completed().
// - A disk scan that reads the supported catalogue from its own thread holds
//   supportedLock() for reading for the whole scan:
//       QReadLocker lock(CDataIndex::instance()->supportedLock());
//   A run changes the supported catalogue only while it holds the write lock, and it
//   waits for the scan to let go without blocking the GUI thread. Other code of the
//   GUI thread reads the catalogue without the lock.
class CDataIndex : public QObject {
    Q_OBJECT
public:
    static CDataIndex* instance();

    // Both constructors start a run of the chain, as initialize() does.
    CDataIndex();
    explicit CDataIndex(QObject* parent);
    ~CDataIndex() override;

    QMap<QUuid, IndexInfo*>* supportedAddons();
    QMap<QUuid, IndexInfo*>* installedAddons();
    QReadWriteLock* supportedLock();
    DataIndexInfo* dataIndex();
    bool isNull() const;
    bool isIndexRecent() const;
    QString fileRevision() const;
    QString fileGuid() const;
    // True from the start of a run to its last signal.
    bool isRunning() const;
    // A run of the whole chain (record, catalogue, mapping) is under way.
    bool isFullRunRunning() const;
    // The run under way, or else the last one, has read "mapping.index" (and so the
    // catalogue before it).
    bool runReadMapping() const;
    // A supported catalogue has been read ("data.index", refreshed or stored) or given
    // (addSupportedAddons) since this object was made. Until then the installed
    // mappings cannot be told from unsupported ones, so nothing may rewrite them.
    bool hasSupportedCatalogue() const;
    // The last run could not refresh the catalogue (the record request, the download
    // or the parse of "data.index" failed) and installed the stored "data.index"
    // instead; such a run ends with completed(false).
    bool usesStoredIndex() const;
    // This run found a stored "data.index" whose root reads when the server's record
    // arrived: a refresh that cannot be had at once is not waited for.
    bool storedIndexAtHand() const;
    // Why such a run could not refresh, when that is worth telling the user in its own
    // words (a failed record request: a stall, a refused connection, a server that
    // cannot be reached, an HTTP status; a failed download: the downloader's cause, a
    // busy answer too); empty otherwise.
    QString refreshFailure() const;
    // The cause of a failed record request, in a sentence.
    static QString recordFailureCause(RequestFailure const& failure);

    QString addonName(QUuid const& addonGuid) const;
    QString supportedAddonName(QUuid const& addonGuid) const;
    IndexPathInfo* addonMappingInfo(QUuid const& addonGuid, QUuid const& mappingGuid) const;
    QString addonSimulator(QUuid const& addonGuid, QUuid const& mappingGuid) const;
    bool isDataRecent(QUuid addonGuid, QString const& simulator, QString const& platform) const;
    // Whether the installed add-on has a mapping for that simulator in that folder
    // (compared cleaned, trimmed and without regard to case); changes nothing.
    bool addonPathExists(QUuid const& addonGuid, int simulator, QString const& path) const;

    void addSupportedAddons(IndexInfo* addon);
    void addInstalledAddons(IndexInfo* addon);
    void initMappedAddons();
    void setInstalledAddon(QMap<QUuid, IndexInfo*> const& addons);
    void updateSimulatorPath(int simulator, QString oldRoot, QString newRoot);
    void setCycleInfo();

    // Reads "mapping.index" again (no request, no initializeDataIndex()).
    void updateInstalledAddons();

    // Merges one record into a catalogue and takes ownership of it: a new add-on is
    // inserted whole; of a known add-on only the mappings whose folders it does not
    // have yet are taken, and the rest of the record is deleted.
    static void mergeInstalledAddon(QMap<QUuid, IndexInfo*>& catalogue, IndexInfo* addon);

signals:
    void completed(bool succeed);
    void searchError(Exception ex);
    void error(int webServiceId, int errorNumber, QString message);
    void beginAddonSearch();
    void endAddonSearch();
    void checkForAddon(QString addonName);
    void initializeDataIndex();
    // After the last signal of every run (a convenience for drivers and tests).
    void runEnded();

public slots:
    void initialize();
    void onMappingFound(bool succeed);

private:
    friend class CDataIndexReader;
    enum ERunKind { RunNone = 0, RunMapping = 1, RunFull = 2 };

    void setUp();
    void requestRun(ERunKind kind);
    void startRun(ERunKind kind);
    void finishRun();
    void startPendingRun();

    void tryGetInstallationInfo();
    void onIndexRecordReceived(int webServiceId, int errorCode, QVariant data);
    void onIndexRecordError(int webServiceId, int errorNumber, QString message, RequestFailure failure);
    bool isIndexRecent(QUuid id);
    DataIndexInfo* parseLocalIndex(QString const& path);
    void tryInstallDataInfo();
    // A refresh failed (why: for the log): installs the stored "data.index" and goes on
    // with the mapping read, or, when there is none that parses, calls giveUp.
    void fallBackToStoredIndex(QString const& why, std::function<void()> const& giveUp);
    // A fresh reader for this run (the previous one goes later).
    CDataIndexReader* newReader();
    void tryGetMappingInfo();
    // Inserts without locking; the caller holds the write lock.
    void insertSupported(IndexInfo* addon);

    static QMap<QUuid, IndexPathInfo*> filterAddons(IndexInfo* existing, IndexInfo* addon);
    static void clearCatalogue(QMap<QUuid, IndexInfo*>* catalogue);

    static CDataIndex* m_instance;

    DataIndexInfo* m_dataIndex = nullptr;
    QMap<QUuid, IndexInfo*>* m_supported = nullptr;
    QMap<QUuid, IndexInfo*>* m_installed = nullptr;
    bool m_indexRecent = false;
    QString m_fileRevision;
    QString m_fileGuid;
    CDataIndexReader* m_reader = nullptr;

    QReadWriteLock m_supportedLock;
    CWebServices* m_webServices = nullptr;
    QThread* m_mappingThread = nullptr;
    CAddonMappingReader* m_mappingReader = nullptr;
    bool m_running = false;
    ERunKind m_runKind = RunNone;
    bool m_runReadMapping = false;
    ERunKind m_pending = RunNone;
    bool m_supportedRead = false;
    bool m_usesStoredIndex = false;
    bool m_storedIndexAtHand = false;
    QString m_refreshFailure;
};
