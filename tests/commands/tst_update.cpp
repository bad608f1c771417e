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
#include <memory>

#include "commands/commandinfo.h"
#include "commands/cprogramcommandqueue.h"
#include "commands/cupdatecommand.h"
#include "dataindex/cdataindex.h"
#include "dataindex/indexinfo.h"
#include "downloader/chttpdownloadtask.h"
#include "downloader/cnetworkerror.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "foundation/exception.h"
#include "session/cuser.h"
#include "standinserver.h"
#include "testfiles.h"
#include "testhome.h"

namespace {

using cvtest::readFile;
using cvtest::snapshot;
using cvtest::writeFile;
const QUuid kAddon(QStringLiteral("{6f1c2a4e-0b7d-4c51-9a3e-2d8f5e7a9b10}"));
const QUuid kMapping(QStringLiteral("{a3d9e871-55c2-4f0e-8b6a-1c2d3e4f5a6b}"));
const int kUserId = 42;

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
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files cycle=\"" + QByteArray::number(cycle) +
           "\" revision=\"" + QByteArray::number(revision) + "\">\n <sim simulator=\"XP11\">" + xp11 +
           "</sim>\n <sim simulator=\"FSX\">" + fsx + "</sim>\n</files>\n";
}

bool writeZip(QString const& path, QList<QPair<QString, QByteArray>> const& entries) {
    QDir().mkpath(QFileInfo(path).path());
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate)) return false;
    for (auto const& e : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first))) return false;
        file.write(e.second);
        file.close();
    }
    zip.close();
    return zip.getZipError() == 0;
}

QList<QJsonObject> accessLog(standin::Server& server) {
    QList<QJsonObject> entries;
    for (auto const& line : server.accessLog())
        entries << QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    return entries;
}

// What one update run reported.
struct Run {
    QList<Exception> errors;
    QList<QPair<qlonglong, qlonglong>> pulses;
    int started = 0;
    int completed = 0;
    Exception last;
    QString tempDir;
};
}  // namespace

class TestUpdate : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_serverRoot;
    std::unique_ptr<standin::Server> m_server;
    QString m_addonFolder;
    QByteArray m_newMapping;
    QList<QPair<QString, QByteArray>> m_package;

    QString indexName() const { return CStringUtils::guidToString(kAddon) + QStringLiteral(".index"); }
    QString packagePath() const { return m_serverRoot->path() + QStringLiteral("/packages/demo.zip"); }

    static QSettings settings() { return QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat); }
    static void setSetting(QString const& key, QVariant const& value) {
        QSettings s(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        s.setValue(key, value);
        s.sync();
    }

    void fillCatalogues() {
        CDataIndex* index = CDataIndex::instance();
        qDeleteAll(*index->supportedAddons());
        index->supportedAddons()->clear();
        index->initMappedAddons();

        auto* supported = new IndexInfo;
        supported->guid = kAddon;
        supported->name = QStringLiteral("Demo Liner");
        supported->cycle = 2401;
        supported->revision = 1;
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
        writeFile(m_addonFolder + "/readme.txt", "not ours");
        writeFile(m_addonFolder + "/" + indexName(),
                  fileMapping(2301, 3,
                              "<directory name=\"nav\"><file name=\"wpt.dat\"/></directory><file name=\"apt.dat\"/>"));
    }

    void writePackage(QByteArray const& xp11Entries) {
        m_newMapping = fileMapping(2401, 1, xp11Entries, "<file name=\"fsx.dat\"/>");
        m_package = {{indexName(), m_newMapping},
                     {QStringLiteral("wpt_new.dat"), pattern('w', 5000)},
                     {QStringLiteral("apt.dat"), pattern('A', 200000)},
                     {QStringLiteral("new.dat"), "brand new"},
                     {QStringLiteral("fsx.dat"), "for another simulator"}};
        QVERIFY(writeZip(packagePath(), m_package));
    }

    QByteArray packageEntry(QString const& name) const {
        for (auto const& e : m_package)
            if (e.first == name) return e.second;
        return QByteArray();
    }

    bool statisticsSent() {
        for (QJsonObject const& e : accessLog(*m_server))
            if (e.value("path").toString() == QLatin1String("/api/1/statistics/download")) return true;
        return false;
    }

    void runUpdate(Run& run, std::function<void(CUpdateCommand*, Run&)> whileRunning = nullptr) {
        auto* command = new CUpdateCommand(nullptr, new CommandInfo{kAddon, kMapping, 0});
        connect(
            command, &CQueueable::taskError, this, [&run](Exception ex) { run.errors << ex; }, Qt::QueuedConnection);
        connect(
            command, &CQueueable::taskStarted, this, [&run](CQueueable*) { ++run.started; }, Qt::QueuedConnection);
        connect(
            command, &CQueueable::taskPulse, this,
            [&run, command, whileRunning](CQueueable*, qlonglong current, qlonglong total) {
                run.pulses << qMakePair(current, total);
                if (whileRunning) whileRunning(command, run);
            },
            Qt::QueuedConnection);
        connect(
            command, &CQueueable::taskCompleted, this,
            [&run](CQueueable* task) {
                ++run.completed;
                run.last = task->error();
                run.tempDir = static_cast<CUpdateCommand*>(task)->tempDir();
                CProgramCommandQueue::instance()->deleteTask(task);
            },
            Qt::QueuedConnection);
        if (!CProgramCommandQueue::instance()->appendCommand(command)) {
            delete command;
            QFAIL("the queue refused the update");
        }
        QTRY_VERIFY_WITH_TIMEOUT(run.completed > 0, 30000);
        // Whatever follows the completion (a late error) arrives right after it.
        QTest::qWait(100);
    }

private Q_SLOTS:
    void initTestCase() {
        registerFoundationMetaTypes();
        registerDataIndexMetaTypes();
        registerCommandMetaTypes();
        CNetworkError::registerMetaType();
        m_serverRoot.reset(new QTemporaryDir);
        m_server.reset(new standin::Server(m_serverRoot->path().toStdString()));
        QVERIFY(m_server->start());
        m_server->addUser("pilot", "secret", kUserId);
        setSetting(QStringLiteral("server/address"), QString::fromStdString(m_server->baseUrl()));

        CNetworkStatus::instance()->checkConnectionStatus();
        QTRY_VERIFY_WITH_TIMEOUT(CNetworkStatus::instance()->isConnected(), 10000);
        CUser::instance()->validateUserWithPassword(QStringLiteral("pilot"), QStringLiteral("secret"));
        QTRY_VERIFY_WITH_TIMEOUT(!CUser::instance()->token().isEmpty(), 10000);
        QCOMPARE(CUser::instance()->userid(), kUserId);
        CUser::instance()->region = QStringLiteral("EU");

        // Let the data index's own first run end before the catalogues are filled by hand.
        QSignalSpy indexRun(CDataIndex::instance(), &CDataIndex::completed);
        indexRun.wait(5000);
    }

    void init() {
        m_server->clearFaults();
        m_server->clearAccessLog();
        m_server->setDownloadUrl(std::string());
        m_addonFolder = cvtest::temporaryHome() + QStringLiteral("/sim/Aircraft/Demo Liner/navdata");
        QDir(cvtest::temporaryHome() + QStringLiteral("/sim")).removeRecursively();
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();
        QFile::remove(CIOUtils::Path::defaultBackupDirectory());
        setSetting(QStringLiteral("program/autobackup"), true);
        settings().remove(QStringLiteral("program/backuppath"));
        fillCatalogues();
    }

    void fileNames_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("statistics");
        QTest::newRow("plain") << "http://h/p/demo.zip"
                               << "demo.zip"
                               << "demo.zip";
        QTest::newRow("query") << "https://h/p/demo.zip?sig=a/b"
                               << "demo.zip"
                               << "b";
        QTest::newRow("empty") << "http://h/"
                               << "package.zip"
                               << "";
        QTest::newRow("dots") << "http://h/a/.."
                              << "package.zip"
                              << "..";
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

    void downloadableUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("http") << "http://127.0.0.1:8080/p.zip" << true;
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

    void chunks() {
        QCOMPARE(CUpdateCommand::chunkSize(), 1572864);
        // The statistics report the downloader's value, also for a setting whose own
        // product would leave the 32-bit range.
        for (const char* setting : {"40", "40000", "-8"}) {
            {
                QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
                settings.setValue(QStringLiteral("program/chunksize"), QString::fromLatin1(setting));
            }
            QCOMPARE(qint64(CUpdateCommand::chunkSize()), CHttpDownloadTask::chunkSize());
            QVERIFY(CUpdateCommand::chunkSize() > 0);
        }
        {
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            settings.remove(QStringLiteral("program/chunksize"));
        }
        QCOMPARE(CUpdateCommand::chunkCount(10 * 1024 * 1024, 1572864), 7);
        QCOMPARE(CUpdateCommand::chunkCount(2 * 1572864, 1572864), 3);
        QCOMPARE(CUpdateCommand::chunkCount(5, 0), 6);
    }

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
        QVERIFY(run.pulses.contains(qMakePair(qlonglong(-100), qlonglong(-100))));
        QVERIFY(run.pulses.contains(qMakePair(qlonglong(-200), qlonglong(-200))));

        // Installed: every file the package maps for XP11, with the package's bytes.
        QCOMPARE(readFile(m_addonFolder + "/nav/wpt.dat"), packageEntry("wpt_new.dat"));
        QCOMPARE(readFile(m_addonFolder + "/apt.dat"), packageEntry("apt.dat"));
        QCOMPARE(readFile(m_addonFolder + "/new.dat"), packageEntry("new.dat"));
        QCOMPARE(readFile(m_addonFolder + "/" + indexName()), m_newMapping);
        // Nothing else changed.
        QMap<QString, QByteArray> after = snapshot(m_addonFolder);
        for (QString const& name :
             {QStringLiteral("nav/wpt.dat"), QStringLiteral("apt.dat"), QStringLiteral("new.dat"), indexName()}) {
            QVERIFY2(after.remove(name) == 1, qPrintable(name));
        }
        QMap<QString, QByteArray> untouched = before;
        untouched.remove(QStringLiteral("nav/wpt.dat"));
        untouched.remove(QStringLiteral("apt.dat"));
        untouched.remove(indexName());
        QCOMPARE(after, untouched);
        QVERIFY(!run.tempDir.isEmpty());
        QVERIFY(!QFileInfo::exists(run.tempDir));

        // The installed version reaches the catalogue.
        QTRY_COMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->cycle, 2401);
        QCOMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->revision, 1);

        // The server saw the address request, HEAD and ranged GETs, then the statistics.
        const QList<QJsonObject> log = accessLog(*m_server);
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
                QVERIFY(e.value("headers").toObject().value("Range").toString().startsWith("bytes="));
                if (get < 0) get = i;
            } else if (method == "POST" && path == "/api/1/statistics/download") {
                statistics = i;
                const QJsonObject body = QJsonDocument::fromJson(e.value("body").toString().toUtf8()).object();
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
        const QStringList archives = QDir(CIOUtils::Path::defaultBackupDirectory())
                                         .entryList({CStringUtils::guidToString(kMapping) + "_*.bak"}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        const QString archive = CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), archives.first());
        const QString scratch = cvtest::temporaryHome() + QStringLiteral("/unzipped");
        QDir(scratch).removeRecursively();
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"),
                    {QStringLiteral("-q"), QStringLiteral("-P"), CStringUtils::filePassword(QString::number(kUserId)),
                     archive, QStringLiteral("-d"), scratch});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);
        QCOMPARE(readFile(scratch + "/wpt.dat"), QByteArray("old waypoints"));
        QCOMPARE(readFile(scratch + "/apt.dat"), pattern('a', 3000));
        QVERIFY(readFile(scratch + "/" + indexName() + ".mapping").contains("backup=\"1\""));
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
        QDir().mkpath(m_addonFolder);
        writePackage("<file name=\"apt.dat\"/><file name=\"new.dat\"/>");
        // A regular file where the backup folder should be.
        const QString blocked = cvtest::temporaryHome() + QStringLiteral("/blocked-backups");
        writeFile(blocked, "a file, not a folder");
        setSetting(QStringLiteral("program/backuppath"), blocked);
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);

        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        if (installed) {
            QCOMPARE(run.last.code, 7);
            QCOMPARE(run.last.level, 7);
            QVERIFY2(run.last.message.startsWith(QStringLiteral("Backup failed. '")), qPrintable(run.last.message));
            QVERIFY(run.last.message.endsWith(QStringLiteral("' not created.")));
            QCOMPARE(snapshot(m_addonFolder), before);
            // The package stays for a later try.
            QVERIFY(QFileInfo::exists(run.tempDir));
            QCOMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->cycle, 2301);
        } else {
            QCOMPARE(run.last.code, 0);
            QCOMPARE(readFile(m_addonFolder + "/new.dat"), packageEntry("new.dat"));
            QCOMPARE(readFile(m_addonFolder + "/" + indexName()), m_newMapping);
        }
        QCOMPARE(readFile(blocked), QByteArray("a file, not a folder"));
    }

    // Two installed files that the archive cannot both hold under their names: the
    // backup misses one of them, so the update installs nothing.
    void backupMissingAnInstalledFile() {
        writeFile(m_addonFolder + "/a/x.dat", "first");
        writeFile(m_addonFolder + "/b/x.dat", "second");
        writeFile(m_addonFolder + "/" + indexName(),
                  fileMapping(2301, 3,
                              "<directory name=\"a\"><file name=\"x.dat\"/></directory>"
                              "<directory name=\"b\"><file name=\"x.dat\"/></directory>"));
        writePackage("<file name=\"new.dat\"/>");
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.last.code, 7);
        QCOMPARE(snapshot(m_addonFolder), before);
        // An archive that does not hold the installed data is not offered for restoring.
        QVERIFY(!QFile::exists(CIOUtils::Path::defaultBackupIndexFilePath()) ||
                !readFile(CIOUtils::Path::defaultBackupIndexFilePath())
                     .contains(CStringUtils::guidToString(kAddon).toUtf8()));
    }

    void entriesThatClimbOutAreRefused() {
        installOldData();
        setSetting(QStringLiteral("program/autobackup"), false);
        writePackage(
            "<file source=\"new.dat\" destination=\"../../escaped.dat\"/>"
            "<directory name=\"..\"><directory name=\"..\"><file name=\"new.dat\"/></directory></directory>"
            "<file source=\"../../../new.dat\" destination=\"x.dat\"/>"
            "<file name=\"apt.dat\"/>");
        const QString parent = QFileInfo(m_addonFolder).path();
        const QMap<QString, QByteArray> outsideBefore = snapshot(cvtest::temporaryHome() + "/sim");

        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        // The two entries that climb by their names, the file below the climbing
        // directories and those two directory entries themselves.
        QCOMPARE(run.errors.size(), 5);
        for (Exception const& ex : run.errors) {
            QCOMPARE(ex.level, 5);
            QVERIFY2(ex.message.startsWith(QStringLiteral("Unable to decompress file ")), qPrintable(ex.message));
        }
        QCOMPARE(readFile(m_addonFolder + "/apt.dat"), packageEntry("apt.dat"));
        QVERIFY(!QFileInfo::exists(m_addonFolder + "/x.dat"));
        // Nothing outside the add-on folder was written.
        QMap<QString, QByteArray> outsideAfter = snapshot(cvtest::temporaryHome() + "/sim");
        QMap<QString, QByteArray> outsideExpected = outsideBefore;
        for (auto it = outsideAfter.begin(); it != outsideAfter.end();) {
            if (it.key().startsWith(QDir(cvtest::temporaryHome() + "/sim").relativeFilePath(m_addonFolder) + "/"))
                it = outsideAfter.erase(it);
            else
                ++it;
        }
        for (auto it = outsideExpected.begin(); it != outsideExpected.end();) {
            if (it.key().startsWith(QDir(cvtest::temporaryHome() + "/sim").relativeFilePath(m_addonFolder) + "/"))
                it = outsideExpected.erase(it);
            else
                ++it;
        }
        QCOMPARE(outsideAfter, outsideExpected);
        QVERIFY(!QFileInfo::exists(parent + "/escaped.dat"));
        // The folder does not claim data that was not installed.
        QCOMPARE(readFile(m_addonFolder + "/" + indexName()).contains("cycle=\"2301\""), true);
        QVERIFY(run.last.code != 0);
        QCOMPARE(run.last.level, 5);
    }

    void missingEntryKeepsTheOldFileMapping() {
        installOldData();
        setSetting(QStringLiteral("program/autobackup"), false);
        writePackage("<file name=\"apt.dat\"/><file name=\"not-in-package.dat\"/>");
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(run.errors.first().message, QStringLiteral("Unable to decompress file not-in-package.dat"));
        QCOMPARE(run.errors.first().level, 5);
        QCOMPARE(readFile(m_addonFolder + "/apt.dat"), packageEntry("apt.dat"));
        QVERIFY(readFile(m_addonFolder + "/" + indexName()).contains("cycle=\"2301\""));
        QCOMPARE(CDataIndex::instance()->addonMappingInfo(kAddon, kMapping)->cycle, 2301);
    }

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
        QCOMPARE(run.last.code, 12);
        QCOMPARE(run.last.level, 6);
        QCOMPARE(snapshot(m_addonFolder), before);
        QVERIFY(!statisticsSent());
    }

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
        // Let a late address answer arrive: it starts nothing.
        QTest::qWait(duringDownload ? 300 : 1800);
        QVERIFY(!statisticsSent());
        QCOMPARE(snapshot(m_addonFolder), before);
        // No install-preparing pulse follows a cancellation.
        QVERIFY(!run.pulses.contains(qMakePair(qlonglong(-200), qlonglong(-200))));
        if (!duringDownload) {
            QVERIFY(run.tempDir.isEmpty());
            for (QJsonObject const& e : accessLog(*m_server))
                QVERIFY(e.value("path").toString() != QLatin1String("/packages/demo.zip"));
        }
    }

    void unknownAddonEndsBeforeAnyRequest() {
        CDataIndex::instance()->initMappedAddons();
        Run run;
        runUpdate(run);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(run.completed, 1);
        QCOMPARE(run.started, 0);
        QCOMPARE(run.last.code, 11);
        QCOMPARE(run.last.message, QStringLiteral("The addon '%0' is not found.").arg(kAddon.toString()));
        QVERIFY(m_server->accessLog().empty());
    }

    void cleanupTestCase() { m_server->stop(); }
};

CV_TEST_MAIN(TestUpdate)
#include "tst_update.moc"
