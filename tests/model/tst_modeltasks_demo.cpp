// The model's task road end to end against the stand-in server's demo world, on the
// recording fake window: the list filled from the user's mapping, updates, backups,
// restores and views queued from the rows, their rings and status-bar lines, their
// cancellation, and each row's status afterwards.

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "commands/cbackuparchive.h"
#include "commands/cprogramcommandqueue.h"
#include "commands/czipwriter.h"
#include "dataindex/cdataindex.h"
#include "demoworld.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/ctranslator.h"
#include "model/cmainwindowmodel.h"
#include "session/cinitializer.h"
#include "session/crestutilities.h"
#include "session/cuser.h"
#include "standinserver.h"
#include "taskswindow.h"
#include "testfiles.h"
#include "testhome.h"

using modeltest::FakeRow;
using modeltest::rowKey;
using modeltest::TasksWindow;

namespace {

// One mapped row of the demo world.
struct DemoRow {
    QUuid addon;
    QUuid mapping;
    QString key;
    QString name;
    QString simulatorName;  // as the running ring text names it
    QString folder;
    QString package;  // served path of its data package
    int cycle = 0;    // installed data
    int revision = 0;
    int newestRevision = 0;  // offered for the world's cycle
};

bool allIdle() {
    CProgramCommandQueue* queue = CProgramCommandQueue::instance();
    QTest::qWait(0);  // a run's end may queue the next one: let that start before looking
    return QTest::qWaitFor(
        [queue] { return !queue->taskRunning() && queue->commandQueueEmpty() && !CDataIndex::instance()->isRunning(); },
        30000);
}

bool answerProbe(QNetworkReply::NetworkError answer) {
    CNetworkStatus::setProbeHook([answer] { return answer; });
    QSignalSpy answered(CNetworkStatus::instance(), &CNetworkStatus::connectionChanged);
    CNetworkStatus::instance()->checkConnectionStatus();
    return answered.wait(10000);
}

// Makes a folder (and everything in it) unwritable for root too, while it lives:
// immutable ("chattr") or a read-only bind mount of itself ("mount").
class FolderLock {
public:
    FolderLock(QString const& how, QString const& folder) : m_how(how), m_folder(folder) {
        if (how == QLatin1String("chattr")) {
            m_held = run("chattr", {"-R", "+i", folder});
        } else {
            m_held = run("mount", {"--bind", folder, folder});
            if (m_held && !run("mount", {"-o", "remount,bind,ro", folder})) {
                run("umount", {folder});
                m_held = false;
            }
        }
    }
    ~FolderLock() {
        if (!m_held) return;
        if (m_how == QLatin1String("chattr"))
            run("chattr", {"-R", "-i", m_folder});
        else
            run("umount", {m_folder});
    }
    bool held() const { return m_held; }
    QString why() const { return m_why; }

private:
    bool run(QString const& program, QStringList const& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            m_why = program + ": " + QString::fromLocal8Bit(process.readAllStandardError()).trimmed() +
                    process.errorString();
            return false;
        }
        return true;
    }

    QString m_how;
    QString m_folder;
    bool m_held = false;
    QString m_why;
};

}  // namespace

class TestModelTasksDemo : public QObject {
    Q_OBJECT
    std::unique_ptr<standin::Server> m_server;
    standin::DemoWorld m_world;
    QList<DemoRow> m_rows;  // in list order
    std::unique_ptr<TasksWindow> m_window;
    CMainWindowModel* m_model = nullptr;
    QStringList m_revealed;

    QString worldDir() const { return cvtest::temporaryHome() + QStringLiteral("/world"); }

    // A fresh demo world, its home's files in the test's data folder, no backups.
    bool writeWorld() {
        std::string error;
        if (!standin::writeDemoWorld(worldDir().toStdString(), m_server->baseUrl(), &m_world, &error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        standin::applyDemoWorld(*m_server, m_world);
        const QString data = QString::fromStdString(m_world.dataFolder);
        cvtest::writeFile(CIOUtils::Path::defaultConfigPath(), cvtest::readFile(data + "/settings.conf"));
        cvtest::writeFile(CIOUtils::Path::defaultMappingFilePath(), cvtest::readFile(data + "/mapping.index"));
        cvtest::writeFile(CIOUtils::Path::defaultDataIndexPath(),
                          cvtest::readFile(QString::fromStdString(m_world.filesDir) + "/data.index"));
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();

        m_rows.clear();
        for (standin::DemoAddon const& addon : m_world.addons) {
            for (standin::DemoMapping const& mapping : addon.mappings) {
                if (!mapping.mapped) continue;
                DemoRow row;
                row.addon = QUuid(QString::fromStdString(addon.guid));
                row.mapping = QUuid(QString::fromStdString(mapping.mappingGuid));
                row.key = rowKey(row.addon, row.mapping);
                row.name = QString::fromStdString(addon.name);
                row.simulatorName = CTranslator::translateSimulatorFull(
                    CTranslator::translateSimulator(QString::fromStdString(mapping.simulator)));
                row.folder = QString::fromStdString(mapping.folder);
                row.package = QStringLiteral("/packages/") + QString::fromStdString(addon.masterFile);
                row.cycle = mapping.installedCycle;
                row.revision = mapping.installedRevision;
                row.newestRevision = addon.revision;
                m_rows << row;
            }
        }
        return m_rows.size() == 3;
    }

    // The model on a fresh fake window, through its start-up to the filled list.
    bool startModel() {
        QSignalSpy completed(CInitializer::instance(), &CInitializer::completed);
        m_window.reset(new TasksWindow);
        m_model = new CMainWindowModel(m_window.get());
        if (!completed.wait(10000)) return false;
        if (!QTest::qWaitFor([this] { return !m_window->callsNamed("sortItemByDefault").isEmpty(); }, 10000))
            return false;
        if (!allIdle()) return false;
        // Probes are answered by hand from here on.
        if (auto* timer = m_model->findChild<QTimer*>()) timer->stop();
        m_window->calls.clear();
        m_window->shownRings.clear();
        return m_window->list.rows.size() == m_rows.size();
    }

    void click(DemoRow const& row, int command, int restoreMode = 0, QVariant const& data = QVariant()) {
        m_model->onCommandButtonClicked(CommandButtonClickedInfo{row.addon, row.mapping, command, restoreMode, data});
    }

    FakeRow* rowOf(DemoRow const& row) const { return m_window->list.row(row.addon, row.mapping); }

    QString statusCall(DemoRow const& row, int status, int cycle, int revision) const {
        return QStringLiteral("updateAddonStatus(%1, %2, %3, %4)").arg(row.key).arg(status).arg(cycle).arg(revision);
    }

    QString hidden(DemoRow const& row) const {
        return QStringLiteral("setLoadingIconVisible(%1, false, 5)").arg(row.key);
    }

    // Holds the package's body back, so that a download can be watched or cancelled.
    void slowPackage(DemoRow const& row, int bytesPerSecond) {
        standin::Fault slow;
        slow.rateBytesPerSec = bytesPerSecond;
        m_server->setFault(row.package.toStdString(), slow);
    }

    bool downloading(DemoRow const& row) const {
        return QTest::qWaitFor(
            [this, &row] {
                FakeRow* r = rowOf(row);
                // A download pulse: the package's size is known.
                return r && r->ringVisible && r->ringType == TASK_TYPE_DOWNLOAD &&
                       r->ringText.startsWith(QLatin1String("Downloading ("));
            },
            15000);
    }

    QStringList addressRequests() const {
        QStringList paths;
        for (std::string const& line : m_server->accessLog()) {
            const QString path =
                QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().value("path").toString();
            if (path.startsWith(QLatin1String("/api/1/download/")) && path.contains(QLatin1String("/vazurid/")))
                paths << path;
        }
        return paths;
    }

    QString installedMapping(DemoRow const& row) const {
        return QString::fromUtf8(
            cvtest::readFile(row.folder + "/" + row.addon.toString(QUuid::WithoutBraces) + ".index"));
    }

private slots:
    void initTestCase() {
        registerModelMetaTypes();
        m_server.reset(new standin::Server((worldDir() + "/files").toStdString()));
        QVERIFY(m_server->start());
        QVERIFY(writeWorld());
        QVERIFY(answerProbe(QNetworkReply::NoError));
        CUser::instance()->validateUserWithPassword(QString::fromStdString(m_world.userName),
                                                    QString::fromStdString(m_world.password));
        QTRY_VERIFY_WITH_TIMEOUT(!CUser::instance()->token().isEmpty(), 10000);
        QCOMPARE(CUser::instance()->region, QStringLiteral("EU"));
        CIOUtils::setRevealHook([this](QString const& path) { m_revealed << path; });
        // The data index runs once on its first use, as it does while the window is built.
        CDataIndex::instance();
        QVERIFY(allIdle());
    }

    void init() {
        m_server->clearFaults();
        QVERIFY(writeWorld());
        CUser::instance()->save();  // into the world's settings
        m_server->clearAccessLog();
        QVERIFY(answerProbe(QNetworkReply::NoError));
        QVERIFY(CNetworkStatus::instance()->isConnected());
        m_revealed.clear();
    }

    void cleanup() {
        m_server->clearFaults();
        CUser::instance()->region = QStringLiteral("EU");
        QVERIFY(allIdle());
        m_window.reset();  // takes the model with it
        m_model = nullptr;
    }

    void cleanupTestCase() {
        CNetworkStatus::setProbeHook({});
        CIOUtils::setRevealHook({});
        m_server->stop();
    }

    // The user's mapping becomes the list: catalogue order, the catalogue's statuses,
    // clean folders, stored mappings.
    void listOfTheDemoWorld() {
        QVERIFY(startModel());
        QCOMPARE(m_window->list.rows.size(), 3);
        const int statuses[] = {STATUS_OUTDATED, STATUS_CURRENT, STATUS_OUTDATED};
        for (int i = 0; i < m_rows.size(); ++i) {
            FakeRow* row = m_window->list.rows.at(i);
            QCOMPARE(row->key(), m_rows.at(i).key);
            QCOMPARE(row->state.color, statuses[i]);
            QCOMPARE(row->cycleAndRevision(), m_rows.at(i).cycle * 100 + m_rows.at(i).revision);
            QCOMPARE(row->path, QDir::toNativeSeparators(m_rows.at(i).folder));
            QVERIFY(row->isSaved);
        }
        for (QString const& folder : m_window->rowFolders) QVERIFY2(!folder.contains("//"), qPrintable(folder));
        QVERIFY(!m_window->mappingChanged());
    }

    // Bulk Update over the three rows: the first row downloads while the others wait,
    // each then runs in turn and ends current.
    void bulkUpdate() {
        QVERIFY(startModel());
        DemoRow const& first = m_rows.at(0);
        slowPackage(first, 12000);
        for (DemoRow const& row : qAsConst(m_rows)) click(row, COMMAND_UPDATE);
        // Tasks made while others run keep the session they were made with.
        CUser::instance()->region = QStringLiteral("XX");
        QStringList waiting;
        for (DemoRow const& row : qAsConst(m_rows))
            waiting << QStringLiteral("setLoadingIconVisible(%1, true, 1026)").arg(row.key);
        QCOMPARE(m_window->callsNamed("setLoadingIconVisible"), waiting);
        QVERIFY(!m_window->settingsButtonsEnabled);

        QVERIFY(downloading(first));
        FakeRow* ring = rowOf(first);
        QVERIFY2(QRegularExpression("^Downloading \\(\\d+%\\)$").match(ring->ringText).hasMatch(),
                 qPrintable(ring->ringText));
        QVERIFY2(QRegularExpression("^Downloading Aerovanta Skyliner A\\.\\.\\. - 0\\.0\\d MB/0\\.01 MB downloaded "
                                    "\\(\\d+%\\)$")
                     .match(m_window->statusBarText)
                     .hasMatch(),
                 qPrintable(m_window->statusBarText));
        for (DemoRow const& other : m_rows.mid(1)) {
            QVERIFY(rowOf(other)->ringVisible);
            QCOMPARE(rowOf(other)->ringType, TASK_TYPE_DOWNLOAD | TASK_TYPE_WAITING);
        }
        QVERIFY(!m_window->settingsButtonsEnabled);
        m_server->clearFaults();

        QVERIFY(allIdle());
        for (DemoRow const& row : qAsConst(m_rows)) {
            const QStringList rings = m_window->ringsOf(row.key);
            QCOMPARE(rings.size(), 2);
            QCOMPARE(rings.first(), QStringLiteral("1026|Waiting for download."));
            // Running: the image and text of the phase the update is in when its start arrives.
            const int kind = rings.last().section('|', 0, 0).toInt();
            QVERIFY2(kind >= TASK_TYPE_BACKUP && kind <= TASK_TYPE_COPY, qPrintable(rings.last()));
            QCOMPARE(rings.last().section('|', 1),
                     QStringLiteral("%1 (%2, %3)")
                         .arg(CMainWindowModel::translateIcon(kind, false), row.name, row.simulatorName)
                         .chopped(1));
            QVERIFY(!rowOf(row)->ringVisible);
        }
        QCOMPARE(m_window->ringsOf(first.key).last(),
                 QStringLiteral("2|Downloading. (%1, %2").arg(first.name, first.simulatorName));
        QCOMPARE(m_window->callsNamed("updateAddonStatus"),
                 (QStringList{statusCall(m_rows.at(0), STATUS_CURRENT, m_world.cycle, m_rows.at(0).newestRevision),
                              statusCall(m_rows.at(1), STATUS_CURRENT, m_world.cycle, m_rows.at(1).newestRevision),
                              statusCall(m_rows.at(2), STATUS_CURRENT, m_world.cycle, m_rows.at(2).newestRevision)}));
        QCOMPARE(m_window->callsNamed("switchView").size(), 3);  // the list to the front at each start
        QVERIFY(m_window->settingsButtonsEnabled);
        QVERIFY(m_window->statusBarText.isEmpty());
        QCOMPARE(m_window->messages, QStringList());
        const QStringList requests = addressRequests();
        QCOMPARE(requests.size(), 3);
        for (QString const& path : requests) QVERIFY2(path.startsWith("/api/1/download/EU/vazurid/"), qPrintable(path));
    }

    // A backup leaves the status; a view changes nothing in the folder or the row; a
    // restore into the folder puts the old data back and shows it as a restored backup.
    void backupViewAndRestore() {
        QVERIFY(startModel());
        DemoRow const& row = m_rows.at(0);
        const QMap<QString, QByteArray> original = cvtest::snapshot(row.folder);
        click(row, COMMAND_BACKUP);
        QVERIFY(allIdle());
        QCOMPARE(m_window->ringsOf(row.key),
                 (QStringList{"1024|Waiting for backup. ",
                              QStringLiteral("0|Performing backup.  (%1, %2").arg(row.name, row.simulatorName)}));
        QCOMPARE(m_window->callsNamed("updateAddonStatus"), QStringList());
        QList<AddonBackupInfo*> backups = m_model->queryBackupItems(row.addon, row.mapping);
        QCOMPARE(backups.size(), 1);

        // The installed data changes after the backup.
        cvtest::writeFile(row.folder + "/cycle_info.txt", "changed");
        const QMap<QString, QByteArray> changed = cvtest::snapshot(row.folder);

        m_window->shownRings.clear();
        click(row, COMMAND_RESTORE, RESTORE_VIEW, QVariant::fromValue(backups.first()));
        QVERIFY(allIdle());
        QCOMPARE(m_revealed.size(), 1);
        QCOMPARE(m_window->ringsOf(row.key),
                 (QStringList{"1025|Waiting for restore.",
                              QStringLiteral("1|Restoring. (%1, %2").arg(row.name, row.simulatorName)}));
        QCOMPARE(m_window->callsNamed("updateAddonStatus"), QStringList());
        QCOMPARE(rowOf(row)->labelColor(), int(STATUS_OUTDATED));
        QCOMPARE(cvtest::snapshot(row.folder), changed);

        click(row, COMMAND_RESTORE, RESTORE_INTO_FOLDER, QVariant::fromValue(backups.first()));
        qDeleteAll(backups);  // the restore keeps its own copy of the path
        QVERIFY(allIdle());
        QCOMPARE(m_window->callsNamed("updateAddonStatus"),
                 QStringList{statusCall(row, STATUS_BACKUP, row.cycle, row.revision)});
        QVERIFY(rowOf(row)->state.backup);
        QCOMPARE(cvtest::readFile(row.folder + "/cycle_info.txt"), original.value("cycle_info.txt"));
        QVERIFY(installedMapping(row).contains("backup=\"1\""));
        QCOMPARE(m_window->messages, QStringList());
    }

    // What a task leaves in the folder is what every later fill shows: after a
    // restore and after an update, a refill from the catalogue and a disk scan give the
    // row the status and the installed cycle and revision the task gave it.
    void statusesFollowTheDisk() {
        QVERIFY(startModel());
        DemoRow const& row = m_rows.at(0);
        QCOMPARE(rowOf(row)->labelColor(), int(STATUS_OUTDATED));
        click(row, COMMAND_BACKUP);
        QVERIFY(allIdle());
        QList<AddonBackupInfo*> backups = m_model->queryBackupItems(row.addon, row.mapping);
        QCOMPARE(backups.size(), 1);

        // Each fill's rows, read as the status, the cycle and the revision.
        auto shown = [this, &row] {
            FakeRow* r = rowOf(row);
            return r ? QStringLiteral("%1 %2").arg(r->labelColor()).arg(r->cycleAndRevision()) : QStringLiteral("none");
        };
        auto refilled = [this, &shown] {
            m_model->addMappedAddons(true);
            return shown();
        };
        auto scanned = [this, &shown] {
            m_window->calls.clear();
            m_model->onScanAddonClicked(false);
            if (!QTest::qWaitFor([this] { return !m_window->callsNamed("autoSwitch").isEmpty(); }, 60000))
                return QStringLiteral("no scan end");
            return shown();
        };
        const QString current =
            QStringLiteral("%1 %2").arg(STATUS_CURRENT).arg(m_world.cycle * 100 + row.newestRevision);
        const QString restored = QStringLiteral("%1 %2").arg(STATUS_BACKUP).arg(row.cycle * 100 + row.revision);

        click(row, COMMAND_UPDATE);
        QVERIFY(allIdle());
        QCOMPARE(shown(), current);
        QCOMPARE(refilled(), current);
        QCOMPARE(scanned(), current);
        QVERIFY(allIdle());

        click(row, COMMAND_RESTORE, RESTORE_INTO_FOLDER, QVariant::fromValue(backups.first()));
        qDeleteAll(backups);
        QVERIFY(allIdle());
        QCOMPARE(shown(), restored);
        QCOMPARE(refilled(), restored);  // saved rows again: the scan asks nothing
        QCOMPARE(scanned(), restored);
        QVERIFY(rowOf(row)->state.backup);

        // Updated over the restored data: no longer a restored backup.
        click(row, COMMAND_UPDATE);
        QVERIFY(allIdle());
        QCOMPARE(shown(), current);
        QCOMPARE(refilled(), current);
        QVERIFY(!rowOf(row)->state.backup);
        for (QString const& message : qAsConst(m_window->messages))
            QVERIFY2(message.contains(QLatin1String("Scan completed")), qPrintable(message));
    }

    // A second request for a busy row adds nothing; Cancel drops a waiting task at once
    // and stops a running one; both rows end as they were.
    void secondRequestAndCancel() {
        QVERIFY(startModel());
        DemoRow const& running = m_rows.at(0);
        DemoRow const& waiting = m_rows.at(2);
        slowPackage(running, 4000);
        click(running, COMMAND_UPDATE);
        click(waiting, COMMAND_UPDATE);
        CProgramCommandQueue* queue = CProgramCommandQueue::instance();
        QVERIFY(queue->taskRunning());
        QCOMPARE(queue->commandQueueSize(), 1);

        const QStringList before = m_window->calls;
        click(waiting, COMMAND_UPDATE);
        click(waiting, COMMAND_BACKUP);
        click(running, COMMAND_UPDATE);
        QCOMPARE(m_window->calls, before);
        QCOMPARE(queue->commandQueueSize(), 1);

        m_window->calls.clear();
        m_model->removeCommand(CommandInfo{waiting.addon, waiting.mapping, COMMAND_UPDATE});
        QCOMPARE(m_window->calls, QStringList{hidden(waiting)});
        QVERIFY(queue->commandQueueEmpty());
        // A second Cancel finds no task and changes nothing.
        m_model->removeCommand(CommandInfo{waiting.addon, waiting.mapping, COMMAND_UPDATE});
        QCOMPARE(m_window->calls, QStringList{hidden(waiting)});

        QVERIFY(downloading(running));
        m_window->calls.clear();
        m_model->removeCommand(CommandInfo{running.addon, running.mapping, COMMAND_UPDATE});
        QCOMPARE(m_window->calls, QStringList{hidden(running)});
        QVERIFY(allIdle());
        QCOMPARE(m_window->callsNamed("updateAddonStatus"), QStringList());
        QCOMPARE(m_window->messages, QStringList());
        QCOMPARE(m_window->ringsOf(waiting.key), QStringList{"1026|Waiting for download."});
        QCOMPARE(rowOf(running)->labelColor(), int(STATUS_OUTDATED));
        QCOMPARE(rowOf(waiting)->labelColor(), int(STATUS_OUTDATED));
        QVERIFY(installedMapping(running).contains(QStringLiteral("cycle=\"%1\"").arg(running.cycle)));
        QVERIFY(m_window->settingsButtonsEnabled);
        QVERIFY(m_window->statusBarText.isEmpty());
    }

    // Losing the connection stops the running update and leaves its row; an update
    // asked for while offline ends with its row not checkable.
    void updatesWithoutConnection() {
        QVERIFY(startModel());
        DemoRow const& running = m_rows.at(0);
        DemoRow const& later = m_rows.at(2);
        slowPackage(running, 4000);
        click(running, COMMAND_UPDATE);
        QVERIFY(downloading(running));
        m_window->calls.clear();
        QVERIFY(answerProbe(QNetworkReply::HostNotFoundError));
        QVERIFY(m_window->calls.contains(hidden(running)));
        QVERIFY(allIdle());
        QCOMPARE(m_window->callsNamed("updateAddonStatus"), QStringList());

        m_window->calls.clear();
        click(later, COMMAND_UPDATE);
        QVERIFY(allIdle());
        // The error reaches the model ahead of the completion.
        const QString warning =
            QStringLiteral("addMessage(5, <b>Warning</b>: No Internet connection, update canceled.)");
        QCOMPARE(m_window->calls, (QStringList{QStringLiteral("setLoadingIconVisible(%1, true, 1026)").arg(later.key),
                                               "disableSettingsButton()", warning, "enableSettingsButton()",
                                               statusCall(later, STATUS_NOT_UPDATED, later.cycle, later.revision),
                                               hidden(later), "clearStatusBarMessage()"}));
        QVERIFY(installedMapping(later).contains(QStringLiteral("cycle=\"%1\"").arg(later.cycle)));
    }

    // A package that is no archive (a page the server sent instead) and a backup made
    // for another user: each ends in a visible error, the row shows the error (not
    // current) and the add-on folder is byte for byte as it was.
    void unreadablePackageAndForeignArchive() {
        QVERIFY(startModel());
        DemoRow const& row = m_rows.at(0);
        const QMap<QString, QByteArray> original = cvtest::snapshot(row.folder);
        cvtest::writeFile(QString::fromStdString(m_world.filesDir) + row.package,
                          "<html><body>Down for maintenance</body></html>");
        click(row, COMMAND_UPDATE);
        QVERIFY(allIdle());
        QCOMPARE(m_window->callsNamed("addMessage"), QStringList{"addMessage(7, <b>Error</b>: Invalid filelist.)"});
        QCOMPARE(m_window->callsNamed("updateAddonStatus"),
                 QStringList{statusCall(row, STATUS_ERROR, row.cycle, row.revision)});
        QCOMPARE(cvtest::snapshot(row.folder), original);

        // The archive holds the folder's own files, encrypted for someone else.
        const QString archive = cvtest::temporaryHome() + "/foreign.bak";
        const QString mappingFile = row.folder + "/" + row.addon.toString(QUuid::WithoutBraces) + ".index";
        CZipWriter writer;
        QCOMPARE(writer.createArchive(archive), 0);
        writer.setPassword(CBackupArchive::archivePassword(CUser::instance()->userid() + 1));
        QCOMPARE(writer.addFile(mappingFile, CBackupArchive::mappingEntryName(row.addon)), 0);
        for (QString const& name : original.keys())
            if (row.folder + "/" + name != mappingFile) QCOMPARE(writer.addFile(row.folder + "/" + name, name), 0);
        QCOMPARE(writer.closeArchive(), 0);
        AddonBackupInfo backup;
        backup.path = archive;
        m_window->calls.clear();
        click(row, COMMAND_RESTORE, RESTORE_INTO_FOLDER, QVariant::fromValue(&backup));
        QVERIFY(allIdle());
        QCOMPARE(m_window->callsNamed("addMessage"),
                 QStringList{QStringLiteral("addMessage(7, <b>Error</b>: Unable to decompress file %1)")
                                 .arg(CBackupArchive::mappingEntryName(row.addon))});
        QCOMPARE(m_window->callsNamed("updateAddonStatus"),
                 QStringList{statusCall(row, STATUS_ERROR, row.cycle, row.revision)});
        QCOMPARE(cvtest::snapshot(row.folder), original);
    }

    // The address request fails while a session is known: the task's own message with
    // the cause, and the row shows the error.
    void addressRequestFails_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("cause");
        QTest::newRow("status 500") << "500"
                                    << "The server answered the download address request with HTTP status 500.";
        // Shortened bounds: 2 s without data, 4 s in all.
        QTest::newRow("answer that drips")
            << "drip"
            << "The server did not complete its answer to the download address request within 4 s.";
        QTest::newRow("answer refused unread")
            << "gzip"
            << "The server's answer to the download address request was refused: it inflates past 4194304 bytes "
               "or is broken.";
        QTest::newRow("stopped server")
            << "stopped"
            << "The download address could not be fetched: Code:1, Description: The remote server refused the "
               "connection (the server is not accepting requests).";
    }
    void addressRequestFails() {
        QFETCH(QString, road);
        QFETCH(QString, cause);
        QVERIFY(startModel());
        DemoRow const& row = m_rows.at(2);
        std::unique_ptr<standin::Server> stopped;
        if (road == "500") {
            standin::Fault failing;
            failing.status = 500;
            m_server->setFault("/api/1/download/*", failing);
        } else if (road == "drip" || road == "gzip") {
            standin::Fault failing;
            if (road == "drip") {
                CRestUtilities::setStallTimeout(2000);  // twenty times the drip's 100 ms between bytes
                failing.dripLength = 1000000;
            } else {
                failing.gzipInflatesTo = 1LL << 30;
            }
            m_server->setFault("/api/1/download/*", failing);
        } else {
            stopped.reset(new standin::Server(worldDir().toStdString()));
            QVERIFY(stopped->start());
            stopped->stop();
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            settings.setValue("server/address", QString::fromStdString(stopped->baseUrl()));
        }
        click(row, COMMAND_UPDATE);
        const bool idle = allIdle();
        CRestUtilities::setStallTimeout(60000);
        QVERIFY(idle);
        QCOMPARE(m_window->callsNamed("addMessage"),
                 QStringList{"addMessage(6, <b>Warning</b>: The data package cannot be downloaded. " + cause + ")"});
        QCOMPARE(m_window->callsNamed("updateAddonStatus"),
                 QStringList{statusCall(row, STATUS_ERROR, row.cycle, row.revision)});
    }

    // The server no longer accepts the session when rows are updated: the login page
    // with the message once for both rows; the rows keep their statuses, the mapping
    // file and the installed data stay.
    void sessionRefusedOnUpdate() {
        QVERIFY(startModel());
        const QByteArray mapping = cvtest::readFile(CIOUtils::Path::defaultMappingFilePath());
        const auto installed = cvtest::snapshot(m_rows.at(0).folder);
        m_server->revokeTokens();
        click(m_rows.at(0), COMMAND_UPDATE);
        click(m_rows.at(2), COMMAND_UPDATE);
        QVERIFY(allIdle());
        QCOMPARE(m_window->callsNamed("addMessage"),
                 QStringList{QStringLiteral("addMessage(7, %1)").arg(CUser::sessionRefusedText())});
        QVERIFY(m_window->calls.contains(QStringLiteral("switchView(4)")));
        QVERIFY(m_window->callsNamed("updateAddonStatus").isEmpty());
        QCOMPARE(rowOf(m_rows.at(0))->state.color, STATUS_OUTDATED);
        QCOMPARE(rowOf(m_rows.at(2))->state.color, STATUS_OUTDATED);
        QVERIFY(!rowOf(m_rows.at(0))->ringVisible);
        QVERIFY(!rowOf(m_rows.at(2))->ringVisible);
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultMappingFilePath()), mapping);
        QCOMPARE(cvtest::snapshot(m_rows.at(0).folder), installed);
        QCOMPARE(addressRequests().size(), 2);

        // The next cases run with a session again.
        CUser::instance()->validateUserWithPassword(QString::fromStdString(m_world.userName),
                                                    QString::fromStdString(m_world.password));
        QTRY_VERIFY_WITH_TIMEOUT(!CUser::instance()->token().isEmpty(), 10000);
    }

    // The settings hold no region (a password login never stores one). Offline and back
    // while the profile request fails: Update still asks the region the session had.
    void regionSurvivesOfflineAndBack() {
        QVERIFY(startModel());
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        QVERIFY(settings.value("server/region").toString().isEmpty());
        DemoRow const& row = m_rows.at(2);
        standin::Fault unavailable;
        unavailable.status = 503;
        m_server->setFault("/API/1/users/*", unavailable);
        QVERIFY(answerProbe(QNetworkReply::HostNotFoundError));
        QSignalSpy restored(CInitializer::instance(), &CInitializer::completed);
        QVERIFY(answerProbe(QNetworkReply::NoError));
        QVERIFY(!restored.isEmpty() || restored.wait(10000));
        QCOMPARE(restored.first().first().toBool(), false);
        QVERIFY(allIdle());

        m_server->clearAccessLog();
        m_window->calls.clear();
        click(row, COMMAND_UPDATE);
        QVERIFY(allIdle());
        const QStringList asked = addressRequests();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.first().startsWith(QLatin1String("/api/1/download/EU/vazurid/")), qPrintable(asked.first()));
        QCOMPARE(m_window->callsNamed("addMessage"), QStringList());
        QCOMPARE(rowOf(row)->state.color, int(STATUS_CURRENT));

        // With no region at all, the update says so and asks nothing (cleanup() puts
        // the region back).
        CUser::instance()->region.clear();
        m_server->clearAccessLog();
        m_window->calls.clear();
        click(m_rows.at(0), COMMAND_UPDATE);
        QVERIFY(allIdle());
        QCOMPARE(addressRequests(), QStringList());
        QCOMPARE(m_window->callsNamed("addMessage"),
                 QStringList{"addMessage(6, <b>Warning</b>: The data package cannot be downloaded. No download region "
                             "is known; choose one in the settings.)"});
    }

    // An update or restore into a folder that cannot be written names the folder and the system's
    // words; the folder stays byte for byte. We run as root, so permission bits stop
    // nothing: the folder is made immutable, or mounted read-only, where that is allowed.
    // The row keeps the message's text after the message goes, also through a refill,
    // until its next task: a successful Update leaves none.
    void taskIntoUnwritableFolder_data() {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<int>("command");
        QTest::newRow("update, immutable (chattr +i)") << "chattr" << int(COMMAND_UPDATE);
        QTest::newRow("update, read-only bind mount") << "mount" << int(COMMAND_UPDATE);
        QTest::newRow("restore, immutable (chattr +i)") << "chattr" << int(COMMAND_RESTORE);
    }
    void taskIntoUnwritableFolder() {
        QFETCH(QString, lock);
        QFETCH(int, command);
        QVERIFY(startModel());
        DemoRow const& row = m_rows.at(2);
        QList<AddonBackupInfo*> backups;
        if (command == COMMAND_RESTORE) {
            click(row, COMMAND_BACKUP);
            QVERIFY(allIdle());
            backups = m_model->queryBackupItems(row.addon, row.mapping);
            QCOMPARE(backups.size(), 1);
            m_window->calls.clear();
        }
        const auto original = cvtest::snapshot(row.folder);
        {
            FolderLock locked(lock, row.folder);
            if (!locked.held()) QSKIP(qPrintable("The folder cannot be locked here: " + locked.why()));
            if (command == COMMAND_RESTORE)
                click(row, COMMAND_RESTORE, RESTORE_INTO_FOLDER, QVariant::fromValue(backups.first()));
            else
                click(row, COMMAND_UPDATE);
            qDeleteAll(backups);
            QVERIFY(allIdle());
        }
        const QStringList messages = m_window->callsNamed("addMessage");
        QCOMPARE(messages.size(), 1);
        const QRegularExpression expected(
            "^addMessage\\(7, <b>Error</b>: Unable to decompress file .+: " +
            QRegularExpression::escape(QDir::toNativeSeparators(row.folder)) +
            "[^ ]* cannot be written \\((Operation not permitted|Read-only file system)\\)\\.\\)$");
        QVERIFY2(expected.match(messages.first()).hasMatch(), qPrintable(messages.first()));
        QCOMPARE(cvtest::snapshot(row.folder), original);

        // The row's record holds the message's text.
        QCOMPARE(rowOf(row)->state.color, int(STATUS_ERROR));
        const QString failure = rowOf(row)->state.failure;
        QVERIFY2(failure.contains(QDir::toNativeSeparators(row.folder)), qPrintable(failure));
        QCOMPARE(QStringLiteral("addMessage(7, <b>Error</b>: %1)").arg(failure), messages.first());
        m_window->closeMessage(messages.first().mid(14, messages.first().size() - 15));
        m_model->addMappedAddons(true);
        QCOMPARE(rowOf(row)->state.failure, failure);
        for (DemoRow const& other : m_rows)
            if (other.key != row.key) QVERIFY(rowOf(other)->state.failure.isEmpty());
        // Greyed while offline, the row still says why; back online and refilled too.
        QVERIFY(answerProbe(QNetworkReply::HostNotFoundError));
        QCOMPARE(rowOf(row)->state.color, int(STATUS_NOT_UPDATED));
        QCOMPARE(rowOf(row)->state.failure, failure);
        QSignalSpy restored(CInitializer::instance(), &CInitializer::completed);
        QVERIFY(answerProbe(QNetworkReply::NoError));
        // The reconnection's start-up run ends before the next task.
        QVERIFY(!restored.isEmpty() || restored.wait(10000));
        QVERIFY(allIdle());
        QCOMPARE(rowOf(row)->state.failure, failure);

        // The next task clears it as it shows; its success leaves none, refilled or not.
        click(row, COMMAND_UPDATE);
        QVERIFY(rowOf(row)->state.failure.isEmpty());
        QVERIFY(allIdle());
        QCOMPARE(rowOf(row)->state.color, int(STATUS_CURRENT));
        QVERIFY(rowOf(row)->state.failure.isEmpty());
        m_model->addMappedAddons(true);
        QVERIFY(rowOf(row)->state.failure.isEmpty());
    }
};

CV_TEST_MAIN(TestModelTasksDemo)
#include "tst_modeltasks_demo.moc"
