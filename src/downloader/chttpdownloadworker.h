#pragma once

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <vector>

#include "downloader/cfilepiece.h"
#include "downloader/cflushedranges.h"
#include "downloader/cnetworkerror.h"

class CHttpDownloadTask;

// Does the network work of one worker thread of a download task: takes pieces from
// the task one at a time and fetches each with ranged GET requests of at most one
// chunk, keeping up to MaxRequestsInFlight of them under way so that no request
// waits for the one before it. Every block is written into the task's pre-sized
// temporary file at its offset as it arrives; a piece's progress is the contiguous
// prefix of the ranges written so far. Reports progress, finished pieces, latency,
// its failure and its end to the task.
class CHttpDownloadWorker : public QObject {
    Q_OBJECT
public:
    // fileName: the temporary file. Lives in the task's thread until moved.
    CHttpDownloadWorker(CHttpDownloadTask* task, QString& url, QString& fileName);
    ~CHttpDownloadWorker() override;

    // Bytes done of the piece in hand (its written prefix); safe to read from the
    // task's thread.
    qint64 pieceDownloaded() const;
    qint64 bytesLeft() const;
    CNetworkError error() const;

    static qint64 chunkSize();
    // Milliseconds without any byte after which a request has timed out.
    static void setTransferTimeout(int milliseconds);
    static int transferTimeout();

    static constexpr int MaxAttempts = 3;
    static constexpr int MaxRequestsInFlight = 8;

public slots:
    void doWork();
    Q_INVOKABLE void stop();

signals:
    void completed();
    void pieceFinished(int id);
    void pieceProgressChanged(int id, qlonglong doneByte);
    void downloadPartNotify(qlonglong bytesDownloaded, qlonglong bytesTotal);
    void taskError(const CNetworkError& errorInfo);
    void pieceLatencyMeasured(qlonglong latency);

private slots:
    void slotReplyFinished();
    void slotError(QNetworkReply::NetworkError code);
    void slotReadyRead();

private:
    struct RangeRequest;
    enum class Consumed { Ok, Rejected, Failed };
    enum class Headers { Good, Rejected, Lie };

    bool openTempFile();
    // Sends range requests for the rest of the piece until MaxRequestsInFlight are under way.
    void fillPipeline();
    void send(RangeRequest* request);
    RangeRequest* requestOf(QNetworkReply* reply) const;
    void measureLatency(QNetworkReply* reply);
    Headers checkHeaders(RangeRequest* request, QString* reason) const;
    // The text of a Content-Range whose total differs from the length the size query
    // gave; empty when the answer agrees or names no total.
    QString lengthLie(QNetworkReply* reply) const;
    // Writes what the reply holds at the request's offset.
    Consumed consume(RangeRequest* request);
    void rejectReply(RangeRequest* request, const QString& reason);
    void attemptFailed(RangeRequest* request);
    void rangeWritten(RangeRequest* request);
    // Lets the reply go: `abort` for one still under way (its signals are cut first).
    void release(RangeRequest* request, bool abort);
    void abortAll();
    void failWorker(const CNetworkError& error);
    void emitError(const CNetworkError& error);
    void setCompleted(qint64 completed);
    void closeFile();
    // Flushes and closes the temporary file; false (with the error set) when the
    // system reports a failure.
    bool closePieceFile();
    void clear();

    CNetworkError m_networkError;
    CFilePiece m_currentPiece;
    std::atomic<qint64> m_pieceDone{0};
    QString m_url;
    QString m_fileName;
    std::unique_ptr<QFile> m_file;
    // Two managers, each with its own connections: one manager puts at most six
    // requests on the wire at a time and queues the rest.
    QNetworkAccessManager* m_networkManagers[2] = {nullptr, nullptr};  // children
    CHttpDownloadTask* m_task = nullptr;
    qint64 m_fileSize = -1;
    bool m_stopped = false;
    bool m_failed = false;

    // The requests under way for the piece in hand, in the order of their ranges.
    std::vector<std::unique_ptr<RangeRequest>> m_requests;
    CFlushedRanges m_written;
    qint64 m_nextFrom = 0;  // first byte of the piece not yet asked for
    QByteArray m_buffer;    // one read block, reused
};
