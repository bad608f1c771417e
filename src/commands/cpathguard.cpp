/*
 * Decides whether a path lies in a folder, first by text alone and then, in staysInside, once more
 * with the links on disk followed. Both tests go through usableFolder, so a blank or relative
 * folder contains nothing, and an empty string is the refusal that callers have to check for.
 * Nothing is cached, so a resolved answer holds only for the moment the disk was read.
 */
#include "commands/cpathguard.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString CPathGuard::usableFolder(QString const& folder) {
    if (folder.trimmed().isEmpty() || !QDir::isAbsolutePath(folder)) return QString();
    return QDir::cleanPath(folder);
}

bool CPathGuard::isInside(QString const& folder, QString const& path, bool allowFolder) {
    const QString base = usableFolder(folder);
    if (base.isEmpty() || path.isEmpty()) return false;
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == base) return allowFolder;
    // The closing slash keeps siblings out: with base "/data/add", the path "/data/addon/x" must
    // not match. A root such as "/" already ends with one.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return cleaned.startsWith(prefix);
}

QString CPathGuard::inside(QString const& folder, QString const& relative, bool allowFolder) {
    const QString base = usableFolder(folder);
    if (base.isEmpty()) return QString();
    // Cleaned before the test: "/a/b" with "../c" becomes "/a/c", which isInside then refuses.
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + relative);
    return isInside(base, joined, allowFolder) ? joined : QString();
}

QString CPathGuard::resolved(QString const& path) {
    const QString cleaned = usableFolder(path);
    if (cleaned.isEmpty()) return QString();
    QStringList rest;
    QString probe = cleaned;
    // Walks up until something exists. For "/a/b/c" with only "/a" on disk, rest grows to "c",
    // then "b", "c", and the canonical form of "/a" goes in front.
    for (;;) {
        const QFileInfo info(probe);
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty()) return QString();
            rest.prepend(canonical);
            return QDir::cleanPath(rest.join(QLatin1Char('/')));
        }
        // A link to nothing: what it would create cannot be told.
        if (info.isSymLink()) return QString();
        const int slash = probe.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) return QString();
        rest.prepend(probe.mid(slash + 1));
        probe = slash == 0 ? QStringLiteral("/") : probe.left(slash);
        if (probe == QLatin1String("/") && !QFileInfo(probe).exists()) return QString();
    }
}

bool CPathGuard::staysInside(QString const& folder, QString const& path, bool allowFolder) {
    if (!isInside(folder, path, allowFolder)) return false;
    const QString base = resolved(folder);
    const QString target = resolved(path);
    return !base.isEmpty() && !target.isEmpty() && isInside(base, target, allowFolder);
}
