/*
 * Takes the two version headers from an answer and compares them as trimmed bytes; a header that
 * is absent or empty is unknown and never counts as a difference.
 */
#include "downloader/cfileversion.h"

#include <QNetworkReply>

CFileVersion::CFileVersion(const QByteArray& etag, const QByteArray& lastModified)
    : m_etag(etag.trimmed()), m_lastModified(lastModified.trimmed()) {}

CFileVersion CFileVersion::of(const QNetworkReply* reply) {
    return CFileVersion(reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"));
}

bool CFileVersion::isWeak() const {
    return m_etag.startsWith("W/");
}

QByteArray CFileVersion::opaque(const QByteArray& etag) {
    // W/"a1" and "a1" both give "a1", so they compare as equal.
    return etag.startsWith("W/") ? etag.mid(2) : etag;
}

QByteArray CFileVersion::ifRange() const {
    if (!m_etag.isEmpty() && !isWeak()) return m_etag;
    return m_lastModified;
}

bool CFileVersion::contradictedBy(const CFileVersion& answer) const {
    if (!m_etag.isEmpty() && !answer.m_etag.isEmpty() && opaque(m_etag) != opaque(answer.m_etag)) return true;
    // One differing header is enough, even when the ETags agree.
    return !m_lastModified.isEmpty() && !answer.m_lastModified.isEmpty() && m_lastModified != answer.m_lastModified;
}
