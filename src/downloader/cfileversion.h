#pragma once

#include <QByteArray>

class QNetworkReply;

// The version of a served file as an answer names it: its ETag (strong or weak) and
// its Last-Modified. The size answer's version is held for the whole download; every
// range answer is compared with it, so that bytes of two versions never meet in one
// file.
class CFileVersion {
public:
    CFileVersion() = default;
    CFileVersion(const QByteArray& etag, const QByteArray& lastModified);
    // The version an answer's headers name.
    static CFileVersion of(const QNetworkReply* reply);

    QByteArray etag() const { return m_etag; }
    QByteArray lastModified() const { return m_lastModified; }
    bool isWeak() const;
    // What range requests send as If-Range: a strong ETag, else Last-Modified, else
    // nothing. A weak ETag is never sent: it may name equal content in other bytes.
    QByteArray ifRange() const;
    // Whether `answer` names another version: a Last-Modified that both name differs,
    // or an ETag that both name differs by weak comparison (the opaque tags, "W/"
    // ignored). The one rule for every answer of a download.
    bool contradictedBy(const CFileVersion& answer) const;

private:
    static QByteArray opaque(const QByteArray& etag);

    QByteArray m_etag;
    QByteArray m_lastModified;
};
