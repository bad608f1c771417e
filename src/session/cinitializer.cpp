/*
 * Runs the start-up in order: the data cycle is fetched first, its arrival starts the restore of
 * the stored user session, and the user object's answer becomes completed(bool). A password login
 * takes the same path. With a cycle held it goes straight to the user object; without one its name
 * and password wait in members until the cycle arrives or its fetch fails. The outcomes come back
 * through connections made once, in the constructor.
 */
#include "session/cinitializer.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include "foundation/capplicationobject.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cprogramconfig.h"
#include "session/cdatacycle.h"

QAtomicPointer<CInitializer> CInitializer::m_instance;

CInitializer::CInitializer(QObject* parent) : QObject(parent) {
    registerFoundationMetaTypes();
    CLogger::Log(LEVEL_TRACE, QStringLiteral("CInitializer"), QStringLiteral("cinitializer"), 12,
                 QStringLiteral("Try to initialize."));

    CUser* user = CUser::instance();
    connect(user, &CUser::error, this, &CInitializer::onError);
    connect(user, &CUser::passwordAuthCompleted, this, [this](QString token) { emit passwordAuthCompleted(token); });
    connect(user, &CUser::onRESTCompleted, this, &CInitializer::onUserInitialized);
    connect(user, &CUser::onRESTError, this, &CInitializer::onUserInitializeFailed);

    CDataCycle* cycle = CDataCycle::instance();
    connect(cycle, &CDataCycle::completed, this, &CInitializer::onCycleFetched);
    connect(cycle, &CDataCycle::error, this, [this](int, int errorNumber, QString message, RequestFailure failure) {
        // A login that waited for the cycle fails with it, in the start-up's words.
        forgetWaitingLogin();
        Exception ex{
            errorNumber, LEVEL_CRITICAL, message, 71, QStringLiteral("operator()"), QStringLiteral("cinitializer")};
        // An answer without a cycle number (or one too long to read) says so.
        if (failure.kind == RequestFailure::BadAnswer) failure.answerFault = noCycleText();
        ex.failure = failure;
        // The web-service layer sends no words of its own: the cause is the text.
        if (ex.message.isEmpty()) ex.message = CUser::requestFailureText(failure);
        // The reason goes out before completed(false), so a directly connected listener already
        // holds it when the run is reported as over.
        emit error(ex);
        emit completed(false);
        CLogger::Log(ex);
    });
}

CInitializer::~CInitializer() {
    // Clears the pointer only while it still names this object, so destroying an instance that was
    // not registered leaves the registered one in place.
    m_instance.testAndSetOrdered(this, nullptr);
}

// The first load spares the lock once the object exists. The second, under the lock, finds an
// instance that another thread made while this one waited. The release store lets a thread that
// sees the pointer also see the finished construction.
CInitializer* CInitializer::instance() {
    static QMutex mutex;
    CInitializer* current = m_instance.loadAcquire();
    if (current) return current;
    QMutexLocker lock(&mutex);
    current = m_instance.loadAcquire();
    if (!current) {
        current = CApplicationObject::adopt(new CInitializer(nullptr));
        m_instance.storeRelease(current);
    }
    return current;
}

QString CInitializer::noCycleText() {
    return tr("The server's answer holds no current AIRAC cycle.");
}

QString CInitializer::programVersion() {
    return QStringLiteral("1.7.0.0717");
}

void CInitializer::initialize() {
    initializeDataCycle();
    saveVersionInfo();
}

void CInitializer::loginWithPassword(QString const& username, QString const& password) {
    if (CDataCycle::instance()->currentCycle()) {
        CUser::instance()->validateUserWithPassword(username, password);
        return;
    }
    // Read before the flag is set on the next line; read after it, each press would look like a
    // second one and no fetch would start.
    const bool fetching = m_loginWaitsForCycle;
    m_loginWaitsForCycle = true;
    m_waitingUsername = username;
    m_waitingPassword = password;
    if (!fetching && !CDataCycle::instance()->isFetching()) CDataCycle::instance()->updateCycle();
}

void CInitializer::onCycleFetched(int webServiceId) {
    CLogger::Log(LEVEL_TRACE, QStringLiteral("operator()"), QStringLiteral("cinitializer"), 58,
                 QStringLiteral("Data cycle fetched. Web Service Id = %0").arg(webServiceId));
    if (!m_loginWaitsForCycle) {
        CUser::instance()->initialize();
        return;
    }
    // The user asked for this login; the stored session is not what they typed.
    const QString username = m_waitingUsername;
    const QString password = m_waitingPassword;
    // Runs after the copies are taken and before the login starts, so a later cycle signal
    // restores the stored session instead of repeating this login.
    forgetWaitingLogin();
    CUser::instance()->validateUserWithPassword(username, password);
}

void CInitializer::forgetWaitingLogin() {
    m_loginWaitsForCycle = false;
    m_waitingUsername.clear();
    m_waitingPassword.clear();
}

// The inner block ends the life of the QSettings object, which writes its pending changes when
// destroyed; the second secureSettingsFile() therefore finds the file written.
void CInitializer::saveVersionInfo() {
    {
        // The folder is made private before the first write, the file right after it.
        CIOUtils::Path::secureSettingsFile();
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        settings.setValue(CProgramConfig::key(SETTING_VERSION), programVersion());
    }
    CIOUtils::Path::secureSettingsFile();
}

void CInitializer::initializeUser() {
    CUser::instance()->initialize();
}

void CInitializer::initializeDataCycle() {
    CDataCycle::instance()->initialize();
}

void CInitializer::onUserInitialized(ERESTService service, QJsonDocument) {
    // A completion for another service would not end the run: just these two stand for a session.
    if (service == RESTLogin || service == RESTUser) emit completed(true);
}

void CInitializer::onUserInitializeFailed(ERESTService service, QJsonDocument message, RequestFailure failure) {
    Exception ex{static_cast<int>(service),
                 LEVEL_WARNING,
                 QString::fromUtf8(message.toJson(QJsonDocument::Indented)),
                 115,
                 QStringLiteral("onUserInitializeFailed"),
                 QStringLiteral("cinitializer")};
    // A failure with a level of its own is told to the user in its own words.
    const QJsonObject document = message.object();
    // isDouble() is false for a missing key. So {"error": "Access token was not found."} keeps
    // LEVEL_WARNING and is shown as indented JSON, while the same document with a numeric level
    // gives that level and the bare sentence.
    if (document.value(QStringLiteral("level")).isDouble()) {
        ex.level = document.value(QStringLiteral("level")).toInt();
        ex.message = document.value(QStringLiteral("error")).toString();
    }
    // A failed request says why, beside the request it was.
    ex.failure = failure;
    emit error(ex);
    emit completed(false);
}

// CUser reports an empty profile answer through error() instead of onRESTError(), so this slot has
// to end the run too, or a listener would go on waiting for completed().
void CInitializer::onError(Exception ex) {
    emit error(ex);
    emit completed(false);
}
