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
#include "foundation/cstringutils.h"

namespace {
std::atomic<int> g_transferTimeout{60000};
constexpr qint64 kReadBlock = 256 * 1024;

// Milliseconds of the steady clock that every worker of a download shares.
qint64 steadyNow() {
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL"; TOTAL may be "*".
const QRegularExpression& contentRangePattern() {
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Writes all of `data` or fails. A write the disk stops in its middle (full, or a size
// limit) returns short with no reason; the rest, written again, fails with the
// system's reason, which the error text then names.
bool writeWhole(QFile& file, const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0) return false;
        data += written;
        size -= written;
    }
    return true;
}
}  // namespace

// A piece handed out to this worker: what of it is written, and how far it is asked for.
struct CHttpDownloadWorker::PieceInHand {
    CFilePiece piece;  // `completed`: the written prefix
    CFlushedRanges written;
    qint64 nextFrom = 0;  // first byte not yet asked for
};

// One range request of a piece in hand. A request that fails is sent again for the
// same range; one answered short is sent again for the rest of its range. Between two
// sends it waits, without a reply, until `retryAt` and a slot of the download.
struct CHttpDownloadWorker::RangeRequest {
    QNetworkReply* reply = nullptr;  // child of a network manager; null between attempts
    int manager = 0;
    int pieceId = -1;
    qint64 from = 0;      // first byte in the file
    qint64 length = 0;    // bytes asked for
    qint64 written = 0;   // bytes of the current answer written so far
    qint64 declared = 0;  // bytes the current answer says it holds, once its headers are checked
    qint64 counted = 0;   // file offset up to which this range's bytes count as received
    CDownloadWatch::Tries tries;
    int unansweredLeft = MaxUnanswered;
    int status = 0;  // HTTP status of the current answer, once its headers are checked
    bool headersChecked = false;
    bool latencyMeasured = false;
    qint64 sentAt = 0;
    int watchId = -1;    // its slot in the download's watch while it is in flight
    qint64 retryAt = 0;  // steady-clock time before which it is not sent again
};

CHttpDownloadWorker::CHttpDownloadWorker(CHttpDownloadTask* task, QString& url, QString& fileName)
    : QObject(nullptr), m_url(url), m_fileName(fileName), m_file(new QFile(fileName)), m_task(task) {
    qRegisterMetaType<QNetworkReply::NetworkError>();
    CNetworkError::registerMetaType();
    for (QNetworkAccessManager*& manager : m_networkManagers) manager = new QNetworkAccessManager(this);
    if (m_task) {
        m_fileSize = m_task->taskStatus().size;
        m_version = m_task->fileVersion();
        m_watch = m_task->downloadWatch();
    }
    if (!m_watch) m_watch = std::make_shared<CDownloadWatch>(transferTimeout(), MaxRequestsInFlight);
    // A child: it moves to the worker's thread with the worker. Often enough for a
    // pause of one second to end on time and for a window to be judged when it ends.
    m_tick = new QTimer(this);
    m_tick->setInterval(int(std::max<qint64>(20, std::min<qint64>(100, m_watch->bound() / 10))));
    connect(m_tick, &QTimer::timeout, this, &CHttpDownloadWorker::tick);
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
    qint64 left = 0;
    for (const std::unique_ptr<PieceInHand>& hand : m_pieces) left += hand->piece.length() - hand->piece.completed;
    return left;
}

CNetworkError CHttpDownloadWorker::error() const {
    return m_networkError;
}

qint64 CHttpDownloadWorker::chunkSize() {
    return CHttpDownloadTask::chunkSize();
}

QByteArray CHttpDownloadWorker::rangeUserAgent() {
    return QStringLiteral("Aerovanta.VUR.Client.%0").arg(QStringLiteral("1.7.0.0717")).toLocal8Bit();
}

QString CHttpDownloadWorker::twoLengths(const QString& address, qint64 first, const QString& second) {
    return tr("The server reported two lengths for %0: %1 and %2.").arg(address, QString::number(first), second);
}

QString CHttpDownloadWorker::changedOnServer(const QString& address) {
    return tr("The file %0 changed on the server during the download.").arg(address);
}

QByteArray CHttpDownloadWorker::unaskedTransferCoding(const QNetworkReply* reply) {
    // Qt undoes "chunked" and passes any other coding through as if it were the body:
    // a gzip-coded range would be taken for the file's bytes.
    const QByteArray codings = reply->rawHeader("Transfer-Encoding");
    for (const QByteArray& coding : codings.split(',')) {
        const QByteArray name = coding.trimmed();
        if (!name.isEmpty() && name.compare("chunked", Qt::CaseInsensitive) != 0) return codings.trimmed().left(80);
    }
    return QByteArray();
}

QString CHttpDownloadWorker::ignoresRanges(const QString& address) {
    return tr("The server ignores range requests for %0.").arg(address);
}

QString CHttpDownloadWorker::answerText(const RangeRequest* request, Answer what, const QString& detail) {
    const QString from = QString::number(request->from);
    const QString to = QString::number(request->from + request->length - 1);
    switch (what) {
        case Answer::NoContentRange:
            return tr("The answer to the range request %0-%1 names no Content-Range.").arg(from, to);
        case Answer::LongerThanContentRange:
            return tr("The answer to the range request %0-%1 is longer than its Content-Range.").arg(from, to);
        case Answer::LongerThanRequested:
            return tr("The answer to the range request %0-%1 is longer than requested.").arg(from, to);
        case Answer::Empty:
            return tr("The answer to the range request %0-%1 is empty.").arg(from, to);
        case Answer::Compressed:
            return tr("The answer to the range request %0-%1 is compressed (%2).").arg(from, to, detail);
        case Answer::TransferCoded:
            return tr("The answer to the range request %0-%1 names a transfer coding that was not asked for (%2).")
                .arg(from, to, detail);
        case Answer::EndedEarly:
            return tr("The answer to the range request %0-%1 ended after %2 bytes.").arg(from, to, detail);
        case Answer::UnexpectedStatus:
            return tr("Unexpected answer to the range request %0-%1: HTTP status %2.").arg(from, to, detail);
        case Answer::UnexpectedContentRange:
            return tr("Unexpected Content-Range '%2' for the requested range %0-%1.").arg(from, to, detail);
        case Answer::NoAnswer:
            return tr("The range request %0-%1 got no answer; sent again.").arg(from, to);
        case Answer::NoData:
            return tr("No data for the range request %0-%1 within %2 ms.").arg(from, to, detail);
    }
    return QString();
}

void CHttpDownloadWorker::setTransferTimeout(int milliseconds) {
    g_transferTimeout.store(milliseconds);
}

int CHttpDownloadWorker::transferTimeout() {
    return g_transferTimeout.load();
}

void CHttpDownloadWorker::publishDone() {
    qint64 done = 0;
    for (const std::unique_ptr<PieceInHand>& hand : m_pieces) done += hand->piece.completed;
    m_pieceDone.store(done);
}

void CHttpDownloadWorker::clear() {
    m_pieces.clear();
    m_pieceDone.store(0);
}

void CHttpDownloadWorker::closeFile() {
    if (m_file && m_file->isOpen()) m_file->close();
}

void CHttpDownloadWorker::doWork() {
    if (!m_stopped && !m_failed) m_tick->start();
    fillPipeline();
}

bool CHttpDownloadWorker::takePiece() {
    if (m_tookLastPiece || m_stopped || m_failed) return false;
    auto hand = std::make_unique<PieceInHand>();
    // A task that is going away releases pending calls but must not get new ones.
    bool hasPiece = false;
    if (m_task && !m_task->isAborting()) {
        QMetaObject::invokeMethod(m_task, "requirePiece", Qt::BlockingQueuedConnection, Q_ARG(bool*, &hasPiece),
                                  Q_ARG(CFilePiece*, &hand->piece));
    }
    if (!hasPiece) {
        m_tookLastPiece = true;
        return false;
    }
    hand->written.reset(hand->piece.completed);
    hand->nextFrom = hand->piece.start + hand->piece.completed;
    const int id = hand->piece.id;
    const bool nothingLeft = hand->piece.completed >= hand->piece.length();
    m_pieces.push_back(std::move(hand));
    publishDone();
    if (!openTempFile()) {
        failWorker(m_networkError);
        return false;
    }
    if (nothingLeft) {
        // Nothing left of this piece (a resumed one): report it at once.
        m_pieces.pop_back();
        publishDone();
        emit pieceFinished(id);
    }
    return true;
}

CHttpDownloadWorker::PieceInHand* CHttpDownloadWorker::pieceOf(const RangeRequest* request) const {
    for (const std::unique_ptr<PieceInHand>& hand : m_pieces)
        if (hand->piece.id == request->pieceId) return hand.get();
    return nullptr;
}

void CHttpDownloadWorker::fillPipeline() {
    const qint64 now = steadyNow();
    bool noSlot = false;
    // Ranges to be asked again go first, in the order they were first sent. A send that
    // fails at once leaves its request waiting again, so each is looked at once here.
    for (size_t i = 0; i < m_requests.size() && !m_stopped && !m_failed; ++i) {
        RangeRequest* request = m_requests[i].get();
        if (request->reply || request->watchId >= 0 || request->retryAt > now) continue;
        const int id = m_watch->requestSent(now);
        if (id < 0) {
            noSlot = true;
            break;
        }
        request->watchId = id;
        send(request);
    }
    while (!noSlot && !m_stopped && !m_failed && int(m_requests.size()) < MaxRequestsInFlight) {
        PieceInHand* next = nullptr;
        for (const std::unique_ptr<PieceInHand>& hand : m_pieces) {
            if (hand->nextFrom <= hand->piece.end) {
                next = hand.get();
                break;
            }
        }
        if (!next) {
            // Every range in hand is asked for: the next piece keeps the line busy
            // while the last answers of these arrive.
            if (!takePiece()) break;
            continue;
        }
        const int id = m_watch->requestSent(now);
        if (id < 0) break;  // the download has no slot free now: asked for at a later tick
        auto request = std::make_unique<RangeRequest>();
        request->pieceId = next->piece.id;
        request->from = next->nextFrom;
        request->length = std::min(chunkSize(), next->piece.end + 1 - next->nextFrom);
        request->counted = request->from;
        request->watchId = id;
        next->nextFrom += request->length;
        RangeRequest* sent = request.get();
        m_requests.push_back(std::move(request));
        send(sent);
    }
    if (m_stopped || m_failed || !m_pieces.empty() || !m_requests.empty() || !m_tookLastPiece) return;
    // No piece left, nothing under way: the worker's work is over.
    closeFile();
    m_tick->stop();
    m_stopped = true;
    emit completed();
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

void CHttpDownloadWorker::send(RangeRequest* request) {
    if (m_stopped || m_failed) return;
    const QString range = QStringLiteral("bytes=%0-%1").arg(request->from).arg(request->from + request->length - 1);
    request->written = 0;
    request->declared = 0;
    request->status = 0;
    request->headersChecked = false;
    request->latencyMeasured = false;

    QNetworkRequest networkRequest(QUrl(m_url, QUrl::TolerantMode));
#ifndef QT_NO_SSL
    QSslConfiguration ssl = networkRequest.sslConfiguration();
    ssl.setSslOption(QSsl::SslOptionDisableServerNameIndication, true);
    networkRequest.setSslConfiguration(ssl);
#endif
    networkRequest.setRawHeader("Range", range.toLatin1());
    networkRequest.setRawHeader("User-Agent", rangeUserAgent());
    CHttpDownloadTask::askForIdentity(networkRequest);
    // Ranges of two versions of a file must never be joined: each range asks for the
    // version the size answer named. A request for the whole file is one version by
    // itself.
    const bool wholeFile = request->from == 0 && request->length == m_fileSize;
    const QByteArray ifRange = m_version.ifRange();
    if (!ifRange.isEmpty() && !wholeFile) networkRequest.setRawHeader("If-Range", ifRange);
    // A server that stops sending must not hold the download for ever.
    networkRequest.setTransferTimeout(transferTimeout());

    // The manager with fewer requests under way takes it.
    int load[2] = {0, 0};
    for (const std::unique_ptr<RangeRequest>& other : m_requests)
        if (other->reply) ++load[other->manager];
    request->manager = load[1] < load[0] ? 1 : 0;

    CV_LOG(LEVEL_TRACE, QStringLiteral("request byte range: ") + range);
    QNetworkReply* reply = m_networkManagers[request->manager]->get(networkRequest);
    if (!reply) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("QNetworkReply is NULL."));
        m_networkError.setError(QNetworkReply::UnknownNetworkError);
        leaveWatch(request);
        tryAgainOrFail(request, CDownloadWatch::Outcome::Refused);
        return;
    }
    request->reply = reply;
    request->sentAt = QDateTime::currentMSecsSinceEpoch();
    // Each answer holds at most one read block before it is written: memory stays
    // flat however many requests are under way and however fast they arrive.
    reply->setReadBufferSize(kReadBlock);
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

void CHttpDownloadWorker::tick() {
    if (m_stopped || m_failed) return;
    switch (m_watch->judge(steadyNow())) {
        case CDownloadWatch::Verdict::Fail: {
            // A server that sends nothing, drips, only refuses or sends crumbs after
            // pauses holds the download as one that sends nothing would: it ends.
            const CNetworkError failure = m_watch->failure();
            CV_LOG(LEVEL_WARNING,
                   tr("The download %0 moved less than %1 bytes a second in two windows of %2 ms in a row; it ends: %3")
                       .arg(CStringUtils::maskCredentials(m_url), QString::number(CDownloadWatch::LeastBytesPerSecond),
                            QString::number(m_watch->bound()), failure.description()));
            failWorker(failure);
            return;
        }
        case CDownloadWatch::Verdict::Restart:
            CV_LOG(LEVEL_WARNING,
                   tr("The download %0 moved less than %1 bytes a second in %2 ms; the answers that "
                      "brought less are asked again.")
                       .arg(CStringUtils::maskCredentials(m_url), QString::number(CDownloadWatch::LeastBytesPerSecond),
                            QString::number(m_watch->judgedSpan())));
            break;
        case CDownloadWatch::Verdict::Moving:
            break;
    }
    // Each worker restarts its own answers that the last slow window named.
    for (size_t i = 0; i < m_requests.size(); ++i) {
        RangeRequest* request = m_requests[i].get();
        if (request->reply && request->watchId >= 0 && m_watch->restartAsked(request->watchId)) restart(request);
    }
    fillPipeline();
}

void CHttpDownloadWorker::leaveWatch(RangeRequest* request) {
    if (request->watchId < 0) return;
    m_watch->requestEnded(request->watchId);
    request->watchId = -1;
}

void CHttpDownloadWorker::restart(RangeRequest* request) {
    const bool rangeAnswer = request->status == 206;
    release(request, true);
    CV_LOG(LEVEL_WARNING, tr("The range request %0-%1 brought too little; asked again.")
                              .arg(request->from)
                              .arg(request->from + request->length - 1));
    if (rangeAnswer)
        keepWritten(request);
    else
        request->written = 0;
    request->retryAt = 0;
}

void CHttpDownloadWorker::slotError(QNetworkReply::NetworkError code) {
    CV_LOG(LEVEL_WARNING, tr("Network socket error %0. Unable to proeed.").arg(static_cast<int>(code)));
}

QString CHttpDownloadWorker::lengthLie(QNetworkReply* reply) const {
    const QByteArray contentRange = reply->rawHeader("Content-Range").trimmed();
    if (contentRange.isEmpty()) return QString();
    const QRegularExpressionMatch match = contentRangePattern().match(QString::fromLatin1(contentRange));
    if (!match.hasMatch() || match.captured(3) == QLatin1String("*")) return QString();
    bool ok = false;
    const qint64 total = match.captured(3).toLongLong(&ok);
    if (!ok || total == m_fileSize) return QString();
    return twoLengths(m_url, m_fileSize, match.captured(3));
}

CHttpDownloadWorker::Headers CHttpDownloadWorker::checkHeaders(RangeRequest* request, QString* reason) const {
    QNetworkReply* reply = request->reply;
    *reason = lengthLie(reply);
    if (!reason->isEmpty()) return Headers::Lie;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    request->status = status;
    if (CDownloadWatch::isBusyStatus(status)) {
        // A server under load, or one that takes fewer requests at once: asked again later.
        *reason = answerText(request, Answer::UnexpectedStatus, QString::number(status));
        return Headers::Busy;
    }
    const bool wholeFile = request->from == 0 && m_fileSize >= 0 && request->length == m_fileSize;
    if ((status == 200 || status == 206) && m_version.contradictedBy(CFileVersion::of(reply))) {
        // Another version than the size answer named (a weak ETag compared weakly): its
        // bytes must not join those already written.
        *reason = changedOnServer(m_url);
        return Headers::Changed;
    }
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
    if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0) {
        // Asked for the file's own bytes and sent something else: nothing of it is read.
        *reason = answerText(request, Answer::Compressed, QString::fromLatin1(encoding.left(40)));
        return Headers::Rejected;
    }
    const QByteArray transfer = unaskedTransferCoding(reply);
    if (!transfer.isEmpty()) {
        *reason = answerText(request, Answer::TransferCoded, QString::fromLatin1(transfer));
        return Headers::Rejected;
    }
    if (status == 200 && !wholeFile) {
        // The whole file for a part of it, of the same version (or of one the answer
        // does not name): the server does not serve ranges.
        *reason = ignoresRanges(m_url);
        return Headers::Rejected;
    }
    if (status == 206) {
        const QByteArray contentRange = reply->rawHeader("Content-Range").trimmed();
        if (contentRange.isEmpty()) {
            // Nothing says where these bytes belong: a proxy may answer every range with
            // the file's first bytes.
            *reason = answerText(request, Answer::NoContentRange);
            return Headers::Rejected;
        }
        const qint64 last = request->from + request->length - 1;
        const QRegularExpressionMatch match = contentRangePattern().match(QString::fromLatin1(contentRange));
        if (match.hasMatch() && !match.captured(1).isEmpty()) {
            const qint64 first = match.captured(1).toLongLong();
            const qint64 end = match.captured(2).toLongLong();
            if (first == request->from && end >= first && end <= last) {
                // The body is bound by what the answer says it holds, not by what was asked.
                request->declared = end - first + 1;
                bool known = false;
                const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
                if (known && length > request->declared) {
                    *reason = answerText(request, Answer::LongerThanContentRange);
                    return Headers::Rejected;
                }
                return Headers::Good;
            }
        }
        *reason = answerText(request, Answer::UnexpectedContentRange, QString::fromLatin1(contentRange.left(80)));
        return Headers::Rejected;
    }
    if (status == 200) {
        request->declared = request->length;
        return Headers::Good;
    }
    *reason = answerText(request, Answer::UnexpectedStatus, QString::number(status));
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
    if (consume(request) != Consumed::Ok) fillPipeline();
}

CHttpDownloadWorker::Consumed CHttpDownloadWorker::consume(RangeRequest* request) {
    QNetworkReply* reply = request->reply;
    if (!request->headersChecked) {
        QString reason;
        switch (checkHeaders(request, &reason)) {
            case Headers::Good:
                request->headersChecked = true;
                // Bringing its range: it counts among the answers the download receives.
                m_watch->answerStarted(request->watchId, request->tries);
                break;
            case Headers::Rejected:
                rejectReply(request, reason);
                return Consumed::Rejected;
            case Headers::Busy:
                rejectReply(request, reason, CDownloadWatch::Outcome::Busy);
                return Consumed::Rejected;
            case Headers::Lie:
            case Headers::Changed: {
                // A server that contradicts itself is not asked again, nor one whose file
                // changed: another try would join two versions again.
                CV_LOG(LEVEL_WARNING, reason);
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
        if (available > request->declared - request->written) {
            rejectReply(request,
                        answerText(request, request->declared < request->length ? Answer::LongerThanContentRange
                                                                                : Answer::LongerThanRequested));
            return Consumed::Rejected;
        }
        const qint64 got = reply->read(buffer, std::min(available, kReadBlock));
        if (got <= 0) break;
        const qint64 position = request->from + request->written;
        if (!m_file->seek(position) || !writeWhole(*m_file, buffer, got)) {
            CNetworkError refused;
            refused.setUserDefinedError(
                QStringLiteral("Writing the download file %0 failed: %1").arg(m_fileName, m_file->errorString()));
            CV_LOG(LEVEL_WARNING, refused.userDefinedErrorString());
            failWorker(refused);
            return Consumed::Failed;
        }
        request->written += got;
        m_watch->bytesArrived(request->watchId, got);
        // Progress counts bytes as they reach the file, each byte of the range once,
        // however often a failed answer has it written again.
        const qint64 end = position + got;
        if (end > request->counted) {
            if (m_task) m_task->addBytesReceived(end - std::max(position, request->counted));
            request->counted = end;
        }
    }
    return Consumed::Ok;
}

void CHttpDownloadWorker::rejectReply(RangeRequest* request, const QString& reason, CDownloadWatch::Outcome outcome) {
    qint64 retryAfter = -1;
    if (outcome == CDownloadWatch::Outcome::Busy && request->reply) {
        retryAfter = CDownloadWatch::retryAfterMs(request->reply->rawHeader("Retry-After"),
                                                  request->reply->rawHeader("Date"), QDateTime::currentDateTimeUtc());
    }
    release(request, true);
    m_networkError.setUserDefinedError(reason);
    CV_LOG(LEVEL_WARNING, reason);
    tryAgainOrFail(request, outcome, retryAfter, reason);
}

void CHttpDownloadWorker::release(RangeRequest* request, bool abort) {
    leaveWatch(request);
    QNetworkReply* reply = request->reply;
    if (!reply) return;
    request->reply = nullptr;
    // Cut the signals first: an abort finishes the reply at once, and that end is ours.
    disconnect(reply, nullptr, this, nullptr);
    // A finished reply has nothing to abort (Qt warns of a second error otherwise).
    if (abort && !reply->isFinished()) reply->abort();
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
        CV_LOG(LEVEL_WARNING, lie);
        CNetworkError error;
        error.setUserDefinedError(lie);
        failWorker(error);
        return;
    }
    const QNetworkReply::NetworkError code = reply->error();
    if (code == QNetworkReply::OperationCanceledError) {
        // Every abort of ours cuts the signals first: this one is the transfer bound's.
        // The range is asked again on a fresh connection, what it wrote kept; whether
        // the download still moves is the watch's verdict.
        CV_LOG(LEVEL_WARNING, answerText(request, Answer::NoData, QString::number(transferTimeout())));
        const bool rangeAnswer = request->status == 206;
        release(request, false);
        if (rangeAnswer)
            keepWritten(request);
        else
            request->written = 0;
        m_networkError = CNetworkError(QNetworkReply::TimeoutError);
        tryAgainOrFail(request, CDownloadWatch::Outcome::NoData);
        fillPipeline();
        return;
    }
    if (code != QNetworkReply::NoError && !request->headersChecked &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        // An answer without a body (a 503 of a server under load) reaches no read: its
        // status is judged here as any other answer's, and names the cause.
        if (consume(request) != Consumed::Ok) {
            fillPipeline();
            return;
        }
    }
    if (code != QNetworkReply::NoError) {
        // A try counts once the server answered it. Qt fails a request that waits for a
        // connection of its own whenever another connection to the same server breaks;
        // such a request never reached the server and is sent again as it was.
        const bool answered =
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || request->written > 0;
        release(request, false);
        m_networkError.setError(code);
        if (!answered && request->unansweredLeft > 0) {
            --request->unansweredLeft;
            CV_LOG(LEVEL_TRACE, answerText(request, Answer::NoAnswer));
            request->retryAt = 0;
            fillPipeline();
            return;
        }
        // What a cut range answer did write stays and the next try asks for the rest,
        // at no cost: the server is serving the range. A cut whole-file answer is asked
        // again whole, as a failed try: a server that sent the whole file for a range
        // serves no ranges, and would answer the rest with the whole again.
        if (request->status == 206 && request->written > 0) {
            keepWritten(request);
            tryAgainOrFail(request, CDownloadWatch::Outcome::Cut);
        } else {
            request->written = 0;
            tryAgainOrFail(request, CDownloadWatch::Outcome::Refused);
        }
        fillPipeline();
        return;
    }
    if (consume(request) != Consumed::Ok) {
        fillPipeline();
        return;
    }
    if (request->written == 0) {
        rejectReply(request, answerText(request, Answer::Empty));
        fillPipeline();
        return;
    }
    if (request->status == 200 && request->written < request->length) {
        // A whole file that ended early without an error: asked again whole, as a cut one.
        const QString text = answerText(request, Answer::EndedEarly, QString::number(request->written));
        request->written = 0;
        rejectReply(request, text);
        fillPipeline();
        return;
    }
    release(request, false);
    rangeWritten(request);
}

void CHttpDownloadWorker::tryAgainOrFail(RangeRequest* request, CDownloadWatch::Outcome outcome, qint64 retryAfterMs,
                                         const QString& busyText) {
    if (m_stopped || m_failed) return;
    const qint64 now = steadyNow();
    // The slot is given back before the watch decides: the request no longer receives.
    leaveWatch(request);
    const CDownloadWatch::Decision decision =
        m_watch->requestFailed(-1, request->tries, outcome, now, retryAfterMs, busyText);
    if (!decision.again) {
        failWorker(m_networkError);
        return;
    }
    // fillPipeline sends it once the pause is over and the download has a slot.
    request->retryAt = now + decision.pauseMs;
}

void CHttpDownloadWorker::keepWritten(RangeRequest* request) {
    const qint64 written = request->written;
    if (written <= 0 || written >= request->length) return;
    const qint64 from = request->from;
    request->from += written;
    request->length -= written;
    request->written = 0;
    markWritten(pieceOf(request), from, written);
}

void CHttpDownloadWorker::markWritten(PieceInHand* hand, qint64 from, qint64 length) {
    if (!hand) return;
    // Written with unbuffered writes: the bytes are in the system's hands now.
    const qint64 done = hand->written.add(from - hand->piece.start, length);
    if (done > hand->piece.completed) {
        hand->piece.completed = done;
        publishDone();
        emit pieceProgressChanged(hand->piece.id, done);
    }
}

void CHttpDownloadWorker::rangeWritten(RangeRequest* request) {
    const qint64 written = request->written;
    PieceInHand* hand = pieceOf(request);
    if (!hand) return;
    const qint64 from = request->from;
    if (written < request->length) {
        // A shorter answer: the rest of the range is asked for next, afresh.
        request->from += written;
        request->length -= written;
        request->tries = CDownloadWatch::Tries();
        request->unansweredLeft = MaxUnanswered;
        request->retryAt = 0;
    } else {
        m_requests.erase(
            std::find_if(m_requests.begin(), m_requests.end(),
                         [request](const std::unique_ptr<RangeRequest>& r) { return r.get() == request; }));
    }
    markWritten(hand, from, written);
    if (hand->piece.completed >= hand->piece.length()) {
        // The piece counts as done only once its bytes are out of our hands and the
        // file has closed without error; the pieces still in hand go on in it reopened.
        const int id = hand->piece.id;
        m_pieces.erase(std::find_if(m_pieces.begin(), m_pieces.end(),
                                    [hand](const std::unique_ptr<PieceInHand>& p) { return p.get() == hand; }));
        publishDone();
        if (!closePieceFile()) {
            CV_LOG(LEVEL_WARNING, m_networkError.userDefinedErrorString());
            failWorker(m_networkError);
            return;
        }
        if (!m_pieces.empty() && !openTempFile()) {
            failWorker(m_networkError);
            return;
        }
        emit pieceFinished(id);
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
    m_tick->stop();
    const CNetworkError report(error);
    m_networkError = report;
    closeFile();
    emit taskError(report);
    // The pieces in hand are given up with the worker.
    if (m_pieces.empty()) emit pieceFinished(-1);
    for (const std::unique_ptr<PieceInHand>& hand : m_pieces) emit pieceFinished(hand->piece.id);
    emit completed();
}

void CHttpDownloadWorker::stop() {
    if (m_stopped || m_failed) return;
    m_stopped = true;
    m_tick->stop();
    m_networkError.setError(QNetworkReply::OperationCanceledError);
    abortAll();
    closeFile();
    emit completed();
}
