/*
 * Prepares the target file of a download at its full length, refusing an empty path or an existing
 * folder.
 */
#include "downloader/cdownloadfileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "foundation/cfileutils.h"

bool CDownloadFileOps::createFile(const QString& path, qint64 size, bool makeFolders) {
    const QString full = CFileUtils::getFullPath(path);
    if (full.isEmpty() || QFileInfo(full).isDir()) return false;
    const QFileInfo info(full);
    // The result is not checked here; if the folder could not be made, the open below fails.
    if (makeFolders && !QFileInfo::exists(info.absolutePath())) CFileUtils::makePath(info.absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::ReadWrite)) return false;
    bool ok = true;
    if (size > 0) ok = file.resize(size);
    file.close();
    return ok;
}
