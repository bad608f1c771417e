#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QReadWriteLock>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <memory>

#include "downloader/cdownloadtask.h"
#include "downloader/cdownloadwatch.h"
#include "downloader/cfilepiece.h"
#include "downloader/cfileversion.h"
#include "downloader/cnetworkerror.h"
#include "downloader/taskdata.h"

class CHttpDownloadHelper;
class CHttpDownloadWorker;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Downloads one HTTP(S) address into one file: asks the size with HEAD, creates the
// temporary file (target + ".avpart") at full length, cuts it into pieces that worker
// threads fetch with ranged GETs, keeps the resume log of the target's folder current
// and moves the finished file onto the target. Lives in its manager's thread, which
// must run its event loop while the workers work.
class CHttpDownloadTask : public CDownloadTask {
    Q_OBJECT
public:
    CHttpDownloadTask(const QUrl& url, const QString& path, QObject* parent = nullptr);
    ~CHttpDownloadTask() override;

    void start() override;
    void stop() override;

    // Bytes per range request, from SETTING_CHUNK_SIZE (x 65,536 + 524,288; a value
    // outside -7 to 32,759 gives the default 16). The one source of this value for the
    // downloader and its callers.
    static qint64 chunkSize();
    // The pieces of a download of `size` bytes (ids offset+1 .. N), as the task cuts them.
    static QList<CFilePiece> splitPieces(qint64 size, int threads, qint64 chunk, int offset, qint64* pieceSize);

    void setThreadCount(int count);
    // A size answer naming more than bytes fails the download before anything is
    // written (negative: no bound but the longest file a download takes).
    void setLargestFile(qint64 bytes) { m_largestFile = bytes; }
    // The caller has a stored copy to show meanwhile: a busy answer to the size request,
    // or to a range while nothing else of the download receives, ends the download
    // with that answer as its cause instead of being waited for.
    void setEndOnBusy(bool end) { m_endOnBusy = end; }
    int downLoadThreadCount() const;
    QString taskUrl() const;
    QUrl requestUrl() const { return m_requestUrl; }
    CNetworkError error() const;
    TaskData taskStatus() const;
    QString tmpFullFileName() const;
    QString logFileName() const;
    void addBytesReceived(qint64 bytes);
    // The file's version as the size answer named it; known before the workers start.
    CFileVersion fileVersion() const { return m_fileVersion; }
    // What every request of a download asks for: the file's own bytes. Qt would
    // otherwise ask for gzip and inflate the answer without bound before any check.
    static void askForIdentity(QNetworkRequest& request);
    // The rule of the current run that all its workers ask: tries, pauses, requests
    // in flight and whether the download still moves.
    std::shared_ptr<CDownloadWatch> downloadWatch() const { return m_watch; }
    // True once the task is going away: workers then ask for no further piece.
    bool isAborting() const { return m_aborting.load(); }

    Q_INVOKABLE void requirePiece(bool* bSucess, CFilePiece* piece);

    void emitError(const CNetworkError& error);
    void removeThisTask();
    bool hasContainsPiece(int id) const;

signals:
    void finished();
    void downloadProgress(const qlonglong& byteDownloaded, const qlonglong& totalBytes);
    void errorReceived(const CNetworkError& errorInfo);
    void fileSizeReceived(const qlonglong& fileSize);
    void latencyMeasured(qlonglong latency);

protected:
    bool event(QEvent* event) override;

private slots:
    void slotWorkerFinished();
    void slotPieceFinished(int pieceID);
    void slotError(const CNetworkError& errorInfo);
    void slotPieceProgressChanged(int pieceId, qlonglong doneBytes);

private:
    void runStart();
    qint64 getFileSize();
    // Runs the request to its end (or the task's stop) in a local event loop; with
    // `untilData`, also returns at the answer's first bytes. Returns false, with the
    // reply aborted, when the size query's time is up.
    bool waitForReply(QNetworkReply* reply, bool untilData);
    // The size query's failure when its time is up.
    void sizeOverdue();
    // Waits `ms` before the size request is sent again to a busy server; false when
    // that would pass the query's time, or the task was stopped meanwhile.
    bool sizePause(qint64 ms);
    // A length of 0 is believed only when the first byte is confirmed missing.
    bool confirmEmpty(QNetworkAccessManager& manager, const QNetworkRequest& head);
    QString addressText() const;
    // What a size request that was not answered with a plain 200 was answered.
    QString answerText(QNetworkReply* reply) const;
    // The size request's failure with its cause.
    void sizeFailed(const QString& cause);
    void resume();
    void splitFileForDownload();
    void doDownload();
    bool createDownloadFile(QString* reason = nullptr);
    void fail(const QString& text);
    void failWith(const CNetworkError& error);
    // Removes the temporary file of this run, which is never used again once the
    // download has failed or been stopped.
    void removeTemporary();
    void finishDownload();
    void retireWorker(CHttpDownloadWorker* worker);

    QUrl m_requestUrl;  // as the caller gave it: servers are case-sensitive
    qint64 m_pieceSize = 0;
    CHttpDownloadHelper* m_resumeStore = nullptr;
    mutable QMutex m_pieceLock;
    QReadWriteLock m_logLock;
    TaskData* m_taskData = nullptr;
    std::atomic<qint64> m_bytesReceived{0};
    CNetworkError m_networkError;
    // Why the size query gave no size, when it has more to say than that it failed.
    CNetworkError m_sizeFailure;
    bool m_ownsTemporary = false;
    CFileVersion m_fileVersion;
    qint64 m_largestFile = -1;
    bool m_endOnBusy = false;
    std::shared_ptr<CDownloadWatch> m_watch;
    QList<CFilePiece> m_pendingPieces;
    QList<CHttpDownloadWorker*> m_workers;
    QMap<CHttpDownloadWorker*, QPointer<QThread>> m_workerThreads;
    QList<QPointer<QThread>> m_threads;
    bool m_stopped = false;
    bool m_ended = false;
    std::atomic<bool> m_aborting{false};
    QEventLoop* m_sizeLoop = nullptr;
    // Since the size query began: all its tries together get twice the stall bound.
    QElapsedTimer m_sizeClock;
    int m_startDepth = 0;
    bool m_deleteRequested = false;
};
