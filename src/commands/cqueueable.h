#pragma once

#include <QObject>
#include <QString>
#include <atomic>

#include "commands/commandinfo.h"
#include "foundation/exception.h"

// A long operation on one add-on mapping, run by CProgramCommandQueue in a thread of
// its own. Whatever happens, a task announces its end exactly once (taskCompleted);
// the receiver deletes the task on that signal, so nothing carrying the task may
// follow it. A taskError, which carries no task, may.
class CQueueable : public QObject {
    Q_OBJECT
public:
    // Takes ownership of info.
    CQueueable(QObject* parent, CommandInfo* info);
    ~CQueueable() override;

    // The task's own record (not a copy); valid while the task lives.
    CommandInfo* commandIdentifier() const;
    // The queue key: both GUIDs in braced text, "{addon}_{mapping}".
    QString identifierString() const;
    static QString identifierString(QUuid const& addonGuid, QUuid const& mappingGuid);

    bool haveError() const;
    // A copy of the last error that ended the task (empty while none).
    Exception error() const;
    // taskCompleted has been emitted.
    bool isCompleted() const;

    // Reporting helpers for the task and the routines it runs (all in the task's thread).
    // A failure that ends the task: stored, logged, emitted, then the task completes.
    void failTask(Exception const& error);
    // A failure that the task goes on after: logged and emitted, not stored.
    void signalError(Exception const& error);
    // Emits taskCompleted unless it was emitted already.
    void completeTask();
    void pulse(qlonglong current, qlonglong total);
    void setHaveError(bool value);
    void setLastError(Exception const& error);

public slots:
    virtual void run() = 0;
    virtual void stop() = 0;

signals:
    void taskCompleted(CQueueable* task);
    void taskStarted(CQueueable* task);
    void taskTerminiated(CQueueable* task);
    void taskError(Exception error);
    void taskPulse(CQueueable* task, qlonglong const& current, qlonglong const& total);

private:
    CommandInfo* m_commandInfo;
    std::atomic_bool m_error{false};
    std::atomic_bool m_finished{false};
    Exception m_exception;
};

Q_DECLARE_METATYPE(CQueueable*)

// Registers the queued-signal types of the tasks; safe to call repeatedly.
void registerCommandMetaTypes();
