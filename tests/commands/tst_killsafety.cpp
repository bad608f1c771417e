#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <QDirIterator>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "commands/cfolderclaim.h"
#include "commands/cinstalljournal.h"
#include "cvtoolrun.h"
#include "cvtoolworld.h"
#include "dataindex/cdataindexserializer.h"
#include "dataindex/indexinfo.h"
#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "lockedfile.h"
#include "standinserver.h"
#include "testfiles.h"
#include "testhome.h"

// cvtool backup, update and install killed (SIGKILL) at random moments spread over their
// run, a start killed while it undoes an installation that meets a locked file, and two
// backups run at once: after the next read of "backup.index" every archive that carries
// a name has its record and every record's archive opens, every add-on folder is wholly
// old or wholly new after the next start, and no archive is lost.
namespace {

using cvtest::readFile;
using cvtest::snapshot;
using cvtest::writeFile;

const QUuid kAddon("{4e3d2c1b-0a9f-4e8d-8c7b-6a5f4e3d2c1b}");
const QUuid kMapping("{22223333-4444-4555-8666-777788889999}");
const QString kIndexId = QStringLiteral("{b1c2d3e4-f5a6-4b7c-8d9e-0f1a2b3c4d5e}");
const int kUserId = 2002;
const int kFiles = 400;
const int kMoments = 30;

QByteArray randomBytes(int size) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; i += 4) {
        const quint32 value = QRandomGenerator::global()->generate();
        memcpy(data.data() + i, &value, qMin(4, size - i));
    }
    return data;
}

QString fileName(int i) {
    return QStringLiteral("nav%1/f%2.dat").arg(i % 8).arg(i);
}

QByteArray fileMapping(int cycle) {
    QByteArray xp11;
    for (int d = 0; d < 8; ++d) {
        xp11 += QStringLiteral("<directory name=\"nav%1\">").arg(d).toUtf8();
        for (int i = d; i < kFiles; i += 8) xp11 += QStringLiteral("<file name=\"f%1.dat\"/>").arg(i).toUtf8();
        xp11 += "</directory>";
    }
    return "<files cycle=\"" + QByteArray::number(cycle) + "\"><sim simulator=\"XP11\">" + xp11 + "</sim></files>";
}

}  // namespace

class TestKillSafety : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    std::unique_ptr<standin::Server> m_server;
    QString m_addonFolder;
    QString m_indexName;
    QMap<QString, QByteArray> m_old;        // the installed data
    QMap<QString, QByteArray> m_new;        // the same folder after the update
    QString m_unpacked;                     // the package unpacked, as cvtool install takes it
    QMap<QString, QByteArray> m_installed;  // the folder after cvtool install (its file mapping stays)
    QSet<QString> m_checkedArchives;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CVTOOL_NO_REVEAL"), QStringLiteral("1"));
        return env;
    }

    cvtest::CvtoolRun cvtool(QStringList const& args) { return cvtest::runCvtool(args, environment(), 60000); }

    QString backupFolder() const { return CIOUtils::Path::defaultBackupDirectory(); }
    QStringList archives() const { return QDir(backupFolder()).entryList({QStringLiteral("*.bak")}, QDir::Files); }

    void putOldData() {
        QDir(m_addonFolder).removeRecursively();
        for (auto it = m_old.cbegin(); it != m_old.cend(); ++it) writeFile(m_addonFolder + "/" + it.key(), it.value());
    }

    // Starts cvtool, waits for the marker line, lets delayMs pass and kills it. Returns
    // the time from the marker to the process's own end when it ended first, else -1;
    // -4 when a running cvtool did not print the marker within a minute.
    qint64 runAndKill(QStringList const& args, QByteArray const& marker, int delayMs) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(cvtest::buildDir() + QStringLiteral("/tools/cvtool"), args);
        if (!process.waitForStarted(10000)) return -2;
        QByteArray out;
        QElapsedTimer sinceStart;
        sinceStart.start();
        while (!out.contains(marker) && process.state() == QProcess::Running) {
            if (sinceStart.elapsed() > 60000) {
                process.kill();
                process.waitForFinished(10000);
                return -4;
            }
            process.waitForReadyRead(20);
            out += process.readAllStandardOutput();
        }
        QElapsedTimer sinceMarker;
        sinceMarker.start();
        if (delayMs < 0) {
            process.waitForFinished(60000);
            return process.exitCode() == 0 ? sinceMarker.elapsed() : -3;
        }
        while (sinceMarker.elapsed() < delayMs && process.state() == QProcess::Running) process.waitForFinished(1);
        const bool endedFirst = process.state() != QProcess::Running;
        process.kill();
        process.waitForFinished(10000);
        return endedFirst ? sinceMarker.elapsed() : -1;
    }

    // The names that "backup.index" records.
    QSet<QString> recordedNames() const {
        QDomDocument document;
        document.setContent(readFile(CIOUtils::Path::defaultBackupIndexFilePath()));
        QSet<QString> names;
        const QDomNodeList files = document.elementsByTagName(QStringLiteral("file"));
        for (int i = 0; i < files.size(); ++i) names.insert(files.at(i).toElement().attribute(QStringLiteral("name")));
        return names;
    }

    // A moment drawn at random within the i-th of kMoments equal parts of a run.
    static int randomMoment(qint64 full, int i) {
        return int(full * (i + QRandomGenerator::global()->generateDouble()) / kMoments);
    }

    // The next start (any cvtool run finishes or undoes an interrupted installation, and
    // reads "backup.index"), then: every archive under a listed-form name has its record,
    // and every record's archive exists and opens with the user's password.
    void nextStartAndCheck(QString const& moment) {
        const cvtest::CvtoolRun start = cvtool({QStringLiteral("backup-list"), kAddon.toString()});
        QVERIFY2(start.exitCode == 0 || start.exitCode == 1, qPrintable(moment));
        const QSet<QString> recorded = recordedNames();
        const QRegularExpression listedForm(QStringLiteral("^[0-9a-f-]{36}_\\d{14}\\.bak$"));
        QSet<QString> named;
        for (QString const& name : archives()) {
            if (!listedForm.match(name).hasMatch()) continue;
            named.insert(name);
            QVERIFY2(recorded.contains(name), qPrintable(moment + ": no record of " + name));
        }
        const QString password = CStringUtils::filePassword(QString::number(kUserId));
        for (QString const& name : recorded) {
            QVERIFY2(named.contains(name), qPrintable(moment + ": no archive of the record " + name));
            if (m_checkedArchives.contains(name)) continue;
            QProcess unzip;
            unzip.start(QStringLiteral("unzip"),
                        {QStringLiteral("-tqq"), QStringLiteral("-P"), password, QDir(backupFolder()).filePath(name)});
            QVERIFY(unzip.waitForFinished(30000));
            QVERIFY2(unzip.exitCode() == 0, qPrintable(moment + ": " + name));
            m_checkedArchives.insert(name);
        }
    }

    // Leaves what a kill after `placed` files of an installation of the new data leaves:
    // its journal committed, those files in place, the others' new files beside them.
    void interruptedInstallation(int placed) {
        putOldData();
        QStringList names;
        for (int i = 0; i < kFiles; ++i) names << fileName(i);
        names << m_indexName;
        CInstallJournal::setStepHook([placed](CInstallJournal::Moment moment, int count) {
            return !(moment == CInstallJournal::Moment::Placed && count == placed);
        });
        CInstallJournal journal(m_addonFolder);
        QStringList temporaries;
        for (QString const& name : names) temporaries << journal.addFile(m_addonFolder + "/" + name);
        QString error;
        QVERIFY2(journal.open(&error), qPrintable(error));
        for (int i = 0; i < names.size(); ++i) writeFile(temporaries[i], m_new.value(names[i]));
        QVERIFY(!journal.commit(&error));
        CInstallJournal::setStepHook(nullptr);
    }

    // The state of the one journal left ("commit", "undo"), or empty when none is.
    static QString journalState() {
        const QDir folder(CInstallJournal::journalFolder());
        const QStringList journals = folder.entryList({QStringLiteral("*.journal")}, QDir::Files);
        if (journals.isEmpty()) return QString();
        // One line a step: the last one that names a state.
        QString state;
        for (QByteArray const& line : readFile(folder.filePath(journals.first())).split('\n')) {
            const QJsonObject step = QJsonDocument::fromJson(line).object();
            if (step.contains(QStringLiteral("state"))) state = step.value(QStringLiteral("state")).toString();
        }
        return state;
    }

    // Nothing of the program's own is left in the add-on folder.
    void checkNoLeftovers(QString const& moment) {
        QDirIterator it(m_addonFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            QVERIFY2(!name.contains(QLatin1String(".cvinstall-")) && !name.endsWith(QLatin1String(".mapping")),
                     qPrintable(moment + ": " + name));
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        m_addonFolder = cvtest::temporaryHome() + "/X-Plane 11/Aircraft/Kill Jet";
        cmdtest::setUpWorld(m_root.path(), m_server,
                            {kAddon, kMapping, "Kill Jet", "killjet.zip", kIndexId, kUserId, m_addonFolder});
        if (QTest::currentTestFailed()) return;

        // The installed data and the package that replaces every file of it.
        m_indexName = CStringUtils::guidToString(kAddon) + ".index";
        m_old.insert(m_indexName, fileMapping(2401));
        m_new.insert(m_indexName, fileMapping(2501));
        QuaZip package(m_root.filePath("packages/killjet.zip"));
        QDir().mkpath(m_root.filePath("packages"));
        QVERIFY(package.open(QuaZip::mdCreate));
        auto add = [&package](QString const& name, QByteArray const& bytes) {
            QuaZipFile entry(&package);
            QVERIFY(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
            entry.write(bytes);
            entry.close();
        };
        add(m_indexName, m_new.value(m_indexName));
        for (int i = 0; i < kFiles; ++i) {
            m_old.insert(fileName(i), randomBytes(6000));
            m_new.insert(fileName(i), randomBytes(6000));
            add(QFileInfo(fileName(i)).fileName(), m_new.value(fileName(i)));
        }
        package.close();
        QCOMPARE(package.getZipError(), 0);
        m_unpacked = m_root.filePath("unpacked");
        writeFile(m_unpacked + "/index.xml", m_new.value(m_indexName));
        for (int i = 0; i < kFiles; ++i)
            writeFile(m_unpacked + "/" + QFileInfo(fileName(i)).fileName(), m_new.value(fileName(i)));
        m_installed = m_new;
        m_installed.insert(m_indexName, m_old.value(m_indexName));
        putOldData();

        QCOMPARE(cvtool({"login", "pilot", "pilot-pass"}).exitCode, 0);
    }

    void killedBackups() {
        const QStringList args{"backup", kAddon.toString(), kMapping.toString(), "--no-index-update"};
        const qint64 full = runAndKill(args, "taskStarted()", -1);
        QVERIFY2(full >= 0, "a backup runs to its end");
        for (int i = 0; i < kMoments; ++i) {
            const int delay = randomMoment(full, i);
            const QString moment = QStringLiteral("backup killed %1 ms after its start").arg(delay);
            QVERIFY2(runAndKill(args, "taskStarted()", delay) != -4, qPrintable(moment + ": no task started"));
            nextStartAndCheck(moment);
            QCOMPARE(snapshot(m_addonFolder), m_old);
        }
        // The next backup clears what the killed ones left.
        const cvtest::CvtoolRun last = cvtool(args);
        QCOMPARE(last.exitCode, 0);
        const QStringList leftovers =
            QDir(backupFolder()).entryList({QStringLiteral(".cvbackup-*")}, QDir::AllEntries | QDir::Hidden);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));
        const QByteArray index = readFile(CIOUtils::Path::defaultBackupIndexFilePath());
        QVERIFY(index.contains(CStringUtils::guidToString(kAddon).toUtf8()));
        qInfo("%d archives after %d killed backups (%lld ms each)", int(archives().size()), kMoments, full);
    }

    void killedUpdates() {
        const QStringList args{"update", kAddon.toString(), kMapping.toString(), "--no-index-update"};
        const qint64 full = runAndKill(args, "taskStarted()", -1);
        QVERIFY2(full >= 0, "an update runs to its end");
        QCOMPARE(snapshot(m_addonFolder), m_new);
        putOldData();
        int oldOnes = 0;
        int newOnes = 0;
        for (int i = 0; i < kMoments; ++i) {
            const int delay = randomMoment(full, i);
            const QString moment = QStringLiteral("update killed %1 ms after its start").arg(delay);
            QVERIFY2(runAndKill(args, "taskStarted()", delay) != -4, qPrintable(moment + ": no task started"));
            nextStartAndCheck(moment);
            checkNoLeftovers(moment);
            const QMap<QString, QByteArray> now = snapshot(m_addonFolder);
            QVERIFY2(now == m_old || now == m_new, qPrintable(moment + ": a folder of old and new data"));
            if (now == m_new) {
                ++newOnes;
                putOldData();
            } else {
                ++oldOnes;
            }
        }
        qInfo("%d killed updates left the old data, %d the new (%lld ms each)", oldOnes, newOnes, full);

        // A complete update afterwards clears the download folders of the killed ones.
        const cvtest::CvtoolRun last = cvtool(args);
        QCOMPARE(last.exitCode, 0);
        QCOMPARE(snapshot(m_addonFolder), m_new);
        const QString scratch = CIOUtils::Path::scratchFolder();
        QCOMPARE(QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(QDir(CIOUtils::Path::defaultDataPath() + "journal")
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        putOldData();
    }

    void killedInstalls() {
        const QStringList args{"install", m_unpacked, m_addonFolder, "XP11"};
        putOldData();
        // Timed from the start: the installation begins at once and prints nothing.
        const qint64 full = runAndKill(args, QByteArray(), -1);
        QVERIFY2(full >= 0, "an install runs to its end");
        QCOMPARE(snapshot(m_addonFolder), m_installed);
        putOldData();
        int oldOnes = 0;
        int newOnes = 0;
        for (int i = 0; i < kMoments; ++i) {
            const int delay = randomMoment(full, i);
            const QString moment = QStringLiteral("install killed %1 ms after its start").arg(delay);
            runAndKill(args, QByteArray(), delay);
            nextStartAndCheck(moment);
            checkNoLeftovers(moment);
            const QMap<QString, QByteArray> now = snapshot(m_addonFolder);
            QVERIFY2(now == m_old || now == m_installed, qPrintable(moment + ": a folder of old and new data"));
            if (now == m_installed) {
                ++newOnes;
                putOldData();
            } else {
                ++oldOnes;
            }
        }
        qInfo("%d killed installs left the old data, %d the new (%lld ms each)", oldOnes, newOnes, full);
        // No journal is left (a lock file that a kill cut short goes a few seconds later).
        QCOMPARE(QDir(CInstallJournal::journalFolder()).entryList({"*.journal"}, QDir::Files), QStringList());
        putOldData();
    }

    // A start that meets an interrupted installation while one of its files is locked
    // undoes it; killed at any moment of that, the start after it (with the file still
    // locked, or unlocked) leaves the folder wholly old, or wholly new when it could
    // finish what the killed start had not begun to undo.
    void killedWhileUndoing() {
        const QString locked = m_addonFolder + "/" + fileName(300);
        const QStringList args{"paths"};
        interruptedInstallation(200);
        if (QTest::currentTestFailed()) return;
        qint64 full = -1;
        {
            cvtest::LockedFile flag(locked);
            if (!flag.locked()) QSKIP("chattr +i cannot be set here");
            full = runAndKill(args, QByteArray(), -1);
            QVERIFY2(full >= 0, "a start runs to its end");
            QCOMPARE(snapshot(m_addonFolder), m_old);
        }
        int inTheUndo = 0;
        int oldOnes = 0;
        int newOnes = 0;
        for (int i = 0; i < kMoments; ++i) {
            interruptedInstallation(200);
            if (QTest::currentTestFailed()) return;
            cvtest::LockedFile flag(locked);
            const int delay = randomMoment(full, i);
            runAndKill(args, QByteArray(), delay);
            const QString killedIn = journalState();
            const bool undoing = killedIn == QLatin1String("undo");
            if (undoing) ++inTheUndo;
            if (i % 2 == 1) flag.unlock();
            const QString moment = QStringLiteral("start killed %1 ms after it began (journal: %2, %3)")
                                       .arg(delay)
                                       .arg(killedIn.isEmpty() ? QStringLiteral("none") : killedIn)
                                       .arg(flag.locked() ? "still locked" : "unlocked");
            nextStartAndCheck(moment);
            checkNoLeftovers(moment);
            const QMap<QString, QByteArray> now = snapshot(m_addonFolder);
            QVERIFY2(now == m_old || now == m_new, qPrintable(moment + ": a folder of old and new data"));
            QVERIFY2(now == m_old || !undoing, qPrintable(moment + ": an undo that was begun was not ended"));
            ++(now == m_old ? oldOnes : newOnes);
        }
        qInfo("%d starts killed while undoing; %d left the old data, %d the new (%lld ms each)", inTheUndo, oldOnes,
              newOnes, full);
        // No journal is left (a lock file that a kill cut short goes a few seconds later).
        QCOMPARE(QDir(CInstallJournal::journalFolder()).entryList({"*.journal"}, QDir::Files), QStringList());
        putOldData();
    }

    // A start that can neither finish nor undo an interrupted installation (its folder
    // takes no rename at all) says so and leaves the journal; the next start that can
    // undo it does.
    void startThatCannotPutBack() {
        interruptedInstallation(200);
        if (QTest::currentTestFailed()) return;
        const QString folder = m_addonFolder + "/" + QFileInfo(fileName(7)).path();
        {
            cvtest::LockedFile flag(folder);
            if (!flag.locked()) QSKIP("chattr +i cannot be set here");
            const cvtest::CvtoolRun start = cvtool({"paths"});
            QCOMPARE(start.exitCode, 0);
            QVERIFY2(start.text.contains(QStringLiteral("installationNotRecovered(An interrupted installation could "
                                                        "not be undone: '%1/")
                                             .arg(folder)),
                     qPrintable(start.text));
            QVERIFY2(start.text.contains("could not be put back; the next start tries again.)"),
                     qPrintable(start.text));
            QCOMPARE(journalState(), QStringLiteral("undo"));
        }
        const cvtest::CvtoolRun next = cvtool({"paths"});
        QCOMPARE(next.exitCode, 0);
        QVERIFY2(next.text.contains("installationsRecovered(1)"), qPrintable(next.text));
        QVERIFY2(!next.text.contains("installationNotRecovered"), qPrintable(next.text));
        checkNoLeftovers("the start after");
        QCOMPARE(snapshot(m_addonFolder), m_old);
        QCOMPARE(journalState(), QString());
    }

    // Two backups at once, ten times: every archive is kept, recorded and restorable.
    void concurrentBackups() {
        QDir(backupFolder()).removeRecursively();
        m_checkedArchives.clear();
        const QStringList args{"backup", kAddon.toString(), kMapping.toString(), "--no-index-update"};
        for (int round = 0; round < 10; ++round) {
            QProcess first, second;
            for (QProcess* p : {&first, &second}) {
                p->setProcessEnvironment(environment());
                p->start(cvtest::buildDir() + QStringLiteral("/tools/cvtool"), args);
            }
            for (QProcess* p : {&first, &second}) {
                QVERIFY(p->waitForFinished(60000));
                QVERIFY2(p->exitCode() == 0, p->readAll().constData());
            }
            QCOMPARE(archives().size(), 2 * (round + 1));
        }
        const cvtest::CvtoolRun listed = cvtool({"backup-list", kAddon.toString()});
        QCOMPARE(listed.exitCode, 0);
        QCOMPARE(listed.lines.size(), 21);  // the records and taskCompleted()
        // Each archive restores into the folder. Five restores at a time: one installs
        // into the folder at a time, the others are refused with the message and change
        // nothing, and each refused one restores when it runs by itself.
        const QStringList names = archives();
        const QString busy = CFolderClaim::busyText(m_addonFolder);
        for (int at = 0; at < names.size(); at += 5) {
            std::vector<std::unique_ptr<QProcess>> restores;
            QList<QStringList> restoreArgs;
            for (int i = at; i < qMin(at + 5, int(names.size())); ++i) {
                QVERIFY2(listed.text.contains(names[i].section('.', 0, 0)), qPrintable(names[i]));
                restoreArgs.append({"restore", QDir(backupFolder()).filePath(names[i]), "1", kAddon.toString(),
                                    kMapping.toString(), "--no-index-update"});
                restores.emplace_back(new QProcess);
                restores.back()->setProcessEnvironment(environment());
                restores.back()->start(cvtest::buildDir() + QStringLiteral("/tools/cvtool"), restoreArgs.last());
            }
            QList<QStringList> refused;
            for (size_t i = 0; i < restores.size(); ++i) {
                QVERIFY(restores[i]->waitForFinished(60000));
                const QString out = QString::fromUtf8(restores[i]->readAll());
                if (restores[i]->exitCode() == 0) continue;
                QVERIFY2(out.contains(busy), qPrintable(out));
                refused.append(restoreArgs.at(int(i)));
            }
            for (QStringList const& again : qAsConst(refused)) {
                const cvtest::CvtoolRun alone = cvtool(again);
                QVERIFY2(alone.exitCode == 0, qPrintable(alone.text));
            }
            QMap<QString, QByteArray> now = snapshot(m_addonFolder);
            QVERIFY(now.take(m_indexName).contains("backup=\"1\""));
            QMap<QString, QByteArray> expected = m_old;
            expected.remove(m_indexName);
            QCOMPARE(now, expected);
        }
        putOldData();
    }
};

CV_TEST_MAIN(TestKillSafety)
#include "tst_killsafety.moc"
