#include "downloader/cdownloadfileops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString CDownloadFileOps::getFullPath(const QString& path) {
    if (path.isEmpty() || QFileInfo(path).isRelative()) {
        const QString app = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
        return app + QLatin1Char('/') + path;
    }
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) return path.left(path.size() - 1);
    return path;
}

bool CDownloadFileOps::exists(const QString& path) {
    return QFileInfo::exists(getFullPath(path));
}

bool CDownloadFileOps::makePath(const QString& path) {
    const QString full = getFullPath(path);
    if (QFileInfo::exists(full)) return true;
    return QDir().mkpath(full);
}

bool CDownloadFileOps::rmFile(const QString& path) {
    const QString full = getFullPath(path);
    if (!QFileInfo::exists(full) && !QFileInfo(full).isSymLink()) return true;
    return QFile::remove(full);
}

bool CDownloadFileOps::createFile(const QString& path, qint64 size, bool makeFolders) {
    if (path.isEmpty()) return false;
    const QString full = getFullPath(path);
    const QFileInfo info(full);
    if (info.isDir()) return false;
    if (makeFolders && !info.dir().exists()) QDir().mkpath(info.path());
    QFile file(full);
    if (!file.open(QIODevice::ReadWrite)) return false;
    bool ok = true;
    if (size > 0) ok = file.resize(size);
    file.close();
    return ok;
}

bool CDownloadFileOps::renameFile(const QString& source, const QString& destination) {
    const QString from = getFullPath(source);
    const QString to = getFullPath(destination);
    if (!QFileInfo::exists(from)) return false;
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) QFile::remove(to);
    if (QFile::rename(from, to)) return true;
    if (!QFile::copy(from, to)) return false;
    QFile::remove(from);
    return true;
}

QString CDownloadFileOps::lastRight(const QString& s, QChar c, bool keep) {
    const int at = s.lastIndexOf(c);
    if (at < 0) return s;
    return s.mid(keep ? at : at + 1);
}
