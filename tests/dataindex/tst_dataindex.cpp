#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

#include "dataindex/cdataindex.h"
#include "dataindex/cdataindexserializer.h"
#include "downloader/chttpdownloadworker.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cstringutils.h"
#include "foundation/cxmlreader.h"
#include "session/crestutilities.h"
#include "session/dataindexinfo.h"
#include "standinserver.h"
#include "testhome.h"
#include "threadwait.h"

namespace {

// Written without braces because it is both the id attribute of the served file and the text that
// fileGuid() is compared with. The add-on guids below are written into the XML with braces, as
// QUuid::toString() gives them.
const QString kIndexId = QStringLiteral("5d7c1a2e-9b3f-4e61-8a0d-3c2b1f4e5a69");
const QUuid kAddonA("{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}");
const QUuid kAddonB("{1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");

// Builds the reference index used as the served file, as the stored file and as the expected bytes
// after a download, so any edit here changes all three together. The three-argument arg() fills %1
// to %3 in one pass, so text put in for one marker is not searched for the next.
QByteArray servedIndex() {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<addonIndexes id="%1" internalId="iid-1" description="test index" fileRevision="7" cycle="1801">
  <addon name="Alpha" guid="%2" revision="2" masterfile="alpha.zip">
    <mapping platform="MAC" simulator="XP11"><directory path="/sims/xp11/alpha"/></mapping>
  </addon>
  <addon name="Beta" guid="%3" revision="1" masterfile="beta.zip">
    <mapping platform="MAC" simulator="FSX"><directory path="/sims/fsx/beta"/></mapping>
  </addon>
</addonIndexes>
)")
        .arg(kIndexId, kAddonA.toString(), kAddonB.toString())
        .toUtf8();
}

// A file that cannot be opened gives an empty array, so a comparison with servedIndex() fails in
// the calling test.
QByteArray readFile(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, as QFile does not. A failed QVERIFY marks the test as failed
// but returns from this helper alone, so the caller carries on. The file is closed, and its
// content flushed, when the function returns.
void writeFile(QString const& path, QByteArray const& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Records the data index's signals as "name(args)" lines, in order.
struct SignalLog {
    // The lambdas write here through a captured this, so a SignalLog must stay at its address
    // while it is connected. Tests compare the whole list, which checks order and count as well as
    // content.
    QStringList lines;
    QList<QMetaObject::Connection> connections;
    explicit SignalLog(CDataIndex* index) {
        connections << QObject::connect(index, &CDataIndex::initializeDataIndex,
                                        [this] { lines << "initializeDataIndex"; });
        connections << QObject::connect(index, &CDataIndex::beginAddonSearch, [this] { lines << "beginAddonSearch"; });
        connections << QObject::connect(index, &CDataIndex::endAddonSearch, [this] { lines << "endAddonSearch"; });
        connections << QObject::connect(index, &CDataIndex::completed, [this](bool ok) {
            lines << QStringLiteral("completed(%1)").arg(ok ? "true" : "false");
        });
        // The middle int is left out of the recorded line. runAfterAStalledOneCompletes reads it
        // through a QSignalSpy and expects a QNetworkReply error code there.
        connections << QObject::connect(index, &CDataIndex::error, [this](int id, int, QString const& message) {
            lines << QStringLiteral("error(%1, %2)").arg(id).arg(message);
        });
    }
    // The index outlives each log and the connections have no receiver object that would end them,
    // so without this a later signal would write into a destroyed list.
    ~SignalLog() {
        for (auto const& c : connections) QObject::disconnect(c);
    }
};

// Builds a heap record with its mappings keyed by their own guid. Tests that hand the record to
// the index do not delete it afterwards; mappingFileFillsInstalledCatalogue keeps its records to
// itself and deletes them.
IndexInfo* installedRecord(QUuid const& guid, QList<IndexPathInfo*> mappings) {
    auto* addon = new IndexInfo;
    addon->guid = guid;
    addon->name = QStringLiteral("Installed");
    for (IndexPathInfo* m : mappings) addon->paths.insert(m->mappingGuid, m);
    return addon;
}

// Pass a guid when the test must find or replace this mapping later. Without one a fresh guid is
// made, since several mappings with a null guid would share one key in the record's paths.
IndexPathInfo* mapping(int platform, int simulator, QString const& path, int cycle = 0, int revision = 0,
                       QUuid guid = QUuid()) {
    auto* m = new IndexPathInfo;
    m->platform = platform;
    m->simulator = simulator;
    m->path = path;
    m->cycle = cycle;
    m->revision = revision;
    m->mappingGuid = guid.isNull() ? QUuid::createUuid() : guid;
    return m;
}

// Each access log line is a JSON object. The paths come out in request order and keep repeats, so
// a test can check both which requests were made and how many.
QStringList requestPaths(standin::Server& server) {
    QStringList paths;
    for (auto const& line : server.accessLog())
        paths << QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().value("path").toString();
    return paths;
}

standin::Fault serverError() {
    standin::Fault fault;
    fault.status = 500;
    return fault;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each test and
// each data row. A slot whose name ends in _data supplies the rows for the test of the same name.
class TestDataIndex : public QObject {
    Q_OBJECT

    std::unique_ptr<standin::Server> m_server;
    // Owned by this class and deleted in cleanupTestCase. It is shared between tests, so its
    // catalogues hold whatever the previous test left.
    CDataIndex* m_index = nullptr;

    // Runs the event loop until the index is idle and returns false after 10 seconds, so a hanging
    // run fails the caller's QVERIFY instead of blocking the program.
    bool waitIdle(CDataIndex* index) {
        QTest::qWait(0);  // a run's end may queue the next one: let that start before looking
        return QTest::qWaitFor([index] { return !index->isRunning(); }, 10000);
    }
    // The map holds plain pointers, so the records are deleted before the entries go. Tests call
    // this when an add-on left by an earlier run would make their check pass for the wrong reason.
    void resetSupported() {
        qDeleteAll(*m_index->supportedAddons());
        m_index->supportedAddons()->clear();
    }

private slots:
    void initTestCase() {
        CLogger::LOG_FILENAME = QStringLiteral("test.log");
        const QString root = QDir::tempPath() + "/served";
        writeFile(root + "/data.index", servedIndex());
        m_server = std::make_unique<standin::Server>(root.toStdString());
        QVERIFY(m_server->start());
        // The record has the same id as the stored file but another version, "v-server" against
        // "iid-1". currentLocalIndexIsKept still expects no download, so the id decides whether
        // the stored index is current. The version tells the tests which source filled
        // dataIndex().
        m_server->setDataIndexRecord(kIndexId.toStdString(), "v-server", m_server->fileUrl("data.index"));
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        settings.setValue("server/address", QString::fromStdString(m_server->baseUrl()));
        // Puts the server address on disk before the CDataIndex is created, so its first run can
        // already reach the local server.
        settings.sync();
        // The local index is current, so no run of this test downloads anything.
        writeFile(CIOUtils::Path::defaultDataIndexPath(), servedIndex());
        m_index = new CDataIndex(nullptr);
        // Lets a run begun at construction finish, so its signals and requests do not land in the
        // first test's log.
        QVERIFY(waitIdle(m_index));
    }
    void cleanupTestCase() {
        // The index goes first, while the server it talks to still exists.
        delete m_index;
        m_server.reset();
    }
    void init() {
        // Without a mapping file the mapping read at the end of a run fails. That is why many
        // tests below expect completed(false) although the index itself loaded well; a test that
        // wants completed(true) writes the file first.
        QFile::remove(CIOUtils::Path::defaultMappingFilePath());
        m_server->clearFaults();
        m_server->clearAccessLog();
    }

    // ---- registry ----

    void dataRecency_data() {
        QTest::addColumn<QString>("simulator");
        QTest::addColumn<int>("installedPlatform");
        QTest::addColumn<int>("installedSimulator");
        QTest::addColumn<int>("installedCycle");
        QTest::addColumn<bool>("inSupported");
        QTest::addColumn<bool>("recent");
        QTest::newRow("equal data, same simulator") << "XP11" << 1 << 4096 << 1801 << true << true;
        QTest::newRow("older cycle") << "XP11" << 1 << 4096 << 1712 << true << false;
        // The installed mapping has simulator 2, yet asking for USER gives true, while asking for
        // FSX against an installed 4096 in the next row gives false.
        QTest::newRow("USER takes any simulator") << "USER" << 1 << 2 << 1801 << true << true;
        QTest::newRow("other simulator asked") << "FSX" << 1 << 4096 << 1801 << true << false;
        QTest::newRow("no supported mapping of that platform") << "XP11" << 0 << 4096 << 1801 << true << false;
        QTest::newRow("only installed") << "XP11" << 1 << 4096 << 1801 << false << false;
    }
    void dataRecency() {
        QFETCH(QString, simulator);
        QFETCH(int, installedPlatform);
        QFETCH(int, installedSimulator);
        QFETCH(int, installedCycle);
        QFETCH(bool, inSupported);
        QFETCH(bool, recent);
        resetSupported();
        m_index->initMappedAddons();
        if (inSupported) {
            // The platform 1 mapping carries cycle 1801 and revision 2, the values of the first
            // row's installed mapping, so that row is recent; an installed cycle of 1712 is not.
            // Its simulator is 32 while the installed one is 4096, so the supported mapping's
            // simulator does not have to match.
            IndexInfo* supported =
                installedRecord(kAddonA, {mapping(1, 32, "/x", 1801, 2), mapping(0, 4096, "/y", 1700, 1)});
            m_index->addSupportedAddons(supported);
        }
        m_index->addInstalledAddons(
            installedRecord(kAddonA, {mapping(installedPlatform, installedSimulator, "/i", installedCycle, 2)}));
        QCOMPARE(m_index->isDataRecent(kAddonA, simulator, QStringLiteral("ignored")), recent);
        // This add-on is in neither catalogue, which must give false whatever simulator is asked
        // for.
        QVERIFY(!m_index->isDataRecent(kAddonB, simulator, QString()));
    }

    void mergingInstalledRecords_data() {
        QTest::addColumn<QString>("known");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<int>("mappings");
        QTest::newRow("doubled separators") << "/sims/a"
                                            << "//sims//a" << 1;
        QTest::newRow("trailing separator") << "//sims//a"
                                            << "/sims/a/" << 1;
        // Merging compares folders with their letter case, so these stay two mappings.
        // addonPathExists, tested further down, ignores case.
        QTest::newRow("letter case differs") << "/sims/a"
                                             << "/SIMS/a" << 2;
        QTest::newRow("other folder") << "/sims/a"
                                      << "/sims/b" << 2;
    }
    void mergingInstalledRecords() {
        QFETCH(QString, known);
        QFETCH(QString, incoming);
        QFETCH(int, mappings);
        m_index->initMappedAddons();
        m_index->addInstalledAddons(installedRecord(kAddonA, {mapping(0, 2, known)}));
        // Both records get fresh mapping guids, so a merge into one mapping can come from the
        // folder alone: "/sims/a" and "//sims//a" become one entry, "/sims/a" and "/sims/b" stay
        // two.
        auto* newcomer = installedRecord(kAddonA, {mapping(0, 2, incoming)});
        newcomer->name = QStringLiteral("Newcomer");
        m_index->addInstalledAddons(newcomer);
        IndexInfo* stored = m_index->installedAddons()->value(kAddonA);
        // The record already known keeps its name; the newcomer adds mappings and does not rename
        // it.
        QCOMPARE(stored->name, QStringLiteral("Installed"));
        QCOMPARE(stored->paths.size(), mappings);
        // After a merge the stored folders have single separators, including one that was first
        // added as "//sims//a".
        for (IndexPathInfo* m : qAsConst(stored->paths)) QVERIFY(!m->path.contains("//"));
    }

    // With equal guids the folder no longer decides: "/b" takes the place of "/a" under the shared
    // guid, where two different guids would have left two mappings.
    void mergingReplacesMappingOfSameGuid() {
        m_index->initMappedAddons();
        const QUuid shared = QUuid::createUuid();
        m_index->addInstalledAddons(installedRecord(kAddonA, {mapping(0, 2, "/a", 0, 0, shared)}));
        m_index->addInstalledAddons(installedRecord(kAddonA, {mapping(0, 2, "/b", 0, 0, shared)}));
        QCOMPARE(m_index->installedAddons()->value(kAddonA)->paths.size(), 1);
        QCOMPARE(m_index->addonMappingInfo(kAddonA, shared)->path, QStringLiteral("/b"));
    }

    void pathExists_data() {
        QTest::addColumn<int>("simulator");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("exists");
        // The lookup ignores letter case and surrounding blanks, so "/SIMS/XP11/Alpha " finds the
        // stored "//sims//xp11//alpha".
        QTest::newRow("other case, trailing blank") << 4096 << "/SIMS/XP11/Alpha " << true;
        QTest::newRow("doubled separators") << 4096 << "//sims//xp11//alpha" << true;
        QTest::newRow("trailing separator") << 4096 << "/sims/xp11/alpha/" << true;
        QTest::newRow("doubled and trailing separators") << 4096 << "/sims//xp11///alpha//" << true;
        QTest::newRow("dot parts") << 4096 << "/sims/./xp11/beta/../alpha" << true;
        // The whole folder has to match. Neither a longer last name such as alpha2 nor the parent
        // folder counts as a hit.
        QTest::newRow("another folder") << 4096 << "/sims/xp11/alpha2" << false;
        QTest::newRow("parent folder") << 4096 << "/sims/xp11" << false;
        QTest::newRow("other simulator") << 2 << "/sims/xp11/alpha" << false;
    }
    void pathExists() {
        QFETCH(int, simulator);
        QFETCH(QString, asked);
        QFETCH(bool, exists);
        m_index->initMappedAddons();
        // Stored with doubled separators, the form in which folders come back from the mapping
        // file, so both the stored and the asked folder have to be normalised for the comparison.
        m_index->addInstalledAddons(installedRecord(kAddonA, {mapping(1, 4096, "//sims//xp11//alpha")}));
        QCOMPARE(m_index->addonPathExists(kAddonA, simulator, asked), exists);
        QVERIFY(!m_index->addonPathExists(kAddonB, simulator, asked));
        // The records keep their folders as they were.
        QCOMPARE(m_index->installedAddons()->value(kAddonA)->paths.first()->path,
                 QStringLiteral("//sims//xp11//alpha"));
    }

    void movingSimulatorRoot_data() {
        QTest::addColumn<int>("simulator");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("oldRoot");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root in other case") << 4096 << "/data/OLD/Aircraft"
                                            << "/data/old"
                                            << "/data/new/Aircraft";
        // Separators are collapsed before the root is compared: "//data//old//Aircraft//" becomes
        // "/data/old/Aircraft/", its root is swapped, and the result is "/data/new/Aircraft/" with
        // the trailing separator kept.
        QTest::newRow("folder as read from a file") << 4096 << "//data//old//Aircraft//"
                                                    << "/data/old"
                                                    << "/data/new/Aircraft/";
        QTest::newRow("root resolved from a placeholder") << 4096 << "//data//old////Aircraft//"
                                                          << "/data/old"
                                                          << "/data/new/Aircraft/";
        QTest::newRow("other simulator untouched") << 2 << "/data/old/Aircraft"
                                                   << "/data/old"
                                                   << "/data/old/Aircraft";
        // An empty root is a prefix of every path, so without a special case the new root would be
        // put in front of unrelated folders.
        QTest::newRow("empty old root changes nothing") << 4096 << "/data/old/x"
                                                        << ""
                                                        << "/data/old/x";
        // "/data/old" is a text prefix of "/data/older/x" but not a parent folder of it, so a
        // plain prefix test would move the wrong add-on.
        QTest::newRow("only whole folder names") << 4096 << "/data/older/x"
                                                 << "/data/old"
                                                 << "/data/older/x";
    }
    void movingSimulatorRoot() {
        QFETCH(int, simulator);
        QFETCH(QString, stored);
        QFETCH(QString, oldRoot);
        QFETCH(QString, expected);
        m_index->initMappedAddons();
        const QUuid guid = QUuid::createUuid();
        m_index->addInstalledAddons(installedRecord(kAddonA, {mapping(0, simulator, stored, 0, 0, guid)}));
        // The call names simulator 4096 in every row, so the row whose mapping has simulator 2
        // shows that other simulators' folders stay as they are.
        m_index->updateSimulatorPath(4096, oldRoot, QStringLiteral("/data/new"));
        QCOMPARE(m_index->addonMappingInfo(kAddonA, guid)->path, expected);
    }

    void queriesAndEdits() {
        m_index->initMappedAddons();
        const QUuid user = QUuid::createUuid();
        const QUuid odd = QUuid::createUuid();
        m_index->addInstalledAddons(
            installedRecord(kAddonA, {mapping(0, 1048576, "/u", 0, 0, user), mapping(0, 8, "/odd", 0, 0, odd)}));
        QCOMPARE(m_index->addonName(kAddonA), QStringLiteral("Installed"));
        QCOMPARE(m_index->addonName(kAddonB), QString());
        QCOMPARE(m_index->addonSimulator(kAddonA, user), QStringLiteral("USER"));
        // Simulator value 8 gives the same name as 1048576, whereas a mapping guid that is not in
        // the record gives an empty string.
        QCOMPARE(m_index->addonSimulator(kAddonA, odd), QStringLiteral("USER"));
        QCOMPARE(m_index->addonSimulator(kAddonA, QUuid::createUuid()), QString());
        QVERIFY(!m_index->addonMappingInfo(kAddonB, user));

        QMap<QUuid, IndexInfo*> snapshot;
        snapshot.insert(kAddonB, installedRecord(kAddonB, {mapping(0, 2, "/b")}));
        // A null record in the snapshot must be dropped; otherwise later lookups would meet a key
        // without a record.
        snapshot.insert(QUuid::createUuid(), nullptr);
        m_index->setInstalledAddon(snapshot);
        QCOMPARE(m_index->installedAddons()->keys(), QList<QUuid>{kAddonB});
        m_index->initMappedAddons();
        QVERIFY(m_index->installedAddons()->isEmpty());
    }

    // Unlike installed records, supported ones are not merged: the second record with the same
    // guid takes over completely, name included.
    void supportedRecordsAreReplacedByGuid() {
        resetSupported();
        m_index->addSupportedAddons(installedRecord(kAddonA, {mapping(0, 2, "/1")}));
        auto* second = installedRecord(kAddonA, {mapping(0, 2, "/2")});
        second->name = QStringLiteral("Second");
        m_index->addSupportedAddons(second);
        QCOMPARE(m_index->supportedAddons()->size(), 1);
        QCOMPARE(m_index->supportedAddonName(kAddonA), QStringLiteral("Second"));
    }

    void cycleHashNeedsRecord() {
        CDataIndex* fresh = nullptr;
        {
            // Neither the server's record nor a stored index to fall back on.
            QFile::remove(CIOUtils::Path::defaultDataIndexPath());
            m_server->setFault("/api/1/vazurid/index", serverError());
            // Earlier runs have already written a hash. It is removed so that the check at the end
            // can see whether setCycleInfo() wrote one. The temporary QSettings saves the change
            // when it is destroyed at the end of the statement.
            QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).remove("program/cyclehash");
            fresh = new CDataIndex(nullptr);
            QVERIFY(waitIdle(fresh));
            // With the record request failing and no stored file, the index has no data, and
            // setCycleInfo() must then leave the key absent instead of storing an empty hash.
            QVERIFY(fresh->isNull());
            fresh->setCycleInfo();
            QVERIFY(
                !QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).contains("program/cyclehash"));
        }
        delete fresh;
        // The shared index and the tests that follow expect a current stored file. The server
        // fault needs no such step, as init() clears it.
        writeFile(CIOUtils::Path::defaultDataIndexPath(), servedIndex());
    }

    // ---- loading chain ----

    void currentLocalIndexIsKept() {
        SignalLog log(m_index);
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        // completed(false) reports the mapping read, which fails because init() removed the
        // mapping file. The index was loaded, as the checks below show.
        QCOMPARE(log.lines,
                 (QStringList{"initializeDataIndex", "beginAddonSearch", "completed(false)", "endAddonSearch"}));
        QCOMPARE(requestPaths(*m_server), QStringList{"/api/1/vazurid/index"});
        QVERIFY(m_index->isIndexRecent());
        QCOMPARE(m_index->dataIndex()->Url, CIOUtils::Path::defaultDataIndexPath());
        // The version comes from the stored file's internalId, not from the server's "v-server",
        // because the file on disk is the one in use.
        QCOMPARE(m_index->dataIndex()->Version, QStringLiteral("iid-1"));
        QCOMPARE(m_index->fileRevision(), QStringLiteral("7"));
        QCOMPARE(m_index->fileGuid(), kIndexId);
        QVERIFY(m_index->supportedAddons()->contains(kAddonA));
        QVERIFY(m_index->supportedAddons()->contains(kAddonB));
        QVERIFY(QString::fromUtf8(readFile(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME)))
                    .contains("[5] - beginRead"));
        // The cycle hash is written at the end of the mapping read, also a failed one.
        QCOMPARE(CStringUtils::decrypt(QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
                                           .value("program/cyclehash")
                                           .toString(),
                                       QString()),
                 QStringLiteral("iid-1"));
    }

    void mappingFileFillsInstalledCatalogue() {
        QMap<QUuid, IndexInfo*> addons;
        addons.insert(kAddonA, installedRecord(kAddonA, {mapping(1, 4096, "/sims/xp11/alpha")}));
        CDataIndexSerializer writer;
        // Needs no index run: the serializer writes the file directly, and the records stay with
        // the test, which deletes them below.
        QVERIFY(writer.writeMapping(addons, CIOUtils::Path::defaultMappingFilePath()));
        qDeleteAll(addons);

        m_index->initMappedAddons();
        // This entry is missing from the mapping file, so its absence afterwards shows that the
        // read replaces the catalogue rather than adding to it.
        m_index->addInstalledAddons(installedRecord(kAddonB, {mapping(0, 2, "/stale")}));
        SignalLog log(m_index);
        m_index->updateInstalledAddons();
        QVERIFY(waitIdle(m_index));
        QCOMPARE(log.lines, (QStringList{"beginAddonSearch", "completed(true)", "endAddonSearch"}));
        // updateInstalledAddons() reads the mapping alone and must not contact the server.
        QVERIFY(m_server->accessLog().empty());
        QCOMPARE(m_index->installedAddons()->keys(), QList<QUuid>{kAddonA});
        // Written as "/sims/xp11/alpha", the folder comes back with doubled separators. This is
        // why the path lookups and merges have to accept both forms.
        QCOMPARE(m_index->installedAddons()->value(kAddonA)->paths.first()->path,
                 QStringLiteral("//sims//xp11//alpha"));
    }

    void missingMappingKeepsCatalogueBrokenOneEmptiesIt() {
        m_index->initMappedAddons();
        m_index->addInstalledAddons(installedRecord(kAddonB, {mapping(0, 2, "/kept")}));
        m_index->updateInstalledAddons();
        QVERIFY(waitIdle(m_index));
        // A missing file leaves the catalogue untouched, while the unreadable one written next
        // empties it. Callers cannot tell the two apart by completed(false) alone.
        QCOMPARE(m_index->installedAddons()->size(), 1);

        writeFile(CIOUtils::Path::defaultMappingFilePath(), "not a mapping");
        SignalLog log(m_index);
        m_index->updateInstalledAddons();
        QVERIFY(waitIdle(m_index));
        QCOMPARE(log.lines, (QStringList{"beginAddonSearch", "completed(false)", "endAddonSearch"}));
        QVERIFY(m_index->installedAddons()->isEmpty());
    }

    // Without a stored index to fall back on, a failed record request ends the run.
    void failedRecordRequestEndsWithError() {
        QFile::remove(CIOUtils::Path::defaultDataIndexPath());
        m_server->setFault("/api/1/vazurid/index", serverError());
        // Earlier runs filled the supported catalogue. The count is taken first to show that a
        // failed request does not clear it.
        const int supported = m_index->supportedAddons()->size();
        SignalLog log(m_index);
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        QCOMPARE(log.lines.size(), 2);
        QCOMPARE(log.lines[0], QStringLiteral("initializeDataIndex"));
        // The web-service layer gives no words: the cause is the message.
        QCOMPARE(log.lines[1], QStringLiteral("error(256, The server answered with HTTP status 500.)"));
        QCOMPARE(m_index->supportedAddons()->size(), supported);
        QVERIFY(!m_index->usesStoredIndex());
        writeFile(CIOUtils::Path::defaultDataIndexPath(), servedIndex());
    }

    void requestsDuringARunAreQueued() {
        SignalLog log(m_index);
        m_index->initialize();
        m_index->initialize();
        m_index->updateInstalledAddons();
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        QTest::qWait(50);  // a fixed wait: no third run may follow
        QVERIFY(waitIdle(m_index));
        const QStringList run{"initializeDataIndex", "beginAddonSearch", "completed(false)", "endAddonSearch"};
        // Four calls give two runs. The first starts, the second waits, and the other two are
        // covered by the waiting one, since a full run ends with a mapping read. That makes 2 x 4
        // signal lines and two record requests.
        QCOMPARE(log.lines, run + run);
        QCOMPARE(requestPaths(*m_server).size(), 2);

        // A mapping read asked for during a run follows it.
        log.lines.clear();
        m_index->initialize();
        m_index->updateInstalledAddons();
        QVERIFY(waitIdle(m_index));
        QTest::qWait(50);  // a fixed wait: no further run may follow
        QVERIFY(waitIdle(m_index));
        // Here the waiting request is a mapping read alone, so the four lines of the full run are
        // followed by three more, without another "initializeDataIndex".
        QCOMPARE(log.lines, run + QStringList({"beginAddonSearch", "completed(false)", "endAddonSearch"}));
    }

    void missingLocalIndexIsDownloaded() {
        QFile::remove(CIOUtils::Path::defaultDataIndexPath());
        SignalLog log(m_index);
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        QCOMPARE(log.lines,
                 (QStringList{"initializeDataIndex", "beginAddonSearch", "completed(false)", "endAddonSearch"}));
        QCOMPARE(readFile(CIOUtils::Path::defaultDataIndexPath()), servedIndex());
        QVERIFY(requestPaths(*m_server).contains("/data.index"));
        // The flag tells what this run found when it started, not the state after the download. It
        // turns true in the next run, which finds the new file current.
        QVERIFY(!m_index->isIndexRecent());
        QCOMPARE(m_index->dataIndex()->Url, QString::fromStdString(m_server->fileUrl("data.index")));
        QCOMPARE(m_index->dataIndex()->Version, QStringLiteral("v-server"));

        // Now current: the next run asks for the record only.
        m_server->clearAccessLog();
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        QCOMPARE(requestPaths(*m_server), QStringList{"/api/1/vazurid/index"});
        QVERIFY(m_index->isIndexRecent());
    }

    void outdatedLocalIndexIsReplaced() {
        // Changing the id is enough to make the file outdated; the rest of it stays equal to the
        // served index.
        writeFile(CIOUtils::Path::defaultDataIndexPath(),
                  QByteArray(servedIndex()).replace(kIndexId.toUtf8(), "00000000-1111-2222-3333-444444444444"));
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        QVERIFY(requestPaths(*m_server).contains("/data.index"));
        QCOMPARE(readFile(CIOUtils::Path::defaultDataIndexPath()), servedIndex());
        // The texts still describe the file that the run read before downloading.
        QCOMPARE(m_index->fileGuid(), QStringLiteral("00000000-1111-2222-3333-444444444444"));
    }

    void unreadableLocalIndexWithCurrentIdIsReplaced_data() {
        QTest::addColumn<QByteArray>("stored");
        const QByteArray served = servedIndex();
        // Cut just before the second add-on, so the root and Alpha are complete but the root is
        // never closed.
        QTest::newRow("cut off after the root") << served.left(served.indexOf("<addon name=\"Beta\""));
        QByteArray deep = served;
        // The inserted elements are properly nested and closed, so the depth limit is the one
        // thing wrong with this file. Inside the root they reach kMaxDepth + 1 levels, counting
        // the root as one.
        deep.replace("</addonIndexes>", QByteArray("<n>").repeated(CXmlReader::kMaxDepth) +
                                            QByteArray("</n>").repeated(CXmlReader::kMaxDepth) + "</addonIndexes>");
        QTest::newRow("nested too deep") << deep;
    }

    // Only the root's id is wanted from the stored file, but a file whose root carries
    // the current id and that does not read to its end is no current index: the run
    // fetches the index again instead of failing on the stored one.
    void unreadableLocalIndexWithCurrentIdIsReplaced() {
        QFETCH(QByteArray, stored);
        writeFile(CIOUtils::Path::defaultDataIndexPath(), stored);
        // Emptied so that finding Beta at the end proves the fetched index was read, not that an
        // earlier run had left it there.
        resetSupported();
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        QVERIFY(!m_index->isIndexRecent());
        QVERIFY(requestPaths(*m_server).contains("/data.index"));
        QCOMPARE(readFile(CIOUtils::Path::defaultDataIndexPath()), servedIndex());
        QVERIFY(m_index->supportedAddons()->contains(kAddonB));
    }

    void failedDownloadEndsTheRun() {
        QFile::remove(CIOUtils::Path::defaultDataIndexPath());
        standin::Fault missing;
        missing.status = 404;
        m_server->setFault("/data.index", missing);
        m_index->initMappedAddons();
        m_index->addInstalledAddons(installedRecord(kAddonB, {mapping(0, 2, "/kept")}));
        SignalLog log(m_index);
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        // The run stops before the mapping read, so there are no search signals and the installed
        // catalogue keeps its entry. Unlike a failed record request, a failed download reports
        // completed(false) and not an error.
        QCOMPARE(log.lines, (QStringList{"initializeDataIndex", "completed(false)"}));
        QCOMPARE(m_index->installedAddons()->size(), 1);
        m_server->clearFaults();
        writeFile(CIOUtils::Path::defaultDataIndexPath(), servedIndex());
    }

    void failedRefreshKeepsTheOldIndex_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("served");      // bytes of the served catalogue (0: as it is)
        QTest::addColumn<qint64>("headLength");  // what its size answer claims (-1: the truth)
        QTest::addColumn<bool>("ignoreRange");
        QTest::addColumn<QString>("why");  // what the notice says, when not the general one
        // Kept as qint64, and the plain numbers below carry LL, because Qt Test requires each
        // value to have exactly its column's type.
        const qint64 bound = CXmlReader::kMaxCatalogueBytes;
        const QString tooLarge = QStringLiteral(
                                     "The downloaded add-on catalogue is %1 bytes long, more than %2 bytes; the "
                                     "stored one is used.")
                                     .arg(bound + 1)
                                     .arg(bound);
        QTest::newRow("record 503") << "/api/1/vazurid/index" << 503 << QByteArray() << 0LL << -1LL << false
                                    << QString();
        // Under the default bound: with the old index at hand a busy server is not waited for.
        QTest::newRow("503") << "/data.index" << 503 << QByteArray() << 0LL << -1LL << false
                             << QStringLiteral(
                                    "The add-on catalogue could not be refreshed; the stored one is used. The server "
                                    "answered 503 (Service Unavailable) when asked for the size of %1.")
                                    .arg(QString::fromStdString(m_server->fileUrl("data.index")));
        QTest::newRow("html page") << "/data.index" << 0 << QByteArray("<html><body>Maintenance</body></html>") << 0LL
                                   << -1LL << false << QString();
        // Starts with the right root element but never closes it, so a look at the first tag would
        // not be enough to refuse it.
        QTest::newRow("broken xml") << "/data.index" << 0 << QByteArray("<addonIndexes><addon name='x'>") << 0LL << -1LL
                                    << false << QString();
        // The size answer is truthful here, one byte more than allowed. The next row keeps the
        // small file and merely claims that size, and it must be refused with the same message.
        QTest::newRow("one byte over the bound")
            << "/data.index" << 0 << QByteArray() << bound + 1 << -1LL << false << tooLarge;
        QTest::newRow("a size answer one byte over the bound")
            << "/data.index" << 0 << QByteArray() << 0LL << bound + 1 << false << tooLarge;
        // The body is never taken past what the size answer named.
        QTest::newRow("a small size answer, then a body over the bound")
            << "/data.index" << 0 << QByteArray() << bound + 1 << 1000LL << false << QString();
        // Differs from the row above in ignoreRange alone. The real catalogue takes well under
        // 1000 bytes, so the first 1000 bytes of the padded file already hold a whole index, and
        // the refresh still has to fail.
        QTest::newRow("a small size answer, then the whole body over the bound")
            << "/data.index" << 0 << QByteArray() << bound + 1 << 1000LL << true << QString();
    }

    // The new index is fetched beside the old one: a refresh that fails, or brings
    // something that is no index, leaves the old file in place, and the run goes on
    // with it (its catalogue, the mapping read) and reports that it did not refresh.
    // So does a catalogue larger than a catalogue may be, before any of it is written.
    void failedRefreshKeepsTheOldIndex() {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, served);
        QFETCH(qint64, headLength);
        QFETCH(bool, ignoreRange);
        QFETCH(QString, why);
        const QString servedPath = QDir::tempPath() + "/served/data.index";
        // A failed check returns from the test at once, so a guard puts the served file back;
        // otherwise a padded one would stay for the rows and tests that follow.
        const auto restore = qScopeGuard([servedPath] { writeFile(servedPath, servedIndex()); });
        if (served > 0) {
            // The catalogue with blanks after it, up to the size asked.
            QByteArray padded = servedIndex();
            // Pads to exactly the size asked. Blanks after the root element are legal XML, so the
            // size is the one reason to refuse the file.
            padded += QByteArray(int(served - padded.size()), ' ');
            writeFile(servedPath, padded);
        }
        // The changed id makes the file outdated and so forces a refresh. The changed internalId
        // shows later which file the record describes.
        const QByteArray old = QByteArray(servedIndex())
                                   .replace(kIndexId.toUtf8(), "00000000-1111-2222-3333-444444444444")
                                   .replace("internalId=\"iid-1\"", "internalId=\"iid-old\"");
        writeFile(CIOUtils::Path::defaultDataIndexPath(), old);
        standin::Fault fault;
        fault.status = status;
        fault.body = body.toStdString();
        fault.contentType = "text/html";
        fault.headLength = headLength;
        fault.ignoreRange = ignoreRange;
        m_server->setFault(target.toStdString(), fault);
        resetSupported();
        SignalLog log(m_index);
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        QCOMPARE(log.lines,
                 (QStringList{"initializeDataIndex", "beginAddonSearch", "completed(false)", "endAddonSearch"}));
        QVERIFY(m_index->usesStoredIndex());
        // Rows with an empty text leave the message unchecked.
        if (!why.isEmpty()) QCOMPARE(m_index->refreshFailure(), why);
        QVERIFY(requestPaths(*m_server).contains(target));
        QCOMPARE(readFile(CIOUtils::Path::defaultDataIndexPath()), old);
        // The pattern also matches names that continue after "data.index", so a partial download
        // left beside the old file would show up here.
        const QStringList left = QDir(QFileInfo(CIOUtils::Path::defaultDataIndexPath()).path())
                                     .entryList(QStringList{"data.index*"}, QDir::Files);
        QCOMPARE(left, QStringList{"data.index"});
        // The map's keys are sorted by guid, and 1f0e2d3c comes before 8c5b2f64, so Beta is listed
        // first although the file names Alpha first.
        QCOMPARE(m_index->supportedAddons()->keys(), (QList<QUuid>{kAddonB, kAddonA}));
        QVERIFY(m_index->hasSupportedCatalogue());
        // The record now describes the index in use.
        QCOMPARE(m_index->dataIndex()->Version, QStringLiteral("iid-old"));

        // The next run that refreshes says so again.
        m_server->clearFaults();
        // With a current stored file the second run downloads nothing, so it does not matter that
        // the served file may still be padded.
        writeFile(CIOUtils::Path::defaultDataIndexPath(), servedIndex());
        log.lines.clear();
        m_index->initialize();
        QVERIFY(waitIdle(m_index));
        QVERIFY(!m_index->usesStoredIndex());
    }

    // A record request that gets no answer ends its run within the bound, and a run
    // asked for meanwhile follows and completes.
    void runAfterAStalledOneCompletes() {
        // Nothing stored to fall back on: the stalled run ends with its error.
        QFile::remove(CIOUtils::Path::defaultDataIndexPath());
        // Has to be set before the run starts and stay until that run has failed. It is set back
        // to 60000 below, so that later tests do not time out early.
        CRestUtilities::setStallTimeout(1500);
        standin::Fault stall;
        stall.stallMs = 60000;
        m_server->setFault("/api/1/vazurid/index", stall);
        SignalLog log(m_index);
        QSignalSpy errors(m_index, &CDataIndex::error);
        QElapsedTimer timer;
        timer.start();
        m_index->initialize();
        // The fault may be cleared once the first request has arrived. Cleared earlier, that
        // request could be answered normally and nothing would stall.
        QVERIFY(QTest::qWaitFor([this] { return !requestPaths(*m_server).isEmpty(); }, 5000));
        m_server->clearFaults();
        m_index->initialize();
        QVERIFY(QTest::qWaitFor([&] { return log.lines.size() >= 2; }, 15000));
        CRestUtilities::setStallTimeout(60000);
        // The limit is 9500 ms, far below the server's 60000 ms stall, so passing it shows that
        // the client's own timeout ended the run.
        QVERIFY2(timer.elapsed() < 1500 + 8000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(1).toInt(), int(QNetworkReply::TimeoutError));
        // The stalled run leaves two lines and the queued one four, six in all.
        QVERIFY(QTest::qWaitFor([&] { return log.lines.size() >= 6; }, 10000));
        QVERIFY(waitIdle(m_index));
        const QString stalled = QStringLiteral("error(256, The add-on catalogue server did not answer within 1.5 s.)");
        QCOMPARE(log.lines, (QStringList{"initializeDataIndex", stalled, "initializeDataIndex", "beginAddonSearch",
                                         "completed(false)", "endAddonSearch"}));
    }

    void runWaitsForScanToReleaseSupportedCatalogue() {
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::atomic<bool> heldTooLong{false};
        std::thread scan([&] {
            // A read lock is enough to hold up the run, which needs the catalogue to itself while
            // replacing records. It is taken before holding is set, so once the test sees holding
            // the lock is in place.
            QReadLocker lock(m_index->supportedLock());
            holding = true;
            if (!cvtest::sleepUntil([&release] { return bool(release); }, 60000)) heldTooLong = true;
        });
        // However the test leaves, the lock is given back and the thread joined: a
        // failed check fails this test instead of ending the process.
        auto releaseScan = qScopeGuard([&] {
            release = true;
            if (scan.joinable()) scan.join();
        });
        QTRY_VERIFY(holding);
        // Kept as an address to compare and never dereferenced, because the run replaces the
        // record once the lock is free.
        IndexInfo* before = m_index->supportedAddons()->value(kAddonA);
        SignalLog log(m_index);
        m_index->initialize();
        QTest::qWait(400);  // a fixed wait: the run must not get past the held lock
        QCOMPARE(log.lines, QStringList{"initializeDataIndex"});
        QCOMPARE(m_index->supportedAddons()->value(kAddonA), before);
        release = true;
        // Joining here makes heldTooLong final before it is read. The thread is then no longer
        // joinable, so the guard skips its own join.
        scan.join();
        QVERIFY(!heldTooLong);
        QVERIFY(waitIdle(m_index));
        QCOMPARE(log.lines.last(), QStringLiteral("endAddonSearch"));
        QVERIFY(m_index->supportedAddons()->value(kAddonA) != before);
    }
};

CV_TEST_MAIN(TestDataIndex)
#include "tst_dataindex.moc"
