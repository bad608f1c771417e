// The model's list filling and task presentation on hand-made catalogues and tasks
// that the test drives itself: the texts of rings and status bar, the kind of work a
// ring shows, the messages of task errors, and a row's status after a task.

#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "commands/cprogramcommandqueue.h"
#include "commands/crestorecommand.h"
#include "commands/cupdatecommand.h"
#include "dataindex/cbackupconfigserializer.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"
#include "model/cmainwindowmodel.h"
#include "session/cuser.h"
#include "taskswindow.h"
#include "testfiles.h"
#include "testhome.h"

using modeltest::FakeRow;
using modeltest::rowKey;
using modeltest::TasksWindow;

namespace {

// kAddon is the add-on that the supported catalogue offers. kUnsupported exists on the installed
// side only, so a fill must skip it. The GUIDs after these two name installed mappings, not
// add-ons.
const QUuid kAddon("{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}");
const QUuid kUnsupported("{f0000000-0000-4000-8000-000000000001}");
const QUuid kXp("{00000000-0000-0000-0000-000000000001}");
const QUuid kFsx("{00000000-0000-0000-0000-000000000002}");
const QUuid kP3d("{00000000-0000-0000-0000-000000000003}");
const QUuid kLost("{00000000-0000-0000-0000-000000000004}");
// 27 characters: the status bar shows the first 20 and "...".
const QString kName = QStringLiteral("Alpha Navigator Pro Edition");
// The expected call strings repeat these values as literals, such as "3, 1801, 2" in
// completionStatus_data(), so a change here has to be carried over to them.
const int kCycle = 1801;
const int kRevision = 2;

// Gives the text by which the recording window names a row in its call log. The mapping comes
// first here because it varies, while rowKey() takes the add-on first.
QString key(QUuid const& mapping, QUuid const& addon = kAddon) {
    return rowKey(addon, mapping);
}

// Returns a raw pointer that the caller takes over; addon() then files it in the add-on's paths.
// backup, manual and date keep their defaults unless the caller sets them.
IndexPathInfo* mapping(QUuid const& guid, int simulator, QString const& folder, int cycle, int revision) {
    auto* path = new IndexPathInfo;
    path->platform = PLATFORM_MAC;
    path->simulator = simulator;
    path->path = folder;
    path->cycle = cycle;
    path->revision = revision;
    path->mappingGuid = guid;
    return path;
}

// Files each path under its own mappingGuid, so the paths given for one add-on need distinct
// GUIDs.
IndexInfo* addon(QUuid const& guid, QString const& name, QList<IndexPathInfo*> const& paths) {
    auto* info = new IndexInfo;
    info->guid = guid;
    info->name = name;
    for (IndexPathInfo* path : paths) info->paths.insert(path->mappingGuid, path);
    return info;
}

// qDeleteAll() frees the entries but leaves their pointers in the container, so clear() has to
// follow before anything reads it. The installed side is reset through initMappedAddons().
void clearCatalogues() {
    CDataIndex* index = CDataIndex::instance();
    qDeleteAll(*index->supportedAddons());
    index->supportedAddons()->clear();
    index->initMappedAddons();
}

// The catalogue keeps folders with doubled separators, as read from its files.
QString doubled(QString const& folder) {
    // QString::replace() changes the string in place, hence the copy of the const argument.
    // "/sims/FSX" becomes "//sims//FSX".
    QString text = folder;
    return text.replace(QLatin1Char('/'), QStringLiteral("//"));
}

// Lies under the temporary home because installVersion() really writes a file here.
// fillCatalogues() gives the same folder to the X-Plane mapping, which is how a finished task
// finds that file.
QString xpFolder() {
    return cvtest::temporaryHome() + QStringLiteral("/sims/X-Plane 11/Alpha/navdata");
}

// The file mapping an update leaves in the folder; a negative cycle removes it.
void installVersion(int cycle, int revision, bool backup = false) {
    // The old file goes first in every case, so a negative cycle leaves the folder without a file
    // mapping and any other cycle starts from a new file. With 1712 and 1 the file says
    // cycle="1712" revision="1" backup="0".
    const QString file = CIOUtils::Path::xmlFilenameByGuid(xpFolder(), kAddon);
    QFile::remove(file);
    if (cycle < 0) return;
    cvtest::writeFile(file, QStringLiteral("<?xml version=\"1.0\"?>\n<fileMapping cycle=\"%1\" revision=\"%2\" "
                                           "backup=\"%3\"><simulator simulator=\"XP11\"/></fileMapping>\n")
                                .arg(cycle)
                                .arg(revision)
                                .arg(backup ? 1 : 0)
                                .toUtf8());
}

// A task that the test drives by hand.
class HandTask : public CQueueable {
public:
    // An errorCode of 0 leaves the task without an error. Any other code is stored as a level 6
    // exception before a test hands the task to the model.
    HandTask(int command, QUuid const& mapping, int errorCode = 0)
        : CQueueable(nullptr, new CommandInfo{kAddon, mapping, command}) {
        if (errorCode != 0) setLastError(Exception{errorCode, 6, QStringLiteral("failed"), 0, {}, {}});
    }
    // Does no work: the tests call onTaskStarted(), onTaskPulse() and onTaskCompleted()
    // themselves, so the order of events is fixed and needs no thread.
    void run() override {}
    void stop() override {}
};

// Both conditions are needed, since the last task may still run when the queue is already empty.
// qWaitFor() keeps the event loop going meanwhile and gives false after 20 seconds.
bool queueIdle() {
    CProgramCommandQueue* queue = CProgramCommandQueue::instance();
    return QTest::qWaitFor([queue] { return !queue->taskRunning() && queue->commandQueueEmpty(); }, 20000);
}

}  // namespace

// Every test gets a new recording window and a new model from init(), while the data index and the
// command queue are singletons shared by all tests. The window logs each call as text, so most
// tests clear the log, make one step and compare the whole list, which checks the order of the
// calls as well as their arguments.
class TestModelTasks : public QObject {
    Q_OBJECT
    std::unique_ptr<TasksWindow> m_window;
    // Never deleted through this pointer. cleanup() drops the window and then sets this to null,
    // so no old address is carried into the next test.
    CMainWindowModel* m_model = nullptr;

    // Supported: the add-on at 1801 rev 2 for three simulators. Installed: X-Plane
    // current, FSX outdated, Prepar3D restored from a backup, and a mapping of an
    // add-on the catalogue does not support.
    void fillCatalogues() {
        // The index outlives each test, so what an earlier one left has to go before the new
        // entries are inserted.
        clearCatalogues();
        CDataIndex* index = CDataIndex::instance();
        // The supported paths carry no folder, only a simulator and the version offered. Their
        // GUIDs differ from those of the installed mappings, so the two sides cannot be paired by
        // mapping GUID.
        auto* supported =
            addon(kAddon, kName,
                  {mapping(QUuid("{10000000-0000-0000-0000-000000000001}"), SIM_XP11, "", kCycle, kRevision),
                   mapping(QUuid("{10000000-0000-0000-0000-000000000002}"), SIM_FSX, "", kCycle, kRevision),
                   mapping(QUuid("{10000000-0000-0000-0000-000000000003}"), SIM_P34, "", kCycle, kRevision)});
        supported->cycle = kCycle;
        supported->revision = kRevision;
        index->supportedAddons()->insert(kAddon, supported);

        // 1712 revision 1 is behind the offered 1801 revision 2, which makes this the outdated
        // row. It is also the one mapping here marked as manual.
        IndexPathInfo* fsx = mapping(kFsx, SIM_FSX, doubled("/sims/FSX/Alpha/VURData"), 1712, 1);
        fsx->manual = true;
        IndexPathInfo* p3d = mapping(kP3d, SIM_P34, doubled("/sims/P3D/Alpha/VURData"), kCycle, kRevision);
        // The version equals the offered one, so only this flag sets the row apart from the
        // X-Plane one. fillList() expects it to win over "current".
        p3d->backup = true;
        p3d->date = QDateTime(QDate(2018, 1, 2), QTime(3, 4));
        index->installedAddons()->insert(
            kAddon, addon(kAddon, kName, {mapping(kXp, SIM_XP11, doubled(xpFolder()), kCycle, kRevision), fsx, p3d}));
        // Simulator and version match what the catalogue offers for kAddon, so only the missing
        // support can be the reason that this mapping gets no row.
        index->installedAddons()->insert(
            kUnsupported, addon(kUnsupported, QStringLiteral("Gone"),
                                {mapping(kLost, SIM_XP11, QStringLiteral("/sims/gone"), kCycle, kRevision)}));
    }

private slots:
    void initTestCase() {
        registerModelMetaTypes();
        // Nothing here reaches a server: the data index's own run fails at once.
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("server/address"), QStringLiteral("http://127.0.0.1:1"));
        // The first instance() call has to come after the address is stored. The temporary
        // QSettings above writes its change when it is destroyed at the end of its statement.
        CDataIndex::instance();
        // The tests fill the index by hand, so its own run has to be over before the first of them
        // starts.
        QVERIFY(QTest::qWaitFor([] { return !CDataIndex::instance()->isRunning(); }, 20000));
        // The "address failed, no session" row of taskErrors_data() depends on there being no
        // token.
        QVERIFY(CUser::instance()->token().isEmpty());
    }

    void init() {
        // The flag is static and not tied to one model, so it is set just for the constructor call
        // and put back right after it.
        CMainWindowModel::setPassiveStart(true);
        m_window.reset(new TasksWindow);
        m_model = new CMainWindowModel(m_window.get());
        CMainWindowModel::setPassiveStart(false);
        fillCatalogues();
        // completionStatus() overwrites or removes this file, so each test starts again with one
        // that agrees with the X-Plane mapping.
        installVersion(kCycle, kRevision);
    }

    void cleanup() {
        // The queue outlives the model and the window. A task still running would report to
        // objects that are gone, so the wait has to come before the reset.
        QVERIFY(queueIdle());
        m_window.reset();
        m_model = nullptr;
    }

    void cleanupTestCase() { clearCatalogues(); }

    // Kinds of work are numbered apart from commands: kind 0 is a backup, 1 a restore, 2 a
    // download, 3 an install, 4 a copy and 5 none, whereas command 0 is an update, 1 a backup and
    // 2 a restore.
    void ringTexts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("running");
        QTest::newRow("backup") << 0 << "Waiting for backup. "
                                << "Performing backup. ";
        QTest::newRow("restore") << 1 << "Waiting for restore."
                                 << "Restoring.";
        QTest::newRow("download") << 2 << "Waiting for download."
                                  << "Downloading.";
        QTest::newRow("install") << 3 << "Waiting for decompress."
                                 << "Installing.";
        QTest::newRow("copy") << 4 << "Waiting for copy."
                              << "Copying.";
        QTest::newRow("none") << 5 << ""
                              << "";
        // 0x402 is 1024 + 2, the waiting flag on top of the download kind. The flag has to be
        // taken off before the text is looked up, as the sum itself matches no kind.
        QTest::newRow("waiting flag is no kind") << 0x402 << ""
                                                 << "";
    }

    void ringTexts() {
        QFETCH(int, kind);
        QFETCH(QString, waiting);
        QFETCH(QString, running);
        QCOMPARE(CMainWindowModel::translateIcon(kind, true), waiting);
        QCOMPARE(CMainWindowModel::translateIcon(kind, false), running);
    }

    void progressTexts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qlonglong>("current");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("statusBar");
        // Exactly 20 characters, the longest name that the status bar shows whole.
        const QString shortName = QStringLiteral("Twenty characters!!!");
        // A megabyte counts 1048576 bytes here: 1572864 / 1048576 = 1.5 and 3145728 / 1048576 = 3.
        QTest::newRow("download 1.5 of 3 MB") << 2 << shortName << 1572864LL << 3145728LL << "Downloading (50%)"
                                              << "Downloading Twenty characters!!! - 1.50 MB/3.00 MB downloaded (50%)";
        // 5000 bytes are 0.0048 MB and 13707 bytes are 0.0131 MB, shown as 0.00 and 0.01. The
        // percentage has to come from the bytes, 500000 / 13707 = 36.4, because the rounded
        // megabytes would give 0.
        QTest::newRow("download, fractions of a MB")
            << 2 << shortName << 5000LL << 13707LL << "Downloading (36%)"
            << "Downloading Twenty characters!!! - 0.00 MB/0.01 MB downloaded (36%)";
        QTest::newRow("backup 3 of 7, truncated") << 0 << shortName << 3LL << 7LL << "Backup file (42%)"
                                                  << "Backing up Twenty characters!!! - 3/7 files processed (42%)";
        QTest::newRow("restore") << 1 << shortName << 1LL << 3LL << "Restoring file (33%)"
                                 << "Restoring Twenty characters!!! - 1/3 files processed (33%)";
        // 200 / 3 is 66.67, so a rounding version would show 67 and fail.
        QTest::newRow("install") << 3 << shortName << 2LL << 3LL << "Installing (66%)"
                                 << "Installing Twenty characters!!! - 2/3 files processed (66%)";
        QTest::newRow("copy") << 4 << shortName << 3LL << 3LL << "Copying file (100%)"
                              << "Copying Twenty characters!!! - 3/3 files processed (100%)";
        // The limit counts the characters of the name and not of the result: 21 characters become
        // 20 plus three dots, which is longer than the name was.
        QTest::newRow("21 characters shortened") << 0 << shortName + "X" << 1LL << 2LL << "Backup file (50%)"
                                                 << "Backing up Twenty characters!!!... - 1/2 files processed (50%)";
        QTest::newRow("25 characters shortened")
            << 3 << QStringLiteral("Twenty-five characters..") + "." << 1LL << 4LL << "Installing (25%)"
            << "Installing Twenty-five characte... - 1/4 files processed (25%)";
        // The name must not be put in before the numbers by separate arg() calls, because the next
        // call would take the name's own %1 for its placeholder and the text would read "Fly 1 2".
        QTest::newRow("placeholders in the name stay") << 0 << "Fly %1 %2" << 1LL << 2LL << "Backup file (50%)"
                                                       << "Backing up Fly %1 %2 - 1/2 files processed (50%)";
        // -100 in both values is a marker for a phase and not an amount, so it has to be caught
        // before any percentage is worked out: -100 of -100 would come out as 100%.
        QTest::newRow("download preparing") << 2 << shortName << -100LL << -100LL << ""
                                            << "Preparing for download...";
        // -200 is the marker for the installation. It is tested before the kind, so even a backup
        // kind gives this text, whose trailing space is part of the expected value.
        QTest::newRow("install preparing, any kind") << 0 << shortName << -200LL << -200LL << ""
                                                     << "Preparing for installation... ";
        // A total of zero or below gives empty texts, which also keeps a division by zero out. The
        // two rows after this one try a positive current value and a total of -1.
        QTest::newRow("no total") << 2 << shortName << 0LL << 0LL << ""
                                  << "";
        QTest::newRow("progress without a total") << 2 << shortName << 5LL << 0LL << ""
                                                  << "";
        QTest::newRow("size not known yet") << 2 << shortName << 0LL << -1LL << ""
                                            << "";
        QTest::newRow("no kind") << 5 << shortName << 1LL << 2LL << ""
                                 << "";
    }

    // Both texts come from the same numbers, so a change to the percentage shows in both. The tool
    // tip takes no name.
    void progressTexts() {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(qlonglong, current);
        QFETCH(qlonglong, total);
        QFETCH(QString, toolTip);
        QFETCH(QString, statusBar);
        QCOMPARE(CMainWindowModel::translateToolTip(kind, current, total), toolTip);
        QCOMPARE(CMainWindowModel::translateStatusBar(kind, name, current, total), statusBar);
    }

    // Phases and kinds are separate numberings. An update that has not begun counts as a download,
    // and one that is finished, or in a phase the function does not know, has kind 5 and thus no
    // text.
    void kindOfUpdatePhase_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("kind");
        QTest::newRow("none: download") << int(CUpdateCommand::PHASE_NONE) << 2;
        QTest::newRow("backup") << int(CUpdateCommand::PHASE_BACKUP) << 0;
        QTest::newRow("download") << int(CUpdateCommand::PHASE_DOWNLOAD) << 2;
        QTest::newRow("install") << int(CUpdateCommand::PHASE_INSTALL) << 3;
        QTest::newRow("copy") << int(CUpdateCommand::PHASE_COPY) << 4;
        QTest::newRow("finished") << int(CUpdateCommand::PHASE_FINISHED) << 5;
        QTest::newRow("beyond") << 6 << 5;
    }

    void kindOfUpdatePhase() {
        QFETCH(int, phase);
        QFETCH(int, kind);
        QCOMPARE(CMainWindowModel::taskTypeForPhase(phase), kind);
    }

    void kindOfCommand_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("kind");
        QTest::newRow("update, not started") << 0 << 2;
        QTest::newRow("backup") << 1 << 0;
        QTest::newRow("restore") << 2 << 1;
        QTest::newRow("change folder") << 3 << 5;
        QTest::newRow("remove") << 4 << 5;
    }

    void kindOfCommand() {
        QFETCH(int, command);
        QFETCH(int, kind);
        std::unique_ptr<CQueueable> task;
        // The kind of an update depends on its phase, which HandTask does not have, so this case
        // needs a real CUpdateCommand.
        if (command == COMMAND_UPDATE)
            task.reset(new CUpdateCommand(nullptr, new CommandInfo{kAddon, kXp, command}));
        else
            task.reset(new HandTask(command, kXp));
        QCOMPARE(m_model->getTaskType(command, task.get()), kind);
    }

    // One row per installed mapping of a supported add-on, in catalogue order, with the
    // catalogue's status, a clean folder and the fill's saved mark; each record holds
    // all its row shows (the newest data offered, the mapping's backups), read once
    // per fill. The row buttons are connected once.
    void fillList() {
        // Two archives of the FSX mapping (the newest first in its record) and one of
        // the unsupported add-on's mapping, which gets no row.
        auto archive = [](QUuid const& mapping, QString const& time) {
            // Writes one archive named after the mapping and the time, and returns its entry for
            // the index. The file has to exist before hashFile() reads it, and the name at its end
            // gives each archive different content.
            const QString name = CStringUtils::guidToString(mapping) + QLatin1Char('_') + time;
            const QString path = CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), name + ".bak");
            cvtest::writeFile(path, QByteArray(2048, 'b') + name.toUtf8());
            return QStringLiteral("<file hash=\"%1\" cycle=\"1712\" revision=\"1\" name=\"%2.bak\"/>")
                .arg(CIOUtils::hashFile(path), name);
        };
        // One arg() call fills all six places together, so the nested entries are not searched for
        // placeholders. The older FSX archive is listed first on purpose: the newest-first order
        // checked below cannot come from the file's order.
        cvtest::writeFile(CIOUtils::Path::defaultBackupIndexFilePath(),
                          QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<backupfiles>"
                                         "<addon guid=\"%1\" mappingGuid=\"%2\">%3</addon>"
                                         "<addon guid=\"%4\" mappingGuid=\"%5\">%6</addon></backupfiles>\n")
                              .arg(CStringUtils::guidToString(kAddon), CStringUtils::guidToString(kFsx),
                                   archive(kFsx, "20180102030405") + archive(kFsx, "20180301000000"),
                                   CStringUtils::guidToString(kUnsupported), CStringUtils::guidToString(kLost),
                                   archive(kLost, "20180101000000"))
                              .toUtf8());
        // The hook holds a reference to this local counter, so it has to be taken off again before
        // the function ends.
        int backupReads = 0;
        CBackupConfigSerializer::setReadHook([&backupReads] { ++backupReads; });

        // Two fills before the log is looked at: the buttons must be connected once in all, and
        // the index read once per fill and not once per row, hence 2.
        m_model->addMappedAddons(false);
        m_model->addMappedAddons(true);
        QCOMPARE(m_window->callsNamed("connectOperationButtonClicked").size(), 1);
        QCOMPARE(backupReads, 2);
        m_window->calls.clear();
        m_window->rowFolders.clear();
        m_model->addMappedAddons(false);
        QCOMPARE(backupReads, 3);
        CBackupConfigSerializer::setReadHook({});
        // This is the third fill, so there is no connect call any more. The rows come in the order
        // XP, FSX, P3D, and the unsupported mapping is absent.
        QCOMPARE(m_window->calls,
                 (QStringList{"list.clearList()", "beginListFill()",
                              QStringLiteral("addMappedAddons(%1, false)").arg(key(kXp)),
                              QStringLiteral("addMappedAddons(%1, false)").arg(key(kFsx)),
                              QStringLiteral("addMappedAddons(%1, false)").arg(key(kP3d)), "endListFill()"}));
        QCOMPARE(m_window->rowFolders, (QStringList{key(kXp) + "|" + xpFolder(), key(kFsx) + "|/sims/FSX/Alpha/VURData",
                                                    key(kP3d) + "|/sims/P3D/Alpha/VURData"}));
        QCOMPARE(m_window->list.rows.size(), 3);
        FakeRow* xp = m_window->list.row(kAddon, kXp);
        FakeRow* fsx = m_window->list.row(kAddon, kFsx);
        FakeRow* p3d = m_window->list.row(kAddon, kP3d);
        QCOMPARE(xp->state.color, int(STATUS_CURRENT));
        QCOMPARE(fsx->state.color, int(STATUS_OUTDATED));
        QCOMPARE(p3d->state.color, int(STATUS_BACKUP));  // though its data is the newest
        QVERIFY(p3d->state.backup);
        QCOMPARE(p3d->state.backupDate, QDateTime(QDate(2018, 1, 2), QTime(3, 4)));
        // Cycle and revision are packed into one number: 1712 * 100 + 1 = 171201.
        QCOMPARE(fsx->cycleAndRevision(), 171201);
        QVERIFY(fsx->manual && !xp->manual);
        QCOMPARE(xp->name, kName);
        QCOMPARE(p3d->simulator, int(SIM_P34));
        // The offered version is the same on each row, even where older data or a restored backup
        // is installed.
        for (FakeRow* row : {xp, fsx, p3d}) {
            QCOMPARE(row->state.latestCycle, kCycle);
            QCOMPARE(row->state.latestRevision, kRevision);
        }
        QStringList fsxBackups;
        for (AddonBackupInfo const& backup : qAsConst(fsx->backups)) fsxBackups << backup.name;
        QCOMPARE(fsxBackups, (QStringList{CStringUtils::guidToString(kFsx) + "_20180301000000",
                                          CStringUtils::guidToString(kFsx) + "_20180102030405"}));
        // The date is the time at the end of the archive's name: 20180301000000 is 1 March 2018,
        // 00:00.
        QCOMPARE(fsx->backups.first().date, QDateTime(QDate(2018, 3, 1), QTime(0, 0)));
        QVERIFY(xp->backups.isEmpty() && p3d->backups.isEmpty());
        QVERIFY(m_window->mappingChanged());  // filled unsaved
        // The index lies in the temporary home that all tests share. Without this, mappings filled
        // later would still find these archives.
        QFile::remove(CIOUtils::Path::defaultBackupIndexFilePath());

        // After three fills, one click on a row button reaches the dispatch once.
        m_window->calls.clear();
        // Goes through the window's signal and not straight to the slot, since only that way does
        // a doubled connection show as a second dispatch. The 1024 expected next is the waiting
        // flag plus kind 0, a backup.
        emit m_window->operationButtonClicked(CommandButtonClickedInfo{kAddon, kXp, COMMAND_BACKUP, 0, {}});
        QCOMPARE(m_window->callsNamed("setLoadingIconVisible").value(0),
                 QStringLiteral("setLoadingIconVisible(%1, true, 1024)").arg(key(kXp)));
        QVERIFY(queueIdle());
        // The ring may be hidden only after the queue already counts as idle, so this retries
        // while events are handled.
        QTRY_VERIFY(!xp->ringVisible);
        QCOMPARE(m_window->ringsOf(key(kXp)).value(0), QStringLiteral("1024|Waiting for backup. "));
        QCOMPARE(m_window->callsNamed("setLoadingIconVisible").size(), 3);  // waiting, running, hidden
        QVERIFY(m_window->callsNamed("updateAddonStatus").isEmpty());       // a backup leaves the status

        // An empty catalogue empties the list.
        clearCatalogues();
        m_window->calls.clear();
        m_model->addMappedAddons(true);
        QCOMPARE(m_window->calls, (QStringList{"list.clearList()", "beginListFill()", "endListFill()"}));
        QVERIFY(m_window->list.rows.isEmpty());
    }

    void firstFillConnectsTheRowButtons() {
        // No rows are needed for the connection: it is made by the first fill even when the
        // catalogue is empty, so rows added later by hand have working buttons.
        clearCatalogues();
        m_model->addMappedAddons(true);
        QCOMPARE(m_window->calls, (QStringList{"list.clearList()", "beginListFill()", "connectOperationButtonClicked()",
                                               "endListFill()"}));
    }

    // A mapping made by hand gets a record like a fill's, as an unsaved change; an
    // add-on the catalogue does not offer gets none.
    void mappingByHand() {
        m_model->addMappedAddons(true);
        m_window->calls.clear();
        // The folder has a doubled separator and a trailing slash, and the row must show it with
        // neither.
        const QUuid made =
            m_model->addMappingByHand(kAddon, SIM_XP11, QStringLiteral("/sims//X-Plane 11/Custom/"), true);
        QVERIFY(!made.isNull());
        QCOMPARE(m_window->calls, QStringList{QStringLiteral("addMappedAddons(%1, false)").arg(key(made))});
        FakeRow* row = m_window->list.row(kAddon, made);
        QVERIFY(row);
        QCOMPARE(row->name, kName);
        QCOMPARE(row->simulator, int(SIM_XP11));
        QCOMPARE(row->path, QDir::toNativeSeparators(QStringLiteral("/sims/X-Plane 11/Custom")));
        QVERIFY(row->manual && !row->isSaved);
        QCOMPARE(row->state.color, int(STATUS_NOT_UPDATED));
        // Nothing is installed yet, so cycle and revision are both -1: -1 * 100 - 1 = -101.
        QCOMPARE(row->cycleAndRevision(), -101);
        QCOMPARE(row->state.latestCycle, kCycle);
        QCOMPARE(row->state.latestRevision, kRevision);
        QVERIFY(row->backups.isEmpty());

        m_window->calls.clear();
        // The refusal shows as a null GUID, and the window must not be touched at all.
        QVERIFY(m_model->addMappingByHand(kUnsupported, SIM_XP11, QStringLiteral("/sims/gone"), true).isNull());
        QVERIFY(m_window->calls.isEmpty());
    }

    // Change of folder and removal are edits, not tasks; other values are ignored.
    void nonTaskCommandsNeverQueue() {
        m_model->addMappedAddons(true);
        m_window->calls.clear();
        CProgramCommandQueue* queue = CProgramCommandQueue::instance();
        // 3 is the change of folder and 4 the removal; 5 and -1 lie outside the commands. The
        // queue is checked after each one, as a later look could miss a short task.
        for (int command : {3, 4, 5, -1}) {
            m_model->onCommandButtonClicked(CommandButtonClickedInfo{kAddon, kXp, command, 0, {}});
            QVERIFY(!queue->taskRunning());
            QVERIFY(queue->commandQueueEmpty());
        }
        QVERIFY(m_window->callsNamed("setLoadingIconVisible").isEmpty());
        QVERIFY(m_window->callsNamed("disableSettingsButton").isEmpty());
    }

    // Start and pulses: the ring follows the kind of work, the status bar the pulse.
    void startAndPulses() {
        m_model->addMappedAddons(true);
        m_window->calls.clear();
        // A made update, not started: in its first phase it shows as a download.
        std::unique_ptr<CUpdateCommand> update(new CUpdateCommand(nullptr, new CommandInfo{kAddon, kXp, 0}));
        m_model->onTaskStarted(update.get());
        m_model->onTaskPulse(update.get(), -100, -100);
        m_model->onTaskPulse(update.get(), 0, -1);
        m_model->onTaskPulse(update.get(), 1572864, 3145728);
        m_model->onTaskPulse(update.get(), -200, -200);
        const QString xp = key(kXp);
        // Each pulse makes two calls, first the ring and then the status bar. The markers and the
        // unknown size leave the ring at 0 without a tool tip. The start message has the full
        // name, while the pulses cut it after 20 characters, the last of which is the space after
        // "Pro".
        QCOMPARE(m_window->calls,
                 (QStringList{"disableSettingsButton()", "switchView(1)",
                              QStringLiteral("setLoadingIconVisible(%1, true, 2)").arg(xp),
                              "updateStatusBarMessage(Downloading. (Alpha Navigator Pro Edition, X-Plane 11)",
                              QStringLiteral("updateLoadingIconStatus(%1, 2, 0, )").arg(xp),
                              "updateStatusBarMessage(Preparing for download...)",
                              QStringLiteral("updateLoadingIconStatus(%1, 2, 0, )").arg(xp), "updateStatusBarMessage()",
                              QStringLiteral("updateLoadingIconStatus(%1, 2, 50, Downloading (50%))").arg(xp),
                              "updateStatusBarMessage(Downloading Alpha Navigator Pro ... - 1.50 MB/3.00 MB "
                              "downloaded (50%))",
                              QStringLiteral("updateLoadingIconStatus(%1, 2, 0, )").arg(xp),
                              "updateStatusBarMessage(Preparing for installation... )"}));

        // Over a page with unsaved edits a task starts without bringing the list forward.
        m_window->pageEdits = true;
        // The log is emptied and the same task started again, so the only difference from the
        // first start is the missing switchView(1).
        m_window->calls.clear();
        m_model->onTaskStarted(update.get());
        m_window->pageEdits = false;
        QCOMPARE(
            m_window->calls.mid(0, 2),
            (QStringList{"disableSettingsButton()", QStringLiteral("setLoadingIconVisible(%1, true, 2)").arg(xp)}));

        // A backup's pulses count files; the ring truncates 42.857 %.
        HandTask backup(COMMAND_BACKUP, kFsx);
        m_window->calls.clear();
        m_model->onTaskStarted(&backup);
        m_model->onTaskPulse(&backup, 3, 7);
        // The two spaces after "Performing backup." are right: the ring text ends in a space of
        // its own and the bracket brings another.
        QCOMPARE(m_window->calls,
                 (QStringList{"disableSettingsButton()", "switchView(1)",
                              QStringLiteral("setLoadingIconVisible(%1, true, 0)").arg(key(kFsx)),
                              "updateStatusBarMessage(Performing backup.  (Alpha Navigator Pro Edition, Flight "
                              "Simulator X)",
                              QStringLiteral("updateLoadingIconStatus(%1, 0, 42, Backup file (42%))").arg(key(kFsx)),
                              "updateStatusBarMessage(Backing up Alpha Navigator Pro ... - 3/7 files processed "
                              "(42%))"}));

        // A mapping the catalogue does not hold gets empty texts.
        HandTask stray(COMMAND_RESTORE, QUuid("{00000000-0000-0000-0000-0000000000ff}"));
        // The ring is still switched on for the unknown mapping, because its kind comes from the
        // command alone. mid(2) below skips the settings button and the view change, which are the
        // same as before.
        m_window->calls.clear();
        m_model->onTaskStarted(&stray);
        QCOMPARE(m_window->calls.mid(2), (QStringList{QStringLiteral("setLoadingIconVisible(%1, true, 1)")
                                                          .arg(key(QUuid("{00000000-0000-0000-0000-0000000000ff}"))),
                                                      "updateStatusBarMessage()"}));
    }

    // An empty list means that the user sees nothing. Code 8 and code 12 are decided by the code,
    // the rest by the level: 5 is a warning, 7 and 8 are errors, 6 and 3 stay silent.
    void taskErrors_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("canceled") << 8 << 6 << QStringList();
        // The exception comes with level 6, which alone would be silent. The code turns it into a
        // level 7 message with a text of its own in place of "it went wrong".
        QTest::newRow("address failed, no session")
            << 12 << 6
            << QStringList{"addMessage(7, Your session is expired. Please quit the program and login again.)"};
        QTest::newRow("level 5") << 16 << 5 << QStringList{"addMessage(5, <b>Warning</b>: it went wrong)"};
        QTest::newRow("level 7") << 7 << 7 << QStringList{"addMessage(7, <b>Error</b>: it went wrong)"};
        QTest::newRow("level 8") << 3 << 8 << QStringList{"addMessage(8, <b>Error</b>: it went wrong)"};
        QTest::newRow("level 6") << 11 << 6 << QStringList();
        QTest::newRow("level 3") << 9 << 3 << QStringList();
    }

    void taskErrors() {
        QFETCH(int, code);
        QFETCH(int, level);
        QFETCH(QStringList, calls);
        m_model->onTaskError(Exception{code, level, QStringLiteral("it went wrong"), 1, {}, {}});
        QCOMPARE(m_window->calls, calls);
    }

    // A row's status after its task, from the folder's file mapping and the task's end.
    void completionStatus_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("restoreMode");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<int>("cycle");  // installed afterwards; negative: no file mapping
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("status");  // the updateAddonStatus call's "status, cycle, revision"
        QTest::newRow("update, current") << 0 << 0 << 0 << kCycle << kRevision << "3, 1801, 2";
        QTest::newRow("update, other revision") << 0 << 0 << 0 << kCycle << 1 << "1, 1801, 1";
        // Without a file mapping the row reports version 0, 0, and not the 1801 revision 2 that
        // the catalogue still holds for the folder.
        QTest::newRow("update, no file mapping") << 0 << 0 << 0 << -1 << 0 << "1, 0, 0";
        QTest::newRow("update canceled") << 0 << 0 << 8 << kCycle << kRevision << "";
        // Codes 16 and 12 end in different statuses, 5 and 0, but both report the version found in
        // the folder, 1712 revision 1.
        QTest::newRow("update without connection") << 0 << 0 << 16 << 1712 << 1 << "5, 1712, 1";
        QTest::newRow("update failed") << 0 << 0 << 12 << 1712 << 1 << "0, 1712, 1";
        QTest::newRow("restored") << 2 << 1 << 0 << kCycle << kRevision << "2, 1801, 2";
        QTest::newRow("restore failed") << 2 << 1 << 7 << 1712 << 1 << "0, 1712, 1";
        QTest::newRow("restore canceled") << 2 << 1 << 8 << 1712 << 1 << "";
        // Mode 2 ends without an error and still leaves the row alone, unlike mode 1 above.
        QTest::newRow("backup viewed") << 2 << 2 << 0 << kCycle << kRevision << "";
        QTest::newRow("backup") << 1 << 0 << 0 << kCycle << kRevision << "";
    }

    void completionStatus() {
        QFETCH(int, command);
        QFETCH(int, restoreMode);
        QFETCH(int, errorCode);
        QFETCH(int, cycle);
        QFETCH(int, revision);
        QFETCH(QString, status);
        m_model->addMappedAddons(true);
        // Written after the fill, so the version expected below can only come from reading the
        // folder when the task ends, not from the catalogue.
        installVersion(cycle, revision, command == COMMAND_RESTORE);
        CQueueable* task = nullptr;
        if (command == COMMAND_RESTORE) {
            // The restore mode belongs to CRestoreCommand, so a HandTask will not do here. Its
            // constructor takes no error, which is why that is set afterwards.
            task = new CRestoreCommand(nullptr, new CommandInfo{kAddon, kXp, command}, QVariant(), restoreMode);
            if (errorCode) task->setLastError(Exception{errorCode, 7, QStringLiteral("failed"), 0, {}, {}});
        } else {
            task = new HandTask(command, kXp, errorCode);
        }
        // A QPointer becomes null when its object is deleted, so the test can see the deletion
        // without touching the task again.
        QPointer<QObject> alive(task);
        m_window->calls.clear();
        m_model->onTaskCompleted(task);

        const QString xp = key(kXp);
        QStringList expected{"enableSettingsButton()"};
        // The status has to come between the settings button and the hiding of the ring. The ring
        // is hidden with kind 5, whatever the task was.
        if (!status.isEmpty()) expected << QStringLiteral("updateAddonStatus(%1, %2)").arg(xp, status);
        expected << QStringLiteral("setLoadingIconVisible(%1, false, 5)").arg(xp) << "clearStatusBarMessage()";
        QCOMPARE(m_window->calls, expected);
        // Handed back to the queue, which deletes it.
        QTRY_VERIFY(!alive);
        if (status.isEmpty()) return;
        AddonInstallationInfo const& state = m_window->list.row(kAddon, kXp)->state;
        QCOMPARE(state.latestCycle, kCycle);
        QCOMPARE(state.latestRevision, kRevision);
        // The catalogue holds this folder with doubled separators, so the path must have been
        // cleaned on its way into the state.
        QCOMPARE(state.installedPath, xpFolder());
        QVERIFY(!state.specified);
        // The flag follows the file mapping, which installVersion() wrote with backup="1" for a
        // restore only.
        QCOMPARE(state.backup, command == COMMAND_RESTORE && cycle > 0);
    }

    // The catalogues were rebuilt while the task ran: the row is left as it is.
    void completionAfterTheMappingLeft() {
        m_model->addMappedAddons(true);
        // Not deleted here, since onTaskCompleted() hands it back to the queue.
        auto* task = new HandTask(COMMAND_UPDATE, kXp);
        // Comes after the fill, so the row is still in the list while its mapping is gone from the
        // index.
        clearCatalogues();
        m_window->calls.clear();
        m_model->onTaskCompleted(task);
        // The settings button, the ring and the status bar are still put back, or the window would
        // stay in its busy state. Only the updateAddonStatus call is left out.
        QCOMPARE(m_window->calls, (QStringList{"enableSettingsButton()",
                                               QStringLiteral("setLoadingIconVisible(%1, false, 5)").arg(key(kXp)),
                                               "clearStatusBarMessage()"}));
    }
};

CV_TEST_MAIN(TestModelTasks)
#include "tst_modeltasks.moc"
