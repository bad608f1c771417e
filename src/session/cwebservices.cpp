#include "session/cwebservices.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QNetworkReply>
#include <QThread>

#include "foundation/clogger.h"
#include "session/cwebservicestask.h"

void registerSessionMetaTypes() {
    static const bool registered = [] {
        qRegisterMetaType<CycleInfo>("CycleInfo");
        qRegisterMetaType<DataIndexInfo*>("DataIndexInfo*");
        qRegisterMetaType<CNavdataHelper>("CNavdataHelper");
        qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
        qRegisterMetaType<RequestFailure>("RequestFailure");
        return true;
    }();
    Q_UNUSED(registered);
}

CWebServices::CWebServices(QObject* parent) : QObject(parent) {
    registerSessionMetaTypes();
    static const bool windsDownAtExit = [] {
        qAddPostRoutine(&CWebServices::windDownAll);
        return true;
    }();
    Q_UNUSED(windsDownAtExit);
}

CWebServices::~CWebServices() {
    windDown();
}

void CWebServices::windDown() {
    const QList<QThread*> threads = findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly);
    for (QThread* thread : threads) {
        // Waited for even when it no longer runs its loop: a thread that is finishing
        // still frees its call's objects.
        thread->quit();
        if (!thread->wait(5000)) {
            // A thread object must not die while its thread runs; let it end on its own.
            thread->setParent(nullptr);
        }
    }
}

void CWebServices::windDownAll() {
    if (QCoreApplication* app = QCoreApplication::instance())
        for (CWebServices* front : app->findChildren<CWebServices*>()) front->windDown();
}

void CWebServices::startWorker(const char* startSlot, bool relayAddonList, const QString& function,
                               const QString& message, const QString& receivedMessage) {
    auto* task = new CWebServicesTask();
    auto* thread = new QThread(this);

    connect(task, SIGNAL(done(int, int, QVariant)), this, SIGNAL(workCompleted(int, int, QVariant)));
    connect(task, SIGNAL(error(int, int, QString, RequestFailure)), this,
            SIGNAL(errorReceived(int, int, QString, RequestFailure)));
    if (relayAddonList) {
        connect(task, SIGNAL(addonListChangedSignal(QStringList, QStringList)), this,
                SLOT(onAddonListChangedReceived(QStringList, QStringList)));
    }
    task->moveToThread(thread);

    connect(thread, SIGNAL(started()), task, startSlot);
    // Deleted right in its own thread as that thread ends: a deferred delete would be
    // dropped when the thread is wound down while the application object is going
    // away, leaving the task, its request and the network objects behind.
    connect(
        thread, &QThread::finished, task, [task] { delete task; }, Qt::DirectConnection);
    connect(task, SIGNAL(stopped()), thread, SLOT(quit()));
    connect(thread, SIGNAL(finished()), thread, SLOT(deleteLater()));

    connect(
        task, &CWebServicesTask::done, task,
        [receivedMessage](int, int, QVariant) { CLogger::Log(QStringLiteral("operator()"), receivedMessage); },
        Qt::DirectConnection);

    CLogger::Log(function, message);
    thread->start(QThread::InheritPriority);
}

void CWebServices::getCurrentAIRACCycle() {
    startWorker(SLOT(doGetCurrentVURCycle()), true, QStringLiteral("getCurrentAIRACCycle"),
                QStringLiteral("Sending request..."), QStringLiteral("Received data from REST endpoint."));
}

void CWebServices::getVURIndex() {
    startWorker(SLOT(doGetVURIndex()), false, QStringLiteral("getVURIndex"),
                QStringLiteral("Requesting VUR Data Index..."), QStringLiteral("Received VUR Data Index"));
}

void CWebServices::getSupportedPlugins() {
    // The worker offers no such request: log the attempt, but start no thread that
    // would idle until the program ends.
    CLogger::Log(QStringLiteral("getSupportedPlugins"), QStringLiteral("Sending SOAP request..."));
}

void CWebServices::onDoneVAZUridInfoReceived(int webServiceId, int errorCode, CNavdataHelper data) {
    emit workCompletedVAZUridInfo(webServiceId, errorCode, data);
}

void CWebServices::onAddonListChangedReceived(QStringList added, QStringList removed) {
    emit addonListChanged(added, removed);
}
