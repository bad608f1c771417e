#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "foundation/cpathlock.h"
#include "testfiles.h"
#include "testhome.h"

namespace {
// A lock file as QLockFile writes it, for a process that is gone.
void writeDeadLock(QString const& lockPath) {
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("0.01")});
    QVERIFY(gone.waitForStarted(10000));
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished(10000));
    const QByteArray content = QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    cvtest::writeFile(lockPath, content);
}
}  // namespace

class TestCPathLock : public QObject {
    Q_OBJECT
    QString m_folder;

private Q_SLOTS:
    void init() {
        m_folder = cvtest::temporaryHome() + "/locks";
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
    }

    void heldUntilReleased() {
        const QString path = m_folder + "/shared.index";
        CPathLock first;
        QVERIFY(first.lock(path));
        QVERIFY(QFileInfo::exists(path + ".lock"));
        CPathLock second;
        QVERIFY(!second.lock(path));
        QVERIFY(!second.lock(path, 100));
        first.unlock();
        QVERIFY(!QFileInfo::exists(path + ".lock"));
        QVERIFY(second.lock(path));
    }

    // Threads that each read, change and write one file under the lock lose nothing.
    void serialisesReadChangeWrite() {
        const QString path = m_folder + "/counter";
        cvtest::writeFile(path, "0");
        std::vector<std::thread> threads;
        std::atomic_int failures{0};
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 25; ++i) {
                    CPathLock lock;
                    if (!lock.lock(path, 10000)) {
                        ++failures;
                        continue;
                    }
                    QFile file(path);
                    file.open(QIODevice::ReadOnly);
                    const int value = file.readAll().toInt();
                    file.close();
                    QThread::yieldCurrentThread();
                    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                    file.write(QByteArray::number(value + 1));
                }
            });
        }
        for (auto& thread : threads) thread.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(cvtest::readFile(path), QByteArray("200"));
    }

    // A claim left by a process that is gone is taken over, also one whose lock file a
    // kill left empty; a fresh empty one may be a holder that is just starting.
    void leftoverLocks() {
        const QString dead = m_folder + "/dead";
        writeDeadLock(dead + ".lock");
        CPathLock lock;
        QVERIFY(lock.lock(dead));
        lock.unlock();

        const QString empty = m_folder + "/empty";
        cvtest::writeFile(empty + ".lock", QByteArray());
        QVERIFY(!lock.lock(empty));
        QFile file(empty + ".lock");
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(lock.lock(empty));
    }

    void sweepTakesOnlyWhatNobodyHolds() {
        cvtest::writeFile(m_folder + "/.work-a/part", "left by a killed run");
        writeDeadLock(m_folder + "/.work-a.lock");
        cvtest::writeFile(m_folder + "/.work-b", "no lock at all");
        writeDeadLock(m_folder + "/.work-c.lock");  // its entry never came
        CPathLock running;
        QVERIFY(running.lockFresh(m_folder, ".work-"));
        cvtest::writeFile(running.path(), "in use");
        cvtest::writeFile(m_folder + "/other", "not matched");
        // A link is removed itself, never what it points to.
        cvtest::writeFile(cvtest::temporaryHome() + "/target/kept", "kept");
        QVERIFY(QFile::link(cvtest::temporaryHome() + "/target", m_folder + "/.work-link"));

        const int removed =
            CPathLock::sweep(m_folder, [](QString const& name) { return name.startsWith(QLatin1String(".work-")); });
        QCOMPARE(removed, 3);
        const QString own = QFileInfo(running.path()).fileName();
        QCOMPARE(QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{own, own + ".lock", "other"}));
        QCOMPARE(cvtest::readFile(cvtest::temporaryHome() + "/target/kept"), QByteArray("kept"));
        running.discard();
        QVERIFY(!QFileInfo::exists(m_folder + "/" + own));
        QVERIFY(!QFileInfo::exists(m_folder + "/" + own + ".lock"));
    }
};

CV_TEST_MAIN(TestCPathLock)
#include "tst_cpathlock.moc"
