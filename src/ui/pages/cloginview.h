#pragma once

#include <QScrollArea>
#include <QString>

#include "foundation/exception.h"

class CLoginViewPage;

// The login page of the window: hands the user's name and password to the start-up
// sequencer (which fetches the current cycle first when none is known) and tells the
// window that a login is sent or the server is asked first (validatingUser), that
// none could be sent and why (loginNotSent), or that the session reported an
// authentication error (userAuthFailed). Whether a login succeeded reaches the window
// through the model, not through this view.
class CLoginView : public QScrollArea {
    Q_OBJECT
public:
    explicit CLoginView(QWidget* parent);
    ~CLoginView() override;

    CLoginViewPage* page() const;

signals:
    void validatingUser();
    // The server cannot be reached: the press sends nothing; reason says why, as a
    // sentence.
    void loginNotSent(QString reason);
    void userAuthFailed(Exception ex);

private slots:
    // Sends the login when the server is known to be reachable at the address in the
    // settings, says why not when it is known not to be, and asks it first when
    // nothing is known of that address yet (it was just changed, or no probe has
    // answered).
    void onLoginButtonPressed(QString username, QString password);

private:
    void initializeStyles();
    void sendLogin(QString const& username, QString const& password);
    void onProbeAnswered(QString const& address, bool connected);
    void onUserError(Exception ex);

    CLoginViewPage* m_page = nullptr;
    bool m_relayingUserErrors = false;
    // The press that waits for the server's answer about its address.
    bool m_waitingForServer = false;
    QString m_waitingAddress;
    QString m_waitingUsername;
    QString m_waitingPassword;
};
