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

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL"; TOTAL may be "*".
const QRegularExpression& contentRangePattern() {
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
}  // namespace

// One range request of the piece in hand. A request that fails is sent again for the
// same range; one answered short is sent again for the rest of its range.
struct CHttpDownloadWorker::RangeRequest {
    QNetworkReply* reply = nullptr;  // child of a network manager; null between attempts
    int manager = 0;
    qint64 from = 0;     // first byte in the file
    qint64 length = 0;   // bytes asked for
    qint64 written = 0;  // bytes of the current answer written so far
    int attemptsLeft = MaxAttempts;
    bool headersChecked = false;
    bool latencyMeasured = false;
    qint64 sentAt = 0;
};

CHttpDownloadWorker::CHttpDownloadWorker(CHttpDownloadTask* task, QString& url, QString& fileName)
    : QObject(nullptr), m_url(url), m_fileName(fileName), m_file(new QFile(fileName)), m_task(task) {
    qRegisterMetaType<QNetworkReply::NetworkError>();
    CNetworkError::registerMetaType();
    for (QNetworkAccessManager*& manager : m_networkManagers) manager = new QNetworkAccessManager(this);
    m_currentPiece.clear();
    if (m_task) m_fileSize = m_task->taskStatus().size;
}

CHttpDownloadWorker::~CHttpDownloadWorker() {
    abortAll();
    clear();
    closeFile();
    // The managers take every reply with them.
    for (QNetworkAccessManager*& manager : m_networkManagers) {
        delete manager;
        manager = nullptr;
    }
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
    m_written.reset(0);
    m_nextFrom = 0;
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
        m_written.reset(m_currentPiece.completed);
        m_nextFrom = m_currentPiece.start + m_currentPiece.completed;
        if (!openTempFile()) {
            emitError(m_networkError);
            return;
        }
        if (m_currentPiece.completed < m_currentPiece.length()) {
            fillPipeline();
            return;
        }
        // Nothing left of this piece (a resumed one): report it and take the next.
        emit pieceFinished(m_currentPiece.id);
    }
}

bool CHttpDownloadWorker::openTempFile() {
    // Unbuffered: every write reaches the system at once, so its failure (a full disk,
    // a file-size limit) is seen by the write that caused it. Never created here: a
    // file the task has removed stays removed.
    if (!CFileUtils::exists(m_fileName) ||
        (!m_file->isOpen() && !m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))) {
        m_networkError.setUserDefinedError(QStringLiteral("Can't not open the download file: ") + m_fileName);
        return false;
    }
    return true;
}

void CHttpDownloadWorker::fillPipeline() {
    const qint64 end = m_currentPiece.end + 1;
    while (!m_stopped && !m_failed && int(m_requests.size()) < MaxRequestsInFlight && m_nextFrom < end) {
        auto request = std::make_unique<RangeRequest>();
        request->from = m_nextFrom;
        request->length = std::min(chunkSize(), end - m_nextFrom);
        m_nextFrom += request->length;
        RangeRequest* sent = request.get();
        m_requests.push_back(std::move(request));
        send(sent);
    }
}

void CHttpDownloadWorker::send(RangeRequest* request) {
    if (m_stopped || m_failed) return;
    const QString range = QStringLiteral("bytes=%0-%1").arg(request->from).arg(request->from + request->length - 1);
    request->written = 0;
    request->headersChecked = false;
    request->latencyMeasured = false;

    QNetworkRequest networkRequest(QUrl(m_url, QUrl::TolerantMode));
#ifndef QT_NO_SSL
    QSslConfiguration ssl = networkRequest.sslConfiguration();
    ssl.setSslOption(QSsl::SslOptionDisableServerNameIndication, true);
    networkRequest.setSslConfiguration(ssl);
#endif
    networkRequest.setRawHeader("Range", range.toLatin1());
    networkRequest.setRawHeader(
        "User-Agent", QStringLiteral("Aerovanta.VUR.Client.%0").arg(QStringLiteral("1.7.0.0717")).toLocal8Bit());
    // A server that stops sending must not hold the download for ever.
    networkRequest.setTransferTimeout(transferTimeout());

    // The manager with fewer requests under way takes it.
    int load[2] = {0, 0};
    for (const std::unique_ptr<RangeRequest>& other : m_requests)
        if (other->reply) ++load[other->manager];
    request->manager = load[1] < load[0] ? 1 : 0;

    CV_LOG(1, QStringLiteral("request byte range: ") + range);
    QNetworkReply* reply = m_networkManagers[request->manager]->get(networkRequest);
    if (!reply) {
        CV_LOG(6, QStringLiteral("QNetworkReply is NULL."));
        m_networkError.setError(QNetworkReply::UnknownNetworkError);
        attemptFailed(request);
        return;
    }
    request->reply = reply;
    request->sentAt = QDateTime::currentMSecsSinceEpoch();
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply]() { measureLatency(reply); });
    connect(reply, &QNetworkReply::readyRead, this, &CHttpDownloadWorker::slotReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &CHttpDownloadWorker::slotError);
    connect(reply, &QNetworkReply::finished, this, &CHttpDownloadWorker::slotReplyFinished);
}

CHttpDownloadWorker::RangeRequest* CHttpDownloadWorker::requestOf(QNetworkReply* reply) const {
    if (!reply) return nullptr;
    for (const std::unique_ptr<RangeRequest>& request : m_requests)
        if (request->reply == reply) return request.get();
    return nullptr;
}

void CHttpDownloadWorker::measureLatency(QNetworkReply* reply) {
    // Once per request, also when the first bytes came within the same millisecond.
    RangeRequest* request = requestOf(reply);
    if (!request || request->latencyMeasured) return;
    request->latencyMeasured = true;
    emit pieceLatencyMeasured(QDateTime::currentMSecsSinceEpoch() - request->sentAt);
}

void CHttpDownloadWorker::slotError(QNetworkReply::NetworkError code) {
    CV_LOG(6, tr("Network socket error %0. Unable to proeed.").arg(static_cast<int>(code)));
}

QString CHttpDownloadWorker::lengthLie(QNetworkReply* reply) const {
    const QByteArray contentRange = reply->rawHeader("Content-Range").trimmed();
    if (contentRange.isEmpty()) return QString();
    const QRegularExpressionMatch match = contentRangePattern().match(QString::fromLatin1(contentRange));
    if (!match.hasMatch() || match.captured(3) == QLatin1String("*")) return QString();
    bool ok = false;
    const qint64 total = match.captured(3).toLongLong(&ok);
    if (!ok || total == m_fileSize) return QString();
    return tr("The server reported two lengths for %0: %1 and %2.")
        .arg(m_url, QString::number(m_fileSize), match.captured(3));
}

CHttpDownloadWorker::Headers CHttpDownloadWorker::checkHeaders(RangeRequest* request, QString* reason) const {
    QNetworkReply* reply = request->reply;
    *reason = lengthLie(reply);
    if (!reason->isEmpty()) return Headers::Lie;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    const qint64 last = request->from + request->length - 1;
    if (status == 206) {
        const QByteArray contentRange = reply->rawHeader("Content-Range").trimmed();
        if (contentRange.isEmpty()) return Headers::Good;
        const QRegularExpressionMatch match = contentRangePattern().match(QString::fromLatin1(contentRange));
        if (match.hasMatch() && !match.captured(1).isEmpty()) {
            const qint64 first = match.captured(1).toLongLong();
            const qint64 end = match.captured(2).toLongLong();
            if (first == request->from && end >= first && end <= last) return Headers::Good;
        }
        *reason = QStringLiteral("Unexpected Content-Range '%0' for the requested range %1-%2.")
                      .arg(QString::fromLatin1(contentRange), QString::number(request->from), QString::number(last));
        return Headers::Rejected;
    }
    // A whole-file answer is the requested range only when that range is the whole file.
    if (status == 200 && request->from == 0 && m_fileSize >= 0 && request->length == m_fileSize) return Headers::Good;
    *reason = QStringLiteral("Unexpected answer to the range request %0-%1: HTTP status %2.")
                  .arg(request->from)
                  .arg(last)
                  .arg(status);
    return Headers::Rejected;
}

void CHttpDownloadWorker::slotReadyRead() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    RangeRequest* request = requestOf(reply);
    if (!request || m_stopped || m_failed) return;
    if (reply->error() != QNetworkReply::NoError) {
        // An error answer's body is not file data; the finish handler counts the attempt.
        reply->readAll();
        return;
    }
    consume(request);
}

CHttpDownloadWorker::Consumed CHttpDownloadWorker::consume(RangeRequest* request) {
    QNetworkReply* reply = request->reply;
    if (!request->headersChecked) {
        QString reason;
        switch (checkHeaders(request, &reason)) {
            case Headers::Good:
                request->headersChecked = true;
                break;
            case Headers::Rejected:
                rejectReply(request, reason);
                return Consumed::Rejected;
            case Headers::Lie: {
                // A server that contradicts itself is not asked again.
                CV_LOG(6, reason);
                CNetworkError lie;
                lie.setUserDefinedError(reason);
                failWorker(lie);
                return Consumed::Failed;
            }
        }
    }
    if (m_buffer.isEmpty()) m_buffer.resize(int(kReadBlock));
    char* buffer = m_buffer.data();
    for (;;) {
        const qint64 available = reply->bytesAvailable();
        if (available <= 0) break;
        if (available > request->length - request->written) {
            rejectReply(request, QStringLiteral("The answer to the range request %0-%1 is longer than requested.")
                                     .arg(request->from)
                                     .arg(request->from + request->length - 1));
            return Consumed::Rejected;
        }
        const qint64 got = reply->read(buffer, std::min(available, kReadBlock));
        if (got <= 0) break;
        const qint64 position = request->from + request->written;
        if (!m_file->seek(position) || m_file->write(buffer, got) != got) {
            CNetworkError refused;
            refused.setUserDefinedError(
                QStringLiteral("Writing the download file %0 failed: %1").arg(m_fileName, m_file->errorString()));
            CV_LOG(6, refused.userDefinedErrorString());
            failWorker(refused);
            return Consumed::Failed;
        }
        request->written += got;
    }
    return Consumed::Ok;
}

void CHttpDownloadWorker::rejectReply(RangeRequest* request, const QString& reason) {
    release(request, true);
    m_networkError.setUserDefinedError(reason);
    CV_LOG(6, reason);
    attemptFailed(request);
}

void CHttpDownloadWorker::release(RangeRequest* request, bool abort) {
    QNetworkReply* reply = request->reply;
    if (!reply) return;
    request->reply = nullptr;
    // Cut the signals first: an abort finishes the reply at once, and that end is ours.
    disconnect(reply, nullptr, this, nullptr);
    if (abort) reply->abort();
    reply->deleteLater();
}

void CHttpDownloadWorker::abortAll() {
    for (const std::unique_ptr<RangeRequest>& request : m_requests) release(request.get(), true);
    m_requests.clear();
}

void CHttpDownloadWorker::slotReplyFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    RangeRequest* request = requestOf(reply);
    if (!request) {
        if (reply) reply->deleteLater();
        return;
    }
    if (m_stopped || m_failed) {
        release(request, false);
        return;
    }
    emit downloadPartNotify(request->written, request->length);
    // A length that contradicts the size query shows in any answer that names a total
    // (a 416 for a range past the server's end as well).
    const QString lie = lengthLie(reply);
    if (!lie.isEmpty()) {
        CV_LOG(6, lie);
        CNetworkError error;
        error.setUserDefinedError(lie);
        failWorker(error);
        return;
    }
    const QNetworkReply::NetworkError code = reply->error();
    if (code == QNetworkReply::OperationCanceledError) {
        // Every abort of ours cuts the signals first: this one is the transfer bound's.
        // A request that got no data for that long is not tried again.
        CV_LOG(6, QStringLiteral("No data for the range request %0-%1 within %2 ms.")
                      .arg(request->from)
                      .arg(request->from + request->length - 1)
                      .arg(transferTimeout()));
        failWorker(CNetworkError(QNetworkReply::TimeoutError));
        return;
    }
    if (code != QNetworkReply::NoError) {
        release(request, false);
        m_networkError.setError(code);
        attemptFailed(request);
        return;
    }
    if (consume(request) != Consumed::Ok) return;
    if (request->written == 0) {
        rejectReply(request,
                    QStringLiteral("The answer to the range request %0-%1 is empty.")
                        .arg(QString::number(request->from), QString::number(request->from + request->length - 1)));
        return;
    }
    release(request, false);
    rangeWritten(request);
}

void CHttpDownloadWorker::attemptFailed(RangeRequest* request) {
    const int taken = request->attemptsLeft--;
    if (taken >= 2) {
        send(request);
        return;
    }
    failWorker(m_networkError);
}

void CHttpDownloadWorker::rangeWritten(RangeRequest* request) {
    const qint64 written = request->written;
    if (m_task) m_task->addBytesReceived(written);
    // Written with unbuffered writes: the bytes are in the system's hands now.
    const qint64 done = m_written.add(request->from - m_currentPiece.start, written);
    if (written < request->length) {
        // A shorter answer: the rest of the range is asked for next, afresh.
        request->from += written;
        request->length -= written;
        request->attemptsLeft = MaxAttempts;
        send(request);
        if (m_failed) return;
    } else {
        m_requests.erase(
            std::find_if(m_requests.begin(), m_requests.end(),
                         [request](const std::unique_ptr<RangeRequest>& r) { return r.get() == request; }));
    }
    if (done > m_currentPiece.completed) {
        setCompleted(done);
        emit pieceProgressChanged(m_currentPiece.id, m_currentPiece.completed);
    }
    if (m_currentPiece.completed >= m_currentPiece.length()) {
        // The piece counts as done only once its bytes are out of our hands and the
        // file has closed without error.
        if (!closePieceFile()) {
            CV_LOG(6, m_networkError.userDefinedErrorString());
            failWorker(m_networkError);
            return;
        }
        emit pieceFinished(m_currentPiece.id);
        doWork();
        return;
    }
    fillPipeline();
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

void CHttpDownloadWorker::failWorker(const CNetworkError& error) {
    const CNetworkError report(error);
    abortAll();
    emitError(report);
}

void CHttpDownloadWorker::emitError(const CNetworkError& error) {
    if (m_failed || m_stopped) return;
    m_failed = true;
    const CNetworkError report(error);
    m_networkError = report;
    closeFile();
    emit taskError(report);
    emit pieceFinished(m_currentPiece.id);
    emit completed();
}

void CHttpDownloadWorker::stop() {
    if (m_stopped || m_failed) return;
    m_stopped = true;
    m_networkError.setError(QNetworkReply::OperationCanceledError);
    abortAll();
    closeFile();
    emit completed();
}
