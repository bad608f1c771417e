/*
 * Obtains the user session either from a stored or forced token and user id, or from a typed name
 * and password, and keeps it in memory and in the settings file. Both ways first fetch the
 * download regions and, once these are registered, send the request that yields the user; a failed
 * regions request ends the attempt. The session members are filled after the answer has passed its
 * checks, then save() stores the token and the id encrypted, and the status becomes 1. Results
 * leave as signals, which CInitializer turns into the outcome of a run.
 */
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

QAtomicPointer<CUser> CUser::m_instance;

CUser::CUser(QObject* parent) : CProgramState(parent) {
    // Registers the enum once, so that it can travel as an argument of a queued signal.
    static const int id = qRegisterMetaType<ERESTService>("ERESTService");
    Q_UNUSED(id);
}

CUser::~CUser() {
    m_instance.testAndSetOrdered(this, nullptr);
}

// Takes the lock only while no instance is visible, and looks again under it so that two threads
// arriving together end up with one object.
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

// Builds the document that travels with onRESTError(). Level 0 stands for none and is left out;
// the presence of the key is what makes CInitializer show the plain text and not the JSON.
QJsonDocument CUser::failureDocument(const QString& text, int level) {
    QJsonObject object;
    object.insert(QStringLiteral("error"), text);
    if (level != 0) object.insert(QStringLiteral("level"), level);
    return QJsonDocument(object);
}

// Hands the listener a ready Exception through error(), with kUnusableAnswer as its number. The
// function argument names the method in both the log and the exception, as the call comes from
// inside a lambda.
void CUser::reportUnusableAnswer(const QString& function, const QString& text) {
    Exception failure = CV_EXCEPTION(kUnusableAnswer, LEVEL_ERROR, text);
    failure.function = function;
    CLogger::Log(function, text);
    emit error(failure);
}

QString CUser::noUsableSessionText() {
    return requestFailureText(RequestFailure::badAnswer());
}

QString CUser::sessionNotStoredText() {
    return tr("You are logged in, but the session could not be stored: %0 cannot be written.")
        .arg(QDir::toNativeSeparators(CIOUtils::Path::defaultConfigPath()));
}

QString CUser::requestFailureText(RequestFailure const& failure) {
    return failure.describe(tr("the login"));
}

// An empty cause leaves the text unchanged, without a trailing blank; otherwise one blank joins
// the two sentences.
QString CUser::withCause(QString const& text, RequestFailure const& failure) {
    const QString cause = requestFailureText(failure);
    return cause.isEmpty() ? text : text + QLatin1Char(' ') + cause;
}

// An empty result is a signal in itself: the server refused the credentials, and the caller then
// says that name and password do not match.
QString CUser::loginFailureText(RequestFailure const& failure) {
    return failure.refused() ? QString() : requestFailureText(failure);
}

QString CUser::sessionRefusedText() {
    return tr("The server no longer accepts your session; please log in again.");
}

// Clears the session in memory only: the settings file and the region stay as they are. An id of
// -1 stands for no user.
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
    // trimmed() serves the blank test alone, so a token with blanks around it passes and keeps
    // them. A tab or line feed anywhere in the token fails the loop below.
    if (token.trimmed().isEmpty()) return false;
    for (QChar const c : token)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}
}  // namespace

// Tells two cases apart that initialize() treats differently: a null string when the argument is
// absent, an empty but non-null one when it has no value. The first matching argument wins, and
// blanks around its value are dropped.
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

// The "-1" for an absent argument fails the test for a positive id in initialize(), so the stored
// id stays in force. An empty value or one with letters ends the same way, as it does not parse.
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

// A document that is not an array yields an empty one: no region is added, and the caller goes on
// to its next request all the same.
void CUser::registerRegions(const QJsonDocument& answer) {
    CNetworkStatus* status = CNetworkStatus::instance();
    const QJsonArray regions = answer.array();
    for (const QJsonValue& value : regions) {
        const QJsonObject region = value.toObject();
        status->addServer(region.value(QStringLiteral("region_code")).toString(),
                          region.value(QStringLiteral("region_name")).toString());
    }
}

// Restores a session without asking the user. When the token or id is missing, onRESTError() is
// emitted before this method returns; otherwise two requests are chained and the outcome arrives
// later from the event loop.
void CUser::initialize() {
    QString tokenText;
    QString userText;
    {
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        tokenText = CProgramConfig::value(settings, SETTING_TOKEN).toString();
        userText = CProgramConfig::value(settings, SETTING_USER).toString();
        // A password login never stores the region it was given: a blank stored one
        // must not wipe the region of this run (offline and back again).
        const QString stored = CProgramConfig::value(settings, SETTING_SERVER_REGION).toString();
        // For example, a stored "EU" replaces "US", a blank stored value leaves "US" alone, and
        // with both blank the stored one is taken and the profile's preferred region may fill it
        // later.
        if (!stored.trimmed().isEmpty() || region.trimmed().isEmpty()) region = stored;
    }
    // The token and the id have different keys, and the pairing must match save(); a change on one
    // side alone would make stored sessions unreadable.
    tokenText = CStringUtils::decrypt(tokenText, CStringUtils::userRecordKey());
    userText = CStringUtils::decrypt(userText, CStringUtils::defaultKey());

    const QString forcedToken = tokenInArgument();
    // Tests isNull(), not isEmpty(): "--force-token=" without a value replaces the stored token by
    // an empty one, and the attempt ends below for want of a token.
    if (!forcedToken.isNull()) tokenText = forcedToken;
    const QString forcedUser = userIdInArgument();
    bool forcedOk = false;
    const int forcedId = forcedUser.toInt(&forcedOk);
    // The two overrides are independent, so a forced token can run with the stored id and the
    // other way round.
    if (forcedOk && forcedId > 0) userText = forcedUser;

    bool userOk = false;
    // toUInt() fails on an empty text, on letters and on "-1", the id left by forgetSession(). A
    // "0" parses, so it needs a test of its own.
    const uint userid = userText.toUInt(&userOk, 10);
    if (tokenText.isEmpty() || !userOk || userid == 0) {
        emit onRESTError(RESTUser, failureDocument(tr("Access token was not found.")), RequestFailure());
        return;
    }

    auto* profile = new CRestAPI(this);
    auto* regions = new CRestAPI(this);
    // The handlers run after this method has returned and so hold their own copy. m_token takes it
    // only once the profile has been accepted.
    const QString token = tokenText;

    connect(profile, &CRestAPI::succeed, this, [this, profile, token](QJsonDocument message) {
        const QVariantMap answer = message.toVariant().toMap();
        // The object is still emitting the signal this handler runs in, so it must not be
        // destroyed at once. The deferred deletion also keeps lastAnswerEmpty() callable below.
        profile->deleteLater();
        // Catches an answer without a body only. One that is not JSON gives an empty map, so its
        // user id reads as 0 and the next check refuses it.
        if (profile->lastAnswerEmpty()) {
            reportUnusableAnswer(QStringLiteral("initialize"),
                                 tr("The server sent an empty answer to the profile request."));
            return;
        }
        // A profile without a user id is no session: running as user 0 would encrypt
        // the automatic backups with a password that no later session can give.
        if (answer.value(QStringLiteral("user_id")).toInt() <= 0) {
            CLogger::Log(QStringLiteral("initialize"), QStringLiteral("The profile answer holds no user id."));
            const RequestFailure failure = RequestFailure::badAnswer();
            emit onRESTError(RESTUser, failureDocument(withCause(tr("Unable to fetch server address."), failure)),
                             failure);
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
        // Set before the signal, so that a listener asking status() from its handler finds 1.
        setStatus(1);
        emit onRESTCompleted(RESTUser, message);
    });
    connect(profile, &CRestAPI::failed, this,
            [this, profile](QNetworkReply::NetworkError, QJsonDocument, RequestFailure failure) {
                profile->deleteLater();
                // The token is no good any more: this run goes on without it, while the
                // stored one stays for the user to replace by logging in.
                if (failure.kind == RequestFailure::SessionRefused) forgetSession();
                emit onRESTError(RESTUser, failureDocument(withCause(tr("Unable to fetch server address."), failure)),
                                 failure);
            });
    connect(regions, &CRestAPI::succeed, this, [this, regions, profile, userid, token](QJsonDocument message) {
        registerRegions(message);
        regions->deleteLater();
        // The profile request starts here and not beside the regions request, so the regions are
        // registered before a completed session is announced.
        profile->login(static_cast<int>(userid), token);
    });
    connect(regions, &CRestAPI::failed, this,
            [this, regions, profile](QNetworkReply::NetworkError, QJsonDocument, RequestFailure failure) {
                regions->deleteLater();
                // The profile object has sent nothing yet, so none of its own handlers will run to
                // release it.
                profile->deleteLater();
                emit onRESTError(RESTUser, failureDocument(withCause(tr("Access token was not found."), failure)),
                                 failure);
            });
    regions->getServers();
}

// Uses the same two steps as initialize(), with the token request in place of the profile request.
// The name and password are held by the regions handler until that answer arrives. If it fails,
// they are never sent.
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
        // The type is tested before the text because a numeric token such as 12345 would otherwise
        // convert to a usable-looking string. A missing user or user id converts to 0 and is
        // refused by the last condition.
        if (message.isNull() || tokenValue.type() != QVariant::String || !isUsableToken(tokenValue.toString()) ||
            user.value(QStringLiteral("user_id")).toInt() <= 0) {
            CLogger::Log(QStringLiteral("validateUserWithPassword"),
                         QStringLiteral("The token answer holds no usable token or no user id."));
            emit onRESTError(RESTLogin, failureDocument(noUsableSessionText(), LEVEL_ERROR),
                             RequestFailure::badAnswer());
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
        // save() writes what the members hold, so the new session has to be in place before the
        // call and taken back if it fails. The status is still untouched at this point, so a
        // former session keeps its own.
        if (!save()) {
            // A session the next start would not find is no login.
            m_username = previous.at(0);
            // The indexes follow the order in which the list was filled: user name, first name,
            // last name, token, region. A change to one must be made in the other.
            m_first_name = previous.at(1);
            m_last_name = previous.at(2);
            m_token = previous.at(3);
            region = previous.at(4);
            m_userid = previousId;
            emit onRESTError(RESTLogin, failureDocument(sessionNotStoredText(), LEVEL_ERROR), RequestFailure());
            return;
        }
        setStatus(1);
        emit onRESTCompleted(RESTLogin, message);
    });
    connect(tokenRequest, &CRestAPI::failed, this,
            [this, tokenRequest](QNetworkReply::NetworkError, QJsonDocument, RequestFailure failure) {
                tokenRequest->deleteLater();
                // Only the server's refusal means a wrong password; a server that is down,
                // stalls or fails tells the user so.
                const QString why = loginFailureText(failure);
                // The mismatch text goes out without a level, so CInitializer keeps LEVEL_WARNING
                // for it; the other causes carry LEVEL_ERROR.
                if (why.isEmpty())
                    emit onRESTError(RESTLogin, failureDocument(tr("Username and password does not match.")), failure);
                else
                    emit onRESTError(RESTLogin, failureDocument(why, LEVEL_ERROR), failure);
            });
    connect(regions, &CRestAPI::failed, this,
            [this, regions, tokenRequest](QNetworkReply::NetworkError, QJsonDocument message, RequestFailure failure) {
                regions->deleteLater();
                tokenRequest->deleteLater();
                // Without a document of the server's (none came, or it was refused unread)
                // the cause is said instead.
                const QString text = message.isNull()
                                         ? withCause(tr("Unable to fetch server regions."), failure)
                                         : tr("Unable to fetch server regions. Server returns: %0")
                                               .arg(QString::fromUtf8(message.toJson(QJsonDocument::Indented)));
                // Names the regions service and not the login. CInitializer does not filter
                // failures by service, so this ends the run with completed(false) as well.
                emit onRESTError(RESTServerRegions, failureDocument(text), failure);
            });
    connect(regions, &CRestAPI::succeed, this,
            [this, regions, tokenRequest, username, password](QJsonDocument message) {
                registerRegions(message);
                regions->deleteLater();
                tokenRequest->login(username, password);
            });
    regions->getServers();
}

// Stores the token and the id, not the region. The id goes through its decimal text: 42 is
// encrypted as "42" and parsed again by initialize(). The result matters to the callers in
// different ways: a failed write is just logged when a session is restored, but it cancels a
// password login.
bool CUser::save() {
    return CIOUtils::Path::writeSettings(
        {{CProgramConfig::key(SETTING_TOKEN), CStringUtils::encrypt(m_token, CStringUtils::userRecordKey())},
         {CProgramConfig::key(SETTING_USER),
          CStringUtils::encrypt(QString::number(m_userid), CStringUtils::defaultKey())}});
}
