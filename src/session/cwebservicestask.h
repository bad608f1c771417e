#pragma once

#include <QJsonDocument>
#include <QNetworkReply>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "foundation/requestfailure.h"

// The worker object of one web-service call; lives in a thread of its own, sends its
// request there, reports done() or error() and then stopped().
class CWebServicesTask : public QObject {
    Q_OBJECT
public:
    explicit CWebServicesTask(QObject* parent = nullptr);
    ~CWebServicesTask() override;

signals:
    void addonListChangedSignal(QStringList added, QStringList removed);
    void stopped();
    void done(int webServiceId, int errorCode, QVariant data);
    void error(int webServiceId, int errorCode, QString errorMessage, RequestFailure failure);

public slots:
    void doGetCurrentVURCycle();
    void doGetVURIndex();

private slots:
    void onCycleReceived(QJsonDocument message);
    void onCycleFailed(QNetworkReply::NetworkError code, QJsonDocument message, RequestFailure failure);
    void onIndexReceived(QJsonDocument message);
    void onIndexFailed(QNetworkReply::NetworkError code, QJsonDocument message, RequestFailure failure);
};
