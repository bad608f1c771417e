#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include "commands/commandinfo.h"
#include "commands/cqueueable.h"

class QThread;
class QTimer;

// The process-wide command queue: at most one task per add-on mapping, one task
// running at a time, each started task in a thread of its own. Lives on the GUI thread
// and is called only there.
class CProgramCommandQueue : public QObject {
    Q_OBJECT
public:
    static CProgramCommandQueue* instance();
    ~CProgramCommandQueue() override;

    // Takes the task over and returns true, or refuses it (false; it stays the
    // caller's) when its mapping already has a waiting or running task.
    bool appendCommand(CQueueable* task);
    bool taskRunning() const;
    // Stops the running task of the info's mapping, or drops its waiting task.
    bool removeCommand(CommandInfo const& info);
    // Forgets a task and deletes it in its own thread; the next task starts at the next tick.
    void deleteTask(CQueueable* task);
    // Asks for the running updates to be cancelled (onUpdateRemovalItemFound).
    void removeOngoingUpdates();
    // Stops everything before the program ends: drops the waiting tasks, stops the
    // running one and quits and waits (up to `milliseconds`) for its thread, all
    // without the receivers' help (a queued completion cannot run while this waits).
    // Every task's signals are cut before it is stopped, so nothing it emits from
    // here on reaches a receiver; a stopped task is deleted at the next turn of the
    // event loop, after the events it posted earlier. True when no task thread is
    // left running; a task that did not end stays the running one.
    bool stopAll(int milliseconds);

    bool commandQueueEmpty() const;
    int commandQueueSize() const;
    // Waiting tasks of one command type; -1 counts them all.
    int taskCount(int type) const;

public slots:
    void checkQueueStatus();

signals:
    void taskStarted(CQueueable* t);
    void onUpdateRemovalItemFound(CommandInfo info);

private slots:
    void onQueuedTaskError(Exception error);

private:
    explicit CProgramCommandQueue(QObject* parent);

    static CProgramCommandQueue* m_instance;
    static QMutex m_mutex;

    QList<CQueueable*> m_pending;
    QList<CQueueable*> m_running;
    QMap<QString, CQueueable*> m_commands;
    QTimer* m_checkTimer;
    QMap<CQueueable*, QPointer<QThread>> m_threads;
    // Tasks that stopAll ended, with their threads, waiting for their deletion.
    QList<QPair<CQueueable*, QPointer<QThread>>> m_stopped;

    void deleteStopped();
};
