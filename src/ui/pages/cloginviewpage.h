#pragma once

#include <QString>

#include "ui/widgets/cpagebase.h"

class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QShowEvent;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;

// The login form: the user name, the password and the Login button, centred in the
// page however large the view is. A click (or Return while the button is enabled)
// emits loginButtonClicked with the name lower-cased and trimmed and the password as
// typed. The user name stays; the password goes once the login holds (clearPassword).
//
// Object names are the members' names without "m_" ("usernameEdit", "passwordEdit",
// "loginFormButton"; the header's Login button is "loginButton").
class CLoginViewPage : public CPageBase {
    Q_OBJECT
public:
    explicit CLoginViewPage(QWidget* parent);
    ~CLoginViewPage() override;

    // The form's values allow a login: a user name of at least one character and a
    // password of more than five, neither trimmed.
    bool enableLoginButton() const;
    // Empties the password field, which disables Login until one is typed again.
    void clearPassword();

signals:
    void loginButtonClicked(QString username, QString password);

protected:
    // Puts the focus into the user name each time the page opens.
    void showEvent(QShowEvent* event) override;

private slots:
    void onLoginButtonClicked(bool clicked);

private:
    void initializeStyles();
    void onLoginFieldEdited();
    void onLoginReturnPressed();

    QLineEdit* m_usernameEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    QHBoxLayout* m_middleLayout = nullptr;
    QHBoxLayout* m_buttonLayout = nullptr;
    QFormLayout* m_formLayout = nullptr;
    QToolButton* m_loginFormButton = nullptr;
    QSpacerItem* m_topSpacer = nullptr;
    QSpacerItem* m_bottomSpacer = nullptr;
    QSpacerItem* m_leftSpacer = nullptr;
    QSpacerItem* m_rightSpacer = nullptr;
    QLabel* m_loginFormButtonFrame = nullptr;
};
