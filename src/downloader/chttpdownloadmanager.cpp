/*
 * Keeps HTTP download tasks in a map by address text and drives them from creation to cleanup. A
 * task must be appended before it can be configured or started; starting it also puts it in the
 * running list, which progress queries and stopping rely on. The task's signals come back here and
 * go on to the manager's listeners, and the end of a task takes it out of both containers. Since a
 * start can run a nested event loop, a depth counter holds back the manager's own deletion until
 * the outermost start returns.
 */
#include "downloader/chttpdownloadmanager.h"

#include <QEvent>
#include <QFileInfo>
#include <QUrl>

#include "downloader/chttpdownloadtask.h"
#include "foundation/cfileutils.h"
#include "foundation/clogger.h"
#include "foundation/cstringutils.h"

namespace {
void logLine(const char* function, int line, const QString& message) {
    CLogger::Log(LEVEL_NOTICE, 0, QString::fromLatin1(function), CV_SOURCE_FILE, line, message);
}
// A macro, so that __func__ and __LINE__ name the calling method rather than logLine().
#define MANAGER_LOG(message) logLine(__func__, __LINE__, (message))

// An address as it is sent: a password or query value typed with a blank in it stays
// one piece of text that the log's credential mask sees whole.
QString encoded(const QString& url) {
    return QUrl(url, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}
}  // namespace

CHttpDownloadManager::CHttpDownloadManager(QObject* parent) : QObject(parent) {
    CNetworkError::registerMetaType();
}

CHttpDownloadManager::~CHttpDownloadManager() {
    // Only the pointers go here; the tasks are children of the manager and QObject's destructor
    // deletes them.
    m_runningTasks.clear();
    m_taskMap.clear();
}

bool CHttpDownloadManager::event(QEvent* event) {
    // A task's start runs a local event loop; the manager (and with it the task)
    // must outlive it even when its owner asked for its deletion meanwhile.
    if (event->type() == QEvent::DeferredDelete && m_startDepth > 0) {
        // Returning true consumes the event, so startTask() has to call deleteLater() again once
        // the depth is back at 0.
        m_deleteRequested = true;
        return true;
    }
    return QObject::event(event);
}

CHttpDownloadTask* CHttpDownloadManager::task(const QString& url) const {
    return m_taskMap.value(url, nullptr);
}

bool CHttpDownloadManager::appendTask(const QString& url, const QString& path, int threads) {
    // The comparison is by exact text: two spellings of one address that differ in case count as
    // two tasks.
    if (m_taskMap.contains(url)) {
        MANAGER_LOG(tr("URL already in taskmap. Unable to add the url '%0' again.").arg(encoded(url)));
        return false;
    }
    MANAGER_LOG(
        tr("Appended download task: url=%0; path=%1, thread=%2").arg(encoded(url), path, QString::number(threads)));
    QString target = CFileUtils::getFullPath(path);
    MANAGER_LOG(tr("Data will be stored as: %0").arg(target));
    if (QFileInfo(target).isDir()) {
        const QString name = CStringUtils::lastRight(url, QLatin1Char('/'), true);
        // The name comes from outside: it must name a file inside the folder.
        const QString bare = name.startsWith(QLatin1Char('/')) ? name.mid(1) : name;
        if (bare.isEmpty() || bare == QLatin1String(".") || bare == QLatin1String("..")) {
            MANAGER_LOG(tr("The address '%0' names no file to store in '%1'.").arg(encoded(url), target));
            return false;
        }
        // The name may come with or without its leading slash: for the folder /data, both "/b.zip"
        // and "b.zip" give /data/b.zip.
        if (!name.startsWith(QLatin1Char('/'))) target.append(QLatin1Char('/'));
        target.append(name);
    }
    MANAGER_LOG(tr("Dispatching downloader"));
    auto* task = new CHttpDownloadTask(QUrl(url, QUrl::TolerantMode), target, this);
    MANAGER_LOG(tr("Download task created."));
    // A negative count is ignored and leaves the task's default of 5; 0 is kept but works as 1
    // when the file is split.
    task->setThreadCount(threads);
    MANAGER_LOG(tr("Adding task to taskmap"));
    m_taskMap.insert(QString(url), task);
    MANAGER_LOG(tr("Task added."));
    return true;
}

void CHttpDownloadManager::setLargestFile(const QString& url, qint64 bytes) {
    if (CHttpDownloadTask* task = m_taskMap.value(url, nullptr)) task->setLargestFile(bytes);
}

void CHttpDownloadManager::setEndOnBusy(const QString& url, bool end) {
    // Has to be set before startTask(), because the task hands the flag to its watch at the
    // beginning of a run.
    if (CHttpDownloadTask* task = m_taskMap.value(url, nullptr)) task->setEndOnBusy(end);
}

void CHttpDownloadManager::startTask(const QString& url) {
    MANAGER_LOG(tr("Starting download task..."));
    CHttpDownloadTask* task = m_taskMap.value(url, nullptr);
    if (!task) return;
    if (m_runningTasks.contains(task)) {
        MANAGER_LOG(tr("Unable to start task: Task is already in taskmap."));
        return;
    }
    MANAGER_LOG(tr("Connecting task signals..."));
    connect(task, &CHttpDownloadTask::finished, this, &CHttpDownloadManager::slotTaskFinished);
    connect(task, &CHttpDownloadTask::errorReceived, this, &CHttpDownloadManager::slotError);
    // Passed on signal to signal, without an address. The size can be -1 when the server's answer
    // gave no usable length.
    connect(task, &CHttpDownloadTask::fileSizeReceived, this, &CHttpDownloadManager::filesizeFetched);
    connect(task, &CHttpDownloadTask::latencyMeasured, this, &CHttpDownloadManager::latencyMeasured);
    MANAGER_LOG(tr("Appending task to download queue"));
    // Listed before start(), because a start that fails at once emits finished from inside the
    // call, and slotTaskFinished() must find the task here to remove it.
    m_runningTasks.append(task);
    MANAGER_LOG(tr("Starting task..."));
    // A counter rather than a flag, as starts can nest: if task B is started while A waits for its
    // size, the depth goes 1, 2, 1, 0, and a requested deletion waits for the 0.
    ++m_startDepth;
    task->start();
    --m_startDepth;
    MANAGER_LOG(tr("Task started..."));
    if (m_deleteRequested && m_startDepth == 0) {
        m_deleteRequested = false;
        deleteLater();
    }
}

void CHttpDownloadManager::disconnectTask(CHttpDownloadTask* task) {
    // Cuts every connection from the task to the manager; otherwise a stopped task that is started
    // again would deliver each signal twice.
    disconnect(task, nullptr, this, nullptr);
}

void CHttpDownloadManager::stopTask(const QString& url) {
    if (!url.isEmpty()) {
        CHttpDownloadTask* task = m_taskMap.value(url, nullptr);
        if (task && m_runningTasks.contains(task)) {
            // A stopped task emits no finished, so listeners hear nothing more of it.
            task->stop();
            disconnectTask(task);
            m_runningTasks.removeAll(task);
        }
        return;
    }
    for (CHttpDownloadTask* task : qAsConst(m_taskMap)) {
        if (!m_runningTasks.contains(task)) continue;
        task->stop();
        disconnectTask(task);
    }
}

void CHttpDownloadManager::deleteTask(const QString& url) {
    MANAGER_LOG(tr("Try to stop task with url %0").arg(encoded(url)));
    stopTask(url);
    MANAGER_LOG(tr("Task stopped. Removing item from taskmap"));
    // Only the entry goes. The object must survive this call, since slotTaskFinished() gets here
    // while the task is still emitting.
    m_taskMap.remove(url);
    MANAGER_LOG(tr("Task removed from taskmap."));
}

void CHttpDownloadManager::stopAllTasks() {
    const QList<CHttpDownloadTask*> tasks = m_taskMap.values();
    for (CHttpDownloadTask* task : tasks) {
        if (!m_runningTasks.contains(task)) continue;
        task->stop();
        disconnectTask(task);
        MANAGER_LOG(tr("Task disconnected"));
        // Deferred, because the task may be further up the call stack; it also holds the deletion
        // back while it is inside its own start().
        task->deleteLater();
        MANAGER_LOG(tr("Removing task..."));
        m_runningTasks.removeAll(task);
        MANAGER_LOG(tr("Task removed."));
    }
}

void CHttpDownloadManager::deleteAllTasks() {
    // Must come before the clear: stopAllTasks() finds the tasks through the map.
    stopAllTasks();
    m_taskMap.clear();
}

TaskData CHttpDownloadManager::getTaskData() const {
    // Reports the task that was started first among those still listed; with none running the
    // caller gets a default TaskData.
    if (!m_runningTasks.isEmpty()) return m_runningTasks.first()->taskStatus();
    return TaskData();
}

void CHttpDownloadManager::doDownload() {
    // Iterates over a copy, as a task that ends inside start() is removed from m_runningTasks
    // during the loop.
    const QList<CHttpDownloadTask*> tasks = m_runningTasks;
    for (CHttpDownloadTask* task : tasks) {
        // Tasks listed by startTask() already have this connection; a second one would run the
        // cleanup twice.
        connect(task, &CHttpDownloadTask::finished, this, &CHttpDownloadManager::slotTaskFinished,
                Qt::UniqueConnection);
        MANAGER_LOG(tr("Starting task..."));
        ++m_startDepth;
        // Returns at once for a task that is already under way.
        task->start();
        --m_startDepth;
        MANAGER_LOG(tr("Task started..."));
    }
}

void CHttpDownloadManager::slotTaskFinished() {
    MANAGER_LOG(tr("Task finished. Cleaning up..."));
    auto* task = qobject_cast<CHttpDownloadTask*>(sender());
    if (!task) {
        MANAGER_LOG(tr("Task is null. returning"));
        return;
    }
    QString url = task->taskUrl();
    MANAGER_LOG(tr("Task url is '%0'").arg(url));
    CNetworkError error = task->error();
    MANAGER_LOG(
        tr("Task '%0' finished with information: %1").arg(url, QString::number(static_cast<int>(error.error()))));
    emit finished(url, error);
    MANAGER_LOG(tr("Task finished signal emitted"));
    MANAGER_LOG(tr("Deleting task '%0'").arg(url));
    // Looked up by pointer, because taskUrl() is encoded and lower-cased and may differ from the
    // key. A null key means that a handler of finished has already removed the entry.
    const QString key = m_taskMap.key(task);
    if (!key.isNull()) {
        deleteTask(key);
    } else {
        disconnectTask(task);
        m_runningTasks.removeAll(task);
    }
    MANAGER_LOG(tr("Task deleted. Cleanup completed"));
}

void CHttpDownloadManager::slotError(const CNetworkError& netError) {
    MANAGER_LOG(tr("Error received"));
    auto* task = qobject_cast<CHttpDownloadTask*>(sender());
    if (!task) {
        MANAGER_LOG(tr("Task is null, return"));
        return;
    }
    QString url = task->taskUrl();
    MANAGER_LOG(tr("Error with task url '%0'").arg(url));
    // No cleanup here: a failing task emits finished right after its error, and slotTaskFinished()
    // does the rest.
    emit error(url, netError);
    MANAGER_LOG(tr("Error information emitted"));
}
