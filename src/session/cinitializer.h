#pragma once

#include <QAtomicPointer>
#include <QJsonDocument>
#include <QObject>
#include <QString>

#include "foundation/exception.h"
#include "session/cuser.h"

// Brings the current cycle and then the user session up in order, and reports each
// outcome - of a start-up run or of a password login - as one completed(bool),
// preceded by error(Exception) when a step failed. Lives on the GUI thread.
class CInitializer : public QObject {
    Q_OBJECT
public:
    static CInitializer* instance();
    ~CInitializer() override;

    // Starts the cycle fetch and writes SETTING_VERSION; returns at once.
    void initialize();
    // A password login from the login page; its outcome is reported as any other.
    // Without a current cycle (the server was away when the program started) the
    // cycle is fetched first and the login follows its arrival, in place of the
    // stored session's restore; a fetch that fails ends as a start-up's does and the
    // login is dropped. A press while one waits replaces it and starts no new fetch;
    // nor does a press while another fetch is on its way (a start-up run after the
    // connection came back): the login waits for that one.
    void loginWithPassword(QString const& username, QString const& password);
    void saveVersionInfo();

    static QString programVersion();
    // What a cycle answer that cannot be used tells the user.
    static QString noCycleText();

signals:
    void completed(bool succeed);
    void error(Exception ex);
    void info(QString message);
    void passwordAuthCompleted(QString token);

private slots:
    void initializeUser();
    void initializeDataCycle();
    void onUserInitialized(ERESTService service, QJsonDocument content);
    void onUserInitializeFailed(ERESTService service, QJsonDocument message, RequestFailure failure);
    void onError(Exception ex);

private:
    explicit CInitializer(QObject* parent);
    void onCycleFetched(int webServiceId);
    void forgetWaitingLogin();

    // The login that waits for the cycle.
    bool m_loginWaitsForCycle = false;
    QString m_waitingUsername;
    QString m_waitingPassword;

    static QAtomicPointer<CInitializer> m_instance;
};
