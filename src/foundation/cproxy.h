#pragma once

#include <QString>

#include "foundation/cusercredential.h"

// One proxy configuration for the whole program, held in class-wide members. Not
// applied to any request; meant for one thread.
class CProxy {
public:
    CProxy();
    CProxy(CProxy const& other);
    // Sets the class-wide values: address, port, credential, kind.
    CProxy(const QString& address, const int& port, const int& type, CUserCredential& credential);
    virtual ~CProxy();

    static QString m_proxyAddress;
    static int m_port;
    static int m_type;
    static CUserCredential m_userCredential;
};
