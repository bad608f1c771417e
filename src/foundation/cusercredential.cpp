/*
 * Builds and copies credentials member by member; a member not passed to a constructor stays a
 * null string.
 */
#include "foundation/cusercredential.h"

CUserCredential::CUserCredential() = default;
CUserCredential::CUserCredential(const QString& username_, const QString& password_)
    : username(username_), password(password_) {}
CUserCredential::CUserCredential(const QString& username_, const QString& password_, const QString& domain_)
    : username(username_), password(password_), domain(domain_) {}
// Overload resolution picks this one for a non-const source; it leaves that source unchanged, like
// the const version below.
CUserCredential::CUserCredential(CUserCredential& other)
    : username(other.username), password(other.password), domain(other.domain) {}
CUserCredential::CUserCredential(const CUserCredential& other)
    : username(other.username), password(other.password), domain(other.domain) {}
CUserCredential::~CUserCredential() = default;

// Returns by value, so later changes to either object don't reach the other.
CUserCredential CUserCredential::clone() {
    return CUserCredential(username, password, domain);
}
