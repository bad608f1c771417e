#include "downloader/chttpdownloadworker.h"

#include <QDateTime>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <algorithm>

#include "downloader/chttpdownloadtask.h"
#include "foundation/cfileutils.h"
#include "foundation/clogger.h"

namespace {
std::atomic<int> g_transferTimeout{60000};
constexpr qint64 kReadBlock = 256 * 1024;
}  // namespace

CHttpDownloadWorker::CHttpDownloadWorker(CHttpDownloadTask* task, QString& url, QString& fileName)
    : QObject(nullptr),
      m_url(url),
      m_fileName(fileName),
      m_file(new QFile(fileName)),
      m_networkManager(new QNetworkAccessManager(this)),
      m_task(task) {
    qRegisterMetaType<QNetworkReply::NetworkError>();
    CNetworkError::registerMetaType();
    m_retryCount = MaxAttempts;
    m_currentPiece.clear();
    if (m_task) m_fileSize = m_task->taskStatus().size;
}

CHttpDownloadWorker::~CHttpDownloadWorker() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    clear();
    closeFile();
    delete m_networkManager;  // takes every reply with it
    m_networkManager = nullptr;
}

qint64 CHttpDownloadWorker::pieceDownloaded() const {
    return m_pieceDone.load();
}

qint64 CHttpDownloadWorker::bytesLeft() const {
    return m_currentPiece.length() - m_currentPiece.completed;
}

CNetworkError CHttpDownloadWorker::error() const {
    return m_networkError;
}

qint64 CHttpDownloadWorker::chunkSize() {
    return CHttpDownloadTask::chunkSize();
}

void CHttpDownloadWorker::setTransferTimeout(int milliseconds) {
    g_transferTimeout.store(milliseconds);
}

int CHttpDownloadWorker::transferTimeout() {
    return g_transferTimeout.load();
}

void CHttpDownloadWorker::setCompleted(qint64 completed) {
    m_currentPiece.completed = completed;
    m_pieceDone.store(completed);
}

void CHttpDownloadWorker::clear() {
    m_currentPiece.clear();
    m_pieceDone.store(0);
    m_retryCount = MaxAttempts;
}

void CHttpDownloadWorker::closeFile() {
    if (m_file && m_file->isOpen()) m_file->close();
}

void CHttpDownloadWorker::doWork() {
    for (;;) {
        if (m_stopped || m_failed) return;
        clear();
        // A task that is going away releases pending calls but must not get new ones.
        bool hasPiece = false;
        if (m_task && !m_task->isAborting()) {
            QMetaObject::invokeMethod(m_task, "requirePiece", Qt::BlockingQueuedConnection, Q_ARG(bool*, &hasPiece),
                                      Q_ARG(CFilePiece*, &m_currentPiece));
        }
        if (!hasPiece) {
            m_currentPiece.clear();
            closeFile();
            m_stopped = true;
            emit completed();
            return;
        }
        m_pieceDone.store(m_currentPiece.completed);
        if (!openTempFile()) {
            emitError(m_networkError);
            return;
        }
        if (m_currentPiece.completed < m_currentPiece.length()) {
            downloadCurrentPiece();
            return;
        }
        // Nothing left of this piece (a resumed one): report it and take the next.
        emit pieceFinished(m_currentPiece.id);
    }
}

bool CHttpDownloadWorker::openTempFile() {
    // Unbuffered: every write reaches the system at once, so its failure (a full disk,
    // a file-size limit) is seen by the write that caused it.
    if (!CFileUtils::exists(m_fileName) ||
        (!m_file->isOpen() && !m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))) {
        m_networkError.setUserDefinedError(QStringLiteral("Can't not open the download file: ") + m_fileName);
        return false;
    }
    return true;
}

void CHttpDownloadWorker::downloadCurrentPiece() {
    if (m_stopped || m_failed) return;
    const qint64 from = m_currentPiece.start + m_currentPiece.completed;
    const qint64 left = m_currentPiece.length() - m_currentPiece.completed;
    const qint64 length = std::min(chunkSize(), left);
    const qint64 to = from + length - 1;
    const QString range = QStringLiteral("bytes=%0-%1").arg(from).arg(to);

    m_requestFrom = from;
    m_requestLength = length;
    m_replyBytes = 0;
    m_headersChecked = false;
    m_rejectReason.clear();

    QNetworkRequest request(QUrl(m_url, QUrl::TolerantMode));
#ifndef QT_NO_SSL
    QSslConfiguration ssl = request.sslConfiguration();
    ssl.setSslOption(QSsl::SslOptionDisableServerNameIndication, true);
    request.setSslConfiguration(ssl);
#endif
    request.setRawHeader("Range", range.toLatin1());
    request.setRawHeader("User-Agent",
                         QStringLiteral("Aerovanta.VUR.Client.%0").arg(QStringLiteral("1.7.0.0717")).toLocal8Bit());
    // A server that stops sending must not hold the piece for ever: the attempt fails.
    request.setTransferTimeout(transferTimeout());

    CV_LOG(1, QStringLiteral("request byte range: ") + range);
    QNetworkReply* reply = m_networkManager->get(request);
    if (!reply) {
        CV_LOG(6, QStringLiteral("QNetworkReply is NULL."));
        return;
    }
    m_reply = reply;
    m_latency = 0;
    m_latencyMeasured = false;
    m_requestStartTime = QDateTime::currentMSecsSinceEpoch();
    connect(reply, &QNetworkReply::downloadProgress, reply, [this]() { measurePieceLatency(); });
    connect(reply, &QNetworkReply::readyRead, this, &CHttpDownloadWorker::slotReadyRead);
    connect(reply, &QNetworkReply::finished, this, &CHttpDownloadWorker::slotReplyDownloadUpdated);
    connect(reply, &QNetworkReply::finished, this, &CHttpDownloadWorker::slotReplyFinished, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::errorOccurred, this, &CHttpDownloadWorker::slotError, Qt::QueuedConnection);
}

void CHttpDownloadWorker::measurePieceLatency() {
    // Once per request, also when the first bytes came within the same millisecond.
    if (m_latencyMeasured) return;
    m_latencyMeasured = true;
    m_latency = QDateTime::currentMSecsSinceEpoch() - m_requestStartTime;
    emit pieceLatencyMeasured(m_latency);
}

void CHttpDownloadWorker::slotReplyDownloadUpdated() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_reply) return;
    emit downloadPartNotify(m_replyBytes, m_requestLength);
}

void CHttpDownloadWorker::slotError(QNetworkReply::NetworkError code) {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // A reply we gave up on ourselves reports its own abort; that is not news.
    if (reply && reply == m_reply && !m_rejectReason.isEmpty()) return;
    m_networkError.setError(code);
    CV_LOG(6, tr("Network socket error %0. Unable to proeed.").arg(static_cast<int>(code)));
}

void CHttpDownloadWorker::slotReadyRead() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_reply || !m_rejectReason.isEmpty() || m_writeFailed) return;
    if (reply->error() != QNetworkReply::NoError) {
        // An error answer's body is not file data; the finish handler counts the attempt.
        reply->readAll();
        return;
    }
    consumeReply(reply);
}

bool CHttpDownloadWorker::closePieceFile() {
    if (!m_file->isOpen()) return true;
    const bool flushed = m_file->flush();
    m_file->close();
    if (flushed && m_file->error() == QFileDevice::NoError) return true;
    m_networkError.setUserDefinedError(
        QStringLiteral("Writing the download file %0 failed: %1").arg(m_fileName, m_file->errorString()));
    return false;
}

bool CHttpDownloadWorker::replyHeadersGood(QNetworkReply* reply, QString* reason) const {
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    if (status == 206) {
        const QByteArray contentRange = reply->rawHeader("Content-Range").trimmed();
        if (contentRange.isEmpty()) return true;
        static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(contentRange));
        if (match.hasMatch()) {
            const qint64 first = match.captured(1).toLongLong();
            const qint64 last = match.captured(2).toLongLong();
            if (first == m_requestFrom && last >= first && last - first + 1 <= m_requestLength) return true;
        }
        *reason = QStringLiteral("Unexpected Content-Range '%0' for the requested range %1-%2.")
                      .arg(QString::fromLatin1(contentRange), QString::number(m_requestFrom),
                           QString::number(m_requestFrom + m_requestLength - 1));
        return false;
    }
    // A whole-file answer is the requested range only when that range is the whole file.
    if (status == 200 && m_requestFrom == 0 && m_fileSize >= 0 && m_requestLength == m_fileSize) return true;
    *reason = QStringLiteral("Unexpected answer to the range request %0-%1: HTTP status %2.")
                  .arg(m_requestFrom)
                  .arg(m_requestFrom + m_requestLength - 1)
                  .arg(status);
    return false;
}

bool CHttpDownloadWorker::consumeReply(QNetworkReply* reply) {
    if (!m_headersChecked) {
        QString reason;
        if (!replyHeadersGood(reply, &reason)) {
            rejectReply(reply, reason);
            return false;
        }
        m_headersChecked = true;
    }
    if (m_buffer.isEmpty()) m_buffer.resize(int(kReadBlock));
    char* buffer = m_buffer.data();
    for (;;) {
        const qint64 available = reply->bytesAvailable();
        if (available <= 0) break;
        const qint64 room = m_requestLength - m_replyBytes;
        if (available > room) {
            rejectReply(reply, QStringLiteral("The answer to the range request %0-%1 is longer than requested.")
                                   .arg(m_requestFrom)
                                   .arg(m_requestFrom + m_requestLength - 1));
            return false;
        }
        const qint64 got = reply->read(buffer, std::min(available, kReadBlock));
        if (got <= 0) break;
        const qint64 position = m_requestFrom + m_replyBytes;
        if (!m_file->seek(position) || m_file->write(buffer, got) != got) {
            m_writeFailed = true;
            m_networkError.setUserDefinedError(
                QStringLiteral("Writing the download file %0 failed: %1").arg(m_fileName, m_file->errorString()));
            CV_LOG(6, m_networkError.userDefinedErrorString());
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            m_reply = nullptr;
            emitError(m_networkError);
            return false;
        }
        m_replyBytes += got;
    }
    return true;
}

void CHttpDownloadWorker::rejectReply(QNetworkReply* reply, const QString& reason) {
    m_rejectReason = reason;
    disconnect(reply, &QNetworkReply::readyRead, this, &CHttpDownloadWorker::slotReadyRead);
    // abort() finishes the reply; the queued finish handler then counts the attempt.
    reply->abort();
}

void CHttpDownloadWorker::slotReplyFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) return;
    if (reply != m_reply) {
        reply->deleteLater();
        return;
    }
    m_reply = nullptr;
    if (m_stopped || m_failed) {
        reply->deleteLater();
        return;
    }
    const QNetworkReply::NetworkError code = reply->error();
    if (m_rejectReason.isEmpty() && code == QNetworkReply::NoError) {
        if (!consumeReply(reply) && m_failed) return;  // write failure: already reported
    }
    QString reason = m_rejectReason;
    if (reason.isEmpty() && code == QNetworkReply::NoError && m_replyBytes == 0)
        reason = QStringLiteral("The answer to the range request %0-%1 is empty.")
                     .arg(QString::number(m_requestFrom), QString::number(m_requestFrom + m_requestLength - 1));
    reply->deleteLater();

    if (!reason.isEmpty()) {
        m_networkError.setUserDefinedError(reason);
        CV_LOG(6, reason);
        attemptFailed();
        return;
    }
    if (code != QNetworkReply::NoError) {
        m_networkError.setError(code);
        attemptFailed();
        return;
    }

    m_retryCount = MaxAttempts;
    const qint64 length = m_replyBytes;
    if (m_task) m_task->addBytesReceived(length);
    setCompleted(m_currentPiece.completed + length);
    emit pieceProgressChanged(m_currentPiece.id, m_currentPiece.completed);
    if (m_currentPiece.completed >= m_currentPiece.length()) {
        // The piece counts as done only once its bytes are out of our hands and the
        // file has closed without error.
        if (!closePieceFile()) {
            CV_LOG(6, m_networkError.userDefinedErrorString());
            emitError(m_networkError);
            return;
        }
        emit pieceFinished(m_currentPiece.id);
        doWork();
    } else {
        downloadCurrentPiece();
    }
}

void CHttpDownloadWorker::attemptFailed() {
    const int taken = m_retryCount--;
    if (taken >= 2) {
        downloadCurrentPiece();
        return;
    }
    emitError(m_networkError);
}

void CHttpDownloadWorker::emitError(const CNetworkError& error) {
    if (m_failed || m_stopped) return;
    m_failed = true;
    const CNetworkError report(error);
    closeFile();
    emit taskError(report);
    emit pieceFinished(m_currentPiece.id);
    emit completed();
}

void CHttpDownloadWorker::stop() {
    if (m_stopped || m_failed) return;
    m_stopped = true;
    m_networkError.setError(QNetworkReply::OperationCanceledError);
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    closeFile();
    emit completed();
}
