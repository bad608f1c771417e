#include "session/crestutilities.h"

#include <QAtomicInt>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QUrl>

#include "foundation/clogger.h"
#include "foundation/cstringutils.h"

namespace {
QAtomicInt g_stallTimeout(60000);
}  // namespace

void CRestUtilities::setStallTimeout(int milliseconds) {
    g_stallTimeout.storeRelease(milliseconds);
}

int CRestUtilities::stallTimeout() {
    return g_stallTimeout.loadAcquire();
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
    return request;
}

void CRestUtilities::watch(QNetworkReply* reply) {
    // The answer's length is checked as it arrives, so a huge one is never held whole.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxAnswerBytes) refuse(reply);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > MaxAnswerBytes) refuse(reply);
    });
}

void CRestUtilities::refuse(QNetworkReply* reply) {
    if (m_refused) return;
    m_refused = true;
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
    RequestFailure failure = m_refused ? RequestFailure::badAnswer() : RequestFailure::of(reply);
    if (m_refused) {
        CLogger::Log(QStringLiteral("reportReply"), QStringLiteral("Answer of %0 refused: longer than %1 bytes.")
                                                        .arg(masked(m_url), QString::number(MaxAnswerBytes)));
        emit onHttpRequestErrorReceived(failure.network, QJsonDocument(), failure);
        return;
    }
    // Only the transfer time-out cancels a request here: nothing else aborts it.
    if (failure.kind == RequestFailure::TimedOut)
        CLogger::Log(
            QStringLiteral("reportReply"),
            QStringLiteral("No answer from %0 for %1 ms.").arg(masked(m_url), QString::number(failure.waitedMs)));
    // A request without the session cannot have it refused: its refusal is an HTTP error.
    if (failure.kind == RequestFailure::SessionRefused && !m_carriesSession) failure.kind = RequestFailure::HttpError;
    // A body that is not JSON is no failure by itself: the document is null and the
    // reply's own error state decides.
    const QByteArray body = reply->readAll();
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
    emit onHttpRequestFinished(m_refused ? QJsonDocument() : QJsonDocument::fromJson(reply->readAll()));
}
