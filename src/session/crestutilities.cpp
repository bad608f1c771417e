#include "session/crestutilities.h"

#include <QAtomicInt>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

#include <limits>

#include "foundation/clogger.h"
#include "foundation/cstringutils.h"

namespace {
QAtomicInt g_stallTimeout(60000);

QString longAnswerText() {
    return CRestUtilities::tr("it is longer than %1 bytes.").arg(QString::number(CRestUtilities::MaxAnswerBytes));
}

// Inflates a gzip or zlib body into at most `limit` bytes; false when it would be
// longer or is broken. A body of no or another encoding is left as it is.
bool inflateWithin(const QByteArray& encoding, QByteArray* body, qint64 limit) {
    const QByteArray name = encoding.trimmed().toLower();
    if (name != "gzip" && name != "x-gzip" && name != "deflate") return true;
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return false;  // gzip or zlib, told by its header
    stream.next_in = reinterpret_cast<Bytef*>(body->data());
    stream.avail_in = uInt(body->size());
    QByteArray out;
    char block[64 * 1024];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(block);
        stream.avail_out = sizeof(block);
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(block, int(sizeof(block) - stream.avail_out));
        if (out.size() > limit) result = Z_MEM_ERROR;
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) result = Z_BUF_ERROR;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return false;
    *body = out;
    return true;
}
}  // namespace

void CRestUtilities::setStallTimeout(int milliseconds) {
    g_stallTimeout.storeRelease(milliseconds);
}

int CRestUtilities::stallTimeout() {
    return g_stallTimeout.loadAcquire();
}

int CRestUtilities::totalTimeout() {
    const qint64 total = 2 * qint64(stallTimeout());
    return int(qMin<qint64>(total, std::numeric_limits<int>::max()));
}

CRestUtilities::CRestUtilities(QObject* parent, const QString& name) : QObject(parent), m_name(name) {}

CRestUtilities::~CRestUtilities() = default;

void CRestUtilities::carrySession(const QString& token) {
    m_carriesSession = true;
    addSecret(token);
}

void CRestUtilities::addSecret(const QString& secret) {
    if (!secret.isEmpty()) m_secrets << secret;
}

QString CRestUtilities::masked(const QString& text) const {
    QString result = text;
    for (const QString& secret : m_secrets) {
        result.replace(secret, QStringLiteral("***"));
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret) result.replace(encoded, QStringLiteral("***"));
    }
    return CStringUtils::maskCredentials(result);
}

QNetworkRequest CRestUtilities::makeRequest(const QString& url) const {
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A server that stops sending must not hold the caller for ever.
    request.setTransferTimeout(stallTimeout());
    // What Qt asks for by itself; named here, Qt leaves the answer as it came, and it is
    // inflated within the answer bound instead of without any.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    return request;
}

void CRestUtilities::watch(QNetworkReply* reply) {
    // The answer's length is checked as it arrives, so a huge one is never held whole.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxAnswerBytes) refuse(reply, longAnswerText());
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > MaxAnswerBytes) refuse(reply, longAnswerText());
    });
    startTotalBound(reply);
}

void CRestUtilities::startTotalBound(QNetworkReply* reply) {
    auto* bound = new QTimer(reply);
    bound->setSingleShot(true);
    connect(bound, &QTimer::timeout, this, [this, reply] {
        if (reply->isFinished() || !m_refusal.isEmpty()) return;
        m_overdue = true;
        reply->abort();
    });
    bound->start(totalTimeout());
}

void CRestUtilities::refuse(QNetworkReply* reply, QString const& reason) {
    if (!m_refusal.isEmpty() || m_overdue) return;
    m_refusal = reason;
    reply->abort();
}

void CRestUtilities::httpGet(const QString& url) {
    m_url = url;
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request = makeRequest(url);
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    connect(manager, &QNetworkAccessManager::finished, this, &CRestUtilities::onGetFinished, Qt::DirectConnection);
    watch(manager->get(request));
}

void CRestUtilities::httpPost(QString const& url, QJsonObject const& body) {
    m_url = url;
    CLogger::Log(QStringLiteral("httpPost"), QStringLiteral("endpoint=%0").arg(masked(url)));
    auto* manager = new QNetworkAccessManager(this);
    const QNetworkRequest request = makeRequest(url);
    const QByteArray data = QJsonDocument(body).toJson();
    connect(manager, &QNetworkAccessManager::finished, this, &CRestUtilities::onPostFinished, Qt::DirectConnection);
    watch(manager->post(request, data));
}

void CRestUtilities::httpDelete(const QString& url) {
    m_url = url;
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request = makeRequest(url);
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    request.setRawHeader("client_identifier", "vur-client");
    connect(manager, &QNetworkAccessManager::finished, this, &CRestUtilities::onDeleteFinished, Qt::DirectConnection);
    watch(manager->deleteResource(request));
}

void CRestUtilities::reportReply(QNetworkReply* reply) {
    if (!m_refusal.isEmpty()) {
        CLogger::Log(QStringLiteral("reportReply"), QStringLiteral("Answer of %0 refused: longer than %1 bytes.")
                                                        .arg(masked(m_url), QString::number(MaxAnswerBytes)));
        const RequestFailure failure = RequestFailure::refusedAnswer(m_refusal);
        emit onHttpRequestErrorReceived(failure.network, QJsonDocument(), failure);
        return;
    }
    if (m_overdue) {
        CLogger::Log(QStringLiteral("reportReply"), QStringLiteral("Answer of %0 not complete after %1 ms.")
                                                        .arg(masked(m_url), QString::number(totalTimeout())));
        const RequestFailure failure = RequestFailure::overdue(totalTimeout());
        emit onHttpRequestErrorReceived(failure.network, QJsonDocument(), failure);
        return;
    }
    RequestFailure failure = RequestFailure::of(reply);
    // Only the transfer time-out cancels a request here: nothing else aborts it.
    if (failure.kind == RequestFailure::TimedOut)
        CLogger::Log(
            QStringLiteral("reportReply"),
            QStringLiteral("No answer from %0 for %1 ms.").arg(masked(m_url), QString::number(failure.waitedMs)));
    // A request without the session cannot have it refused: its refusal is an HTTP error.
    if (failure.kind == RequestFailure::SessionRefused && !m_carriesSession) failure.kind = RequestFailure::HttpError;
    // An aborted reply (its time-out passed, or its manager went away) is closed:
    // there is nothing to read.
    QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    if (!inflateWithin(reply->rawHeader("Content-Encoding"), &body, MaxAnswerBytes)) {
        CLogger::Log(QStringLiteral("reportReply"),
                     QStringLiteral("Answer of %0 refused: it inflates past %1 bytes or is broken.")
                         .arg(masked(m_url), QString::number(MaxAnswerBytes)));
        failure = RequestFailure::refusedAnswer(
            tr("it inflates past %1 bytes or is broken.").arg(QString::number(MaxAnswerBytes)));
        emit onHttpRequestErrorReceived(failure.network, QJsonDocument(), failure);
        return;
    }
    // A body that is not JSON is no failure by itself: the document is null and the
    // reply's own error state decides.
    m_answerEmpty = body.trimmed().isEmpty();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (failure.failed()) {
        emit onHttpRequestErrorReceived(failure.network, document, failure);
    } else {
        emit onHttpRequestFinished(document);
    }
}

void CRestUtilities::onGetFinished(QNetworkReply* reply) {
    reportReply(reply);
}

void CRestUtilities::onPostFinished(QNetworkReply* reply) {
    reportReply(reply);
}

void CRestUtilities::onDeleteFinished(QNetworkReply* reply) {
    emit onHttpRequestFinished(!m_refusal.isEmpty() || m_overdue || !reply->isOpen()
                                   ? QJsonDocument()
                                   : QJsonDocument::fromJson(reply->readAll()));
}
