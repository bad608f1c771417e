#include "commands/cpathguard.h"

#include <QDir>

QString CPathGuard::usableFolder(QString const& folder) {
    if (folder.trimmed().isEmpty() || !QDir::isAbsolutePath(folder)) return QString();
    return QDir::cleanPath(folder);
}

bool CPathGuard::isInside(QString const& folder, QString const& path, bool allowFolder) {
    const QString base = usableFolder(folder);
    if (base.isEmpty() || path.isEmpty()) return false;
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == base) return allowFolder;
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return cleaned.startsWith(prefix);
}

QString CPathGuard::inside(QString const& folder, QString const& relative, bool allowFolder) {
    const QString base = usableFolder(folder);
    if (base.isEmpty()) return QString();
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + relative);
    return isInside(base, joined, allowFolder) ? joined : QString();
}
