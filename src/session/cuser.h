#pragma once

#include <QAtomicPointer>
#include <QJsonDocument>
#include <QMetaType>
#include <QNetworkReply>
#include <QString>

#include "foundation/exception.h"
#include "session/cprogramstate.h"

// Which session request a result of CUser::onRESTCompleted / onRESTError belongs to.
enum ERESTService : int {
    RESTLogin = 0,          // the token request of a password login
    RESTUser = 1,           // the session restore (regions, profile)
    RESTServerRegions = 3,  // the regions request of a password login
};
Q_DECLARE_METATYPE(ERESTService)

class CRestAPI;

// The session of the logged-in user. One instance for the whole run, on the GUI thread;
// other threads read userid(), token() and region without a lock.
class CUser : public CProgramState {
    Q_OBJECT
public:
    static CUser* instance();
    ~CUser() override;

    // The code of an error() for an answer that the server sent to a session request
    // but that holds no usable session; the message (level 7) says which answer.
    static constexpr int kUnusableAnswer = -102;
    // The other code of a rejected password login; the window takes it like a failed
    // RESTLogin.
    static constexpr int kPasswordRejected = -901;

    // Restores the session from the settings file (or the command line) and checks it
    // by fetching the regions and the profile; reports once through onRESTCompleted /
    // onRESTError with RESTUser.
    void initialize() override;
    // Password login: regions, then the token; reports once.
    void validateUserWithPassword(const QString& username, const QString& password);
    // Writes SETTING_TOKEN and SETTING_USER, both encrypted; true when they are on
    // disk (the settings file could be written).
    bool save();

    // Texts of failed logins that are not a refused password (reported at level 7).
    // The token answer holds no token that could be sent back.
    static QString noUsableSessionText();
    // A failed request of the login or the start-up in the user's words; a refusal is
    // said as one. Empty when nothing failed.
    static QString requestFailureText(RequestFailure const& failure);
    // The same for the token request, whose refusal is a wrong name or password: empty
    // then.
    static QString loginFailureText(RequestFailure const& failure);
    // The text followed by the failure's cause, when it has one.
    static QString withCause(QString const& text, RequestFailure const& failure);
    static QString sessionRefusedText();
    // Forgets the session of this run (not the stored one) once the server refused it:
    // no user id, no token, so the window asks for a login again.
    void forgetSession();
    // The session came but "settings.conf" could not take it.
    static QString sessionNotStoredText();

    QString username() const { return m_username; }
    QString token() const { return m_token; }
    int userid() const { return m_userid; }
    bool verified() const { return !m_token.isEmpty(); }

    // The value of the first argument beginning with "--force-token=", trimmed; null when none.
    static QString tokenInArgument();
    // The value of the first argument beginning with "--force-user-id=", trimmed; "-1" when none.
    static QString userIdInArgument();

    // Download region code; the settings view writes it, the update command reads it.
    QString region;

signals:
    void completed(int webServiceId);
    void error(Exception error);
    void passwordAuthCompleted(QString token);
    void passwordValidationError();
    void onRESTCompleted(ERESTService service, QJsonDocument content);
    // failure: why the request failed; None when the failure is no failed request.
    void onRESTError(ERESTService service, QJsonDocument error, RequestFailure failure);

private:
    explicit CUser(QObject* parent);

    // {"error": text}; with a level, also {"level": level}: a failure that is told to
    // the user in its own words.
    static QJsonDocument failureDocument(const QString& text, int level = 0);
    void reportUnusableAnswer(const QString& function, const QString& text);
    void registerRegions(const QJsonDocument& answer);

    QString m_username;
    QString m_first_name;
    QString m_last_name;
    QString m_token;
    int m_userid = -1;

    static QAtomicPointer<CUser> m_instance;
};
