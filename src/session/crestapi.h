#pragma once

#include <QJsonDocument>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/requestfailure.h"
#include "session/downloadstatistics.h"
#include "session/downloadurlrequest.h"

class CRestUtilities;

// The client of the server API: one method per endpoint. Every answer arrives later,
// from the event loop of the thread that owns this object, as finished() followed by
// exactly one of succeed() or failed(). The signals do not say which request answered,
// so callers use one object per request.
class CRestAPI : public QObject {
    Q_OBJECT
public:
    explicit CRestAPI(QObject* parent = nullptr);
    ~CRestAPI() override;

    // Token login with user name and password (POST "/API/1/token?grant_type=password").
    void login(const QString& username, const QString& password);
    // The user's profile for a stored session (GET "/API/1/users/<id>?token=<token>").
    void login(int userid, const QString& token);
    // The download regions (GET "/api/1/download/regions").
    void getServers();
    // The package address (POST "/api/1/download/<region>/vazurid/<token>"); the record
    // is read during the call only and stays the caller's.
    void getDownloadUrl(const QString& region, const QString& token, DownloadUrlRequest* request);
    // Statistics of one download (POST "/api/1/statistics/download"); the record stays the caller's.
    void uploadDownloadStatstics(DownloadStatistics* statistics);
    // The record that locates the data index (GET "/api/1/vazurid/index").
    void getVAZUridIndex();
    // The current AIRAC cycle (GET "/api/1/vazurid/cycles/current").
    void getCurrentDataCycle();

    // A value made safe for one path segment or query value: reserved characters are
    // percent-encoded so they cannot re-route the request; letters and digits stay as they are.
    static QString encodeUrlValue(const QString& value);

    // Whether the last answer came without a body; a null document alone does not
    // tell an empty answer from one that is not JSON.
    bool lastAnswerEmpty() const { return m_lastAnswerEmpty; }

signals:
    void succeed(QJsonDocument message);
    // failure: why, beside Qt's error (which is failure.network).
    void failed(QNetworkReply::NetworkError error, QJsonDocument message, RequestFailure failure);
    void finished();

private slots:
    void onHttpRequestCompleted(QJsonDocument content);
    void onHttpRequestFailed(int statusCode, QJsonDocument content, RequestFailure failure);

private:
    void connectDefault(CRestUtilities* request);

    // Requests still waiting for their answer; released with this object so that a
    // request outliving its API object does not leak.
    QList<QPointer<CRestUtilities>> m_pending;
    bool m_lastAnswerEmpty = false;
};
