/*
 * Drives the shared command queue with fake tasks that can be held inside run(), so a test decides
 * when the running task ends and can look at the queue while others wait. A finished task sends
 * its completion through the event loop to the test object, which gives the task back with
 * deleteTask(); only after that can the queue start the next one. All tests use the same queue
 * instance and the same static task counters, so those that queue tasks call drain() before they
 * finish, leaving nothing behind for the next test.
 */
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <atomic>

#include "commands/cprogramcommandqueue.h"
#include "commands/cqueueable.h"
#include "testhome.h"
#include "threadwait.h"

namespace {

// A task whose run() reports two failures and completes twice (only one may get out),
// optionally holding its thread until released.
class FakeTask : public CQueueable {
    Q_OBJECT
public:
    FakeTask(QUuid addon, QUuid mapping, int command, bool hold)
        : CQueueable(nullptr, new CommandInfo{addon, mapping, command}), m_hold(hold) {
        // Counting in the constructor and destructor lets drain() see when tasks have really been
        // destroyed, not merely taken out of the queue.
        ++alive;
    }
    ~FakeTask() override { --alive; }

    static std::atomic_int alive;
    static inline std::atomic_int heldTooLong{0};
    std::atomic_int runs{0};
    std::atomic_int stops{0};
    std::atomic_bool ranInGuiThread{false};
    std::atomic_bool releaseOnStop{false};  // stop() lets a held run() go on
    std::atomic_bool ranToEnd{false};
    // A semaphore remembers a release made before run() reaches its wait, so a test may release a
    // task at any point after creating it, even before it has started.
    QSemaphore release;

public slots:
    void run() override {
        ++runs;
        ranInGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        emit taskStarted(this);
        // A held run not let go within a minute goes on anyway; cleanup() fails on it.
        if (m_hold && !release.tryAcquire(1, 60000)) ++heldTooLong;
        // Two failures and one completion give three chances to finish the task.
        // completesExactlyOnce() expects both errors to be delivered but a single taskCompleted.
        failTask(Exception{8, 6, QStringLiteral("first"), 0, {}, {}});
        failTask(Exception{9, 6, QStringLiteral("second"), 0, {}, {}});
        completeTask();
        // Set last, so whoever reads true knows that the signals above have already been emitted.
        // stopAllAfterCompletionPosted() relies on this.
        ranToEnd = true;
    }
    // Called while run() may still be blocking the task's own thread, so it touches only atomics
    // and the semaphore. Unless releaseOnStop is set it just counts the call, and a held run()
    // stays held.
    void stop() override {
        ++stops;
        if (releaseOnStop) release.release();
    }

private:
    bool m_hold;
};
std::atomic_int FakeTask::alive{0};

}  // namespace

class TestCommandQueue : public QObject {
    Q_OBJECT
private:
    CProgramCommandQueue* queue() { return CProgramCommandQueue::instance(); }

    // Hands every finished task back as the model does, and waits for the queue to be idle.
    void drain(int stillAlive = 0) {
        // Both conditions are needed: between deleteTask() and the next start nothing is running
        // although tasks still wait. The QTRY macros also turn the event loop, without which the
        // queued hand-backs would never be delivered.
        QTRY_VERIFY_WITH_TIMEOUT(!queue()->taskRunning() && queue()->commandQueueEmpty(), 10000);
        // Tasks may be destroyed later than they leave the queue, hence the separate wait.
        // stillAlive is the number of tasks the test itself still owns, such as one on its stack.
        QTRY_COMPARE_WITH_TIMEOUT(FakeTask::alive.load(), stillAlive, 10000);
    }

    // Call this before appendCommand(), since a task without hold may complete at once. The list
    // passed as completed must outlive the task's completion, because the lambda keeps only the
    // pointer.
    void handBack(FakeTask* task, QList<QObject*>* completed = nullptr) {
        connect(
            task, &CQueueable::taskCompleted, this,
            [this, completed](CQueueable* t) {
                if (completed) completed->append(t);
                queue()->deleteTask(t);
            },
            Qt::QueuedConnection);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(queue() == CProgramCommandQueue::instance()); }
    // exchange(0) reads and resets the counter together, so one overlong hold fails only the test
    // it happened in.
    void cleanup() { QVERIFY2(FakeTask::heldTooLong.exchange(0) == 0, "a held task was never let go within 60 s"); }

    void keyUsesBracedGuids() {
        const QUuid mapping = QUuid::createUuid();
        FakeTask task(QUuid(), mapping, COMMAND_BACKUP, false);
        // The key is the addon GUID, an underscore and the mapping GUID, both in braces. A null
        // addon still gives its full zero form instead of an empty part.
        QCOMPARE(task.identifierString(),
                 QStringLiteral("{00000000-0000-0000-0000-000000000000}_") + mapping.toString());
        QVERIFY(mapping.toString().startsWith(QLatin1Char('{')));
    }

    void sameMappingRefused_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("firstRunning");
        QTest::newRow("backup after running update") << int(COMMAND_UPDATE) << int(COMMAND_BACKUP) << true;
        QTest::newRow("update after running backup") << int(COMMAND_BACKUP) << int(COMMAND_UPDATE) << true;
        QTest::newRow("restore after waiting update") << int(COMMAND_UPDATE) << int(COMMAND_RESTORE) << false;
        QTest::newRow("update after waiting backup") << int(COMMAND_BACKUP) << int(COMMAND_UPDATE) << false;
    }
    void sameMappingRefused() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, firstRunning);
        const QUuid addon = QUuid::createUuid(), mapping = QUuid::createUuid();
        // Keep the queue busy with another mapping so the first task waits.
        auto* blocker = new FakeTask(addon, QUuid::createUuid(), COMMAND_UPDATE, true);
        handBack(blocker);
        // With the blocker running, the first task has to wait; without it, the first task starts
        // at once. That is how one test body covers both kinds of row.
        if (!firstRunning) QVERIFY(queue()->appendCommand(blocker));
        auto* a = new FakeTask(addon, mapping, first, true);
        handBack(a);
        QVERIFY(queue()->appendCommand(a));
        FakeTask b(addon, mapping, second, false);
        QVERIFY(!queue()->appendCommand(&b));
        // Only waiting tasks are counted, and -1 matches whichever command they have: 0 when the
        // first task is running, 1 when it waits behind the blocker.
        QCOMPARE(queue()->taskCount(-1), firstRunning ? 0 : 1);
        if (!firstRunning)
            blocker->release.release();
        else
            delete blocker;
        QTRY_COMPARE_WITH_TIMEOUT(a->runs.load(), 1, 5000);
        QVERIFY(!queue()->appendCommand(&b));  // still running: refused again
        a->release.release();
        // The refused task b lives on the stack until the function returns, so one task is
        // expected to remain alive.
        drain(1);
        QCOMPARE(b.runs.load(), 0);
    }

    void startsInOrderOnePerThread() {
        const QUuid addon = QUuid::createUuid();
        QList<QObject*> completed;
        QList<FakeTask*> tasks;
        for (int i = 0; i < 3; ++i) {
            auto* t = new FakeTask(addon, QUuid::createUuid(), i == 1 ? COMMAND_BACKUP : COMMAND_UPDATE, true);
            handBack(t, &completed);
            tasks << t;
        }
        QList<QObject*> started;
        connect(queue(), &CProgramCommandQueue::taskStarted, this, [&](CQueueable* t) { started << t; });

        QVERIFY(queue()->appendCommand(tasks[0]));
        QVERIFY(queue()->taskRunning());  // started before appendCommand returned
        QVERIFY(queue()->appendCommand(tasks[1]));
        QVERIFY(queue()->appendCommand(tasks[2]));
        // The first task is already running and is not counted: one backup and one update wait,
        // giving a size of 2 and a count of 1 for each command.
        QCOMPARE(queue()->commandQueueSize(), 2);
        QCOMPARE(queue()->taskCount(COMMAND_BACKUP), 1);
        QCOMPARE(queue()->taskCount(COMMAND_UPDATE), 1);

        for (FakeTask* t : tasks) {
            // Every task is held, so the next one cannot run until this one is released and handed
            // back. Being held also keeps it alive while its fields are read.
            QTRY_COMPARE_WITH_TIMEOUT(t->runs.load(), 1, 5000);
            QVERIFY(!t->ranInGuiThread);
            t->release.release();
        }
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 3, 10000);
        // The tasks may already be deleted here, so only their addresses are compared.
        QCOMPARE(completed, (QList<QObject*>{tasks[0], tasks[1], tasks[2]}));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 3, 5000);
        // The lambda refers to the local list started, while the queue and the test object both
        // outlive this function, so the connection has to be cut here.
        disconnect(queue(), &CProgramCommandQueue::taskStarted, this, nullptr);
        drain();
    }

    void nextStartsOnTickNotDuringDelete() {
        const QUuid addon = QUuid::createUuid();
        auto* first = new FakeTask(addon, QUuid::createUuid(), COMMAND_UPDATE, true);
        auto* second = new FakeTask(addon, QUuid::createUuid(), COMMAND_UPDATE, true);
        // Only the second task gets a hand-back. The first is given back by hand below, so that
        // the state straight after deleteTask() can be checked.
        handBack(second);
        QVERIFY(queue()->appendCommand(first));
        QVERIFY(queue()->appendCommand(second));
        QSignalSpy done(first, &CQueueable::taskCompleted);
        first->release.release();
        QVERIFY(done.wait(5000));
        queue()->deleteTask(first);
        // No events are processed between deleteTask() and these checks, so they would fail if it
        // started the waiting task itself. The QTRY below then lets the event loop bring the
        // start.
        QVERIFY(!queue()->taskRunning());
        QCOMPARE(queue()->commandQueueSize(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(queue()->taskRunning(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(second->runs.load(), 1, 5000);
        second->release.release();
        drain();
    }

    void removeRunningStopsIt() {
        const QUuid addon = QUuid::createUuid(), mapping = QUuid::createUuid();
        auto* task = new FakeTask(addon, mapping, COMMAND_BACKUP, true);
        handBack(task);
        QVERIFY(queue()->appendCommand(task));
        // A cancel request names command 0 whatever the task is.
        QVERIFY(queue()->removeCommand(CommandInfo{addon, mapping, COMMAND_UPDATE}));
        QCOMPARE(task->stops.load(), 1);
        // Stopping is only a request: this task ignores it while held, so it must remain the
        // running one until it is released and completes.
        QVERIFY(queue()->taskRunning());
        task->release.release();
        drain();
    }

    void removeWaitingDropsIt() {
        const QUuid addon = QUuid::createUuid(), mapping = QUuid::createUuid();
        auto* blocker = new FakeTask(addon, QUuid::createUuid(), COMMAND_UPDATE, true);
        handBack(blocker);
        auto* waiting = new FakeTask(addon, mapping, COMMAND_BACKUP, false);
        QSignalSpy anything(waiting, &CQueueable::taskCompleted);
        QSignalSpy gone(waiting, &QObject::destroyed);
        QVERIFY(queue()->appendCommand(blocker));
        QVERIFY(queue()->appendCommand(waiting));
        QVERIFY(queue()->removeCommand(CommandInfo{addon, mapping, COMMAND_UPDATE}));
        // wait() needs a signal emitted after it is called, so this also checks that the dropped
        // task is destroyed later from the event loop, not inside removeCommand().
        QVERIFY(gone.wait(2000));
        QVERIFY(queue()->commandQueueEmpty());
        QVERIFY(!queue()->removeCommand(CommandInfo{addon, mapping, COMMAND_UPDATE}));
        QVERIFY(!queue()->removeCommand(CommandInfo{QUuid::createUuid(), QUuid::createUuid(), 0}));
        blocker->release.release();
        drain();
        QCOMPARE(anything.count(), 0);
    }

    void ongoingUpdatesOnlyRunningUpdates_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("expected");
        QTest::newRow("backup running") << int(COMMAND_BACKUP) << 0;
        QTest::newRow("update running") << int(COMMAND_UPDATE) << 1;
    }
    void ongoingUpdatesOnlyRunningUpdates() {
        QFETCH(int, command);
        QFETCH(int, expected);
        const QUuid addon = QUuid::createUuid(), mapping = QUuid::createUuid();
        auto* running = new FakeTask(addon, mapping, command, true);
        handBack(running);
        // An update waits in both rows, so the expected 0 for a running backup shows that waiting
        // updates are not reported.
        auto* waitingUpdate = new FakeTask(addon, QUuid::createUuid(), COMMAND_UPDATE, false);
        handBack(waitingUpdate);
        QVERIFY(queue()->appendCommand(running));
        QVERIFY(queue()->appendCommand(waitingUpdate));
        QSignalSpy found(queue(), &CProgramCommandQueue::onUpdateRemovalItemFound);
        queue()->removeOngoingUpdates();
        QCOMPARE(found.count(), expected);
        if (expected) QCOMPARE(found.at(0).at(0).value<CommandInfo>().mappingGuid, mapping);
        running->release.release();
        drain();
    }

    // stopAll: the waiting task goes unrun, the running one is stopped and its thread
    // ended before it returns; nothing the stop brings about reaches a receiver, and
    // the queue takes tasks again afterwards.
    void stopAllEndsEverything() {
        const QUuid addon = QUuid::createUuid();
        auto* running = new FakeTask(addon, QUuid::createUuid(), COMMAND_UPDATE, true);
        running->releaseOnStop = true;
        auto* waiting = new FakeTask(addon, QUuid::createUuid(), COMMAND_BACKUP, false);
        QList<QObject*> completed;
        handBack(running, &completed);
        handBack(waiting, &completed);
        QSignalSpy errors(running, &CQueueable::taskError);
        // QPointer turns null when its object is destroyed, so the test can ask about tasks and a
        // thread that the queue deletes.
        QPointer<FakeTask> runningAlive(running), waitingAlive(waiting);
        QVERIFY(queue()->appendCommand(running));
        QVERIFY(queue()->appendCommand(waiting));
        QTRY_COMPARE_WITH_TIMEOUT(running->runs.load(), 1, 5000);
        QPointer<QThread> thread = running->thread();
        QVERIFY(thread);

        QVERIFY(queue()->stopAll(5000));
        QCOMPARE(running->stops.load(), 1);
        QVERIFY(running->ranToEnd);
        // The thread and the running task can still be read here because their deletion waits for
        // the event loop, which has not turned since stopAll().
        QVERIFY(thread->isFinished());
        QVERIFY(!queue()->taskRunning());
        QVERIFY(queue()->commandQueueEmpty());
        QVERIFY(waitingAlive.isNull());  // deleted without running
        QTRY_VERIFY_WITH_TIMEOUT(runningAlive.isNull() && thread.isNull(), 5000);
        QTest::qWait(50);  // a fixed wait: no completion or error may follow
        QCOMPARE(completed.size(), 0);
        QCOMPARE(errors.count(), 0);

        auto* next = new FakeTask(addon, QUuid::createUuid(), COMMAND_BACKUP, false);
        handBack(next, &completed);
        QVERIFY(queue()->appendCommand(next));
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 5000);
        drain();
    }

    // A completion posted before stopAll still finds its task alive: the task is
    // deleted after the events it posted.
    void stopAllAfterCompletionPosted() {
        auto* task = new FakeTask(QUuid::createUuid(), QUuid::createUuid(), COMMAND_BACKUP, false);
        QList<QObject*> completed;
        handBack(task, &completed);
        QVERIFY(queue()->appendCommand(task));
        // Without turning the event loop: the completion waits in the queue of events.
        QVERIFY(cvtest::sleepUntil([task] { return bool(task->ranToEnd); }, 5000));
        QVERIFY(queue()->stopAll(5000));
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 5000);
        QCOMPARE(completed.first(), static_cast<QObject*>(task));
        drain();
    }

    // A task that does not end within the time stays the running one; once it can
    // end, a second stopAll ends it.
    void stopAllTellsWhenATaskDoesNotEnd() {
        auto* task = new FakeTask(QUuid::createUuid(), QUuid::createUuid(), COMMAND_UPDATE, true);
        handBack(task);
        QVERIFY(queue()->appendCommand(task));
        QTRY_COMPARE_WITH_TIMEOUT(task->runs.load(), 1, 5000);
        // The task is held and releaseOnStop is off, so stop() cannot end it and the 100 ms must
        // run out.
        QVERIFY(!queue()->stopAll(100));
        QVERIFY(queue()->taskRunning());
        task->release.release();
        QVERIFY(queue()->stopAll(5000));
        QVERIFY(!queue()->taskRunning());
        drain();
    }

    void completesExactlyOnce() {
        auto* task = new FakeTask(QUuid::createUuid(), QUuid::createUuid(), COMMAND_RESTORE, false);
        QSignalSpy completed(task, &CQueueable::taskCompleted);
        QSignalSpy errors(task, &CQueueable::taskError);
        handBack(task);
        QVERIFY(queue()->appendCommand(task));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, 5000);
        QCOMPARE(completed.count(), 1);
        drain();
    }
};

CV_TEST_MAIN(TestCommandQueue)
#include "tst_commandqueue.moc"
