#include "session/crestutilities.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QUrl>

#include "foundation/clogger.h"

CRestUtilities::CRestUtilities(QObject* parent, const QString& name) : QObject(parent), m_name(name) {}

CRestUtilities::~CRestUtilities() = default;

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
    static const QRegularExpression tokenQuery(QStringLiteral("([?&]token=)[^&#\\s]*"));
    result.replace(tokenQuery, QStringLiteral("\\1***"));
    return result;
}

void CRestUtilities::httpGet(const QString& url) {
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    connect(manager, &QNetworkAccessManager::finished, this, &CRestUtilities::onGetFinished, Qt::DirectConnection);
    manager->get(request);
}

void CRestUtilities::httpPost(QString const& url, QJsonObject const& body) {
    CLogger::Log(QStringLiteral("httpPost"), QStringLiteral("endpoint=%0").arg(masked(url)));
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray data = QJsonDocument(body).toJson();
    connect(manager, &QNetworkAccessManager::finished, this, &CRestUtilities::onPostFinished, Qt::DirectConnection);
    manager->post(request, data);
}

void CRestUtilities::httpDelete(const QString& url) {
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("client_identifier", "vur-client");
    connect(manager, &QNetworkAccessManager::finished, this, &CRestUtilities::onDeleteFinished, Qt::DirectConnection);
    manager->deleteResource(request);
}

void CRestUtilities::reportReply(QNetworkReply* reply) {
    // A body that is not JSON is no failure by itself: the document is null and the
    // reply's own error state decides.
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (reply->error() != QNetworkReply::NoError) {
        emit onHttpRequestErrorReceived(reply->error(), document);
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
    emit onHttpRequestFinished(QJsonDocument::fromJson(reply->readAll()));
}
