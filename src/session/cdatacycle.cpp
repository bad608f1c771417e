/*
 * Holds the process-wide current data cycle and refreshes it from the web services. Each fetch
 * gets its own front object: an answer replaces the held record and sets status 1, an error keeps
 * the old record and sets status 0, and either outcome is signalled last.
 */
#include "session/cdatacycle.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include "foundation/capplicationobject.h"
#include "foundation/clogger.h"
#include "session/cwebservices.h"

QAtomicPointer<CDataCycle> CDataCycle::m_instance;

CDataCycle::CDataCycle(QObject* parent) : CProgramState(parent) {
    registerSessionMetaTypes();
}

CDataCycle::~CDataCycle() {
    delete m_currentCycle;
    m_currentCycle = nullptr;
    // Clears the shared pointer only if it names this object, so destroying another instance
    // leaves it intact.
    m_instance.testAndSetOrdered(this, nullptr);
}

CDataCycle* CDataCycle::instance() {
    static QMutex mutex;
    CDataCycle* current = m_instance.loadAcquire();
    if (current) return current;
    QMutexLocker lock(&mutex);
    // Another thread may have created the object while this one waited for the mutex.
    current = m_instance.loadAcquire();
    if (!current) {
        current = CApplicationObject::adopt(new CDataCycle(nullptr));
        m_instance.storeRelease(current);
    }
    return current;
}

void CDataCycle::initialize() {
    tryGetCurrentCycle();
}

void CDataCycle::updateCycle() {
    tryGetCurrentCycle();
}

void CDataCycle::tryGetCurrentCycle() {
    auto* front = new CWebServices(parent());
    ++m_fetchesUnderWay;
    connect(
        front, &CWebServices::workCompleted, this,
        [this, front](int webServiceId, int, QVariant data) {
            const CycleInfo received = data.value<CycleInfo>();
            // The old record dies here, so no pointer to it may be kept across a refresh.
            delete m_currentCycle;
            m_currentCycle = new CycleInfo(received);
            setStatus(1);
            --m_fetchesUnderWay;
            // One front per fetch: release it once its answer is in, or every refresh would leave one behind.
            front->deleteLater();
            emit completed(webServiceId);
        },
        Qt::DirectConnection);
    connect(
        front, &CWebServices::errorReceived, this,
        [this, front](int webServiceId, int errorNumber, QString message, RequestFailure failure) {
            CLogger::Log(webServiceId, errorNumber, QStringLiteral("operator()"), QStringLiteral("cdatacycle"), 71,
                         QStringLiteral("Web Service Error."));
            setStatus(0);
            --m_fetchesUnderWay;
            front->deleteLater();
            emit error(webServiceId, errorNumber, message, failure);
        },
        Qt::DirectConnection);
    // Called after both connections exist, so even an answer arriving during this call is handled.
    front->getCurrentAIRACCycle();
}
