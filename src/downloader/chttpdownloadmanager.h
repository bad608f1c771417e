#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "downloader/cnetworkerror.h"
#include "downloader/taskdata.h"

class CHttpDownloadTask;

// The downloader's interface for its callers: download tasks kept by the address
// text the caller appended them under. A caller creates one manager, connects its
// signals, appends a task, starts it and polls getTaskData() for progress; when the
// task ends, `finished` carries its (lower-cased) address and its error.
// Everything runs in the thread that created the manager; it must keep running its
// event loop while a download runs. Handlers must not delete the manager directly
// (use deleteLater): `finished` may come from inside startTask().
class CHttpDownloadManager : public QObject {
    Q_OBJECT
public:
    explicit CHttpDownloadManager(QObject* parent = nullptr);
    ~CHttpDownloadManager() override;

    bool appendTask(const QString& url, const QString& path, int threads);
    // The task appended under url fails, before anything is written, when the size
    // answer names more than bytes; its body can never pass the size answer.
    void setLargestFile(const QString& url, qint64 bytes);
    // The task appended under url ends on a busy answer instead of waiting for the
    // server (see CHttpDownloadTask::setEndOnBusy); other downloads wait.
    void setEndOnBusy(const QString& url, bool end);
    void startTask(const QString& url);
    void stopTask(const QString& url);
    void deleteTask(const QString& url);
    void stopAllTasks();
    void deleteAllTasks();
    TaskData getTaskData() const;
    void doDownload();

    // For tests and tools: the task appended under this text (null when none).
    CHttpDownloadTask* task(const QString& url) const;

signals:
    void filesizeFetched(qlonglong filesize);
    void latencyMeasured(qlonglong latency);
    void finished(QString& url, CNetworkError& error);
    void allTaskFinished();
    void error(QString& url, const CNetworkError& error);

protected:
    bool event(QEvent* event) override;

private slots:
    void slotTaskFinished();
    void slotError(const CNetworkError& netError);

private:
    void disconnectTask(CHttpDownloadTask* task);

    QList<CHttpDownloadTask*> m_runningTasks;
    QHash<QString, CHttpDownloadTask*> m_taskMap;
    int m_startDepth = 0;
    bool m_deleteRequested = false;
};
