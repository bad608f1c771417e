#pragma once

#include <QScrollArea>
#include <QString>

#include "foundation/exception.h"

class CLoginViewPage;

// The login page of the window: hands the user's name and password to the user
// session and tells the window that a login is sent or was refused.
//
// Placeholder with the signals the window connects; the login work owns this class.
class CLoginView : public QScrollArea {
    Q_OBJECT
public:
    explicit CLoginView(QWidget* parent);
    ~CLoginView() override;

signals:
    void validatingUser();
    void userAuthFailed(Exception ex);

private slots:
    void onLoginButtonPressed(QString username, QString password);

private:
    void initializeStyles();

    CLoginViewPage* m_page = nullptr;
};
