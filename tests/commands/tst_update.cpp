#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>

#include "commands/cbackuparchive.h"
#include "commands/cbackupcommand.h"
#include "commands/cinstalljournal.h"
#include "commands/commandinfo.h"
#include "commands/cprogramcommandqueue.h"
#include "commands/crestorecommand.h"
#include "commands/cstagedinstall.h"
#include "commands/cupdatecommand.h"
#include "commands/czipreader.h"
#include "dataindex/cdataindex.h"
#include "dataindex/indexinfo.h"
#include "dataindex/serializertypes.h"
#include "downloader/chttpdownloadtask.h"
#include "downloader/cnetworkerror.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "foundation/cxmlreader.h"
#include "foundation/exception.h"
#include "lockedfile.h"
#include "sessionlogin.h"
#include "standinserver.h"
#include "testfiles.h"
#include "testhome.h"
#include "unreadablefile.h"

namespace {

using cvtest::readFile;
using cvtest::snapshot;
using cvtest::writeFile;
// The supported catalogue, the installed catalogue and the queued command all carry this guid,
// which is how the command finds its add-on. kMapping names only the installed mapping; the
// offered one has a guid of its own.
const QUuid kAddon(QStringLiteral("{6f1c2a4e-0b7d-4c51-9a3e-2d8f5e7a9b10}"));
const QUuid kMapping(QStringLiteral("{a3d9e871-55c2-4f0e-8b6a-1c2d3e4f5a6b}"));
// The user the tests log in as. The passwords of the backup archives are derived from this number,
// so the cases that open an archive pass it to filePassword().
const int kUserId = 42;

// A byte sequence that depends on the seed alone, so a test can call this again for the expected
// content instead of keeping a copy. The unsigned arithmetic wraps at 32 bits by definition. The
// top byte of the state is taken because the low bits of such a generator repeat after short
// periods. The result hardly deflates, so a 200000-byte entry stays about that large in the
// package.
QByteArray pattern(char seed, int size) {
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = static_cast<quint8>(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(x >> 24);
    }
    return data;
}

// A file mapping with one element per simulator; entries as raw XML.
QByteArray fileMapping(int cycle, int revision, QByteArray const& xp11, QByteArray const& fsx = QByteArray()) {
    // The entries go in unescaped, which lets a case pass broken or hostile XML on purpose. Both
    // sections are written even when their entries are empty; a mapping without an XP11 section
    // has to be written by hand.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files cycle=\"" + QByteArray::number(cycle) +
           "\" revision=\"" + QByteArray::number(revision) + "\">\n <sim simulator=\"XP11\">" + xp11 +
           "</sim>\n <sim simulator=\"FSX\">" + fsx + "</sim>\n</files>\n";
}

// Entries deflated, except the one named `stored`.
bool writeZip(QString const& path, QList<QPair<QString, QByteArray>> const& entries,
              QString const& stored = QString()) {
    // Creates the parent folder first, since QuaZip does not make one. An existing archive at the
    // path is replaced, so a case may call this again after changing its entry list.
    QDir().mkpath(QFileInfo(path).path());
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate)) return false;
    for (auto const& e : entries) {
        QuaZipFile file(&zip);
        // Method 0 stores the bytes as they are, so they can be found and altered in the finished
        // archive. With the default empty name no entry matches, and all of them are deflated.
        const int method = e.first == stored ? 0 : Z_DEFLATED;
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first), nullptr, 0, method)) return false;
        file.write(e.second);
        file.close();
    }
    // The central directory is written on closing, so the error state is read only afterwards; an
    // archive that could not be finished returns false here.
    zip.close();
    return zip.getZipError() == 0;
}

// Parses the server's log, one JSON object per line, in the order of the log. It reaches back to
// the last clearAccessLog(), which init() calls, so a case sees only its own requests.
QList<QJsonObject> accessLog(standin::Server& server) {
    QList<QJsonObject> entries;
    for (auto const& line : server.accessLog())
        entries << QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    return entries;
}

// What one update run reported.
struct Run {
    // Filled from the taskError signals, while `last` is the error the task itself holds on
    // completion. Keeping both lets a case check that a failure was signalled exactly once and
    // with the same message.
    QList<Exception> errors;
    QList<QPair<qlonglong, qlonglong>> pulses;
    // Counters rather than flags, so that a second start or completion shows up as 2. A command
    // refused up front completes with this still at 0.
    int started = 0;
    int completed = 0;
    Exception last;
    // Copied out when the task completes, because the task is deleted right after. It stays empty
    // when the command had not made a download folder.
    QString tempDir;
};
}  // namespace

// Qt Test calls the private slots in the order they are declared, and init() before each case and
// each data row. The helpers above the slots use QVERIFY and QFAIL, which leave only the helper,
// so the cases ask currentTestFailed() after runUpdate() before they look at its results.
class TestUpdate : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_serverRoot;
    // Declared after the root folder and therefore destroyed before it, so the folder the server
    // works on is still there while the server goes away.
    std::unique_ptr<standin::Server> m_server;
    // Set anew by init() before fillCatalogues() puts it into the installed mapping. A case that
    // wants another folder has to change the mapping in the catalogue, since the command does not
    // see this member.
    QString m_addonFolder;
    // The exact bytes of the file mapping in the last package written by writePackage(). After a
    // successful update the folder's own file mapping must equal them.
    QByteArray m_newMapping;
    QList<QPair<QString, QByteArray>> m_package;

    // The same name serves for the file mapping in the add-on folder and for its entry in the
    // package, so an update replaces the one with the other.
    QString indexName() const { return CStringUtils::guidToString(kAddon) + QStringLiteral(".index"); }
    // Inside the server's root, where the server offers it as /packages/demo.zip. The last part
    // equals the master file name set in fillCatalogues().
    QString packagePath() const { return m_serverRoot->path() + QStringLiteral("/packages/demo.zip"); }

    // QSettings cannot be copied; returning one by value works because C++17 builds the result
    // directly in the caller. The temporary writes its changes out when it is destroyed at the end
    // of the calling statement.
    static QSettings settings() { return QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat); }
    // sync() writes the value to the file before this returns, so code that opens the same file
    // afterwards finds it there.
    static void setSetting(QString const& key, QVariant const& value) {
        QSettings s(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        s.setValue(key, value);
        s.sync();
    }

    // Offers cycle 2401 revision 1 for an add-on installed as cycle 2301 revision 3. It runs
    // before each case because an update changes the installed entry: without the reset, a case
    // that expects 2301 after a refusal would find the 2401 of an earlier success.
    void fillCatalogues() {
        CDataIndex* index = CDataIndex::instance();
        // The map holds plain pointers, so the entries of the previous case are deleted before
        // clear() drops the last references to them.
        qDeleteAll(*index->supportedAddons());
        index->supportedAddons()->clear();
        // Empties the installed side. unknownAddonEndsBeforeAnyRequest relies on the same call to
        // make the add-on unknown.
        index->initMappedAddons();

        auto* supported = new IndexInfo;
        supported->guid = kAddon;
        supported->name = QStringLiteral("Demo Liner");
        supported->cycle = 2401;
        supported->revision = 1;
        // The package name and the internal id below are what the command has to send in its
        // address request; updateInstallsThePackage compares the request's body with both.
        supported->masterFile = QStringLiteral("demo.zip");
        supported->internalId = QStringLiteral("int-77");
        auto* offered = new IndexPathInfo;
        offered->platform = 1;
        offered->simulator = 4096;
        offered->cycle = 2401;
        offered->revision = 1;
        offered->mappingGuid = QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
        supported->paths.insert(offered->mappingGuid, offered);
        index->supportedAddons()->insert(kAddon, supported);

        auto* installed = new IndexInfo;
        installed->guid = kAddon;
        installed->name = supported->name;
        auto* mapping = new IndexPathInfo;
        mapping->platform = 1;
        mapping->simulator = 4096;
        mapping->path = m_addonFolder;
        mapping->cycle = 2301;
        mapping->revision = 3;
        mapping->mappingGuid = kMapping;
        installed->paths.insert(kMapping, mapping);
        index->installedAddons()->insert(kAddon, installed);
    }

    // The installed data of the add-on: two mapped files, one unmapped file and the
    // folder's file mapping.
    void installOldData() {
        writeFile(m_addonFolder + "/nav/wpt.dat", "old waypoints");
        writeFile(m_addonFolder + "/apt.dat", pattern('a', 3000));
        // The one file that the mapping below does not list. It shows whether an update keeps its
        // hands off files it does not own.
        writeFile(m_addonFolder + "/readme.txt", "not ours");
        writeFile(m_addonFolder + "/" + indexName(),
                  fileMapping(2301, 3,
                              "<directory name=\"nav\"><file name=\"wpt.dat\"/></directory><file name=\"apt.dat\"/>"));
    }

    // doctype: a document type put before the file mapping's root.
    void writePackage(QByteArray const& xp11Entries, QByteArray const& doctype = QByteArray()) {
        // Only the XP11 entries vary. The FSX section stays filled, so an update that mixed up the
        // simulators would leave an fsx.dat in the folder and fail the comparison of the
        // snapshots.
        m_newMapping = fileMapping(2401, 1, xp11Entries, "<file name=\"fsx.dat\"/>");
        // A document type has to stand between the XML declaration and the root element, hence the
        // insertion in front of "<files". An empty doctype inserts nothing.
        m_newMapping.insert(m_newMapping.indexOf("<files"), doctype);
        // The list is the same whatever the mapping names. A case that maps another file appends
        // it to m_package and writes the archive again; one that leaves it out gets a package with
        // a missing entry.
        m_package = {{indexName(), m_newMapping},
                     {QStringLiteral("wpt_new.dat"), pattern('w', 5000)},
                     {QStringLiteral("apt.dat"), pattern('A', 200000)},
                     {QStringLiteral("new.dat"), "brand new"},
                     {QStringLiteral("fsx.dat"), "for another simulator"}};
        QVERIFY(writeZip(packagePath(), m_package));
    }

    // An unknown name gives empty bytes rather than a failure, so the name passed in must be one
    // that m_package holds.
    QByteArray packageEntry(QString const& name) const {
        for (auto const& e : m_package)
            if (e.first == name) return e.second;
        return QByteArray();
    }

    // Looks for the report an update sends after a finished download. The cases that fail or
    // cancel a download use it to check that none was sent.
    bool statisticsSent() {
        for (QJsonObject const& e : accessLog(*m_server))
            if (e.value("path").toString() == QLatin1String("/api/1/statistics/download")) return true;
        return false;
    }

    // Queues one update and returns when it has completed, or fails the case after 30 seconds. The
    // handlers use `this` as context and queued delivery, so they run in the test's thread while
    // QTRY spins its event loop; Run therefore needs no lock. They hold `run` by reference, so it
    // must outlive the task. whileRunning is called on each pulse and may act on the queue.
    void runUpdate(Run& run, std::function<void(CUpdateCommand*, Run&)> whileRunning = nullptr) {
        auto* command = new CUpdateCommand(nullptr, new CommandInfo{kAddon, kMapping, 0});
        connect(
            command, &CQueueable::taskError, this, [&run](Exception ex) { run.errors << ex; }, Qt::QueuedConnection);
        connect(
            command, &CQueueable::taskStarted, this, [&run](CQueueable*) { ++run.started; }, Qt::QueuedConnection);
        connect(
            command, &CQueueable::taskPulse, this,
            [&run, command, whileRunning](CQueueable*, qlonglong current, qlonglong total) {
                // Recorded before the callback is called, so the callback can rely on
                // pulses.last() being the pulse that triggered it.
                run.pulses << qMakePair(current, total);
                if (whileRunning) whileRunning(command, run);
            },
            Qt::QueuedConnection);
        connect(
            command, &CQueueable::taskCompleted, this,
            [&run](CQueueable* task) {
                // The error and the folder are read before deleteTask(), since the task may not be
                // touched after it. The wait below cannot see the raised counter too early: it
                // polls in this same thread, between the handlers.
                ++run.completed;
                run.last = task->error();
                run.tempDir = static_cast<CUpdateCommand*>(task)->tempDir();
                CProgramCommandQueue::instance()->deleteTask(task);
            },
            Qt::QueuedConnection);
        // A refused command does not belong to the queue and will send no completion, so it is
        // deleted here and the case fails at once instead of running into the timeout.
        if (!CProgramCommandQueue::instance()->appendCommand(command)) {
            delete command;
            QFAIL("the queue refused the update");
        }
        QTRY_VERIFY_WITH_TIMEOUT(run.completed > 0, 30000);
        // A fixed wait: whatever would follow the completion (a late error) arrives
        // right after it, and the tests check that nothing did.
        QTest::qWait(100);
    }

private Q_SLOTS:
    // The steps build on each other: the meta types before any queued signal carries an Exception,
    // the server before its address goes into the settings, and the address before the connection
    // check that has to reach it.
    void initTestCase() {
        registerFoundationMetaTypes();
        registerDataIndexMetaTypes();
        registerCommandMetaTypes();
        CNetworkError::registerMetaType();
        // The server is given the path of this folder, so the folder has to exist first.
        m_serverRoot.reset(new QTemporaryDir);
        m_server.reset(new standin::Server(m_serverRoot->path().toStdString()));
        QVERIFY(m_server->start());
        setSetting(QStringLiteral("server/address"), QString::fromStdString(m_server->baseUrl()));

        // The check ends later, through the event loop, so the state is polled for up to ten
        // seconds instead of being read once.
        CNetworkStatus::instance()->checkConnectionStatus();
        QTRY_VERIFY_WITH_TIMEOUT(CNetworkStatus::instance()->isConnected(), 10000);
        CUser::instance()->region = QStringLiteral("EU");

        // Let the data index's own first run end before the catalogues are filled by hand.
        QSignalSpy indexRun(CDataIndex::instance(), &CDataIndex::completed);
        // The result is ignored on purpose: a run that ended before the spy was set up costs five
        // seconds here but is no failure. What matters is that no run is left that could overwrite
        // the catalogues filled in init().
        indexRun.wait(5000);
    }

    // Brings the shared state back to one starting point. The session is the exception: it is made
    // once and kept, and the test on userid() skips the login from then on.
    void init() {
        // The first case runs before the login.
        if (QTest::currentTestFunction() != QByteArray("refusedWithoutSession") && CUser::instance()->userid() <= 0) {
            cmdtest::logIn(*m_server, kUserId);
            CUser::instance()->region = QStringLiteral("EU");
        }
        // Faults, log and download address belong to the server, which lives through all the
        // cases; left in place, a fault of the previous case would hit this one.
        m_server->clearFaults();
        m_server->clearAccessLog();
        m_server->setDownloadUrl(std::string());
        m_addonFolder = cvtest::temporaryHome() + QStringLiteral("/sim/Aircraft/Demo Liner/navdata");
        // Removes the whole simulator tree, including files that an update might have put beside
        // the add-on folder. A link in it is removed as a link, so a folder it leads to, as in
        // addonFolderForms, is not emptied here.
        QDir(cvtest::temporaryHome() + QStringLiteral("/sim")).removeRecursively();
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();
        // removeRecursively() does nothing when the path is a regular file, so that case is
        // handled separately. When there is nothing to remove, the call just returns false.
        QFile::remove(CIOUtils::Path::defaultBackupDirectory());
        setSetting(QStringLiteral("program/autobackup"), true);
        // blockedBackupFolder points this setting at a file. Dropping it makes the backups go to
        // the default folder again, where the other cases look for them.
        settings().remove(QStringLiteral("program/backuppath"));
        fillCatalogues();
    }

    // Archives are encrypted for the session's user: without one, no update runs.
    void refusedWithoutSession() {
        // Guards the case's own premise: if an earlier slot had logged in, the update would run
        // and the checks below would fail for the wrong reason.
        QVERIFY(CUser::instance()->userid() <= 0);
        installOldData();
        writePackage("<file name=\"apt.dat\"/>");
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        // The refusal still ends in a completion, without a start before it, so whoever waits for
        // the task is not left waiting. The empty access log further down shows that not even the
        // package address was asked for.
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.started, 0);
        QCOMPARE(run.last.code, 18);
        QCOMPARE(run.last.level, 7);
        QCOMPARE(run.last.message, QStringLiteral("No user session; log in first."));
        QVERIFY(m_server->accessLog().empty());
        QCOMPARE(snapshot(m_addonFolder), before);
    }

    // The two names come from the same address by different rules. The local name is taken from
    // the decoded path and falls back to package.zip when nothing usable is left; the statistics
    // name is the raw text after the last slash of the whole address.
    void fileNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("statistics");
        QTest::newRow("plain") << "http://h/p/demo.zip"
                               << "demo.zip"
                               << "demo.zip";
        // The query holds a slash, so the two rules part: the path ends in demo.zip, while the
        // text after the last slash is just "b".
        QTest::newRow("query") << "https://h/p/demo.zip?sig=a/b"
                               << "demo.zip"
                               << "b";
        QTest::newRow("empty") << "http://h/"
                               << "package.zip"
                               << "";
        // A ".." as file name would lead to the parent of the download folder, so the local name
        // falls back. The statistics only report text and keep it.
        QTest::newRow("dots") << "http://h/a/.."
                              << "package.zip"
                              << "..";
        // Decoding turns the last part into "../../x", and only its last component "x" may be
        // used. Cutting at the slashes before decoding would let the encoded ones through.
        QTest::newRow("encoded") << "http://h/a/..%2F..%2Fx"
                                 << "x"
                                 << "..%2F..%2Fx";
    }
    void fileNames() {
        QFETCH(QString, url);
        QFETCH(QString, local);
        QFETCH(QString, statistics);
        QCOMPARE(CUpdateCommand::localFileName(url), local);
        QCOMPARE(CUpdateCommand::statisticsFileName(url), statistics);
        QVERIFY(!CUpdateCommand::localFileName(url).contains(QLatin1Char('/')));
    }

    // Accepted are http and https addresses with a host. The address comes from the server, so a
    // local file or a bare path must not be taken for a download.
    void downloadableUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("http") << "http://127.0.0.1:8080/p.zip" << true;
        // Schemes are compared without regard to case; a plain comparison with "https" would
        // refuse this one.
        QTest::newRow("https") << "HTTPS://cdn.example/p.zip" << true;
        QTest::newRow("relative") << "/packages/p.zip" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://h/p.zip" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no host") << "http:///p.zip" << false;
    }
    void downloadableUrls() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(CUpdateCommand::isDownloadableUrl(url), accepted);
    }

    // Ties the command's own chunk size to the one the downloader uses, for the default and for
    // extreme settings, and pins the arithmetic behind the reported number of chunks.
    void chunks() {
        QCOMPARE(CUpdateCommand::chunkSize(), 1572864);
        // The statistics report the downloader's value, also for a setting whose own
        // product would leave the 32-bit range.
        for (const char* setting : {"40", "40000", "-8"}) {
            {
                // The inner block ends the QSettings object, which writes the value out before
                // chunkSize() is asked below.
                QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
                settings.setValue(QStringLiteral("program/chunksize"), QString::fromLatin1(setting));
            }
            QCOMPARE(qint64(CUpdateCommand::chunkSize()), CHttpDownloadTask::chunkSize());
            QVERIFY(CUpdateCommand::chunkSize() > 0);
        }
        {
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            // Without this the last value of the loop would stay in the shared file, and
            // updateInstallsThePackage, which expects 1572864 in its statistics, would fail.
            settings.remove(QStringLiteral("program/chunksize"));
        }
        // The count is the whole quotient plus one, not a rounded-up division. 10485760 / 1572864
        // gives 6, so 7; an exact multiple of 2 gives 3. A chunk size of 0 counts as 1 instead of
        // dividing by zero: 5 / 1 + 1 = 6.
        QCOMPARE(CUpdateCommand::chunkCount(10 * 1024 * 1024, 1572864), 7);
        QCOMPARE(CUpdateCommand::chunkCount(2 * 1572864, 1572864), 3);
        QCOMPARE(CUpdateCommand::chunkCount(5, 0), 6);
    }

    // The complete successful path, checked from five sides: the signals, the folder, the
    // catalogue, the server's log and the automatic backup. The first entry has a source and a
    // destination that differ, so the package's wpt_new.dat must arrive as nav/wpt.dat.
    void updateInstallsThePackage() {
        installOldData();
        writePackage(
            "<directory name=\"nav\"><file source=\"wpt_new.dat\" destination=\"wpt.dat\"/></directory>"
            "<file name=\"apt.dat\"/><file name=\"new.dat\"/>");
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        const QByteArray oldIndex = readFile(m_addonFolder + "/" + indexName());

        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.started, 1);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).message));
        QCOMPARE(run.last.code, 0);
        // Negative pulses mark stages and are not byte counts: -100 while the address is asked
        // for, -200 when the installation is prepared. The cancel case tells the stages apart by
        // the same values.
        QVERIFY(run.pulses.contains(qMakePair(qlonglong(-100), qlonglong(-100))));
        QVERIFY(run.pulses.contains(qMakePair(qlonglong(-200), qlonglong(-200))));

        // Installed: every file the package maps for XP11, with the package's bytes.
        QCOMPARE(readFile(m_addonFolder + "/nav/wpt.dat"), packageEntry("wpt_new.dat"));
        QCOMPARE(readFile(m_addonFolder + "/apt.dat"), packageEntry("apt.dat"));
        QCOMPARE(readFile(m_addonFolder + "/new.dat"), packageEntry("new.dat"));
        QCOMPARE(readFile(m_addonFolder + "/" + indexName()), m_newMapping);
        // Nothing else changed.
        QMap<QString, QByteArray> after = snapshot(m_addonFolder);
        // remove() returns how many keys it took, so a result of 1 also proves that the file is
        // there. What remains afterwards should be the files the update had no business with.
        for (QString const& name :
             {QStringLiteral("nav/wpt.dat"), QStringLiteral("apt.dat"), QStringLiteral("new.dat"), indexName()}) {
            QVERIFY2(after.remove(name) == 1, qPrintable(name));
        }
        QMap<QString, QByteArray> untouched = before;
        // Three names here against four above, because new.dat did not exist before the update.
        // Both maps should come down to readme.txt alone.
        untouched.remove(QStringLiteral("nav/wpt.dat"));
        untouched.remove(QStringLiteral("apt.dat"));
        untouched.remove(indexName());
        QCOMPARE(after, untouched);
        QVERIFY(!run.tempDir.isEmpty());
        QVERIFY(!QFileInfo::exists(run.tempDir));

        // The installed version reaches the catalogue.
        QTRY_COMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->cycle, 2401);
        // The revision goes from 3 down to 1: it belongs to its cycle and is taken over with it,
        // so a rule that kept the larger number would be wrong.
        QCOMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->revision, 1);

        // The server saw the address request, HEAD and ranged GETs, then the statistics.
        const QList<QJsonObject> log = accessLog(*m_server);
        // Positions in the log, with -1 for not seen. `head` and `get` keep the first match,
        // `address` and `statistics` the last, so the comparisons after the loop ask for the
        // strict order address, HEAD, GET, statistics.
        int address = -1, head = -1, get = -1, statistics = -1;
        for (int i = 0; i < log.size(); ++i) {
            const QJsonObject e = log.at(i);
            const QString method = e.value("method").toString();
            const QString path = e.value("path").toString();
            if (method == "POST" && path.startsWith("/api/1/download/EU/vazurid/")) {
                const QJsonObject body = QJsonDocument::fromJson(e.value("body").toString().toUtf8()).object();
                QCOMPARE(body.value("filename").toString(), QStringLiteral("demo.zip"));
                QCOMPARE(body.value("internal_id").toString(), QStringLiteral("int-77"));
                address = i;
            } else if (method == "HEAD" && path == "/packages/demo.zip" && head < 0) {
                head = i;
            } else if (method == "GET" && path == "/packages/demo.zip") {
                // Checked for each GET of the package and not just the first, so a single request
                // without a range fails the case.
                QVERIFY(e.value("headers").toObject().value("Range").toString().startsWith("bytes="));
                if (get < 0) get = i;
            } else if (method == "POST" && path == "/api/1/statistics/download") {
                statistics = i;
                const QJsonObject body = QJsonDocument::fromJson(e.value("body").toString().toUtf8()).object();
                // Both lists are sorted and compared as a whole, so an additional key fails the
                // case just as a missing one does. A change to the report has to be made here too.
                QStringList keys = body.keys();
                keys.sort();
                QStringList expected = {"server",
                                        "url",
                                        "start",
                                        "end",
                                        "elapsed",
                                        "size",
                                        "chunks",
                                        "chunk_size",
                                        "filename",
                                        "user_id",
                                        "initialLatency",
                                        "latency",
                                        "operating_system",
                                        "client_identifier",
                                        "version"};
                expected.sort();
                QCOMPARE(keys, expected);
                QCOMPARE(body.value("filename").toString(), QStringLiteral("demo.zip"));
                QCOMPARE(body.value("user_id").toInt(), kUserId);
                QCOMPARE(body.value("server").toString(), QStringLiteral("EU"));
                QCOMPARE(body.value("size").toVariant().toLongLong(), QFileInfo(packagePath()).size());
                QCOMPARE(body.value("chunk_size").toInt(), 1572864);
                // The package holds a little over 200000 bytes, less than one chunk of 1572864, so
                // the quotient is 0 and the count 1.
                QCOMPARE(body.value("chunks").toInt(), 1);
                QCOMPARE(body.value("client_identifier").toString(), QStringLiteral("vur-client"));
                QCOMPARE(body.value("version").toString(), QStringLiteral("1.7.0.0717"));
            }
        }
        QVERIFY(address >= 0);
        QVERIFY(head > address);
        QVERIFY(get > head);
        QVERIFY(statistics > get);

        // The previous data was backed up, recorded, and opens with unzip.
        const QString backupIndex = readFile(CIOUtils::Path::defaultBackupIndexFilePath());
        QVERIFY2(backupIndex.contains(CStringUtils::guidToString(kAddon)), qPrintable(backupIndex));
        QVERIFY(backupIndex.contains(QStringLiteral("cycle=\"2301\"")));
        // An archive is named after the mapping, not the add-on, followed by an underscore and a
        // varying part. Exactly one is expected, since init() emptied the folder.
        const QStringList archives = QDir(CIOUtils::Path::defaultBackupDirectory())
                                         .entryList({CStringUtils::guidToString(kMapping) + "_*.bak"}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        const QString archive = CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), archives.first());
        const QString scratch = cvtest::temporaryHome() + QStringLiteral("/unzipped");
        // Files left by an earlier run would make unzip ask whether to overwrite them, and nobody
        // answers here.
        QDir(scratch).removeRecursively();
        QProcess unzip;
        // An independent program opens the archive, so the check does not rest on the code that
        // wrote it. The password is derived from the user's id.
        unzip.start(QStringLiteral("unzip"),
                    {QStringLiteral("-q"), QStringLiteral("-P"), CStringUtils::filePassword(QString::number(kUserId)),
                     archive, QStringLiteral("-d"), scratch});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);
        // The archive holds the file without its nav folder; where it belongs is told by the file
        // mapping stored beside it.
        QCOMPARE(readFile(scratch + "/wpt.dat"), QByteArray("old waypoints"));
        QCOMPARE(readFile(scratch + "/apt.dat"), pattern('a', 3000));
        QVERIFY(readFile(scratch + "/" + indexName() + ".mapping").contains("backup=\"1\""));
        // Makes sure that the comparison with m_newMapping above meant something: the old and the
        // new file mapping really differ.
        QCOMPARE(readFile(m_addonFolder + "/" + indexName()) == oldIndex, false);
    }

    // Installed data is never replaced without a usable backup; a first installation
    // has nothing to lose and goes on.
    void blockedBackupFolder_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed data") << true;
        QTest::newRow("first update") << false;
    }
    void blockedBackupFolder() {
        QFETCH(bool, installed);
        if (installed) installOldData();
        // Without installed data nothing has created the add-on folder yet. It is made here so
        // that both rows start with an existing folder and differ only in its content.
        QDir().mkpath(m_addonFolder);
        writePackage("<file name=\"apt.dat\"/><file name=\"new.dat\"/>");
        // A regular file where the backup folder should be.
        const QString blocked = cvtest::temporaryHome() + QStringLiteral("/blocked-backups");
        writeFile(blocked, "a file, not a folder");
        // init() removes this setting again before the next case.
        setSetting(QStringLiteral("program/backuppath"), blocked);
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);

        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        // The same obstacle leads to opposite results: with installed data the update stops with
        // code 7 before it touches the folder, without any it installs as usual.
        if (installed) {
            QCOMPARE(run.last.code, 7);
            QCOMPARE(run.last.level, 7);
            QVERIFY2(run.last.message.startsWith(QStringLiteral("Backup failed. '")), qPrintable(run.last.message));
            // The one message the user sees names the cause.
            QVERIFY2(run.last.message.endsWith(QStringLiteral("' not created. The backup folder '%1' is a file, not a "
                                                              "folder.")
                                                   .arg(blocked)),
                     qPrintable(run.last.message));
            QCOMPARE(snapshot(m_addonFolder), before);
            // The package stays for a later try.
            QVERIFY(QFileInfo::exists(run.tempDir));
            QCOMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->cycle, 2301);
        } else {
            QCOMPARE(run.last.code, 0);
            QCOMPARE(readFile(m_addonFolder + "/new.dat"), packageEntry("new.dat"));
            QCOMPARE(readFile(m_addonFolder + "/" + indexName()), m_newMapping);
        }
        // Holds for both rows: the file in the way is neither replaced by a folder nor written to.
        QCOMPARE(readFile(blocked), QByteArray("a file, not a folder"));
    }

    // A "backup.index" in the way of the automatic backup's record. A folder there is
    // moved aside as it is, and the update backs up and installs; a file this account
    // cannot read is left as it is, and the update changes nothing and says why.
    void backupIndexInTheWay_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("folder") << true;
        QTest::newRow("unreadable file") << false;
    }
    void backupIndexInTheWay() {
        QFETCH(bool, folder);
        installOldData();
        writePackage("<file name=\"apt.dat\"/><file name=\"new.dat\"/>");
        const QString index = CIOUtils::Path::defaultBackupIndexFilePath();
        const QString backups = CIOUtils::Path::defaultBackupDirectory();
        QDir(backups).removeRecursively();
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        Run run;
        if (folder) {
            // Writing a file below the index path makes a folder with the index's name. Its
            // content is looked for later, to show that the folder was moved and not deleted.
            writeFile(index + "/inside.txt", "kept");
            runUpdate(run);
            if (QTest::currentTestFailed()) return;
            QCOMPARE(run.last.code, 0);
            QCOMPARE(readFile(m_addonFolder + "/new.dat"), packageEntry("new.dat"));
            const QStringList archives = QDir(backups).entryList({"*.bak"}, QDir::Files);
            QCOMPARE(archives.size(), 1);
            QVERIFY(readFile(index).contains(archives[0].toUtf8()));
            const QStringList aside = QDir(backups).entryList({"backup.index.*.broken"}, QDir::Dirs);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(readFile(backups + "/" + aside[0] + "/inside.txt"), QByteArray("kept"));
            return;
        }
        // A well-formed, empty index: if it could be read, the backup would have no reason to
        // complain. Only the missing permission is left as the cause.
        writeFile(index, "<?xml version=\"1.0\"?><backupfiles/>");
        {
            // The task's thread, made now, starts without the override too.
            cvtest::UnreadableFile unreadable(index);
            // An account such as root reads files whatever their mode. The obstacle then does not
            // exist, and the case is skipped rather than failed.
            if (!unreadable.applied()) QSKIP("This account reads a file of mode 000.");
            runUpdate(run);
        }
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.last.code, 7);
        QCOMPARE(run.last.level, 7);
        QVERIFY2(run.last.message.endsWith(QStringLiteral("' not created. The backup index '%1' cannot be read "
                                                          "(Permission denied); make it readable, or move it away so "
                                                          "that the next backup starts a new one.")
                                               .arg(index)),
                 qPrintable(run.last.message));
        QCOMPARE(snapshot(m_addonFolder), before);
        // Readable again, because the block above has ended and `unreadable` with it. The content
        // has to be the same as before the update.
        QCOMPARE(readFile(index), QByteArray("<?xml version=\"1.0\"?><backupfiles/>"));
        QCOMPARE(QDir(backups).entryList({"*.bak", "backup.index.*"}, QDir::AllEntries), QStringList());
    }

    // One package entry installed into two folders (the same source, no folder part, in
    // two directory entries): the backup holds both installed copies, the update puts
    // the new entry into both folders, and a restore brings both old copies back.
    void oneEntryInTwoFolders() {
        // Both entries name x.dat without a source, so one package entry has to serve two
        // destinations, and the backup has to keep apart two files of the same name.
        const QByteArray twoFolders =
            "<directory name=\"a\"><file name=\"x.dat\"/></directory>"
            "<directory name=\"b\"><file name=\"x.dat\"/></directory>";
        // The two copies get different content. With equal content, a backup that stored one of
        // them twice, or a restore that swapped them, would go unnoticed.
        writeFile(m_addonFolder + "/a/x.dat", pattern('1', 3000));
        writeFile(m_addonFolder + "/b/x.dat", pattern('2', 3000));
        writeFile(m_addonFolder + "/" + indexName(), fileMapping(2301, 3, twoFolders));
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        writePackage(twoFolders);
        // writePackage() does not know x.dat, so the entry is added to its list and the archive is
        // written a second time.
        m_package.append({QStringLiteral("x.dat"), pattern('X', 4000)});
        QVERIFY(writeZip(packagePath(), m_package));

        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.last.code, 0);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).message));
        QCOMPARE(readFile(m_addonFolder + "/a/x.dat"), pattern('X', 4000));
        QCOMPARE(readFile(m_addonFolder + "/b/x.dat"), pattern('X', 4000));

        // The automatic backup is recorded and restores both copies.
        const QStringList archives = QDir(CIOUtils::Path::defaultBackupDirectory()).entryList({"*.bak"}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        AddonBackupInfo record;
        // Only the path is filled in. The command gets a pointer to this local record, which
        // therefore has to live until run() has returned.
        record.path = CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), archives.first());
        CRestoreCommand restore(nullptr, new CommandInfo{kAddon, kMapping, COMMAND_RESTORE},
                                QVariant::fromValue(&record), RESTORE_INTO_FOLDER);
        QSignalSpy failures(&restore, &CQueueable::taskError);
        // Called directly rather than through the queue: it works in this thread and has finished
        // when it returns, so the spy can be read at once.
        restore.run();
        QCOMPARE(failures.count(), 0);
        QMap<QString, QByteArray> after = snapshot(m_addonFolder);
        // The restored file mapping is marked as coming from a backup and so differs from the
        // original. It is checked by itself and taken out of both maps before they are compared.
        QVERIFY(after.take(indexName()).contains("backup=\"1\""));
        QMap<QString, QByteArray> expected = before;
        expected.remove(indexName());
        QCOMPARE(after, expected);
    }

    // A package without data for the mapping's simulator installs nothing and makes no
    // archive: it would otherwise leave the folder claiming a cycle it does not hold.
    void packageWithoutDataForTheSimulator_data() {
        QTest::addColumn<bool>("withSection");
        QTest::newRow("no section") << false;
        QTest::newRow("empty section") << true;
    }
    void packageWithoutDataForTheSimulator() {
        QFETCH(bool, withSection);
        installOldData();
        // Gives a mapping whose XP11 section is present but empty, which is the second row. The
        // first row replaces it with one that has no such section at all.
        writePackage(QByteArray());
        if (!withSection) {
            // The file mapping is the first entry of m_package, as writePackage() lists it.
            m_package[0].second = "<files cycle=\"2401\"><sim simulator=\"FSX\"><file name=\"fsx.dat\"/></sim></files>";
            QVERIFY(writeZip(packagePath(), m_package));
        }
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.last.code, 19);
        QCOMPARE(run.last.level, 7);
        QCOMPARE(run.last.message, QStringLiteral("The package holds no data for XP11."));
        QCOMPARE(snapshot(m_addonFolder), before);
        // An empty backup folder is accepted as well as none: the point is that no archive was
        // made.
        QVERIFY(!QFileInfo::exists(CIOUtils::Path::defaultBackupDirectory()) ||
                QDir(CIOUtils::Path::defaultBackupDirectory()).isEmpty());
        QCOMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->cycle, 2301);
    }

    // One bad entry among good ones: nothing is installed, nothing outside is touched.
    void craftedPackages_data() {
        // The fault names what is wrong with the package or the folder; the code tells a refused
        // path or link (3) from an entry that cannot be unpacked (5). The link entry has code 3
        // although its message speaks of decompressing.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString outside = QStringLiteral("%1 leads outside the add-on folder; nothing was changed.");
        QTest::newRow("damaged entry") << "crc" << 5 << "Unable to decompress file new.dat";
        QTest::newRow("path out of the folder") << "path" << 3 << outside.arg("../../escaped.dat");
        QTest::newRow("folder link out of the folder") << "folder link" << 3 << outside.arg("nav/wpt.dat");
        QTest::newRow("link entry") << "link entry" << 3 << "Unable to decompress file new.dat";
        QTest::newRow("missing entry") << "missing" << 5 << "Unable to decompress file not-in-package.dat";
    }
    void craftedPackages() {
        QFETCH(QString, fault);
        QFETCH(int, code);
        QFETCH(QString, message);
        installOldData();
        const QString outside = cvtest::temporaryHome() + QStringLiteral("/outside");
        QDir(outside).removeRecursively();
        // The file that two of the faults aim at. It has the same name as the installed waypoint
        // file, so writing through the linked folder would overwrite it.
        writeFile(outside + "/wpt.dat", "outside the add-on folder");
        QByteArray entries =
            "<directory name=\"nav\"><file source=\"wpt_new.dat\" destination=\"wpt.dat\"/></directory>"
            "<file name=\"apt.dat\"/><file name=\"new.dat\"/>";
        // Two steps up from ".../Aircraft/Demo Liner/navdata" is ".../Aircraft", so a successful
        // escape would leave the escaped.dat that is looked for below.
        if (fault == "path") entries += "<file source=\"new.dat\" destination=\"../../escaped.dat\"/>";
        if (fault == "missing") entries += "<file name=\"not-in-package.dat\"/>";
        writePackage(entries);
        if (fault == "crc") {
            // A stored entry whose bytes no longer match its CRC.
            QList<QPair<QString, QByteArray>> stored = m_package;
            // Stored and not deflated, so that "brand new" stands in the archive as readable
            // bytes. Five of them are then overwritten by five others: the sizes and offsets still
            // hold and only the checksum is wrong.
            QVERIFY(writeZip(packagePath(), stored, QStringLiteral("new.dat")));
            QFile package(packagePath());
            QVERIFY(package.open(QIODevice::ReadWrite));
            const QByteArray bytes = package.readAll();
            const int at = bytes.indexOf("brand new");
            QVERIFY(at > 0);
            package.seek(at);
            package.write("BRAND");
        } else if (fault == "folder link") {
            // The folder nav becomes a link to the outside folder. The entry's path nav/wpt.dat
            // looks harmless as text and shows where it leads only when the links are followed.
            QDir(m_addonFolder + "/nav").removeRecursively();
            QVERIFY(QFile::link(outside, m_addonFolder + "/nav"));
        } else if (fault == "link entry") {
            // Made by zip itself: "new.dat" stored as a link to a file outside.
            const QString work = cvtest::temporaryHome() + QStringLiteral("/linkpkg");
            QDir(work).removeRecursively();
            for (auto const& e : m_package)
                if (e.first != QLatin1String("new.dat")) writeFile(work + "/" + e.first, e.second);
            QVERIFY(QFile::link(outside + "/wpt.dat", work + "/new.dat"));
            // zip adds to an archive that already exists. With the old package still there,
            // entries of both would be mixed.
            QFile::remove(packagePath());
            QProcess zip;
            zip.setWorkingDirectory(work);
            // With --symlinks the link itself is stored; otherwise zip would follow it and pack
            // the content of the file it points to.
            zip.start(QStringLiteral("zip"),
                      QStringList{QStringLiteral("-q"), QStringLiteral("--symlinks"), packagePath()} +
                          QDir(work).entryList(QDir::Files | QDir::System));
            QVERIFY(zip.waitForFinished(30000));
            QCOMPARE(zip.exitCode(), 0);
        }
        // Taken after the fault has been set up, because the folder link changes the add-on folder
        // itself.
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        const QMap<QString, QByteArray> outsideBefore = snapshot(outside);

        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.last.code, code);
        QCOMPARE(run.last.level, 7);
        QCOMPARE(run.last.message, message);
        QCOMPARE(snapshot(m_addonFolder), before);
        QCOMPARE(snapshot(outside), outsideBefore);
        QVERIFY(!QFileInfo::exists(cvtest::temporaryHome() + "/sim/Aircraft/escaped.dat"));
        QCOMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->cycle, 2301);
        // Refused before anything was backed up, except the damage, which shows on unpacking.
        const int archives = QDir(CIOUtils::Path::defaultBackupDirectory()).entryList({"*.bak"}, QDir::Files).size();
        // The missing entry shares code 5 with the damaged one but can be noticed from the
        // package's list of entries, before the backup. A wrong checksum needs the bytes to be
        // unpacked, and by then the archive has been made.
        QCOMPARE(archives, fault == "crc" ? 1 : 0);
    }

    // A file of the folder that cannot be replaced (locked, by its flag or as the rename
    // finds it), a data file or the file mapping: the update fails naming it, and the
    // folder, its file mapping and the installed version stay as they were.
    void lockedFileChangesNothing_data() {
        QTest::addColumn<QString>("locked");
        QTest::addColumn<bool>("immutable");
        QTest::newRow("data file, rename refused") << "apt.dat" << false;
        QTest::newRow("file mapping, rename refused") << indexName() << false;
        QTest::newRow("immutable data file") << "apt.dat" << true;
    }
    void lockedFileChangesNothing() {
        QFETCH(QString, locked);
        QFETCH(bool, immutable);
        installOldData();
        writePackage(
            "<directory name=\"nav\"><file source=\"wpt_new.dat\" destination=\"wpt.dat\"/></directory>"
            "<file name=\"apt.dat\"/><file name=\"new.dat\"/>");
        const QString lockedPath = m_addonFolder + "/" + locked;
        // Declared out here so that the flag lasts until the case ends: the folder has to be
        // compared while the file is still locked.
        std::unique_ptr<cvtest::LockedFile> flag;
        if (immutable) {
            flag.reset(new cvtest::LockedFile(lockedPath));
            if (!flag->locked()) QSKIP("chattr +i cannot be set here");
        } else {
            // Refuses renames from or to this one path and lets the others through, which is how a
            // file in use looks to the installer. The path is captured by value, since the hook is
            // called from the task's thread.
            CInstallJournal::setRenameHook([lockedPath](QString const& from, QString const& to) {
                return from != lockedPath && to != lockedPath;
            });
        }
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        Run run;
        runUpdate(run);
        // The hook is static and would go on refusing renames in later cases, so it is removed
        // before the early return below.
        CInstallJournal::setRenameHook(nullptr);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.last.code, int(CZipReader::WriteFailed));
        QCOMPARE(run.last.level, 7);
        QCOMPARE(run.last.message, QStringLiteral("Cannot replace '%1'.").arg(lockedPath));
        QCOMPARE(snapshot(m_addonFolder), before);
        QVERIFY(readFile(m_addonFolder + "/" + indexName()).contains("cycle=\"2301\""));
        QCOMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->cycle, 2301);
        // The undo succeeded, so no journal may be left. One left behind would make the next
        // update of this folder try to undo it again.
        QCOMPARE(QDir(CInstallJournal::journalFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A second update of the same row after the first one could neither replace a file
    // nor put back the files it had replaced (its journal waits for the next start):
    // while that journal still cannot be undone, the update is refused naming it and
    // changes nothing; once it can, the update undoes it first, then installs.
    void secondUpdateOverAnUnfinishedUndo() {
        installOldData();
        writePackage(
            "<directory name=\"nav\"><file source=\"wpt_new.dat\" destination=\"wpt.dat\"/></directory>"
            "<file name=\"apt.dat\"/><file name=\"new.dat\"/>");
        const QString lockedPath = m_addonFolder + "/apt.dat";
        // apt.dat cannot be replaced, and from then on nothing can be renamed.
        auto stuck = std::make_shared<std::atomic_bool>(false);
        // The first attempt on apt.dat is refused and sets the flag; from then on each rename is
        // refused, including those that would put replaced files back. The hook is copied and runs
        // in the task's thread, hence a shared and atomic flag.
        CInstallJournal::setRenameHook([lockedPath, stuck](QString const& from, QString const& to) {
            if (from == lockedPath || to == lockedPath) *stuck = true;
            return !*stuck;
        });
        const QDir journals(CInstallJournal::journalFolder());
        Run first;
        runUpdate(first);
        QVERIFY2(first.last.message.contains(QStringLiteral("could not be put back")), qPrintable(first.last.message));
        const QStringList left = journals.entryList({QStringLiteral("*.journal")}, QDir::Files);
        QCOMPARE(left.size(), 1);
        // Not the original state but the half-replaced one the failed undo left behind. The second
        // update must keep exactly this, as the journal describes it.
        const QMap<QString, QByteArray> leftByFirst = snapshot(m_addonFolder);

        Run second;
        runUpdate(second);
        QCOMPARE(second.completed, 1);
        QCOMPARE(second.last.code, int(TASK_ERROR_FOLDER_BUSY));
        QVERIFY2(second.last.message.contains(journals.filePath(left.first())), qPrintable(second.last.message));
        QCOMPARE(snapshot(m_addonFolder), leftByFirst);
        QCOMPARE(journals.entryList({QStringLiteral("*.journal")}, QDir::Files), left);

        // Renaming works again, so the third update can undo the journal first and then install.
        CInstallJournal::setRenameHook(nullptr);
        Run third;
        runUpdate(third);
        QCOMPARE(third.completed, 1);
        QCOMPARE(third.last.code, 0);
        QCOMPARE(readFile(m_addonFolder + "/apt.dat"), packageEntry("apt.dat"));
        QCOMPARE(readFile(m_addonFolder + "/nav/wpt.dat"), packageEntry("wpt_new.dat"));
        QCOMPARE(readFile(m_addonFolder + "/readme.txt"), QByteArray("not ours"));
        QCOMPARE(journals.entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // An add-on folder that is itself a link (a simulator on another disk) is installed
    // into where it leads; an empty or relative folder is refused before anything.
    void addonFolderForms_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("code");
        QTest::newRow("link to a folder elsewhere") << "link" << 0;
        QTest::newRow("empty") << "empty" << 11;
        QTest::newRow("relative") << "relative" << 11;
    }
    void addonFolderForms() {
        QFETCH(QString, form);
        QFETCH(int, code);
        installOldData();
        writePackage("<file name=\"apt.dat\"/>");
        // Outside the "sim" folder that init() clears, so the case removes what an earlier run
        // left there.
        const QString disk = cvtest::temporaryHome() + "/other-disk/navdata";
        QDir(disk).removeRecursively();
        IndexPathInfo* mapping = CDataIndex::instance()->addonMappingInfo(kAddon, kMapping);
        if (form == "link") {
            // Only the parent is made: the rename needs a target that does not exist yet. The old
            // data moves there, and a link takes its former place.
            QVERIFY(QDir().mkpath(QFileInfo(disk).path()));
            QVERIFY(QDir().rename(m_addonFolder, disk));
            QVERIFY(QFile::link(disk, m_addonFolder));
        } else {
            // Changed in the catalogue, where the command reads the folder. fillCatalogues() makes
            // a new entry for the next case, so nothing has to be put back.
            mapping->path = form == "empty" ? QString() : QStringLiteral("sim/Aircraft/Demo Liner/navdata");
        }
        const QMap<QString, QByteArray> before = snapshot(cvtest::temporaryHome() + "/sim");
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.last.code, code);
        if (code == 0) {
            QCOMPARE(readFile(disk + "/apt.dat"), packageEntry("apt.dat"));
            QCOMPARE(readFile(disk + "/" + indexName()), m_newMapping);
            // The update has to write through the link. Replacing the link by a real folder would
            // cut the simulator off from its other disk.
            QVERIFY(QFileInfo(m_addonFolder).isSymLink());
        } else {
            QCOMPARE(run.last.level, 7);
            QCOMPARE(snapshot(cvtest::temporaryHome() + "/sim"), before);
            QVERIFY(!QFileInfo::exists(CIOUtils::Path::defaultBackupDirectory()));
        }
    }

    // Sizes: a package that declares far more than it holds, or more than the disk's
    // free space, is refused before anything is written.
    void oversizedPackages_data() {
        QTest::addColumn<bool>("bomb");
        QTest::newRow("declares 1000 times its size") << true;
        QTest::newRow("more than the free space") << false;
    }
    void oversizedPackages() {
        QFETCH(bool, bomb);
        installOldData();
        writePackage("<file name=\"apt.dat\"/><file name=\"zeros.dat\"/>");
        // 20 MiB of zeros deflate to roughly 20 KB, which gives the extreme ratio of the first
        // row. The second row adds a harmless 1000 bytes, so that only the free space can be the
        // reason there.
        m_package.append({QStringLiteral("zeros.dat"), QByteArray(bomb ? 20 * 1024 * 1024 : 1000, '\0')});
        QVERIFY(writeZip(packagePath(), m_package));
        // Pretends that 100000 bytes are free, while apt.dat alone unpacks to 200000. The test
        // does not depend on the real disk this way.
        if (!bomb) CStagedInstall::setFreeSpaceHook([](QString const&) { return qint64(100000); });
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        Run run;
        runUpdate(run);
        CStagedInstall::setFreeSpaceHook(nullptr);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.last.code, 20);
        QCOMPARE(run.last.level, 7);
        QCOMPARE(snapshot(m_addonFolder), before);
        QVERIFY(!QFileInfo::exists(CIOUtils::Path::defaultBackupDirectory()));
    }

    // A file mapping nested 300 deep, with too many entries, over its size bound, not
    // well-formed, or in another shape its reader refuses, is refused with one message
    // that says why; nothing crashes and nothing is installed.
    void refusedFileMapping_data() {
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<QByteArray>("doctype");
        QTest::addColumn<QString>("cause");
        QByteArray nested;
        // 300 levels stand clearly above the limit of 256, and the file inside is valid, so the
        // depth is the only thing to object to.
        for (int i = 0; i < 300; ++i) nested += "<directory name=\"d\">";
        nested += "<file name=\"apt.dat\"/>";
        for (int i = 0; i < 300; ++i) nested += "</directory>";
        QTest::newRow("nested 300 deep") << nested << QByteArray() << "is nested deeper than 256 levels";
        QTest::newRow("declares entities") << QByteArray("<file name=\"apt.dat&e;\"/>")
                                           << "<!DOCTYPE files [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>"
                                           << "declares entities, which this file never uses";
        QByteArray attributes = "<file name=\"apt.dat\"";
        // 65 attributes besides the name make 66 on one element, above the limit of 64.
        for (int i = 0; i < 65; ++i) attributes += " x" + QByteArray::number(i) + "=\"1\"";
        QTest::newRow("65 attributes on an entry")
            << attributes + "/>" << QByteArray() << "has an element with more than 64 attributes";
        // The repeated elements alone reach the limit; the root, the sections and the other files
        // push the count over it.
        QTest::newRow("more than 250,000 entries")
            << "<file name=\"apt.dat\"/>" + QByteArray("<file/>").repeated(CXmlReader::kMaxElements) << QByteArray()
            << "has more than 250000 elements";
        // Made of random text, so that the package is not refused for its expansion first.
        QByteArray padding = "<!-- " + pattern('p', int(CXmlReader::kMaxFileListBytes) / 2).toHex() + " -->";
        // Two hex digits per byte, so half the bound in bytes gives the full bound in text, and
        // the surrounding XML exceeds it. Hex digits cannot contain "--", which would end the
        // comment early. The size comes from the same call that writePackage() makes, so a change
        // to its cycle, revision or FSX entry has to be repeated here.
        const int size = fileMapping(2401, 1, "<file name=\"apt.dat\"/>" + padding, "<file name=\"fsx.dat\"/>").size();
        QTest::newRow("over its size bound")
            << "<file name=\"apt.dat\"/>" + padding << QByteArray()
            << QStringLiteral("is %1 bytes long, more than %2 bytes").arg(size).arg(CXmlReader::kMaxFileListBytes);
        // The file element is left open, so the parser meets the closing tag of the section
        // instead. The expected text ends before the line number, which only works because the
        // test compares the beginning of the message.
        QTest::newRow("not well-formed") << QByteArray("<file name=\"apt.dat\">") << QByteArray()
                                         << "is not well-formed XML: Opening and ending tag mismatch at line ";
    }
    void refusedFileMapping() {
        QFETCH(QByteArray, entries);
        QFETCH(QByteArray, doctype);
        QFETCH(QString, cause);
        installOldData();
        writePackage(entries, doctype);
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.last.code, int(TASK_ERROR_INVALID_FILELIST));
        QCOMPARE(run.last.level, 7);
        QVERIFY2(run.last.message.startsWith(QStringLiteral("Invalid filelist. The package's file list ") + cause),
                 qPrintable(run.last.message));
        // One refusal, one signal: the signalled message and the one the task keeps must be the
        // same.
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(run.errors.first().message, run.last.message);
        QCOMPARE(snapshot(m_addonFolder), before);
    }

    // An update's backup and a backup in the same second both stay, recorded and
    // restorable; the second takes the next free second.
    void updateThenBackup() {
        installOldData();
        writePackage("<file name=\"apt.dat\"/>");
        // Start just after a second begins, so that both fall into it.
        QTRY_VERIFY_WITH_TIMEOUT(QTime::currentTime().msec() < 100, 2000);
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.last.code, 0);
        // Run directly on the stack, without the queue, so that it follows the update with no
        // delay in between. Should the update take longer than the second, the archives get
        // different times by themselves and the checks still hold.
        CBackupCommand backup(nullptr, new CommandInfo{kAddon, kMapping, COMMAND_BACKUP});
        QSignalSpy backupFailures(&backup, &CQueueable::taskError);
        backup.run();
        QCOMPARE(backupFailures.count(), 0);

        const QStringList archives = QDir(CIOUtils::Path::defaultBackupDirectory()).entryList({"*.bak"}, QDir::Files);
        QCOMPARE(archives.size(), 2);
        const QByteArray index = readFile(CIOUtils::Path::defaultBackupIndexFilePath());
        for (QString const& name : archives) {
            QVERIFY2(index.contains(name.toUtf8()), qPrintable(name));
            QProcess unzip;
            // The -t option unpacks each entry in memory and compares its checksum, so exit code 0
            // means that the password fits and the content is whole.
            unzip.start(
                QStringLiteral("unzip"),
                {QStringLiteral("-tq"), QStringLiteral("-P"), CStringUtils::filePassword(QString::number(kUserId)),
                 CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), name)});
            QVERIFY(unzip.waitForFinished(30000));
            QCOMPARE(unzip.exitCode(), 0);
        }
    }

    // An add-on of one small file: its automatic backup is an archive below 1,024 bytes,
    // still fingerprinted and recorded, and the update goes on.
    void smallAddonIsBackedUpAndUpdated() {
        const QByteArray small = pattern('s', 300);
        writeFile(m_addonFolder + "/apt.dat", small);
        writeFile(m_addonFolder + "/" + indexName(), fileMapping(2301, 3, "<file name=\"apt.dat\"/>"));
        writePackage("<file name=\"apt.dat\"/>");
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.last.code, 0);
        QCOMPARE(readFile(m_addonFolder + "/apt.dat"), packageEntry("apt.dat"));
        const QStringList archives = QDir(CIOUtils::Path::defaultBackupDirectory()).entryList({"*.bak"}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        const QString archive = CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), archives[0]);
        // Checks the premise: if the archive grew to 1024 bytes or more, the case would pass
        // without testing a small one.
        QVERIFY2(QFileInfo(archive).size() < 1024, qPrintable(QString::number(QFileInfo(archive).size())));
        // The index records the archive's hash. Computing it again from the finished file shows
        // that a small file is hashed the same way for the record.
        QVERIFY(readFile(CIOUtils::Path::defaultBackupIndexFilePath()).contains(CIOUtils::hashFile(archive).toUtf8()));
        QuaZip zip(archive);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QVERIFY(zip.setCurrentFile(QStringLiteral("apt.dat")));
        QuaZipFile entry(&zip);
        const QByteArray password = CStringUtils::filePassword(QString::number(kUserId)).toUtf8();
        QVERIFY(entry.open(QIODevice::ReadOnly, password.constData()));
        QCOMPARE(entry.readAll(), small);
    }

    // The download folders of failed or killed updates go with the next update; the
    // folders a restore unpacked for viewing stay.
    void leftoverDownloadFolders() {
        const QString scratch = CIOUtils::Path::scratchFolder();
        QVERIFY(!scratch.isEmpty());
        // Named by a generated id, like the folder of a download that was cut off. The other
        // folder has a time stamp of fourteen digits as its name, and that difference decides
        // which of the two is cleared away.
        const QString killed = scratch + "/" + CStringUtils::generateUuid();
        writeFile(killed + "/demo.zip", "half a package");
        const QString view = scratch + "/20240101120000/" + CStringUtils::guidToString(kAddon);
        writeFile(view + "/apt.dat", "viewed");
        installOldData();
        writePackage("<file name=\"apt.dat\"/>");
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.last.code, 0);
        QVERIFY(!QFileInfo::exists(killed));
        QCOMPARE(readFile(view + "/apt.dat"), QByteArray("viewed"));
        // Hidden entries are listed too, so the one remaining name means that neither the old
        // download folder nor anything of this run is left.
        QCOMPARE(QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("20240101120000")});
    }

    void entriesThatClimbOutAreRefused_data() {
        // Three ways to climb out: in the destination, through nested directories whose names add
        // up to "../..", and in the source alone, where the destination x.dat would be harmless.
        QTest::addColumn<QByteArray>("climbing");
        QTest::addColumn<QString>("path");
        QTest::newRow("destination") << QByteArray("<file source=\"new.dat\" destination=\"../../escaped.dat\"/>")
                                     << "../../escaped.dat";
        QTest::newRow("directories")
            << QByteArray(
                   "<directory name=\"..\"><directory name=\"..\"><file name=\"new.dat\"/></directory></directory>")
            << "../../new.dat";
        QTest::newRow("source") << QByteArray("<file source=\"../../../new.dat\" destination=\"x.dat\"/>")
                                << "../../../new.dat";
    }
    void entriesThatClimbOutAreRefused() {
        QFETCH(QByteArray, climbing);
        QFETCH(QString, path);
        installOldData();
        // The climbing entry stands between two good ones. Had the update installed entries as it
        // read them, apt.dat would already be replaced when the bad one is met.
        writePackage("<file name=\"apt.dat\"/>" + climbing + "<file name=\"new.dat\"/>");
        // Taken of the whole simulator tree: two steps up from navdata is the Aircraft folder, so
        // an escaped file would show up in this snapshot.
        const QMap<QString, QByteArray> everything = snapshot(cvtest::temporaryHome() + "/sim");

        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(run.last.code, 3);
        QCOMPARE(run.last.level, 7);
        QCOMPARE(run.last.message, path + QStringLiteral(" leads outside the add-on folder; nothing was changed."));
        // Nothing was written, inside the add-on folder or outside it, and nothing backed up.
        QCOMPARE(snapshot(cvtest::temporaryHome() + "/sim"), everything);
        QVERIFY(!QFileInfo::exists(CIOUtils::Path::defaultBackupDirectory()));
    }

    // The first two rows make the server fail a request; the last two let it answer properly but
    // with an address that may not be downloaded from. The relative address names the real package
    // and is refused all the same.
    void failedDownloads_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("downloadUrl");
        QTest::newRow("package 404") << "/packages/demo.zip" << 404 << QString();
        QTest::newRow("address refused") << "/api/1/download/*" << 500 << QString();
        QTest::newRow("address not http") << QString() << 0 << "file:///etc/passwd";
        QTest::newRow("address relative") << QString() << 0 << "/packages/demo.zip";
    }
    void failedDownloads() {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, downloadUrl);
        installOldData();
        writePackage("<file name=\"apt.dat\"/>");
        if (!target.isEmpty()) {
            standin::Fault fault;
            fault.status = status;
            m_server->setFault(target.toStdString(), fault);
        }
        if (!downloadUrl.isEmpty()) m_server->setDownloadUrl(downloadUrl.toStdString());
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        // One code for all four rows. The level is 6 here, where the refusals of a package or a
        // folder elsewhere in these tests have 7.
        QCOMPARE(run.last.code, 12);
        QCOMPARE(run.last.level, 6);
        QCOMPARE(snapshot(m_addonFolder), before);
        QVERIFY(!statisticsSent());
    }

    // Two moments to cancel: while the address request is unanswered, and while the package is
    // arriving. Each row slows down the request it needs to catch.
    void cancel_data() {
        QTest::addColumn<QString>("slowTarget");
        QTest::addColumn<bool>("duringDownload");
        QTest::newRow("address pending") << "/api/1/download/*" << false;
        QTest::newRow("during download") << "/packages/demo.zip" << true;
    }
    void cancel() {
        QFETCH(QString, slowTarget);
        QFETCH(bool, duringDownload);
        installOldData();
        writePackage("<file name=\"apt.dat\"/>");
        // At 20000 bytes a second the package of over 200000 bytes takes more than ten seconds,
        // which leaves ample time to cancel. The address is held back for 1.5 seconds.
        standin::Fault slow;
        if (duringDownload)
            slow.rateBytesPerSec = 20000;
        else
            slow.stallMs = 1500;
        m_server->setFault(slowTarget.toStdString(), slow);
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        bool asked = false;
        Run run;
        runUpdate(run, [&asked, duringDownload](CUpdateCommand*, Run& r) {
            // Cancel like the row's menu does: while the address is asked for, or once
            // the download runs.
            const qlonglong current = r.pulses.last().first;
            // Progress counts from 0 upwards mean that the download runs, and -100 that the
            // address is pending. `asked` keeps later pulses from cancelling a second time.
            if (!asked && (duringDownload ? current >= 0 : current == -100)) {
                asked = true;
                CProgramCommandQueue::instance()->removeCommand(CommandInfo{kAddon, kMapping, 0});
            }
        });
        if (QTest::currentTestFailed()) return;
        QVERIFY(asked);
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.last.code, 8);
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(run.errors.first().message, QStringLiteral("User canceled."));
        // A fixed wait: a late address answer arrives, and it may start nothing.
        QTest::qWait(duringDownload ? 300 : 1800);
        QVERIFY(!statisticsSent());
        QCOMPARE(snapshot(m_addonFolder), before);
        // No install-preparing pulse follows a cancellation.
        QVERIFY(!run.pulses.contains(qMakePair(qlonglong(-200), qlonglong(-200))));
        if (!duringDownload) {
            // The download folder is made only once there is an address, so a command cancelled
            // before that has none, and the package was not requested either.
            QVERIFY(run.tempDir.isEmpty());
            for (QJsonObject const& e : accessLog(*m_server))
                QVERIFY(e.value("path").toString() != QLatin1String("/packages/demo.zip"));
        }
    }

    void unknownAddonEndsBeforeAnyRequest() {
        // Undoes the installed half of what init() has just filled in. The supported entry stays,
        // so it is the missing installed add-on that ends the command.
        CDataIndex::instance()->initMappedAddons();
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        // As without a session, the command completes without having started, and the server hears
        // nothing of it.
        QCOMPARE(run.started, 0);
        QCOMPARE(run.last.code, 11);
        QCOMPARE(run.last.message, QStringLiteral("The addon '%0' is not found.").arg(kAddon.toString()));
        QVERIFY(m_server->accessLog().empty());
    }

    // Stopped explicitly while the rest of the test object is still intact, rather than left to
    // the destruction of the members.
    void cleanupTestCase() { m_server->stop(); }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included after it; otherwise the linker would not find its meta
// object.
CV_TEST_MAIN(TestUpdate)
#include "tst_update.moc"
