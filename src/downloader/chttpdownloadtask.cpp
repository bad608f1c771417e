#include "downloader/chttpdownloadtask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QSslConfiguration>
#include <QStorageInfo>
#include <QTimer>
#include <QWriteLocker>
#include <algorithm>
#include <cmath>
#include <limits>

#include "downloader/chttpdownloadhelper.h"
#include "downloader/chttpdownloadworker.h"
#include "foundation/cfileutils.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cprogramconfig.h"
#include "foundation/cstringutils.h"
#include "foundation/cxmlreader.h"

namespace {
constexpr int kDefaultChunkSetting = 16;
// The settings for which setting x 65,536 + 524,288 is a positive 32-bit number.
constexpr qint64 kLowestChunkSetting = -7;
constexpr qint64 kHighestChunkSetting = 32759;
constexpr int kSizeQueryTries = 3;
// No disk holds a longer file (8 PiB), and past it byte counts are no longer exact in
// the floating-point arithmetic of progress and of the cut into pieces.
constexpr qint64 kLongestFile = qint64(1) << 53;

qint64 chunkFromSetting(qint64 setting) {
    return setting * 65536 + 524288;
}

qint64 chunkFromText(QString const& value) {
    const QString text = value.trimmed();
    bool ok = false;
    const qint64 setting = text.toLongLong(&ok);
    if (!ok) {
        // Too many digits for any number is far out of range; anything else is no
        // number at all and reads as 0.
        static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
        return chunkFromSetting(digits.match(text).hasMatch() ? kDefaultChunkSetting : 0);
    }
    // A value edited by hand that gives no usable length falls back to the default.
    if (setting < kLowestChunkSetting || setting > kHighestChunkSetting) return chunkFromSetting(kDefaultChunkSetting);
    return chunkFromSetting(setting);
}

// The chunk size as last read, and the state of the settings file it was read from.
struct ChunkSetting {
    QMutex mutex;
    bool known = false;
    QString path;
    QDateTime modified;
    qint64 fileSize = -1;
    qint64 chunk = 0;
};

ChunkSetting& chunkSetting() {
    static ChunkSetting setting;
    return setting;
}

// The free bytes of the disk that holds `path` (or of its nearest existing folder);
// -1 when unknown.
qint64 freeSpaceFor(const QString& path) {
    QFileInfo folder(QFileInfo(path).absolutePath());
    while (!folder.exists()) {
        const QString parent = folder.absolutePath();
        if (parent == folder.absoluteFilePath()) return -1;
        folder = QFileInfo(parent);
    }
    const QStorageInfo storage(folder.absoluteFilePath());
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

// Marks the task as inside start() so that a deferred deletion waits until it returns.
class StartScope {
public:
    explicit StartScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~StartScope() { --m_depth; }

private:
    int& m_depth;
};
}  // namespace

CHttpDownloadTask::CHttpDownloadTask(const QUrl& url, const QString& path, QObject* parent)
    : CDownloadTask(path, parent), m_requestUrl(url) {
    CNetworkError::registerMetaType();
    m_pieceSize = chunkSize();
    m_taskData = new TaskData;
    // Encoded, as it is sent: a decoded password or query value may hold blanks or
    // delimiters that would hide it from the credential mask of logs and texts.
    m_taskData->url = url.toString(QUrl::FullyEncoded).toLower();
    m_taskData->threads = 5;
    m_taskData->offset = 0;
    m_taskData->size = -1;
    m_taskData->bytesReceived = 0;
}

CHttpDownloadTask::~CHttpDownloadTask() {
    m_stopped = true;
    m_aborting.store(true);
    if (m_sizeLoop) m_sizeLoop->quit();
    for (const QPointer<QThread>& thread : qAsConst(m_threads))
        if (thread) thread->quit();
    // A worker may be waiting in a blocking call into this thread: dropping the
    // pending call releases it, and it asks for nothing more once we abort.
    for (const QPointer<QThread>& thread : qAsConst(m_threads)) {
        if (!thread) continue;
        while (!thread->wait(20)) QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    }
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    m_workers.clear();
    m_workerThreads.clear();
    // Going away in the middle of a download cancels it.
    removeTemporary();
    delete m_resumeStore;
    m_resumeStore = nullptr;
    m_pendingPieces.clear();
    delete m_taskData;
    m_taskData = nullptr;
}

qint64 CHttpDownloadTask::chunkSize() {
    // Asked for before every range request: the file is parsed again only when it has
    // changed since the last parse, so a changed setting still applies at once.
    const QString path = CIOUtils::Path::defaultConfigPath();
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 fileSize = info.exists() ? info.size() : -1;
    ChunkSetting& cache = chunkSetting();
    QMutexLocker lock(&cache.mutex);
    if (cache.known && cache.path == path && cache.modified == modified && cache.fileSize == fileSize)
        return cache.chunk;
    QSettings settings(path, QSettings::IniFormat);
    cache.chunk = chunkFromText(CProgramConfig::value(settings, SETTING_CHUNK_SIZE).toString());
    cache.known = true;
    cache.path = path;
    cache.modified = modified;
    cache.fileSize = fileSize;
    return cache.chunk;
}

QList<CFilePiece> CHttpDownloadTask::splitPieces(qint64 size, int threads, qint64 chunk, int offset,
                                                 qint64* pieceSizeOut) {
    threads = std::max(1, threads);
    const float r = static_cast<float>(size) / (static_cast<float>(threads) * 10.0f);
    const float larger = std::max(static_cast<float>(chunk), r);
    const qint64 p0 = static_cast<qint64>(std::ceil(larger));
    const qint64 pieceSize = p0 + (p0 % (chunk * 1024));
    if (pieceSizeOut) *pieceSizeOut = pieceSize;
    qint64 count =
        size > 0 ? static_cast<qint64>(std::ceil(static_cast<float>(size) / static_cast<float>(pieceSize))) : 0;
    // Single precision may round the count up past the end; no piece may start there.
    while (count > 1 && (count - 1) * pieceSize >= size) --count;
    QList<CFilePiece> pieces;
    for (qint64 id = qint64(offset) + 1; id <= count; ++id) {
        const qint64 start = (id - 1) * pieceSize;
        const qint64 end = id == count ? size - 1 : id * pieceSize - 1;
        pieces.append(CFilePiece(static_cast<int>(id), start, end, 0));
    }
    return pieces;
}

void CHttpDownloadTask::setThreadCount(int count) {
    if (count < 0 || m_state == 1) return;
    m_taskData->threads = count;
}

int CHttpDownloadTask::downLoadThreadCount() const {
    return m_taskData->threads;
}

QString CHttpDownloadTask::taskUrl() const {
    return m_taskData->url;
}

CNetworkError CHttpDownloadTask::error() const {
    return m_networkError;
}

TaskData CHttpDownloadTask::taskStatus() const {
    TaskData copy = *m_taskData;
    copy.bytesReceived = m_bytesReceived.load();
    return copy;
}

QString CHttpDownloadTask::tmpFullFileName() const {
    return fullPath() + QStringLiteral(".avpart");
}

QString CHttpDownloadTask::logFileName() const {
    return savePath() + QStringLiteral("/avfilelog.avlog");
}

void CHttpDownloadTask::addBytesReceived(qint64 bytes) {
    m_bytesReceived.fetch_add(bytes);
}

bool CHttpDownloadTask::event(QEvent* event) {
    // The size query runs a local event loop inside start(); a deferred deletion
    // delivered there would pull the task out from under it. Keep it for later.
    if (event->type() == QEvent::DeferredDelete && m_startDepth > 0) {
        m_deleteRequested = true;
        return true;
    }
    return CDownloadTask::event(event);
}

void CHttpDownloadTask::start() {
    if (m_state == 1) return;
    m_state = 1;
    {
        StartScope scope(m_startDepth);
        runStart();
    }
    if (m_deleteRequested && m_startDepth == 0) {
        m_deleteRequested = false;
        deleteLater();
    }
}

void CHttpDownloadTask::runStart() {
    m_stopped = false;
    m_ended = false;
    m_networkError = CNetworkError();
    m_sizeFailure = CNetworkError();
    m_ownsTemporary = false;
    m_bytesReceived.store(0);
    // Every worker may keep its requests in flight until the server or the line shows
    // it wants fewer.
    m_watch =
        std::make_shared<CDownloadWatch>(CHttpDownloadWorker::transferTimeout(),
                                         CHttpDownloadWorker::MaxRequestsInFlight * std::max(1, m_taskData->threads));
    m_watch->setEndOnBusy(m_endOnBusy);

    delete m_resumeStore;
    m_resumeStore = nullptr;

    QString logPath = logFileName();
    const QString tmpPath = tmpFullFileName();
    // Every start begins afresh: leftovers of an earlier run go.
    CFileUtils::rmFile(tmpPath);
    CFileUtils::rmFile(logPath);

    m_resumeStore = new CHttpDownloadHelper(logPath);
    if (m_resumeStore->exist()) {
        QString message;
        if (!m_resumeStore->loadTasksToContent(&message)) {
            fail(tr("Read content from file %0 failed. Message: %1").arg(logPath, message));
            return;
        }
    }

    if (CFileUtils::exists(tmpPath)) {
        resume();
        return;
    }

    const qint64 size = getFileSize();
    if (m_stopped) return;  // stopped while asking: nothing more to do
    m_taskData->size = size;
    m_taskData->path = fullPath();
    if (size == -1) {
        if (!m_sizeFailure.hasError()) sizeFailed(m_networkError.hasError() ? m_networkError.description() : QString());
        failWith(m_sizeFailure);
        return;
    }
    const QString tooLarge = CXmlReader::sizeCause(size, m_largestFile);
    if (!tooLarge.isEmpty()) {
        const QString text = tr("The file %0 %1.").arg(addressText(), tooLarge);
        CV_LOG(LEVEL_WARNING, text);
        fail(text);
        return;
    }
    // A claimed length the disk cannot hold fails before anything is written: a lying
    // answer must not leave a huge sparse file behind.
    const qint64 available = freeSpaceFor(tmpPath);
    if (available >= 0 && size > available) {
        const QString text = tr("Not enough free space for the download: %0 bytes needed, %1 bytes free in %2.")
                                 .arg(QString::number(size), QString::number(available), savePath());
        CV_LOG(LEVEL_WARNING, text);
        fail(text);
        return;
    }
    QString reason;
    m_ownsTemporary = true;
    if (!createDownloadFile(&reason)) {
        CFileUtils::rmFile(tmpPath);
        const QString text = tr("Unable to create the download file %0: %1").arg(tmpPath, reason);
        CV_LOG(LEVEL_WARNING, text);
        fail(text);
        return;
    }

    bool stored = false;
    {
        QWriteLocker lock(&m_logLock);
        stored = m_resumeStore->addTaskToContent(*m_taskData) && m_resumeStore->save();
    }
    if (!stored) {
        CFileUtils::rmFile(tmpPath);
        fail(tr("Write downloadLog file failed!"));
        return;
    }
    doDownload();
}

void CHttpDownloadTask::resume() {
    const QString url = m_taskData->url;
    if (!m_resumeStore->getTask(url, m_taskData)) {
        fail(tr("Read download log error!"));
        return;
    }
    // The log holds address and path with credentials masked; the record goes on
    // under the real ones.
    const QString storedUrl = m_taskData->url;
    m_taskData->url = url;
    const bool samePath =
        m_taskData->path == fullPath() || m_taskData->path == CStringUtils::maskCredentials(fullPath());
    m_taskData->bytesReceived = 0;
    const qint64 size = getFileSize();
    if (m_stopped) return;
    if (size == m_taskData->size && samePath) {
        m_ownsTemporary = true;
        m_taskData->path = fullPath();
        if (storedUrl != url) {
            QWriteLocker lock(&m_logLock);
            m_resumeStore->removeTask(storedUrl);
            m_resumeStore->addTaskToContent(*m_taskData);
        }
        {
            QMutexLocker lock(&m_pieceLock);
            for (const CFilePiece& piece : qAsConst(m_taskData->pieces)) m_pendingPieces.append(piece);
        }
        doDownload();
        return;
    }
    if (size == -1) {
        if (!m_sizeFailure.hasError()) sizeFailed(m_networkError.hasError() ? m_networkError.description() : QString());
        failWith(m_sizeFailure);
        return;
    }
    fail(tr("Resume assert size or path failed!"));
}

namespace {
int httpStatus(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}
}  // namespace

QString CHttpDownloadTask::addressText() const {
    return m_requestUrl.toString(QUrl::FullyEncoded);
}

void CHttpDownloadTask::sizeFailed(const QString& cause) {
    const QString header = tr("Unable to retrieve file header.");
    m_sizeFailure.setUserDefinedError(cause.isEmpty() ? header : header + QLatin1Char(' ') + cause);
}

void CHttpDownloadTask::askForIdentity(QNetworkRequest& request) {
    request.setRawHeader("Accept-Encoding", "identity");
}

QString CHttpDownloadTask::answerText(QNetworkReply* reply) const {
    return tr("The server answered %1 (%2) when asked for the size of %0.")
        .arg(addressText(), QString::number(httpStatus(reply)),
             reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

bool CHttpDownloadTask::waitForReply(QNetworkReply* reply, bool untilData) {
    if (reply->isFinished() || (untilData && reply->bytesAvailable() > 0)) return true;
    // Each try is bound by the stall bound when nothing comes; a server that keeps
    // sending a little (a header a second) is bound by the query's total time.
    const qint64 bound = CHttpDownloadWorker::transferTimeout();
    const qint64 left = bound > 0 ? 2 * bound - m_sizeClock.elapsed() : -1;
    bool overdue = bound > 0 && left <= 0;
    if (!overdue) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (untilData) connect(reply, &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
        if (left > 0) {
            connect(&deadline, &QTimer::timeout, &loop, [&loop, &overdue]() {
                overdue = true;
                loop.quit();
            });
            deadline.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
        }
        m_sizeLoop = &loop;
        loop.exec();
        m_sizeLoop = nullptr;
    }
    if (!overdue || reply->isFinished() || m_stopped) return true;
    reply->abort();
    return false;
}

bool CHttpDownloadTask::sizePause(qint64 ms) {
    const qint64 bound = CHttpDownloadWorker::transferTimeout();
    if (bound > 0 && m_sizeClock.elapsed() + ms >= 2 * bound) return false;
    if (ms > 0 && !m_stopped) {
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(ms, std::numeric_limits<int>::max())), &loop, &QEventLoop::quit);
        m_sizeLoop = &loop;
        loop.exec();
        m_sizeLoop = nullptr;
    }
    return !m_stopped;
}

void CHttpDownloadTask::sizeOverdue() {
    CV_LOG(LEVEL_WARNING, tr("The size request for %0 did not end within %1 ms.")
                              .arg(CStringUtils::maskCredentials(addressText()),
                                   QString::number(2 * CHttpDownloadWorker::transferTimeout())));
    m_sizeFailure.setError(QNetworkReply::TimeoutError);
    m_networkError = m_sizeFailure;
}

qint64 CHttpDownloadTask::getFileSize() {
    m_sizeClock.start();
    m_sizeFailure = CNetworkError();
    m_fileVersion = CFileVersion();
    QNetworkAccessManager manager;
    // The request goes where the caller pointed; the lower-cased text is the record's key.
    QNetworkRequest request(m_requestUrl);
#ifndef QT_NO_SSL
    QSslConfiguration ssl = request.sslConfiguration();
    ssl.setSslOption(QSsl::SslOptionDisableServerNameIndication, true);
    request.setSslConfiguration(ssl);
#endif
    CV_LOG(LEVEL_TRACE, tr("Trying to get filesize at url: %0").arg(m_taskData->url));
    request.setRawHeader("User-Agent", QStringLiteral("Aerovanta Cyclevane {Platform: %0, Version: %1}")
                                           .arg(QStringLiteral("MAC"))
                                           .arg(QString::number(Q_UINT64_C(281474976710765)))
                                           .toLocal8Bit());
    askForIdentity(request);
    request.setTransferTimeout(CHttpDownloadWorker::transferTimeout());

    const QString scheme = m_requestUrl.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // Only web addresses are downloaded; a file or ftp address is refused.
        m_networkError.setError(QNetworkReply::ProtocolUnknownError);
        CV_LOG(LEVEL_WARNING, tr("Network error: %0").arg(m_networkError.toString()));
        return -1;
    }

    bool anyReply = false;
    QNetworkReply::NetworkError lastCode = QNetworkReply::NoError;
    QString lastAnswer;  // what the last failed try was answered, when it had an HTTP status
    int busyInARow = 0;
    for (int attempt = 0; attempt < kSizeQueryTries && !m_stopped; ++attempt) {
        QNetworkReply* reply = manager.head(request);
        if (!reply) continue;
        anyReply = true;
        if (!waitForReply(reply, false)) {
            reply->deleteLater();
            sizeOverdue();
            return -1;
        }
        if (m_stopped) {
            reply->abort();
            reply->deleteLater();
            return 0;
        }
        const int status = httpStatus(reply);
        if (reply->error() != QNetworkReply::NoError) {
            lastCode = reply->error();
            CV_LOG(LEVEL_WARNING, tr("Network error: %0").arg(CNetworkError(lastCode).toString()));
            if (lastCode == QNetworkReply::OperationCanceledError) {
                reply->deleteLater();
                // Nothing but the transfer bound aborts it: no data for that long. A
                // server that stalls once is not waited for again.
                CV_LOG(LEVEL_WARNING,
                       tr("No answer to the size request within %0 ms.").arg(CHttpDownloadWorker::transferTimeout()));
                m_sizeFailure.setError(QNetworkReply::TimeoutError);
                m_networkError = m_sizeFailure;
                return -1;
            }
            lastAnswer = status > 0 ? answerText(reply) : QString();
            if (CDownloadWatch::isBusyStatus(status) && m_watch->endsOnBusy()) {
                // The caller shows its stored copy rather than wait: the answer is the cause.
                reply->deleteLater();
                break;
            }
            if (CDownloadWatch::isBusyStatus(status)) {
                // A server under load is waited for within the query's time, and the
                // try is not counted; when its time would be up, the status is the cause.
                const qint64 pause = CDownloadWatch::busyPause(
                    ++busyInARow,
                    CDownloadWatch::retryAfterMs(reply->rawHeader("Retry-After"), reply->rawHeader("Date"),
                                                 QDateTime::currentDateTimeUtc()),
                    CHttpDownloadWorker::transferTimeout());
                reply->deleteLater();
                if (!sizePause(pause)) break;
                --attempt;
                continue;
            }
            reply->deleteLater();
            continue;
        }
        qint64 size = -1;
        bool ok = false;
        // Only a plain 200 gives the file's length: a redirect or other answer carries
        // the length of its own body, a 204 has none, and a 206 to a request without a
        // range is no answer to it.
        if (status == 200) {
            m_fileVersion = CFileVersion::of(reply);
            const QByteArray length = reply->rawHeader("Content-Length").trimmed();
            const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
            const QByteArray transfer = CHttpDownloadWorker::unaskedTransferCoding(reply);
            if (reply->hasRawHeader("Content-Length")) size = length.toLongLong(&ok);
            if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0) {
                // The length would be that of the compressed bytes, which are not the file.
                m_sizeFailure.setUserDefinedError(tr("The answer to the size request for %0 is compressed (%1).")
                                                      .arg(addressText(), QString::fromLatin1(encoding)));
                size = -1;
            } else if (!transfer.isEmpty()) {
                // Its ranges would come coded the same way, not as the file's bytes.
                m_sizeFailure.setUserDefinedError(
                    tr("The answer to the size request for %0 names a transfer coding that was not asked for (%1).")
                        .arg(addressText(), QString::fromLatin1(transfer)));
                size = -1;
            } else if (!ok || size < 0 || size > kLongestFile) {
                m_networkError.setUserDefinedError(tr("GetFileLength contentLength covert failed!"));
                sizeFailed(reply->hasRawHeader("Content-Length")
                               ? tr("The size answer names an impossible length (%0).")
                                     .arg(QString::fromLatin1(length.left(40)))
                               : tr("The size answer names no length."));
                size = -1;
            }
        } else if (status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
            const QUrl target = m_requestUrl.resolved(
                QUrl(QString::fromUtf8(reply->rawHeader("Location").trimmed()), QUrl::TolerantMode));
            m_sizeFailure.setUserDefinedError(tr("The server redirected %0 to %1; downloads do not follow redirects.")
                                                  .arg(addressText(), target.toString(QUrl::FullyEncoded)));
        } else {
            m_sizeFailure.setUserDefinedError(answerText(reply));
        }
        if (m_sizeFailure.hasError()) CV_LOG(LEVEL_WARNING, m_sizeFailure.userDefinedErrorString());
        reply->deleteLater();
        CV_LOG(LEVEL_TRACE, tr("Filesize: %0").arg(size));
        if (m_stopped) return 0;
        emit fileSizeReceived(size);
        if (size == 0 && !confirmEmpty(manager, request)) return m_stopped ? 0 : -1;
        return size;
    }
    if (m_stopped) return 0;
    CV_LOG(LEVEL_WARNING, tr("Unable to fetch filesize"));
    if (!lastAnswer.isEmpty()) m_sizeFailure.setUserDefinedError(lastAnswer);
    if (anyReply)
        m_networkError.setError(lastCode);
    else
        m_networkError.setUserDefinedError(tr("call getFileSize failed!"));
    return -1;
}

bool CHttpDownloadTask::confirmEmpty(QNetworkAccessManager& manager, const QNetworkRequest& head) {
    // A server that claims 0 bytes while it has a file would have the user's file
    // replaced by nothing: ask for the first byte, which an empty file does not have.
    QNetworkRequest request(head);
    request.setRawHeader("Range", QByteArrayLiteral("bytes=0-0"));
    request.setRawHeader("User-Agent", CHttpDownloadWorker::rangeUserAgent());
    const auto lengthsDiffer = [this](const QString& other) {
        m_sizeFailure.setUserDefinedError(CHttpDownloadWorker::twoLengths(addressText(), 0, other));
        CV_LOG(LEVEL_WARNING, m_sizeFailure.userDefinedErrorString());
        return false;
    };
    CNetworkError lastError;
    for (int attempt = 0; attempt < kSizeQueryTries && !m_stopped; ++attempt) {
        QNetworkReply* reply = manager.get(request);
        if (!reply) continue;
        const bool inTime = waitForReply(reply, true);
        // Whatever is still under way (a body we do not want) goes with the reply.
        const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> owned(reply);
        if (!inTime) {
            sizeOverdue();
            return false;
        }
        if (!reply->isFinished()) reply->abort();
        if (m_stopped) return false;
        const int status = httpStatus(reply);
        const QByteArray contentRange = reply->rawHeader("Content-Range").trimmed();
        const qint64 total = contentRange.mid(contentRange.lastIndexOf('/') + 1).toLongLong();
        if (total > 0) return lengthsDiffer(QString::number(total));
        if (status == 416) return true;
        if (status == 200 || status == 206) {
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (reply->bytesAvailable() > 0 || length > 0)
                return lengthsDiffer(QString::number(std::max<qint64>(length, reply->bytesAvailable())));
            return true;
        }
        if (status > 0) {
            m_sizeFailure.setUserDefinedError(answerText(reply));
            return false;
        }
        lastError.setError(reply->error());
        CV_LOG(LEVEL_WARNING, tr("Network error: %0").arg(lastError.toString()));
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            m_sizeFailure.setError(QNetworkReply::TimeoutError);
            return false;
        }
    }
    if (!m_sizeFailure.hasError()) sizeFailed(lastError.hasError() ? lastError.description() : QString());
    return false;
}

bool CHttpDownloadTask::createDownloadFile(QString* reason) {
    return CFileUtils::createFile(tmpFullFileName(), m_taskData->size, true, reason);
}

void CHttpDownloadTask::splitFileForDownload() {
    const qint64 chunk = chunkSize();
    const QList<CFilePiece> pieces = splitPieces(std::max<qint64>(m_taskData->size, 0), m_taskData->threads, chunk,
                                                 m_taskData->offset, &m_pieceSize);
    QMutexLocker lock(&m_pieceLock);
    for (const CFilePiece& piece : pieces)
        if (!m_pendingPieces.contains(piece)) m_pendingPieces.append(piece);
}

void CHttpDownloadTask::doDownload() {
    splitFileForDownload();
    CNetworkError::registerMetaType();
    int count = 0;
    {
        QMutexLocker lock(&m_pieceLock);
        count = std::min(m_pendingPieces.size(), std::max(1, m_taskData->threads));
    }
    if (count == 0) {
        // Nothing to fetch (an empty file): the download is complete as it stands.
        finishDownload();
        return;
    }
    QString url = m_requestUrl.toString(QUrl::FullyEncoded);
    QString tmpPath = tmpFullFileName();
    for (int i = 0; i < count; ++i) {
        auto* thread = new QThread(this);
        auto* worker = new CHttpDownloadWorker(this, url, tmpPath);
        worker->moveToThread(thread);
        connect(thread, &QThread::started, worker, &CHttpDownloadWorker::doWork);
        // The worker goes with its thread, in that thread; the thread object then follows.
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        connect(worker, &CHttpDownloadWorker::completed, this, &CHttpDownloadTask::slotWorkerFinished,
                Qt::QueuedConnection);
        connect(worker, &CHttpDownloadWorker::pieceProgressChanged, this, &CHttpDownloadTask::slotPieceProgressChanged,
                Qt::QueuedConnection);
        connect(worker, &CHttpDownloadWorker::pieceFinished, this, &CHttpDownloadTask::slotPieceFinished,
                Qt::QueuedConnection);
        connect(worker, &CHttpDownloadWorker::taskError, this, &CHttpDownloadTask::slotError, Qt::QueuedConnection);
        connect(worker, &CHttpDownloadWorker::pieceLatencyMeasured, this, &CHttpDownloadTask::latencyMeasured,
                Qt::QueuedConnection);
        m_workers.append(worker);
        m_workerThreads.insert(worker, QPointer<QThread>(thread));
        m_threads.append(QPointer<QThread>(thread));
        thread->start(QThread::InheritPriority);
    }
}

void CHttpDownloadTask::requirePiece(bool* bSucess, CFilePiece* piece) {
    QMutexLocker lock(&m_pieceLock);
    const bool available = !m_stopped && !m_aborting.load() && !m_pendingPieces.isEmpty();
    *bSucess = available;
    if (!available) {
        piece->clear();
        return;
    }
    *piece = m_pendingPieces.takeFirst();
    QWriteLocker logLock(&m_logLock);
    m_resumeStore->addUnfiniedPiecesToContent(m_taskData->url, *piece);
    m_resumeStore->setUnstartedOffsetIndex(m_taskData->url, piece->id - 1);
    m_resumeStore->save();
}

void CHttpDownloadTask::slotPieceProgressChanged(int pieceId, qlonglong doneBytes) {
    QMutexLocker lock(&m_pieceLock);
    if (!m_resumeStore) return;
    QWriteLocker logLock(&m_logLock);
    m_resumeStore->setPieceDoneBytes(m_taskData->url, pieceId, doneBytes);
    m_resumeStore->save();
}

void CHttpDownloadTask::slotPieceFinished(int pieceID) {
    {
        QMutexLocker lock(&m_pieceLock);
        if (!m_resumeStore) return;
        QWriteLocker logLock(&m_logLock);
        m_resumeStore->removePiece(m_taskData->url, pieceID);
        m_resumeStore->save();
    }
    qlonglong done = 0;
    for (CHttpDownloadWorker* worker : qAsConst(m_workers)) done += worker->pieceDownloaded();
    const qlonglong total = m_taskData->size;
    emit downloadProgress(done, total);
}

void CHttpDownloadTask::slotError(const CNetworkError& errorInfo) {
    m_networkError = errorInfo;
    if (int(errorInfo.error()) == 400)
        m_networkError.setUserDefinedError(CStringUtils::maskCredentials(errorInfo.userDefinedErrorString()));
}

void CHttpDownloadTask::retireWorker(CHttpDownloadWorker* worker) {
    m_workers.removeAll(worker);
    QPointer<QThread> thread = m_workerThreads.take(worker);
    // Ending the thread deletes the worker in it.
    if (thread) thread->quit();
}

void CHttpDownloadTask::slotWorkerFinished() {
    auto* worker = qobject_cast<CHttpDownloadWorker*>(sender());
    if (worker && m_workers.contains(worker)) retireWorker(worker);
    if (m_stopped || m_ended) return;
    if (m_networkError.hasError()) {
        const CNetworkError error = m_networkError;
        stop();
        failWith(error);
        return;
    }
    if (!m_workers.isEmpty()) return;
    finishDownload();
}

void CHttpDownloadTask::finishDownload() {
    m_ended = true;
    // Only a complete file replaces the target.
    const qint64 written = QFileInfo(tmpFullFileName()).size();
    if (written != std::max<qint64>(m_taskData->size, 0)) {
        fail(tr("The download file %0 holds %1 bytes instead of %2.")
                 .arg(tmpFullFileName(), QString::number(written), QString::number(m_taskData->size)));
        return;
    }
    if (!CFileUtils::renameFile(tmpFullFileName(), fullPath())) {
        fail(tr("Can't rename download file %0 to %1").arg(tmpFullFileName(), fullPath()));
        return;
    }
    m_ownsTemporary = false;
    {
        QWriteLocker lock(&m_logLock);
        m_resumeStore->removeTask(m_taskData->url);
        m_resumeStore->save();
    }
    m_state = 0;
    emit finished();
}

void CHttpDownloadTask::fail(const QString& text) {
    CNetworkError error;
    error.setUserDefinedError(text);
    failWith(error);
}

void CHttpDownloadTask::failWith(const CNetworkError& error) {
    m_ended = true;
    m_networkError = error;
    // Error texts reach messages and logs: no credential of the address goes with them.
    if (int(error.error()) == 400)
        m_networkError.setUserDefinedError(CStringUtils::maskCredentials(error.userDefinedErrorString()));
    m_state = 0;
    removeTemporary();
    emit errorReceived(m_networkError);
    emit finished();
}

void CHttpDownloadTask::removeTemporary() {
    if (!m_ownsTemporary) return;
    m_ownsTemporary = false;
    // Workers still writing hold their own handle; what they write goes with the file.
    CFileUtils::rmFile(tmpFullFileName());
}

void CHttpDownloadTask::stop() {
    m_stopped = true;
    m_state = 0;
    if (m_sizeLoop) m_sizeLoop->quit();
    for (CHttpDownloadWorker* worker : qAsConst(m_workers)) {
        QMetaObject::invokeMethod(worker, "stop", Qt::QueuedConnection);
        QPointer<QThread> thread = m_workerThreads.take(worker);
        if (thread) thread->quit();
    }
    m_workers.clear();
    // A cancelled download is not resumed: its temporary file goes now.
    removeTemporary();
}

void CHttpDownloadTask::emitError(const CNetworkError& error) {
    emit errorReceived(error);
    emit finished();
    m_state = 0;
}

void CHttpDownloadTask::removeThisTask() {
    QWriteLocker lock(&m_logLock);
    if (!m_resumeStore) return;
    m_resumeStore->removeTask(m_taskData->url);
    m_resumeStore->save();
}

bool CHttpDownloadTask::hasContainsPiece(int id) const {
    QMutexLocker lock(&m_pieceLock);
    return m_pendingPieces.contains(CFilePiece(id, 0, 0, 0));
}
