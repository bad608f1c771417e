#pragma once

#include <QString>

// A user name, password and domain (e.g. for a proxy). The password is held in
// memory only.
class CUserCredential {
public:
    CUserCredential();
    CUserCredential(const QString& username, const QString& password);
    CUserCredential(const QString& username, const QString& password, const QString& domain);
    CUserCredential(CUserCredential& other);
    CUserCredential(const CUserCredential& other);
    CUserCredential& operator=(const CUserCredential& other) = default;
    virtual ~CUserCredential();

    CUserCredential clone();

    QString username;
    QString password;
    QString domain;
};
