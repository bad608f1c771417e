/*
 * Runs one cycle or index request and turns its JSON answer into a typed result. The thread's
 * started() signal triggers a request slot, which builds a CRestAPI, connects its two outcomes and
 * sends the request. The slot for the outcome emits done() or error() first and stopped() last.
 * CWebServices ties stopped() to the thread's quit(), and the task is deleted as that thread
 * finishes, so a path without stopped() would leave both waiting.
 */
#include "session/cwebservicestask.h"

#include <QDate>
#include <QJsonObject>
#include <QUuid>

#include "foundation/clogger.h"
#include "session/crestapi.h"
#include "session/cwebservices.h"

CWebServicesTask::CWebServicesTask(QObject* parent) : QObject(parent) {}

CWebServicesTask::~CWebServicesTask() = default;

void CWebServicesTask::doGetCurrentVURCycle() {
    // Created here rather than in the constructor, which runs before moveToThread(): the request
    // object then belongs to the worker thread and is freed with its parent, the task.
    auto* api = new CRestAPI(this);
    connect(api, &CRestAPI::succeed, this, &CWebServicesTask::onCycleReceived, Qt::DirectConnection);
    connect(api, &CRestAPI::failed, this, &CWebServicesTask::onCycleFailed, Qt::DirectConnection);
    api->getCurrentDataCycle();
}

void CWebServicesTask::doGetVURIndex() {
    auto* api = new CRestAPI(this);
    connect(api, &CRestAPI::succeed, this, &CWebServicesTask::onIndexReceived, Qt::DirectConnection);
    connect(api, &CRestAPI::failed, this, &CWebServicesTask::onIndexFailed, Qt::DirectConnection);
    api->getVAZUridIndex();
}

void CWebServicesTask::onCycleReceived(QJsonDocument message) {
    const QJsonObject answer = message.object();
    CycleInfo cycle;
    // The server sends the cycle number as a string; anything else reads as 0.
    cycle.Cycle = answer.value(QStringLiteral("Cycle")).toString().toInt(nullptr, 10);
    cycle.Description = answer.value(QStringLiteral("Description")).toString();
    // A missing or non-ISO date becomes an invalid QDate and does not stop the cycle from being
    // reported; only the number decides that.
    cycle.Effective = QDate::fromString(answer.value(QStringLiteral("Effective")).toString(), Qt::ISODate);
    cycle.End = QDate::fromString(answer.value(QStringLiteral("End")).toString(), Qt::ISODate);
    cycle.CycleInternalId = answer.value(QStringLiteral("CycleInternalId")).toString();
    // The string "2401" passes as 2401, while a bare JSON number 2401 gives an empty toString(),
    // hence 0, and ends here.
    if (cycle.Cycle <= 0) {
        // No cycle number is no cycle: a page or a broken answer must not pass for
        // cycle 0. Reported as a bad answer (Qt's protocol failure), which no reader
        // takes for a login failure.
        CLogger::Log(QStringLiteral("doGetCurrentVURCycle"), QStringLiteral("The cycle answer holds no cycle number."));
        const RequestFailure failure = RequestFailure::badAnswer();
        emit error(CurrentCycleService, static_cast<int>(failure.network), QString(), failure);
        emit stopped();
        return;
    }
    emit done(CurrentCycleService, 0, QVariant::fromValue(cycle));
    emit stopped();
}

void CWebServicesTask::onCycleFailed(QNetworkReply::NetworkError code, QJsonDocument, RequestFailure failure) {
    emit error(CurrentCycleService, static_cast<int>(code), QString(), failure);
    emit stopped();
}

void CWebServicesTask::onIndexReceived(QJsonDocument message) {
    const QJsonObject answer = message.object();
    auto* info = new DataIndexInfo;
    info->Id = QUuid(answer.value(QStringLiteral("Id")).toString());
    info->Version = answer.value(QStringLiteral("Version")).toString();
    info->Url = answer.value(QStringLiteral("Url")).toString();
    info->Comments = answer.value(QStringLiteral("Comments")).toString();
    // Only the pointer travels in the QVariant, so the record must stay allocated after this slot
    // returns. Missing fields arrive as a null Id or empty strings.
    emit done(DataIndexService, 0, QVariant::fromValue(info));
    emit stopped();
}

void CWebServicesTask::onIndexFailed(QNetworkReply::NetworkError code, QJsonDocument, RequestFailure failure) {
    emit error(DataIndexService, static_cast<int>(code), QString(), failure);
    emit stopped();
}
