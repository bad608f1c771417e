/*
 * Counts the entries of a folder in the calling thread and then emits the total followed by
 * taskDone. Call initialize before each getFileCount, because fileCount only adds to m_count and
 * initialize is what resets it.
 */
#include "dataindex/cfilecounthelper.h"

#include <QDir>
#include <QFileInfo>

CFileCountHelper::CFileCountHelper(QObject* parent) : QObject(parent) {}

CFileCountHelper::~CFileCountHelper() = default;

void CFileCountHelper::initialize(QString const& dir, QString const& pattern, bool recursive) {
    m_dir = dir;
    m_pattern = pattern;
    m_recursive = recursive;
    m_count = 0;
}

void CFileCountHelper::getFileCount() {
    fileCount(m_dir, m_pattern, m_recursive);
    emit fileCountCompleted(m_count);
    emit taskDone();
}

void CFileCountHelper::fileCount(QString const& dir, QString const& pattern, bool recursive) {
    QDir folder(dir);
    if (!folder.exists()) return;
    // The pattern filters folders as well as files: with "*.dat", a sub-folder named "sub" is not
    // listed, so recursion does not reach its content.
    const QFileInfoList entries =
        folder.entryInfoList(QStringList{pattern}, QDir::Dirs | QDir::Files, QDir::Name | QDir::DirsFirst);
    for (QFileInfo const& entry : entries) {
        if (entry.fileName() == QLatin1String(".") || entry.fileName() == QLatin1String("..")) continue;
        // Symbolic links to folders are not followed, so a loop cannot recurse forever.
        if (entry.isDir() && recursive && !entry.isSymLink())
            fileCount(entry.filePath(), QStringLiteral("*"), true);
        else
            ++m_count;
    }
}
