/*
 * Reads, writes, copies, moves, counts and deletes files for callers that name them by text paths.
 * Most operations first pass the path through getFullPath, so that a relative path means the same
 * file whatever the current folder is, and then let Qt do the work. Copies and moves end in
 * CIOUtils::replaceFile, while saveFile gets its one-step replacement from QSaveFile. No state is
 * kept between calls, and failures come back as false or as an empty value.
 */
#include "foundation/cfileutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextCodec>

#include "foundation/cioutils.h"

CFileUtils::CFileUtils() : QObject(nullptr) {}
CFileUtils::~CFileUtils() = default;

// Needs a live QCoreApplication. Links in the executable's path are resolved, so files beside the
// real program are found even when it was started through a link.
QString CFileUtils::getAppInstancePath() {
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
}

QString CFileUtils::getFullPath(const QString& path) {
    // With the program in /opt/app, "data/x" becomes "/opt/app/data/x" and an empty path becomes
    // "/opt/app/".
    if (path.isEmpty() || QFileInfo(path).isRelative()) return getAppInstancePath() + QLatin1Char('/') + path;
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) return path.left(path.length() - 1);
    return path;
}

bool CFileUtils::existsFullPath(const QString& path) {
    return QFileInfo::exists(path);
}

bool CFileUtils::exists(const QString& path) {
    return existsFullPath(getFullPath(path));
}

// A missing, an unreadable and an empty file all give an empty text; a caller that must tell them
// apart has to ask exists() first.
QString CFileUtils::readAllText(const QString& path) {
    const QString full = getFullPath(path);
    if (!existsFullPath(full)) return QString();
    return readAllTextFullPath(full);
}

QString CFileUtils::readAllTextFullPath(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QTextCodec::codecForLocale()->toUnicode(file.readAll());
}

bool CFileUtils::writeText(const QString& path, QString& text) {
    QFile file(getFullPath(path));
    // ReadWrite creates a missing file but not a missing folder, and does not truncate, which is
    // why the length is set after the write.
    if (!file.open(QIODevice::ReadWrite)) return false;
    const QByteArray bytes = text.toUtf8();
    file.write(bytes);
    // A shorter text must not leave the tail of the old content behind.
    file.resize(bytes.size());
    file.close();
    return true;
}

QByteArray CFileUtils::readLocalFile(const QString& path) {
    QFile file(getFullPath(path));
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

bool CFileUtils::makeDir(const QString& path) {
    // Without this test an empty path would resolve to the program's own folder, which exists, and
    // count as success.
    if (path.isEmpty()) return false;
    const QString full = getFullPath(path);
    if (QFileInfo::exists(full)) return true;
    return QDir().mkdir(full);
}

bool CFileUtils::makePath(const QString& path) {
    const QString full = getFullPath(path);
    if (QFileInfo::exists(full)) return true;
    return QDir().mkpath(full);
}

bool CFileUtils::saveFile(QByteArray const* data, QString const& path, bool overwrite) {
    if (!data || path.isEmpty()) return false;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // For "a/b/c.bin" the last slash is at 3 and "a/b" is created. A name without a slash (-1) or
    // directly below the root (0) needs no folder.
    if (slash > 0) makePath(path.left(slash));
    const QString full = getFullPath(path);
    if (!overwrite && QFileInfo::exists(full)) return false;
    // Written aside and put in place in one step: a failed write keeps the old file.
    QSaveFile file(full);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(*data) != data->size()) {
        // After a short write the temporary file is dropped; the destination changes in commit()
        // and nowhere earlier.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QStringList CFileUtils::getFileList(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return {};
    // Bare names without the folder, sorted without regard to case.
    return dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

bool CFileUtils::copyFile(const QString& source, const QString& destination) {
    const QString from = getFullPath(source);
    const QString to = getFullPath(destination);
    if (!QFileInfo::exists(from)) return false;
#ifdef Q_OS_MACOS
    // The usual macOS file system ignores letter case, so such names mean one file.
    if (QString::compare(from, to, Qt::CaseInsensitive) == 0) return true;
#else
    // Names that differ in letter case are different files here; compare the files.
    if (from == to) return true;
    // The canonical path is empty for a destination that does not exist, so a new file goes on to
    // the copy. For a destination that is a link to the source, the rename in replaceFile would
    // put a copy in place of the link.
    const QString canonicalTo = QFileInfo(to).canonicalFilePath();
    if (!canonicalTo.isEmpty() && QFileInfo(from).canonicalFilePath() == canonicalTo) return true;
#endif
    if (!QFileInfo::exists(to)) makePath(QFileInfo(to).absolutePath());
    return CIOUtils::replaceFile(from, to, false);
}

void CFileUtils::rmPath(const QString& path) {
    delDir(QFileInfo(getFullPath(path)));
}

void CFileUtils::delDir(QFileInfo entry) {
    // A link is removed itself and never followed.
    if (entry.isSymLink() || !entry.isDir()) {
        // exists() follows a link and is false for a dangling one, hence the separate link test.
        if (entry.isSymLink() || entry.exists()) QDir(entry.absolutePath()).remove(entry.fileName());
        return;
    }
    QDir dir(entry.absoluteFilePath());
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& child : entries) {
        // The listing includes both dot entries; following ".." would delete the parent folder's
        // content.
        if (child.fileName() == QLatin1String(".") || child.fileName() == QLatin1String("..")) continue;
        delDir(child);
    }
    // rmdir takes an empty folder only, so the children have to go first.
    QDir(entry.absolutePath()).rmdir(entry.fileName());
}

int CFileUtils::fileCount(const QString& path) {
    int count = 0;
    fileCounter(path, &count);
    return count;
}

// Adds files to the caller's counter; folders themselves do not count. Two files beside a
// subfolder holding one give 3, a path to a single file gives 1, and a missing path adds nothing.
void CFileUtils::fileCounter(const QString& path, int* count) {
    const QFileInfo info(path);
    if (!info.exists()) return;
    if (!info.isDir()) {
        if (count) ++*count;
        return;
    }
    // Linked folders are not entered, so a link back up the tree cannot loop.
    if (info.isSymLink()) return;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo& child : entries) fileCounter(child.filePath(), count);
}

bool CFileUtils::isAbsolute(const QString& path) {
    return !path.isEmpty() && !QFileInfo(path).isRelative();
}

bool CFileUtils::rmFile(const QString& path) {
    const QString full = getFullPath(path);
    if (!QFileInfo::exists(full)) return true;
    return QFile::remove(full);
}

// Unlike copyFile this does not create the destination's folder; if it is missing, both the rename
// and the copy in replaceFile fail.
bool CFileUtils::renameFile(const QString& source, const QString& destination) {
    const QString from = getFullPath(source);
    const QString to = getFullPath(destination);
    if (!QFileInfo::exists(from)) return false;
    return CIOUtils::replaceFile(from, to, true);
}

bool CFileUtils::createFile(const QString& path, qint64 size, bool makeFolders, QString* reason) {
    const QString full = getFullPath(path);
    // getFullPath turns a lone "/" into an empty text, so the empty case is a directory too.
    if (full.isEmpty() || QFileInfo(full).isDir()) {
        if (reason) *reason = QStringLiteral("Is a directory");
        return false;
    }
    const QFileInfo info(full);
    if (makeFolders && !QFileInfo::exists(info.absolutePath())) makePath(info.absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::ReadWrite)) {
        if (reason) *reason = file.errorString();
        return false;
    }
    bool result = true;
    // An existing longer file is cut to size and a shorter one extended; a size of 0 or below
    // leaves the length as it was.
    if (size > 0) result = file.resize(size);
    // Read before close(), which clears the error text.
    if (!result && reason) *reason = file.errorString();
    file.close();
    return result;
}
