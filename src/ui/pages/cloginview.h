#pragma once

#include <QScrollArea>
#include <QString>

#include "foundation/exception.h"

class CLoginViewPage;

// The login page of the window: hands the user's name and password to the start-up
// sequencer (which fetches the current cycle first when none is known) and tells the
// window that a login is sent (validatingUser), that none could be sent and why
// (loginNotSent), or that the session reported an authentication error
// (userAuthFailed). Whether a login succeeded reaches the window through the model,
// not through this view.
class CLoginView : public QScrollArea {
    Q_OBJECT
public:
    explicit CLoginView(QWidget* parent);
    ~CLoginView() override;

    CLoginViewPage* page() const;

signals:
    void validatingUser();
    // Without a connection the press sends nothing; reason says why, as a sentence.
    void loginNotSent(QString reason);
    void userAuthFailed(Exception ex);

private slots:
    // Sends the login, unless there is no connection (then loginNotSent).
    void onLoginButtonPressed(QString username, QString password);

private:
    void initializeStyles();
    void onUserError(Exception ex);

    CLoginViewPage* m_page = nullptr;
    bool m_relayingUserErrors = false;
};
