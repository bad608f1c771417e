/*
 * Turns each API call into one CRestUtilities request with its own address and, for posts, a JSON
 * body, then relays the answer to the caller. A call creates a request without a parent, hands it
 * to connectDefault() and sends it; the slot that receives the answer schedules the request's
 * deletion. Requests still alive when this object goes are deleted by its destructor through a
 * list of guarded pointers.
 */
#include "session/crestapi.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QUrl>

#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/exception.h"
#include "session/crestutilities.h"

namespace {
// A queued connection can carry only argument types known to Qt's meta-object system. The static
// initialiser registers this enum once, on first use.
void registerNetworkError() {
    static const int id = qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    Q_UNUSED(id);
    registerFoundationMetaTypes();
}
}  // namespace

CRestAPI::CRestAPI(QObject* parent) : QObject(parent) {}

// A guarded pointer turns null when its request is deleted, and deleting null does nothing, so
// requests that are already gone are skipped.
CRestAPI::~CRestAPI() {
    for (const QPointer<CRestUtilities>& request : qAsConst(m_pending)) delete request.data();
}

// Encodes the UTF-8 form: "a/b c" becomes "a%2Fb%20c". A dot is an unreserved character and would
// pass unchanged, so the two dot segments name it as one to encode: ".." becomes "%2E%2E", while
// "v1.2" stays as it is.
QString CRestAPI::encodeUrlValue(const QString& value) {
    // Dot segments would climb the path even when encoded characters do not.
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArray(), "."));
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

void CRestAPI::connectDefault(CRestUtilities* request) {
    registerNetworkError();
    // Drops the entries whose request has been deleted since, which keeps the list from growing
    // with each call on a reused object.
    m_pending.removeAll(QPointer<CRestUtilities>());
    m_pending << request;
    // Queued, so the request's own finish handler has returned before a caller reacts to the
    // answer.
    connect(request, &CRestUtilities::onHttpRequestFinished, this, &CRestAPI::onHttpRequestCompleted,
            Qt::QueuedConnection);
    connect(request, &CRestUtilities::onHttpRequestErrorReceived, this, &CRestAPI::onHttpRequestFailed,
            Qt::QueuedConnection);
}

void CRestAPI::login(const QString& username, const QString& password) {
    // No session is carried here, so a refusal of the password reaches the caller as HttpError,
    // not as SessionRefused.
    auto* request = new CRestUtilities(nullptr, QStringLiteral("login"));
    connectDefault(request);
    QJsonObject body;
    body.insert(QStringLiteral("username"), username);
    body.insert(QStringLiteral("user_password"), password);
    body.insert(QStringLiteral("client_identifier"), QStringLiteral("vur-client"));
    request->httpPost(CIOUtils::Path::serverUrl() + QStringLiteral("/API/1/token?grant_type=password"), body);
}

void CRestAPI::login(int userid, const QString& token) {
    auto* request = new CRestUtilities(nullptr, QStringLiteral("login"));
    // Has to come before the request is sent: it marks a 401 or 403 as a refusal of the session
    // and registers the token for masking.
    request->carrySession(token);
    connectDefault(request);
    request->httpGet(QStringLiteral("%0/API/1/users/%1?token=%2")
                         .arg(CIOUtils::Path::serverUrl(), QString::number(userid), encodeUrlValue(token)));
}

void CRestAPI::getServers() {
    auto* request = new CRestUtilities(nullptr, QStringLiteral("getServers"));
    connectDefault(request);
    request->httpGet(QStringLiteral("%0/api/1/download/regions").arg(CIOUtils::Path::serverUrl()));
}

void CRestAPI::getDownloadUrl(const QString& region, const QString& token, DownloadUrlRequest* request) {
    auto* rest = new CRestUtilities(nullptr, QStringLiteral("getDownloadUrl"));
    // httpPost() logs the address, which ends in the token here; registering the token first makes
    // the log show "***" in its place.
    rest->carrySession(token);
    connectDefault(rest);
    QJsonObject body;
    // A null record is accepted and sends an empty JSON object.
    if (request) {
        body.insert(QStringLiteral("filename"), request->filename);
        body.insert(QStringLiteral("internal_id"), request->internal_id);
    }
    // The arg() call with several values fills the markers in one pass. Chained calls could take
    // the "%2" of an encoded "%2F" in the region for the marker of the token.
    rest->httpPost(QStringLiteral("%0/api/1/download/%1/vazurid/%2")
                       .arg(CIOUtils::Path::serverUrl(), encodeUrlValue(region), encodeUrlValue(token)),
                   body);
}

void CRestAPI::uploadDownloadStatstics(DownloadStatistics* statistics) {
    auto* request = new CRestUtilities(nullptr, QStringLiteral("uploadDownloadStatstics"));
    connectDefault(request);
    QJsonObject body;
    if (statistics) {
        body.insert(QStringLiteral("server"), statistics->server);
        body.insert(QStringLiteral("url"), statistics->url);
        body.insert(QStringLiteral("start"), QJsonValue(statistics->start));
        body.insert(QStringLiteral("end"), QJsonValue(statistics->end));
        body.insert(QStringLiteral("elapsed"), QJsonValue(statistics->elapsed));
        body.insert(QStringLiteral("size"), QJsonValue(statistics->size));
        body.insert(QStringLiteral("chunks"), statistics->chunks);
        body.insert(QStringLiteral("chunk_size"), statistics->chunk_size);
        body.insert(QStringLiteral("filename"), statistics->filename);
        body.insert(QStringLiteral("user_id"), statistics->user_id);
        body.insert(QStringLiteral("latency"), statistics->latency);
        body.insert(QStringLiteral("initialLatency"), statistics->initialLatency);
        body.insert(QStringLiteral("operating_system"), statistics->operating_system);
        body.insert(QStringLiteral("version"), statistics->version);
        body.insert(QStringLiteral("client_identifier"), statistics->client_identifier);
    }
    request->httpPost(QStringLiteral("%0/api/1/statistics/download").arg(CIOUtils::Path::serverUrl()), body);
}

void CRestAPI::getVAZUridIndex() {
    auto* request = new CRestUtilities(nullptr, QStringLiteral("getVAZUridIndex"));
    connectDefault(request);
    request->httpGet(QStringLiteral("%0/api/1/vazurid/index").arg(CIOUtils::Path::serverUrl()));
}

void CRestAPI::getCurrentDataCycle() {
    auto* request = new CRestUtilities(nullptr, QStringLiteral("getCurrentDataCycle"));
    connectDefault(request);
    request->httpGet(QStringLiteral("%0/api/1/vazurid/cycles/current").arg(CIOUtils::Path::serverUrl()));
}

void CRestAPI::onHttpRequestCompleted(QJsonDocument content) {
    QObject* request = sender();
    auto* answered = qobject_cast<CRestUtilities*>(request);
    // Set before succeed() goes out, because receivers ask lastAnswerEmpty() from within that
    // signal. Without a sender the value is false.
    m_lastAnswerEmpty = answered && answered->answerWasEmpty();
    emit finished();
    emit succeed(content);
    if (request) request->deleteLater();
}

// statusCode is Qt's network error passed as an int, not an HTTP status, which is why it is cast
// back below.
void CRestAPI::onHttpRequestFailed(int statusCode, QJsonDocument content, RequestFailure failure) {
    QObject* request = sender();
    CLogger::LogMessage(QStringLiteral("Received REST error from server."));
    emit finished();
    emit failed(static_cast<QNetworkReply::NetworkError>(statusCode), content, failure);
    if (request) request->deleteLater();
}
