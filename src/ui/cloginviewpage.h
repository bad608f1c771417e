#pragma once

#include <QString>

#include "ui/cpagebase.h"

// The login form: user name, password and the Login button.
//
// Placeholder; the login work owns this class and builds the form here.
class CLoginViewPage : public CPageBase {
    Q_OBJECT
public:
    explicit CLoginViewPage(QWidget* parent);
    ~CLoginViewPage() override;

signals:
    void loginButtonClicked(QString username, QString password);
};
