#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QStringList>

#include "foundation/requestfailure.h"

class QNetworkAccessManager;

// Sends exactly one JSON request and reports the answer, parsed, through one of two
// signals in the thread that owns the object. One object per request: create it, call
// exactly one of httpGet / httpPost / httpDelete once, and delete it after its signal.
class CRestUtilities : public QObject {
    Q_OBJECT
public:
    CRestUtilities(QObject* parent, const QString& name);
    ~CRestUtilities() override;

    QString name() const { return m_name; }

    // The request carries the session token: the token is kept out of every log line,
    // and a refusal (HTTP 401 or 403) is the session's.
    void carrySession(const QString& token);
    // Values that must never reach a log line (the session token travels in some
    // addresses); every address this object logs has them masked.
    void addSecret(const QString& secret);
    // The text with every registered secret (plain or percent-encoded) and every query
    // value that looks like a credential replaced by "***".
    QString masked(const QString& text) const;

    // A request that receives nothing for this long ends as a failure (reported as
    // QNetworkReply::TimeoutError). 60,000 ms, the downloader's no-data rule; tests
    // shorten it.
    static void setStallTimeout(int milliseconds);
    static int stallTimeout();
    // A request not finished this long after it was sent ends as timed out too: twice
    // the stall bound. Answers are a few KiB, so only a server that drips them, which
    // the stall bound never catches, comes near it.
    static int totalTimeout();
    // Answers longer than this are refused as failures (QNetworkReply::ProtocolFailure).
    static constexpr qint64 MaxAnswerBytes = 4 * 1024 * 1024;

    // Whether the answer that was reported came without a body (blanks only).
    bool answerWasEmpty() const { return m_answerEmpty; }

    void httpGet(const QString& url);
    void httpPost(QString const& url, QJsonObject const& body);
    void httpDelete(const QString& url);

signals:
    void onHttpRequestFinished(QJsonDocument content);
    // failure: why, beside Qt's error (which is failure.network).
    void onHttpRequestErrorReceived(QNetworkReply::NetworkError error, QJsonDocument content, RequestFailure failure);

private slots:
    void onGetFinished(QNetworkReply* reply);
    void onPostFinished(QNetworkReply* reply);
    void onDeleteFinished(QNetworkReply* reply);

private:
    QNetworkRequest makeRequest(const QString& url) const;
    void watch(QNetworkReply* reply);
    void refuse(QNetworkReply* reply, QString const& reason);
    void startTotalBound(QNetworkReply* reply);
    void reportReply(QNetworkReply* reply);

    QString m_name;
    QStringList m_secrets;
    QString m_url;
    QString m_refusal;       // why the answer was aborted unread (too long); empty while it was not
    bool m_overdue = false;  // the total bound passed and the request was aborted
    bool m_answerEmpty = false;
    bool m_carriesSession = false;
};
