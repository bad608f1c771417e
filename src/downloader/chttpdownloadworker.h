#pragma once

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>

#include "downloader/cfilepiece.h"
#include "downloader/cnetworkerror.h"

class CHttpDownloadTask;

// Does the network work of one worker thread of a download task: takes pieces from
// the task one at a time, fetches each with ranged GET requests of at most one chunk,
// writes every block into the task's pre-sized temporary file as it arrives, and
// reports progress, finished pieces, latency, its failure and its end to the task.
class CHttpDownloadWorker : public QObject {
    Q_OBJECT
public:
    // fileName: the temporary file. Lives in the task's thread until moved.
    CHttpDownloadWorker(CHttpDownloadTask* task, QString& url, QString& fileName);
    ~CHttpDownloadWorker() override;

    // Bytes done of the piece in hand; safe to read from the task's thread.
    qint64 pieceDownloaded() const;
    qint64 bytesLeft() const;
    CNetworkError error() const;

    static qint64 chunkSize();
    // Milliseconds without any byte after which a range request counts as failed.
    static void setTransferTimeout(int milliseconds);
    static int transferTimeout();

    static constexpr int MaxAttempts = 3;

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
    void slotReplyDownloadUpdated();
    void slotError(QNetworkReply::NetworkError code);
    void slotReadyRead();

private:
    bool openTempFile();
    void downloadCurrentPiece();
    void measurePieceLatency();
    // Checks status and Content-Range once the reply's headers are in.
    bool replyHeadersGood(QNetworkReply* reply, QString* reason) const;
    // Writes what the reply holds; false when the reply must be given up.
    bool consumeReply(QNetworkReply* reply);
    void rejectReply(QNetworkReply* reply, const QString& reason);
    void attemptFailed();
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
    int m_retryCount = MaxAttempts;
    QString m_url;
    QString m_fileName;
    std::unique_ptr<QFile> m_file;
    QNetworkAccessManager* m_networkManager = nullptr;  // child
    CHttpDownloadTask* m_task = nullptr;
    qint64 m_fileSize = -1;
    qint64 m_latency = 0;
    bool m_latencyMeasured = false;
    qint64 m_requestStartTime = 0;
    bool m_stopped = false;
    bool m_failed = false;

    // The request in flight.
    QPointer<QNetworkReply> m_reply;
    qint64 m_requestFrom = 0;
    qint64 m_requestLength = 0;
    qint64 m_replyBytes = 0;  // bytes of the reply written so far
    bool m_headersChecked = false;
    QString m_rejectReason;  // set when the reply is not the requested range
    bool m_writeFailed = false;
    QByteArray m_buffer;  // one read block, reused
};
