/*
 * Finds out whether the server can be reached and announces the result. checkConnectionStatus()
 * notes the address as being probed and gets a result from the test hook or a web request; both
 * routes end in answerProbe(), which stores the verdict and emits the signals. The connected flag
 * and the instance pointer are atomic for readers on other threads, while the address fields are
 * plain and need a single thread.
 */
#include "foundation/cnetworkstatus.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "foundation/capplicationobject.h"
#include "foundation/cioutils.h"

QAtomicPointer<CNetworkStatus> CNetworkStatus::m_instance;

namespace {
std::function<QNetworkReply::NetworkError()>& probeHook() {
    static std::function<QNetworkReply::NetworkError()> hook;
    return hook;
}

QMutex& probeHookMutex() {
    static QMutex mutex;
    return mutex;
}

QAtomicInt g_probeTimeout(10000);
}  // namespace

void CNetworkStatus::setProbeTimeout(int milliseconds) {
    // Read when a probe starts, so a change does not touch probes already on their way.
    g_probeTimeout.storeRelease(milliseconds);
}

int CNetworkStatus::probeTimeout() {
    return g_probeTimeout.loadAcquire();
}

CNetworkStatus::CNetworkStatus() : QObject(nullptr), m_connected(0) {
    CApplicationObject::adopt(this);
}

CNetworkStatus::CNetworkStatus(QObject* parent) : QObject(parent), m_connected(0) {}

CNetworkStatus::~CNetworkStatus() {
    qDeleteAll(servers);
    servers.clear();
    // Clears the shared pointer only if it points to this object; destroying a separately built
    // one leaves instance() as it was.
    m_instance.testAndSetOrdered(this, nullptr);
}

CNetworkStatus* CNetworkStatus::instance() {
    static QMutex mutex;
    CNetworkStatus* current = m_instance.loadAcquire();
    if (current) return current;
    QMutexLocker lock(&mutex);
    // Looks again under the lock, as another thread may have created the object while this one
    // waited.
    current = m_instance.loadAcquire();
    if (!current) {
        current = new CNetworkStatus();
        m_instance.storeRelease(current);
    }
    return current;
}

bool CNetworkStatus::isConnected() const {
    return m_connected.loadAcquire() != 0;
}

QString CNetworkStatus::verdictAddress() const {
    return m_verdictAddress;
}

bool CNetworkStatus::isProbing(QString const& address) const {
    return m_probing.contains(address);
}

void CNetworkStatus::setProbeHook(std::function<QNetworkReply::NetworkError()> hook) {
    QMutexLocker lock(&probeHookMutex());
    probeHook() = std::move(hook);
}

bool CNetworkStatus::isReachable(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::HostNotFoundError && error != QNetworkReply::UnknownNetworkError;
}

void CNetworkStatus::checkConnectionStatus() {
    std::function<QNetworkReply::NetworkError()> hook;
    {
        QMutexLocker lock(&probeHookMutex());
        // Copied out so that the hook runs without the lock; a hook that called setProbeHook()
        // would otherwise deadlock.
        hook = probeHook();
    }
    // The answer is about the address asked, whatever the settings say by then.
    const QString address = CIOUtils::Path::serverUrl();
    m_probing << address;
    if (hook) {
        const bool connected = isReachable(hook());
        QMetaObject::invokeMethod(
            this, [this, address, connected] { answerProbe(address, connected); }, Qt::QueuedConnection);
        return;
    }
    const QUrl url(address + QStringLiteral("/status.txt"), QUrl::TolerantMode);
    // A manager of its own per probe, so no connection state carries over between probes.
    auto* manager = new QNetworkAccessManager();
    connect(
        manager, &QNetworkAccessManager::finished, this,
        [this, address](QNetworkReply* reply) {
            answerProbe(address, isReachable(reply->error()));
            QObject* replyManager = reply->manager();
            // Deleted later, not here: the manager is still emitting finished() when this runs.
            reply->deleteLater();
            if (replyManager) replyManager->deleteLater();
        },
        Qt::DirectConnection);
    QNetworkRequest request(url);
    // Without a bound, a server that accepts and never answers would keep one manager
    // per probe alive, one more every few seconds.
    request.setTransferTimeout(probeTimeout());
    manager->get(request);
}

void CNetworkStatus::answerProbe(QString const& address, bool connected) {
    // Takes out one entry per answer: with two probes of the same address on their way,
    // isProbing() stays true after the first.
    m_probing.removeOne(address);
    // Stored before the signals, so a directly connected slot that asks isConnected() or
    // verdictAddress() gets this answer.
    m_verdictAddress = address;
    m_connected.storeRelease(connected ? 1 : 0);
    emit connectionChanged(connected);
    emit probeAnswered(address, connected);
}

void CNetworkStatus::addServer(QString const& code, QString const& name) {
    // Inserting over a known code would replace its pointer and leak the first entry.
    if (servers.contains(code)) return;
    servers.insert(code, new DownloadServer{name, code});
}
