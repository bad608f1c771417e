#include "session/cuser.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QVariantMap>

#include "foundation/capplicationobject.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cprogramconfig.h"
#include "foundation/cstringutils.h"
#include "session/crestapi.h"
#include "session/crestutilities.h"

QAtomicPointer<CUser> CUser::m_instance;

CUser::CUser(QObject* parent) : CProgramState(parent) {
    static const int id = qRegisterMetaType<ERESTService>("ERESTService");
    Q_UNUSED(id);
}

CUser::~CUser() {
    m_instance.testAndSetOrdered(this, nullptr);
}

CUser* CUser::instance() {
    static QMutex mutex;
    CUser* current = m_instance.loadAcquire();
    if (current) return current;
    QMutexLocker lock(&mutex);
    current = m_instance.loadAcquire();
    if (!current) {
        current = CApplicationObject::adopt(new CUser(nullptr));
        m_instance.storeRelease(current);
    }
    return current;
}

QJsonDocument CUser::failureDocument(const QString& text, int level) {
    QJsonObject object;
    object.insert(QStringLiteral("error"), text);
    if (level != 0) object.insert(QStringLiteral("level"), level);
    return QJsonDocument(object);
}

QJsonDocument CUser::requestFailureDocument(const QString& text, QNetworkReply::NetworkError failure, int httpStatus,
                                            const QString& cause) {
    QJsonObject object = failureDocument(text).object();
    object.insert(QStringLiteral("network"), int(failure));
    if (httpStatus > 0) object.insert(QStringLiteral("status"), httpStatus);
    if (!cause.isEmpty()) object.insert(QStringLiteral("cause"), cause);
    return QJsonDocument(object);
}

void CUser::reportUnusableAnswer(const QString& function, const QString& text) {
    Exception failure = CV_EXCEPTION(kUnusableAnswer, LEVEL_ERROR, text);
    failure.function = function;
    CLogger::Log(function, text);
    emit error(failure);
}

QString CUser::noUsableSessionText() {
    return tr("The server's answer to the login holds no usable session.");
}

QString CUser::sessionNotStoredText() {
    return tr("You are logged in, but the session could not be stored: %0 cannot be written.")
        .arg(QDir::toNativeSeparators(CIOUtils::Path::defaultConfigPath()));
}

QString CUser::loginFailureText(QNetworkReply::NetworkError failure, int httpStatus) {
    switch (failure) {
        case QNetworkReply::AuthenticationRequiredError:
        case QNetworkReply::ContentAccessDenied:
        case QNetworkReply::ProtocolInvalidOperationError:
            return QString();  // 401, 403, 400: the server refused the name or password
        case QNetworkReply::TimeoutError:
            return tr("The server did not answer the login within %0 s.").arg(CRestUtilities::stallTimeout() / 1000.0);
        case QNetworkReply::ProtocolFailure:
            return noUsableSessionText();
        case QNetworkReply::ServiceUnavailableError:
            return tr("The server is not available for the login at the moment.");
        case QNetworkReply::InternalServerError:
        case QNetworkReply::UnknownServerError:
        case QNetworkReply::OperationNotImplementedError:
            return tr("The server failed to complete the login.");
        case QNetworkReply::ContentNotFoundError:
            return tr("The server does not offer the login at its address; check the server address in the settings.");
        default:
            break;
    }
    if (failure < QNetworkReply::ProxyConnectionRefusedError)
        return tr("The server could not be reached for the login.");
    if (httpStatus > 0) return tr("The login could not be completed (HTTP status %0).").arg(httpStatus);
    return tr("The login could not be completed (network error %0).").arg(int(failure));
}

QString CUser::requestFailureText(QNetworkReply::NetworkError failure, int httpStatus) {
    const QString why = loginFailureText(failure, httpStatus);
    if (!why.isEmpty()) return why;
    if (httpStatus > 0) return tr("The server refused the login (HTTP status %0).").arg(httpStatus);
    return tr("The server refused the login.");
}

bool CUser::refusesSession(int networkError, int httpStatus) {
    if (httpStatus > 0) return httpStatus == 401 || httpStatus == 403;
    return networkError == QNetworkReply::AuthenticationRequiredError ||
           networkError == QNetworkReply::ContentAccessDenied;
}

QString CUser::sessionRefusedText() {
    return tr("The server no longer accepts your session; please log in again.");
}

void CUser::forgetSession() {
    m_username.clear();
    m_first_name.clear();
    m_last_name.clear();
    m_token.clear();
    m_userid = -1;
    setStatus(0);
}

namespace {
// A token goes back to the server in every request: a blank one, or one with a
// control character (a line break would end a header), is none.
bool isUsableToken(QString const& token) {
    if (token.trimmed().isEmpty()) return false;
    for (QChar const c : token)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}
}  // namespace

QString CUser::tokenInArgument() {
    const QString prefix = QStringLiteral("--force-token=");
    const QStringList arguments = QCoreApplication::arguments();
    for (const QString& argument : arguments) {
        if (!argument.startsWith(prefix)) continue;
        QString value = argument;
        value.remove(prefix);
        value = value.trimmed();
        // An argument given without a value still overrides: it yields an empty token.
        if (value.isNull()) value = QStringLiteral("");
        return value;
    }
    return QString();
}

QString CUser::userIdInArgument() {
    const QString prefix = QStringLiteral("--force-user-id=");
    const QStringList arguments = QCoreApplication::arguments();
    for (const QString& argument : arguments) {
        if (!argument.startsWith(prefix)) continue;
        QString value = argument;
        value.remove(prefix);
        return value.trimmed();
    }
    return QStringLiteral("-1");
}

void CUser::registerRegions(const QJsonDocument& answer) {
    CNetworkStatus* status = CNetworkStatus::instance();
    const QJsonArray regions = answer.array();
    for (const QJsonValue& value : regions) {
        const QJsonObject region = value.toObject();
        status->addServer(region.value(QStringLiteral("region_code")).toString(),
                          region.value(QStringLiteral("region_name")).toString());
    }
}

void CUser::initialize() {
    QString tokenText;
    QString userText;
    {
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        tokenText = CProgramConfig::value(settings, SETTING_TOKEN).toString();
        userText = CProgramConfig::value(settings, SETTING_USER).toString();
        region = CProgramConfig::value(settings, SETTING_SERVER_REGION).toString();
    }
    tokenText = CStringUtils::decrypt(tokenText, CStringUtils::userRecordKey());
    userText = CStringUtils::decrypt(userText, CStringUtils::defaultKey());

    const QString forcedToken = tokenInArgument();
    if (!forcedToken.isNull()) tokenText = forcedToken;
    const QString forcedUser = userIdInArgument();
    bool forcedOk = false;
    const int forcedId = forcedUser.toInt(&forcedOk);
    if (forcedOk && forcedId > 0) userText = forcedUser;

    bool userOk = false;
    const uint userid = userText.toUInt(&userOk, 10);
    if (tokenText.isEmpty() || !userOk || userid == 0) {
        emit onRESTError(RESTUser, failureDocument(tr("Access token was not found.")));
        return;
    }

    auto* profile = new CRestAPI(this);
    auto* regions = new CRestAPI(this);
    const QString token = tokenText;

    connect(profile, &CRestAPI::succeed, this, [this, profile, token](QJsonDocument message) {
        const QVariantMap answer = message.toVariant().toMap();
        profile->deleteLater();
        if (profile->lastAnswerEmpty()) {
            reportUnusableAnswer(QStringLiteral("initialize"),
                                 tr("The server sent an empty answer to the profile request."));
            return;
        }
        // A profile without a user id is no session: running as user 0 would encrypt
        // the automatic backups with a password that no later session can give.
        if (answer.value(QStringLiteral("user_id")).toInt() <= 0) {
            CLogger::Log(QStringLiteral("initialize"), QStringLiteral("The profile answer holds no user id."));
            emit onRESTError(
                RESTUser, requestFailureDocument(tr("Unable to fetch server address."), QNetworkReply::ProtocolFailure,
                                                 0, noUsableSessionText()));
            return;
        }
        m_username = answer.value(QStringLiteral("username")).toString();
        m_userid = answer.value(QStringLiteral("user_id")).toInt();
        m_first_name = answer.value(QStringLiteral("first_name")).toString();
        m_last_name = answer.value(QStringLiteral("last_name")).toString();
        m_token = token;
        if (region.trimmed().isEmpty()) region = answer.value(QStringLiteral("preferred_region")).toString();
        // The session came from the file (or the command line) and holds for this run.
        if (!save()) CV_LOG(LEVEL_WARNING, QStringLiteral("The restored session could not be stored again."));
        setStatus(1);
        emit onRESTCompleted(RESTUser, message);
    });
    connect(profile, &CRestAPI::failed, this, [this, profile](QNetworkReply::NetworkError failure, QJsonDocument) {
        profile->deleteLater();
        const int status = profile->lastHttpStatus();
        QString cause = requestFailureText(failure, status);
        if (refusesSession(failure, status)) {
            // The token is no good any more: this run goes on without it, while the
            // stored one stays for the user to replace by logging in.
            forgetSession();
            cause = sessionRefusedText();
        }
        emit onRESTError(RESTUser,
                         requestFailureDocument(tr("Unable to fetch server address."), failure, status, cause));
    });
    connect(regions, &CRestAPI::succeed, this, [this, regions, profile, userid, token](QJsonDocument message) {
        registerRegions(message);
        regions->deleteLater();
        profile->login(static_cast<int>(userid), token);
    });
    connect(regions, &CRestAPI::failed, this,
            [this, regions, profile](QNetworkReply::NetworkError error, QJsonDocument) {
                const int status = regions->lastHttpStatus();
                const QJsonDocument failure = requestFailureDocument(tr("Access token was not found."), error, status,
                                                                     requestFailureText(error, status));
                regions->deleteLater();
                profile->deleteLater();
                emit onRESTError(RESTUser, failure);
            });
    regions->getServers();
}

void CUser::validateUserWithPassword(const QString& username, const QString& password) {
    auto* tokenRequest = new CRestAPI(this);
    auto* regions = new CRestAPI(this);

    connect(tokenRequest, &CRestAPI::succeed, this, [this, tokenRequest](QJsonDocument message) {
        const QVariantMap answer = message.toVariant().toMap();
        const QVariantMap user = answer.value(QStringLiteral("user")).toMap();
        tokenRequest->deleteLater();
        // Only a usable token and a user id make a session. Any other answer (empty, no
        // JSON, a page, a foreign document) is the server's fault, not the user's: a
        // failed login in its own words, and the stored session stays.
        const QVariant tokenValue = answer.value(QStringLiteral("token"));
        if (message.isNull() || tokenValue.type() != QVariant::String || !isUsableToken(tokenValue.toString()) ||
            user.value(QStringLiteral("user_id")).toInt() <= 0) {
            CLogger::Log(QStringLiteral("validateUserWithPassword"),
                         QStringLiteral("The token answer holds no usable token or no user id."));
            emit onRESTError(RESTLogin, failureDocument(noUsableSessionText(), LEVEL_ERROR));
            return;
        }
        // What a session that cannot be stored gives back.
        const QStringList previous{m_username, m_first_name, m_last_name, m_token, region};
        const int previousId = m_userid;
        m_username = user.value(QStringLiteral("username")).toString();
        m_userid = user.value(QStringLiteral("user_id")).toInt();
        m_first_name = user.value(QStringLiteral("first_name")).toString();
        m_last_name = user.value(QStringLiteral("last_name")).toString();
        m_token = answer.value(QStringLiteral("token")).toString();
        if (region.trimmed().isEmpty()) region = user.value(QStringLiteral("preferred_region")).toString();
        if (!save()) {
            // A session the next start would not find is no login.
            m_username = previous.at(0);
            m_first_name = previous.at(1);
            m_last_name = previous.at(2);
            m_token = previous.at(3);
            region = previous.at(4);
            m_userid = previousId;
            emit onRESTError(RESTLogin, failureDocument(sessionNotStoredText(), LEVEL_ERROR));
            return;
        }
        setStatus(1);
        emit onRESTCompleted(RESTLogin, message);
    });
    connect(tokenRequest, &CRestAPI::failed, this,
            [this, tokenRequest](QNetworkReply::NetworkError failure, QJsonDocument) {
                tokenRequest->deleteLater();
                // Only the server's refusal means a wrong password; a server that is down,
                // stalls or fails tells the user so.
                const QString why = loginFailureText(failure, tokenRequest->lastHttpStatus());
                if (why.isEmpty())
                    emit onRESTError(RESTLogin, failureDocument(tr("Username and password does not match.")));
                else
                    emit onRESTError(RESTLogin, failureDocument(why, LEVEL_ERROR));
            });
    connect(regions, &CRestAPI::failed, this,
            [this, regions, tokenRequest](QNetworkReply::NetworkError failure, QJsonDocument message) {
                regions->deleteLater();
                tokenRequest->deleteLater();
                const int status = regions->lastHttpStatus();
                emit onRESTError(
                    RESTServerRegions,
                    requestFailureDocument(tr("Unable to fetch server regions. Server returns: %0")
                                               .arg(QString::fromUtf8(message.toJson(QJsonDocument::Indented))),
                                           failure, status, requestFailureText(failure, status)));
            });
    connect(regions, &CRestAPI::succeed, this,
            [this, regions, tokenRequest, username, password](QJsonDocument message) {
                registerRegions(message);
                regions->deleteLater();
                tokenRequest->login(username, password);
            });
    regions->getServers();
}

bool CUser::save() {
    return CIOUtils::Path::writeSettings(
        {{CProgramConfig::key(SETTING_TOKEN), CStringUtils::encrypt(m_token, CStringUtils::userRecordKey())},
         {CProgramConfig::key(SETTING_USER),
          CStringUtils::encrypt(QString::number(m_userid), CStringUtils::defaultKey())}});
}
