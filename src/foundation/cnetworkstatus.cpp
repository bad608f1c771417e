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
QAtomicInt g_probeTimeout(10000);
}  // namespace

void CNetworkStatus::setProbeTimeout(int milliseconds) {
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
    m_instance.testAndSetOrdered(this, nullptr);
}

CNetworkStatus* CNetworkStatus::instance() {
    static QMutex mutex;
    CNetworkStatus* current = m_instance.loadAcquire();
    if (current) return current;
    QMutexLocker lock(&mutex);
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

void CNetworkStatus::checkConnectionStatus() {
    const QUrl url(CIOUtils::Path::serverUrl() + QStringLiteral("/status.txt"), QUrl::TolerantMode);
    // A manager of its own per probe, so no connection state carries over between probes.
    auto* manager = new QNetworkAccessManager();
    connect(manager, &QNetworkAccessManager::finished, this, &CNetworkStatus::onProbeFinished, Qt::DirectConnection);
    QNetworkRequest request(url);
    // Without a bound, a server that accepts and never answers would keep one manager
    // per probe alive, one more every few seconds.
    request.setTransferTimeout(probeTimeout());
    manager->get(request);
}

void CNetworkStatus::onProbeFinished(QNetworkReply* reply) {
    // Only an unknown host or a missing network means unreachable; any answer at all,
    // even an HTTP error or a refused connection, means the network is there.
    const QNetworkReply::NetworkError error = reply->error();
    const bool connected = error != QNetworkReply::HostNotFoundError && error != QNetworkReply::UnknownNetworkError;
    m_connected.storeRelease(connected ? 1 : 0);
    emit connectionChanged(connected);
    QObject* manager = reply->manager();
    reply->deleteLater();
    if (manager) manager->deleteLater();
}

void CNetworkStatus::addServer(QString const& code, QString const& name) {
    if (servers.contains(code)) return;
    servers.insert(code, new DownloadServer{name, code});
}
