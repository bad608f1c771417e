/*
 * Keeps a task's target as a folder and a file name, which fullPath joins again.
 */
#include "downloader/cdownloadtask.h"

#include <QFileInfo>

#include "foundation/cfileutils.h"

CDownloadTask::CDownloadTask(QObject* parent) : QObject(parent) {}

CDownloadTask::CDownloadTask(const QString& path, QObject* parent) : QObject(parent) {
    setFileName(path);
}

CDownloadTask::~CDownloadTask() = default;

// Sets the folder as well as the name, so a different folder has to be given through setSavePath
// afterwards; the reverse order would overwrite it.
void CDownloadTask::setFileName(const QString& path) {
    const QFileInfo info(CFileUtils::getFullPath(path));
    m_fileName = info.fileName();
    m_savePath = info.path();
}

void CDownloadTask::setSavePath(const QString& path) {
    m_savePath = CFileUtils::getFullPath(path);
}

QString CDownloadTask::fullPath() const {
    return m_savePath + QLatin1Char('/') + m_fileName;
}
