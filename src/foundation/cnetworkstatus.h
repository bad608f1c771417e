#pragma once

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// One download region offered by the server.
struct DownloadServer {
    QString regionName;  // the server's "region_name"
    QString regionCode;  // the server's "region_code"; also its key in CNetworkStatus::servers
};

// Whether the server can be reached, and the download regions it offers. One instance
// for the whole run. isConnected() and instance() are also called from command threads,
// so the flag and the instance pointer are published and read atomically.
class CNetworkStatus : public QObject {
    Q_OBJECT
public:
    // Parent is the application object.
    CNetworkStatus();
    explicit CNetworkStatus(QObject* parent);
    ~CNetworkStatus() override;

    static CNetworkStatus* instance();

    // Result of the last probe that answered; false until the first answer.
    bool isConnected() const;
    // The server address that the last answered probe asked (the verdict of
    // isConnected() is about it); empty until the first answer. A changed address in
    // the settings has no verdict until a probe of it answers. GUI thread.
    QString verdictAddress() const;
    // Whether a probe of this server address is on its way. GUI thread.
    bool isProbing(QString const& address) const;

    // Starts one probe of "<server>/status.txt" and returns at once; the result arrives
    // through connectionChanged().
    void checkConnectionStatus();

    // Whether a probe that ended with this result found the network: only an unknown
    // host or a missing network mean unreachable; any answer at all, even an HTTP
    // error or a refused connection, means the network is there.
    static bool isReachable(QNetworkReply::NetworkError error);

    // Tests: when set, each probe asks the hook for its result and sends no request;
    // the answer still arrives later, through the event loop, as a real one would.
    // Pass an empty function to restore real probes.
    static void setProbeHook(std::function<QNetworkReply::NetworkError()> hook);
    // A probe that gets no answer for this long ends and counts as connected (a time-out
    // is no proof of a missing network); it only keeps unanswered probes from piling up.
    // 10,000 ms; tests shorten it.
    static void setProbeTimeout(int milliseconds);
    static int probeTimeout();

    // Registers a region; a code already known keeps its first entry.
    void addServer(QString const& code, QString const& name);

    // The download regions keyed by region code; entries are owned here and never removed.
    QMap<QString, DownloadServer*> servers;

signals:
    // After every probe answer, changed or not.
    void connectionChanged(bool connected);
    // Right after connectionChanged: the server address the probe asked, and its
    // answer. For those who wait for the verdict on one address.
    void probeAnswered(QString address, bool connected);

private:
    void answerProbe(QString const& address, bool connected);

    QAtomicInt m_connected;
    QString m_verdictAddress;
    QStringList m_probing;  // the address of each probe on its way
    static QAtomicPointer<CNetworkStatus> m_instance;
};
