/*
 * Runs tasks one after another. appendCommand puts a task into m_pending, and checkQueueStatus,
 * called from there and by a timer every 100 ms, moves the first one to m_running and starts it in
 * a new thread. Nothing here listens for taskCompleted: a task stays in m_running, and holds up
 * the next one, until deleteTask or stopAll takes it out. m_commands keeps the tasks by key,
 * waiting and running alike, so that a mapping cannot be queued twice.
 */
#include "commands/cprogramcommandqueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "foundation/clogger.h"

CProgramCommandQueue* CProgramCommandQueue::m_instance = nullptr;
QMutex CProgramCommandQueue::m_mutex;

CProgramCommandQueue* CProgramCommandQueue::instance() {
    if (m_instance) return m_instance;
    QMutexLocker lock(&m_mutex);
    // The application object becomes the parent and deletes the queue with its other children; the
    // destructor then resets m_instance.
    if (!m_instance) m_instance = new CProgramCommandQueue(QCoreApplication::instance());
    return m_instance;
}

CProgramCommandQueue::CProgramCommandQueue(QObject* parent) : QObject(parent), m_checkTimer(new QTimer(this)) {
    // Signals queued between threads need their argument types registered, so this comes before
    // the first task is connected.
    registerCommandMetaTypes();
    m_checkTimer->setInterval(100);
    connect(m_checkTimer, &QTimer::timeout, this, &CProgramCommandQueue::checkQueueStatus);
    m_checkTimer->start();
}

CProgramCommandQueue::~CProgramCommandQueue() {
    m_checkTimer->stop();
    // Covers a stopAll after which the event loop never turned again.
    deleteStopped();
    qDeleteAll(m_pending);
    m_pending.clear();
    // A task still running at exit: let it stop and its thread end, so that no thread
    // object is destroyed while it runs.
    for (CQueueable* task : qAsConst(m_running)) {
        QPointer<QThread> thread = m_threads.value(task);
        task->stop();
        if (thread) {
            thread->quit();
            // After ten seconds without an end, the task and its thread are both left undeleted.
            if (thread->wait(10000)) {
                delete task;
                delete thread.data();
            }
        }
    }
    m_running.clear();
    m_commands.clear();
    if (m_instance == this) m_instance = nullptr;
}

bool CProgramCommandQueue::appendCommand(CQueueable* task) {
    if (!task) return false;
    const QString key = task->identifierString();
    // A task's key stays in m_commands after it starts, so this test covers the running task too.
    if (m_commands.contains(key)) return false;
    for (CQueueable* running : qAsConst(m_running))
        if (running->identifierString() == key) return false;
    m_pending.append(task);
    m_commands.insert(key, task);
    // Starts the task at once when nothing runs, instead of at the next timer tick.
    checkQueueStatus();
    return true;
}

void CProgramCommandQueue::checkQueueStatus() {
    if (m_pending.isEmpty() || !m_running.isEmpty()) return;
    CQueueable* task = m_pending.takeFirst();
    CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Task detached."));
    CV_LOG(LEVEL_TRACE, QStringLiteral("Starting task %0 %1")
                            .arg(task->commandIdentifier()->addonGuid.toString(),
                                 task->commandIdentifier()->mappingGuid.toString()));
    m_running.append(task);

    QThread* thread = new QThread();
    m_threads.insert(task, thread);
    // moveToThread refuses an object that has a parent.
    task->setParent(nullptr);
    task->moveToThread(thread);

    // The task belongs to the new thread by now, so run() executes there. Connected before
    // start(), or the signal could be missed.
    connect(thread, &QThread::started, task, &CQueueable::run);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // destroyed is emitted in the task's thread, while the QThread object belongs to the queue's
    // thread. The direct call ends the task's event loop without waiting for the queue's own loop
    // to turn.
    connect(task, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
    connect(task, &CQueueable::taskStarted, this, &CProgramCommandQueue::taskStarted);
    connect(task, &CQueueable::taskError, this, &CProgramCommandQueue::onQueuedTaskError, Qt::DirectConnection);
    thread->start(QThread::InheritPriority);
}

bool CProgramCommandQueue::taskRunning() const {
    return !m_running.isEmpty();
}

bool CProgramCommandQueue::removeCommand(CommandInfo const& info) {
    QMutexLocker lock(&m_mutex);
    if (!m_running.isEmpty()) {
        CQueueable* task = m_running.first();
        const CommandInfo* running = task->commandIdentifier();
        if (running->addonGuid == info.addonGuid && running->mappingGuid == info.mappingGuid) {
            // A direct call, so stop() executes in the caller's thread while run() may be busy in
            // the task's own. The task stays in m_running until deleteTask is called for it.
            task->stop();
            return true;
        }
    }
    const QString key = CQueueable::identifierString(info.addonGuid, info.mappingGuid);
    CQueueable* waiting = m_commands.value(key);
    if (!waiting) return false;
    m_commands.remove(key);
    m_pending.removeAll(waiting);
    waiting->deleteLater();
    return true;
}

void CProgramCommandQueue::deleteTask(CQueueable* task) {
    QMutexLocker lock(&m_mutex);
    if (!task) return;
    const QString key = task->identifierString();
    // The key is dropped only while it still stands for this very task.
    if (m_commands.value(key) == task) m_commands.remove(key);
    m_pending.removeAll(task);
    m_running.removeAll(task);
    m_threads.remove(task);
    // Sets off a chain: the task's destroyed signal quits its thread, and the thread's finished
    // signal deletes the thread object.
    task->deleteLater();
}

void CProgramCommandQueue::removeOngoingUpdates() {
    // A copy, because a receiver of the signal may call back into the queue and change m_running
    // during the loop.
    const QList<CQueueable*> running = m_running;
    for (CQueueable* task : running)
        if (task->commandIdentifier()->command == COMMAND_UPDATE)
            emit onUpdateRemovalItemFound(*task->commandIdentifier());
}

bool CProgramCommandQueue::stopAll(int milliseconds) {
    QList<CQueueable*> waiting;
    QList<CQueueable*> running;
    {
        // m_mutex is not recursive and is taken again below, so this lock has to end with its
        // block.
        QMutexLocker lock(&m_mutex);
        waiting = m_pending;
        m_pending.clear();
        for (CQueueable* task : qAsConst(waiting)) {
            const QString key = task->identifierString();
            if (m_commands.value(key) == task) m_commands.remove(key);
        }
        running = m_running;
    }
    // Never started: they live on this thread and posted nothing.
    for (CQueueable* task : qAsConst(waiting)) {
        task->disconnect();
        delete task;
    }

    bool ended = true;
    for (CQueueable* task : qAsConst(running)) {
        QPointer<QThread> thread = m_threads.value(task);
        // Cut before the stop: the completion a stop brings about must reach nobody.
        task->disconnect();
        task->stop();
        if (thread) {
            // disconnect() also cut the link from destroyed to quit, so the thread has to be told
            // to end here.
            thread->quit();
            // A negative time counts as zero; converted to unsigned it would become a very long
            // wait.
            if (!thread->wait(static_cast<unsigned long>(qMax(0, milliseconds)))) {
                ended = false;
                continue;  // still running: it stays the running task
            }
        }
        QMutexLocker lock(&m_mutex);
        const QString key = task->identifierString();
        if (m_commands.value(key) == task) m_commands.remove(key);
        m_running.removeAll(task);
        m_threads.remove(task);
        m_stopped.append({task, thread});
    }
    // Events the task posted before its signals were cut still carry it: it goes
    // after them (posted events are delivered in order).
    if (!m_stopped.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { deleteStopped(); }, Qt::QueuedConnection);
    return ended;
}

void CProgramCommandQueue::deleteStopped() {
    // The list is copied and emptied first, so a second call, from the destructor or a later
    // queued one, finds nothing to delete twice.
    const QList<QPair<CQueueable*, QPointer<QThread>>> stopped = m_stopped;
    m_stopped.clear();
    for (auto const& entry : stopped) {
        delete entry.first;
        if (entry.second) delete entry.second.data();  // finished; its own deleteLater may not have run
    }
}

bool CProgramCommandQueue::commandQueueEmpty() const {
    // Waiting tasks only: this can be true while taskRunning() is true as well.
    return m_pending.isEmpty();
}

int CProgramCommandQueue::commandQueueSize() const {
    return m_pending.size();
}

int CProgramCommandQueue::taskCount(int type) const {
    if (type == -1) return m_pending.size();
    int count = 0;
    for (CQueueable* task : m_pending)
        if (task->commandIdentifier()->command == type) ++count;
    return count;
}

void CProgramCommandQueue::onQueuedTaskError(Exception error) {
    // Runs in the emitting task's thread: a trace line only (the task logs the error).
    CV_LOG(LEVEL_TRACE, QStringLiteral("Task error %0 %1 %2").arg(error.code).arg(error.message, error.function));
}
