#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>
#include <vector>

#include "downloader/cdownloadwatch.h"
#include "downloader/cfilepiece.h"
#include "downloader/cfileversion.h"
#include "downloader/cflushedranges.h"
#include "downloader/cnetworkerror.h"

class CHttpDownloadTask;

// Does the network work of one worker thread of a download task: takes pieces from
// the task and fetches them with ranged GET requests of at most one chunk, in file
// order, keeping up to MaxRequestsInFlight of them under way so that no request
// waits for the one before it; when every range of the pieces in hand is asked for
// and there is room, it takes the next piece, so the line stays busy across piece
// ends. Every block is written into the task's pre-sized temporary file at its
// offset as it arrives; a piece's progress is the contiguous prefix of its ranges
// written so far. Reports progress, finished pieces, latency, its failure and its
// end to the task.
//
// The download's watch, shared by all its workers, decides whether a range that did
// not arrive is asked again, after what pause, how many requests the download keeps
// in flight (a request that gets no slot waits for one), and when the download has
// stopped moving.
class CHttpDownloadWorker : public QObject {
    Q_OBJECT
public:
    // fileName: the temporary file. Lives in the task's thread until moved.
    CHttpDownloadWorker(CHttpDownloadTask* task, QString& url, QString& fileName);
    ~CHttpDownloadWorker() override;

    // Bytes done of the pieces in hand (their written prefixes); safe to read from
    // the task's thread.
    qint64 pieceDownloaded() const;
    qint64 bytesLeft() const;
    CNetworkError error() const;

    static qint64 chunkSize();
    // The User-Agent of range requests.
    static QByteArray rangeUserAgent();
    // The failure of a server that gave two different lengths for one file.
    static QString twoLengths(const QString& address, qint64 first, const QString& second);
    // Milliseconds without any byte after which a request is asked again: the stall
    // bound, which also measures the windows in which the download must move.
    static void setTransferTimeout(int milliseconds);
    static int transferTimeout();

    // The failure of a download whose file the server replaced while it ran.
    static QString changedOnServer(const QString& address);
    // The transfer codings an answer names besides "chunked" (which Qt undoes), as
    // named; empty when there are none.
    static QByteArray unaskedTransferCoding(const QNetworkReply* reply);
    // The failure of a download larger than one request from a server that answers
    // every range with the whole file.
    static QString ignoresRanges(const QString& address);
    // Sends of a request that failed before any answer came (no status, no byte);
    // they do not count as tries.
    static constexpr int MaxUnanswered = 6;
    // Requests in flight per worker; the download's watch may allow fewer.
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
    struct PieceInHand;
    struct RangeRequest;
    enum class Consumed { Ok, Rejected, Failed };
    enum class Headers { Good, Rejected, Busy, Lie, Changed };
    // What can be wrong with an answer to a range request.
    enum class Answer {
        NoContentRange,
        LongerThanContentRange,
        LongerThanRequested,
        Empty,
        Compressed,
        TransferCoded,
        EndedEarly,
        UnexpectedStatus,
        UnexpectedContentRange,
        NoAnswer,
        NoData
    };
    // The sentence for a request's range; `detail` fills what the sentence names
    // besides the range.
    static QString answerText(const RangeRequest* request, Answer what, const QString& detail = QString());

    bool openTempFile();
    // Asks the task for the next piece; false when it has none left.
    bool takePiece();
    // Sends the ranges that wait to be asked again once their pause is over, then range
    // requests for the pieces in hand, taking pieces as needed, while the download's
    // watch gives slots and fewer than MaxRequestsInFlight are in hand; ends the worker
    // when all is done.
    void fillPipeline();
    PieceInHand* pieceOf(const RangeRequest* request) const;
    void publishDone();
    void send(RangeRequest* request);
    RangeRequest* requestOf(QNetworkReply* reply) const;
    void measureLatency(QNetworkReply* reply);
    // Asks the watch whether the download still moves, restarts the answers it names,
    // and sends what waited for a slot or a pause.
    void tick();
    // Gives the request's slot in the download's watch back, if it holds one.
    void leaveWatch(RangeRequest* request);
    // Sends a stuck answer's range again on a fresh connection, keeping what it wrote.
    void restart(RangeRequest* request);
    Headers checkHeaders(RangeRequest* request, QString* reason) const;
    // The text of a Content-Range whose total differs from the length the size query
    // gave; empty when the answer agrees or names no total.
    QString lengthLie(QNetworkReply* reply) const;
    // Writes what the reply holds at the request's offset.
    Consumed consume(RangeRequest* request);
    // Lets the answer go and asks the watch what follows a try that ended so.
    void rejectReply(RangeRequest* request, const QString& reason,
                     CDownloadWatch::Outcome outcome = CDownloadWatch::Outcome::Refused);
    // The range is asked again when the watch says so (after its pause), else the
    // worker fails with m_networkError.
    void tryAgainOrFail(RangeRequest* request, CDownloadWatch::Outcome outcome, qint64 retryAfterMs = -1,
                        const QString& busyText = QString());
    // Keeps the bytes a failed answer did write and narrows the request to the rest.
    void keepWritten(RangeRequest* request);
    // Records [from, from + length) of a request's piece as written; the piece's
    // progress is reported when its prefix grows.
    void markWritten(PieceInHand* hand, qint64 from, qint64 length);
    void rangeWritten(RangeRequest* request);
    // Lets the reply go: `abort` for one still under way (its signals are cut first).
    // Its slot in the watch goes with it.
    void release(RangeRequest* request, bool abort);
    void abortAll();
    void failWorker(const CNetworkError& error);
    void emitError(const CNetworkError& error);
    void closeFile();
    // Flushes and closes the temporary file; false (with the error set) when the
    // system reports a failure.
    bool closePieceFile();
    void clear();

    CNetworkError m_networkError;
    std::atomic<qint64> m_pieceDone{0};
    QString m_url;
    QString m_fileName;
    std::unique_ptr<QFile> m_file;
    // Two managers, each with its own connections: one manager puts at most six
    // requests on the wire at a time and queues the rest.
    QNetworkAccessManager* m_networkManagers[2] = {nullptr, nullptr};  // children
    CHttpDownloadTask* m_task = nullptr;
    qint64 m_fileSize = -1;
    // The version of the file the size answer named: sent as If-Range, and compared
    // with what every range answer names.
    CFileVersion m_version;
    // Shared by every worker of the download (the task's).
    std::shared_ptr<CDownloadWatch> m_watch;
    QTimer* m_tick = nullptr;  // child
    bool m_stopped = false;
    bool m_failed = false;
    bool m_tookLastPiece = false;  // the task had no further piece

    // The pieces handed out to this worker and not finished, in file order.
    std::vector<std::unique_ptr<PieceInHand>> m_pieces;
    // The requests under way, in the order they were first sent.
    std::vector<std::unique_ptr<RangeRequest>> m_requests;
    QByteArray m_buffer;  // one read block, reused
};
