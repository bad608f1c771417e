#include "foundation/cproxy.h"

QString CProxy::m_proxyAddress;
int CProxy::m_port = 0;
int CProxy::m_type = 0;
CUserCredential CProxy::m_userCredential;

CProxy::CProxy() = default;
CProxy::CProxy(CProxy const& other) {
    Q_UNUSED(other);
}

CProxy::CProxy(const QString& address, const int& port, const int& type, CUserCredential& credential) {
    m_proxyAddress = address;
    m_port = port;
    CUserCredential copy(credential);
    m_userCredential.username = copy.username;
    m_userCredential.password = copy.password;
    m_userCredential.domain = copy.domain;
    m_type = type;
}

CProxy::~CProxy() = default;
