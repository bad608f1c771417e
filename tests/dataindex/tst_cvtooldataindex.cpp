#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include "cvtoolrun.h"
#include "standinserver.h"
#include "testhome.h"

// Drives cvtool's data-index subcommands as a user would, each run in a home of its own.
namespace {

// Stands both in the served document and in the server's record of the data index, so a home that
// stores servedIndex() counts as up to date.
const QString kIndexId = QStringLiteral("5d7c1a2e-9b3f-4e61-8a0d-3c2b1f4e5a69");

// The raw string keeps the backslashes of the paths single, and %1 is its one placeholder. The
// internalId sits on the root element here, while parseIndex() expects it on the add-on in the
// JSON.
QByteArray servedIndex() {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<addonIndexes id="%1" internalId="iid-1" fileRevision="7" cycle="1801">
  <addon name="Alpha" guid="{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}" revision="2" masterfile="alpha.zip">
    <mapping platform="MAC" simulator="XP11">
      <directory path="[HOME]\X-Plane\Aircraft"/>
      <search><pattern value="A3.*"/><filesystem path="[XP11ROOT]\Aircraft"/></search>
    </mapping>
  </addon>
</addonIndexes>
)")
        .arg(kIndexId)
        .toUtf8();
}

// The catalogue of an earlier run, as a stored "data.index": a run asks for the new one.
QByteArray outdatedIndex() {
    // Both ids are 36 characters long, so this document has the same size as the served one and
    // differs in nothing but the id. A comparison by size could not tell them apart.
    return servedIndex().replace(kIndexId.toUtf8(), "00000000-1111-2222-3333-444444444444");
}

// Creates missing parent folders and replaces an existing file. The file is closed on return, so
// the content is on disk before the tool starts. QVERIFY returns from this function alone: after a
// failed open the test is marked as failed, but its caller carries on.
void writeFile(QString const& path, QByteArray const& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

using Run = cvtest::CvtoolRun;

}  // namespace

// QtTest calls initTestCase() first, then init() before each test function and each data row, and
// cleanupTestCase() last. The helpers above the slots rely on the running server.
class TestCvtoolDataIndex : public QObject {
    Q_OBJECT
    std::unique_ptr<standin::Server> m_server;
    // Counts up for the whole program run and is not reset between tests, so two tests or two data
    // rows do not share a home.
    int m_homes = 0;

    // Needs the server from initTestCase(), as it stores the server's base URL. QSettings writes
    // settings.conf when it is destroyed at the end of this function, so the address is in place
    // before the caller can run the tool. The first home ends in "/home1", the next in "/home2".
    QString newHome() {
        const QString home = QDir::tempPath() + QStringLiteral("/home%1").arg(++m_homes);
        QDir().mkpath(home);
        QSettings settings(dataFolder(home) + "/settings.conf", QSettings::IniFormat);
        settings.setValue("server/address", QString::fromStdString(m_server->baseUrl()));
        return home;
    }
    // The tests plant and look up data.index, mapping.index and the backup folder here, so this
    // path has to match the one cvtool derives from the environment of cvtest::homeEnvironment().
    static QString dataFolder(QString const& home) { return home + "/aerovanta/cyclevane"; }

    // With shortBound the stall bound is 2000 ms, so a server that stays busy is given up after
    // about 4000 ms. Pass false to keep the tool's default bound, as the tests do that expect no
    // waiting at all.
    Run cvtool(QString const& home, QStringList const& args, bool shortBound = true) {
        QProcessEnvironment env = cvtest::homeEnvironment(home);
        // A busy server is waited for until twice the stall bound has passed.
        if (shortBound) env.insert(QStringLiteral("CVTOOL_DOWNLOAD_STALL_MS"), QStringLiteral("2000"));
        return cvtest::runCvtool(args, env, 30000);
    }

private slots:
    // The record names the id that the served file carries and the URL it is fetched from; the two
    // ids must agree, or a fresh download would still look outdated. If the server does not start,
    // QtTest runs none of the test functions.
    void initTestCase() {
        const QString root = QDir::tempPath() + "/served";
        writeFile(root + "/data.index", servedIndex());
        m_server = std::make_unique<standin::Server>(root.toStdString());
        QVERIFY(m_server->start());
        m_server->setDataIndexRecord(kIndexId.toStdString(), "v-server", m_server->fileUrl("data.index"));
    }
    void cleanupTestCase() { m_server.reset(); }
    // Lets a test count its own requests. Faults are not touched here, which is why the tests call
    // clearFaults() themselves.
    void init() { m_server->clearAccessLog(); }

    void translateDir() {
        const QString home = newHome();
        Run run = cvtool(home, {"translate-dir", "[HOME]\\Aircraft", "4096"});
        QCOMPARE(run.exitCode, 0);
        // The placeholder is replaced, the backslashes stay and one is appended: for the home
        // "/tmp/home1" the result is "/tmp/home1\Aircraft\".
        QCOMPARE(run.lines, QStringList{home + "\\Aircraft\\"});
        // A call that lacks its last argument ends with 2, which sets it apart from the 1 of a
        // command that ran and failed.
        QCOMPARE(cvtool(home, {"translate-dir", "x"}).exitCode, 2);
    }

    void parseIndex() {
        const QString home = newHome();
        const QString path = home + "/data.index";
        writeFile(path, servedIndex());
        Run run = cvtool(home, {"parse-index", path});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        const QJsonObject addon = json.value("addons").toArray().first().toObject();
        QCOMPARE(addon.value("name").toString(), QStringLiteral("Alpha"));
        QCOMPARE(addon.value("internalId").toString(), QStringLiteral("iid-1"));
        const QJsonObject mapping = addon.value("mappings").toArray().first().toObject();
        QCOMPARE(mapping.value("simulator").toString(), QStringLiteral("XP11"));
        // Every separator comes out as a double slash, those of the home included: "/tmp/home1"
        // gives "//tmp//home1//X-Plane//Aircraft//". The copy is needed because replace() changes
        // the string in place and home is const.
        QCOMPARE(mapping.value("path").toString(), QString(home).replace("/", "//") + "//X-Plane//Aircraft//");
        QCOMPARE(mapping.value("rules").toObject().value("patterns").toArray().first().toString(),
                 QStringLiteral("A3.*"));

        Run broken = cvtool(home, {"parse-index", home + "/missing.index"});
        QCOMPARE(broken.exitCode, 1);
        QCOMPARE(broken.lines, QStringList{QStringLiteral("taskError(Cannot open file '%1/missing.index')").arg(home)});

        // A data index nested far too deep for a DOM: a clear error, no crash.
        writeFile(home + "/deep.index", QByteArray("<addonIndexes cycle=\"1\">") + QByteArray("<a>").repeated(30000));
        Run deep = cvtool(home, {"parse-index", home + "/deep.index"});
        QCOMPARE(deep.exitCode, 1);
        QCOMPARE(
            deep.lines,
            QStringList{QStringLiteral("taskError(File '%1/deep.index' is nested deeper than 256 levels.)").arg(home)});

        // The same file as the local "data.index": every start fails cleanly.
        writeFile(dataFolder(home) + "/data.index",
                  QByteArray("<addonIndexes cycle=\"1\">") + QByteArray("<a>").repeated(30000));
        // The second start meets whatever the first one left behind, so a failure that damaged or
        // locked the data folder would show here.
        for (int start = 0; start < 2; ++start) {
            Run run = cvtool(home, {"index-run", "--no-index-update"});
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.lines.contains("completed(false)"), qPrintable(run.lines.join('\n')));
        }
    }

    // The catalogue is fetched and stored byte for byte, yet the run ends with completed(false),
    // because this home has no mapping.index; indexRunWithCurrentLocalIndex() shows the same run
    // succeeding once there is one.
    void indexRunInEmptyHome() {
        const QString home = newHome();
        Run run = cvtool(home, {"index-run"});
        QCOMPARE(run.lines,
                 (QStringList{"initializeDataIndex()", "beginAddonSearch()", "completed(false)", "endAddonSearch()"}));
        QCOMPARE(run.exitCode, 1);
        QFile served(QDir::tempPath() + "/served/data.index");
        QVERIFY(served.open(QIODevice::ReadOnly));
        QFile local(dataFolder(home) + "/data.index");
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), served.readAll());

        // Drops the requests of the first run, which include the download. The second run finds a
        // stored index with the id of the server's record and may ask for the record, but not for
        // the file.
        m_server->clearAccessLog();
        run = cvtool(home, {"index-run"});
        QCOMPARE(run.lines.size(), 4);
        // The loop below would pass on an empty log, so this makes sure that the second run asked
        // the server at all.
        QVERIFY(!m_server->accessLog().empty());
        for (auto const& line : m_server->accessLog())
            QVERIFY2(QString::fromStdString(line).contains("\"/api/1/vazurid/index\""), line.c_str());
    }

    void indexRunWithCurrentLocalIndex() {
        const QString home = newHome();
        writeFile(dataFolder(home) + "/data.index", servedIndex());
        Run run = cvtool(home, {"index-run"});
        QCOMPARE(run.lines,
                 (QStringList{"initializeDataIndex()", "beginAddonSearch()", "completed(false)", "endAddonSearch()"}));
        QCOMPARE(run.exitCode, 1);
        for (auto const& line : m_server->accessLog())
            QVERIFY(QString::fromStdString(line).contains("/api/1/vazurid/index"));
        QCOMPARE(m_server->accessLog().size(), size_t(1));  // one run: the one the constructor starts

        // Maps the add-on of the served index, by the same guid, to a directory. This file is the
        // one thing that changes between the two runs, and it turns completed(false) into
        // completed(true).
        writeFile(dataFolder(home) + "/mapping.index",
                  "<addonIndexes><addon name='Alpha' guid='8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11'><mapping "
                  "simulator='XP11' mappingGuid='00000000-0000-0000-0000-0000000000aa'><directory "
                  "path='/x'/></mapping></addon></addonIndexes>");
        run = cvtool(home, {"index-run"});
        QCOMPARE(run.lines,
                 (QStringList{"initializeDataIndex()", "beginAddonSearch()", "completed(true)", "endAddonSearch()"}));
        QCOMPARE(run.exitCode, 0);
    }

    void indexRunWithoutUpdateNeedsLocalIndex() {
        const QString home = newHome();
        Run run = cvtool(home, {"index-run", "--no-index-update"});
        QCOMPARE(run.lines, (QStringList{"initializeDataIndex()", "completed(false)"}));
        QCOMPARE(run.exitCode, 1);
        // Asking for the index record is tolerated without an update, and so is asking nothing; a
        // request for /data.index itself would fail the test.
        for (auto const& line : m_server->accessLog())
            QVERIFY(QString::fromStdString(line).contains("/api/1/vazurid/index"));
        QVERIFY(!QFile::exists(dataFolder(home) + "/data.index"));
    }

    // A refresh that fails on any of its roads keeps the old index and uses it, so the
    // user can still work without the server; the run reports that it did not refresh.
    void failedRefreshUsesTheStoredIndex_data() {
        // The 503 rows fail at the record or at the file. The rows with status 0 deliver a body
        // that must be refused for its content: one is well formed but has the wrong root element,
        // the other breaks off inside a tag.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("index record 503") << "/api/1/vazurid/index" << 503 << "";
        QTest::newRow("data.index 503") << "/data.index" << 503 << "";
        QTest::newRow("data.index an HTML page") << "/data.index" << 0 << "<html><body>Maintenance</body></html>";
        QTest::newRow("data.index garbage") << "/data.index" << 0 << "<addonIndexes><addon";
    }

    void failedRefreshUsesTheStoredIndex() {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, body);
        const QString home = newHome();
        // Its id differs from the server's record, so the run has a reason to download. With the
        // current index the faults on /data.index would never be met.
        const QByteArray old = outdatedIndex();
        writeFile(dataFolder(home) + "/data.index", old);
        // With the mapping in place, completed(false) in the first run can come from nothing but
        // the failed refresh; the second run proves it by completing with the same files.
        writeFile(dataFolder(home) + "/mapping.index",
                  "<addonIndexes><addon name='Alpha' guid='8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11'><mapping "
                  "simulator='XP11' mappingGuid='00000000-0000-0000-0000-0000000000aa'><directory "
                  "path='/x'/></mapping></addon></addonIndexes>");
        standin::Fault fault;
        fault.status = status;
        fault.body = body.toStdString();
        fault.contentType = "text/html";
        m_server->setFault(target.toStdString(), fault);
        Run run = cvtool(home, {"index-run"});
        // Must come before the comparisons: a failed QCOMPARE leaves the function at once, and the
        // fault would then spoil the tests that follow.
        m_server->clearFaults();
        QCOMPARE(run.lines,
                 (QStringList{"initializeDataIndex()", "beginAddonSearch()", "completed(false)", "endAddonSearch()"}));
        QCOMPARE(run.exitCode, 1);
        QFile local(dataFolder(home) + "/data.index");
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), old);
        // A refused download must not stay beside the stored index either.
        QVERIFY(!QFile::exists(dataFolder(home) + "/data.index.new"));

        // The server answers normally again, but the option forbids the refresh, so the old index
        // alone has to carry this run.
        run = cvtool(home, {"index-run", "--no-index-update"});
        QCOMPARE(run.lines,
                 (QStringList{"initializeDataIndex()", "beginAddonSearch()", "completed(true)", "endAddonSearch()"}));
        QCOMPARE(run.exitCode, 0);
    }

    // A busy catalogue server, busy for the size request or for the ranges: with a
    // stored index at hand its first busy answer ends the refresh (under the default
    // bound, which it never waits for) and the cause is told; without one the download
    // waits for the server as every download does.
    void busyServerAndTheStoredIndex_data() {
        QTest::addColumn<QString>("busy");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("cause");
        const QString size =
            QStringLiteral("The server answered 503 (Service Unavailable) when asked for the size of %1.")
                .arg(QString::fromStdString(m_server->fileUrl("data.index")));
        // The first range spans the whole small file, and its end is inclusive: a file of 700
        // bytes would be asked for as 0-699.
        const QString range = QStringLiteral("Unexpected answer to the range request 0-%1: HTTP status 503.")
                                  .arg(servedIndex().size() - 1);
        QTest::newRow("size request 503, stored index") << "size" << true << size;
        QTest::newRow("ranges 503, stored index") << "ranges" << true << range;
        // The cause stays empty in these two rows, since the test returns before it compares the
        // message when nothing is stored.
        QTest::newRow("size request 503, no stored index") << "size" << false << QString();
        QTest::newRow("ranges 503, no stored index") << "ranges" << false << QString();
    }

    void busyServerAndTheStoredIndex() {
        QFETCH(QString, busy);
        QFETCH(bool, stored);
        QFETCH(QString, cause);
        const QString home = newHome();
        const QByteArray old = outdatedIndex();
        if (stored) writeFile(dataFolder(home) + "/data.index", old);
        standin::Fault fault;
        // A status of 503 already refuses the size request. The other fault lets that request
        // through and keeps the ranges busy for 3600 * 1000 ms, an hour, so the server cannot
        // recover while the tool runs.
        if (busy == "size")
            fault.status = 503;
        else
            fault.busyFirstMs = 3600 * 1000;
        m_server->setFault("/data.index", fault);
        // Without a stored index the tool really waits, so the bound is shortened. With one the
        // default bound stays, and a run that wrongly waited would show up in the counts below.
        Run run = cvtool(home, {"index-run"}, !stored);
        m_server->clearFaults();
        QCOMPARE(run.exitCode, 1);
        int heads = 0, ranges = 0;
        for (auto const& line : m_server->accessLog()) {
            const QString request = QString::fromStdString(line);
            // The quotes belong to the search text, so requests for the index record are skipped
            // and just those for the file are counted.
            if (!request.contains("\"/data.index\"")) continue;
            if (request.contains("\"HEAD\"")) ++heads;
            if (request.contains("\"Range\"")) ++ranges;
        }
        if (!stored) {
            QCOMPARE(run.lines, (QStringList{"initializeDataIndex()", "completed(false)"}));
            // Asked again while the download still waited for the server.
            QVERIFY2(m_server->busyAnswers() > 1, qPrintable(run.errors));
            QVERIFY(!QFile::exists(dataFolder(home) + "/data.index"));
            return;
        }
        // The stored index is used, but the run still reports failure, as in
        // failedRefreshUsesTheStoredIndex().
        QCOMPARE(run.lines,
                 (QStringList{"initializeDataIndex()", "beginAddonSearch()", "completed(false)", "endAddonSearch()"}));
        QCOMPARE(m_server->busyAnswers(), 1);
        QCOMPARE(heads, 1);
        // A refused size request ends the refresh before a range is asked for. Otherwise the one
        // HEAD succeeds and exactly one range is tried.
        QCOMPARE(ranges, busy == "size" ? 0 : 1);
        // The line break after the cause pins the end of the message, so nothing may be added
        // behind it.
        QVERIFY2(
            run.errors.contains("The add-on catalogue could not be refreshed; the stored one is used. " + cause + "\n"),
            qPrintable(run.errors));
        QFile local(dataFolder(home) + "/data.index");
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), old);
    }

    // A command's start-up that gets only the stored catalogue refuses, now at once
    // when the catalogue server is busy, and says why.
    void startupRefusesAtOnceOnABusyServer() {
        m_server->addUser("pilot", "secret", 4711);
        const QString home = newHome();
        // Done while the server is healthy, and before the old index is written: the backup run
        // then finds the outdated copy whatever the login did to the data folder.
        Run login = cvtool(home, {"login", "pilot", "secret"});
        QVERIFY2(login.exitCode == 0, qPrintable(login.text + login.errors));
        const QByteArray old = outdatedIndex();
        writeFile(dataFolder(home) + "/data.index", old);
        standin::Fault busy;
        busy.status = 503;
        m_server->setFault("/data.index", busy);
        m_server->clearAccessLog();
        // Runs with the default stall bound; the single busy answer checked below shows that the
        // tool did not ask again.
        Run backup = cvtool(home, {"backup", "8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11", kIndexId}, false);
        m_server->clearFaults();
        QCOMPARE(backup.exitCode, 1);
        QCOMPARE(m_server->busyAnswers(), 1);
        // The same sentence that index-run prints to its errors is expected here among the output
        // lines, behind the command's own prefix.
        const QString refusal =
            "cvtool: the catalogues could not be loaded: The add-on catalogue could not be refreshed; the stored one "
            "is used. The server answered 503 (Service Unavailable) when asked for the size of " +
            QString::fromStdString(m_server->fileUrl("data.index")) + ".";
        QVERIFY2(backup.lines.contains(refusal), qPrintable(backup.text));
    }

    // Without a stored index a failed refresh has nothing to fall back on.
    void failedRefreshWithoutStoredIndex() {
        const QString home = newHome();
        standin::Fault unavailable;
        unavailable.status = 503;
        m_server->setFault("/api/1/vazurid/index", unavailable);
        Run run = cvtool(home, {"index-run"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.lines.size(), 2);
        QCOMPARE(run.lines.first(), QStringLiteral("initializeDataIndex()"));
        QVERIFY2(run.lines.last().startsWith("error(256, "), qPrintable(run.lines.last()));

        m_server->setFault("/data.index", unavailable);
        // Replaces the 503 on the record with a default fault, so the second run gets past the
        // record and fails at /data.index instead.
        m_server->setFault("/api/1/vazurid/index", standin::Fault());
        run = cvtool(home, {"index-run"});
        m_server->clearFaults();
        QCOMPARE(run.lines, (QStringList{"initializeDataIndex()", "completed(false)"}));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(dataFolder(home) + "/data.index"));
    }

    void backupList() {
        const QString home = newHome();
        const QString backups = dataFolder(home) + "/backup";
        const QString mapping = "00000000-0000-0000-0000-0000000000aa";
        QStringList names;
        QString index =
            "<backupfiles><addon guid='8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11' mappingGuid='" + mapping + "'>";
        // The archives are entered out of order, while the listing is expected newest first: 30,
        // 20, 10. The minute also serves as the revision, so each output line can be traced to its
        // archive.
        for (int minute : {10, 30, 20}) {
            // For minute 30 the name ends in "_20180102033005.bak", which the listing has to show
            // as 2018-01-02 03:30:05.
            const QString name = QStringLiteral("%1_2018010203%2%3.bak").arg(mapping).arg(minute).arg("05");
            // Each archive is filled with a letter of its own: minute 10 gives 'b', 20 gives 'c'
            // and 30 gives 'd'. The hash in the index is the MD5 of 1024 such bytes, half the
            // archive's length.
            writeFile(backups + "/" + name, QByteArray(2048, char('a' + minute / 10)));
            index += QStringLiteral("<file hash='%1' cycle='1801' revision='%2' name='%3'/>")
                         .arg(QString::fromLatin1(QCryptographicHash::hash(QByteArray(1024, char('a' + minute / 10)),
                                                                           QCryptographicHash::Md5)
                                                      .toHex()))
                         .arg(minute)
                         .arg(name);
        }
        // The closing tags are added to a temporary, so index stays open and can be extended for
        // the refused document further down.
        writeFile(backups + "/backup.index", (index + "</addon></backupfiles>").toUtf8());
        // The guid is given in capitals and braces, while the index holds it in lower case without
        // them; both forms must find the same add-on.
        Run run = cvtool(home, {"backup-list", "{8C5B2F64-3D1E-4B7A-9F10-2A6C1E0D9B11}"});
        QCOMPARE(run.exitCode, 0);
        // One line for the result and one for each of the three archives.
        QCOMPARE(run.lines.size(), 4);
        QCOMPARE(run.lines[0], QStringLiteral("taskCompleted()"));
        QVERIFY(run.lines[1].startsWith(mapping + "_20180102033005\t2018-01-02 03:30:05\tcycle=1801\trevision=30\t"));
        QVERIFY(run.lines[2].contains("revision=20"));
        QVERIFY(run.lines[3].contains("revision=10"));

        Run unknown = cvtool(home, {"backup-list", "1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"});
        QCOMPARE(unknown.exitCode, 1);
        QCOMPARE(unknown.lines,
                 QStringList{"taskError(Addon with guid '{1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}' not found.)"});

        // An index the reader refuses says so and why, though it holds the add-on, and
        // stays as it is.
        const QByteArray refused =
            (index + "</addon>").toUtf8() + QByteArray("<a/>").repeated(250000) + QByteArray("</backupfiles>");
        writeFile(backups + "/backup.index", refused);
        Run listed = cvtool(home, {"backup-list", "8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11"});
        QCOMPARE(listed.exitCode, 1);
        QCOMPARE(listed.lines, QStringList{"taskError(The backup index '" + backups +
                                           "/backup.index' was refused (The document has more than 250000 "
                                           "elements.); no backups are listed. The next backup lists the archives "
                                           "of the backup folder again.)"});
        // Listing must not repair or rewrite the refused index, nor leave its lock file behind,
        // which could get in the way of the next backup.
        QFile file(backups + "/backup.index");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), refused);
        QVERIFY(!QFileInfo::exists(backups + "/backup.index.lock"));
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
CV_TEST_MAIN(TestCvtoolDataIndex)
#include "tst_cvtooldataindex.moc"
