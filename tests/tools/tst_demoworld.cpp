/*
 * Checks a generated demo world from several sides: the XML catalogue, the ZIP packages, the
 * simulator folders, the settings, the mapping file and the HTTP answers. initTestCase writes the
 * world once into a temporary folder and fills m_world, and the later slots compare files and
 * answers with that record. Qt Test runs the slots in the order of their declaration, and they
 * share one folder, one server and m_world. The last slot instead starts the separate server
 * program with a world of its own.
 */
#include <QDirIterator>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegExp>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <algorithm>
#include <memory>

#include "demoworld.h"
#include "standinserver.h"
#include "testhome.h"

namespace {

// What send() keeps of a reply once the reply is deleted; status stays 0 when no HTTP response
// came.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentLength;
};

// Makes the asynchronous request blocking: a local event loop runs until the reply finishes or 15
// seconds have passed. A time-out is not reported separately; callers notice it by the status or
// the body. The body argument is ignored for HEAD.
Answer send(const QByteArray& verb, const QString& url, const QByteArray& body = QByteArray()) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = verb == "HEAD" ? nam.head(req) : nam.sendCustomRequest(req, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.contentLength = reply->rawHeader("Content-Length");
    // Ends a transfer still running after the time-out; a finished reply is not affected.
    reply->abort();
    delete reply;
    return a;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A file that cannot be opened gives an empty document. Its root element is null and its
// attributes read as empty strings, so the callers' comparisons fail without a crash.
QDomDocument readXml(const QString& path) {
    QDomDocument doc;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) doc.setContent(&f);
    return doc;
}

// For "FSX" this gives "simulators/FSX", which in an INI file is the key FSX in the section
// [simulators].
QString simRootKey(const std::string& sim) {
    return "simulators/" + q(sim);
}

// The ZIP entries that a file mapping's simulator element names as sources.
void collectSources(const QDomElement& parent, QStringList& out) {
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // A directory element adds nothing itself; only the elements nested in it count, at
        // whatever depth.
        if (e.tagName() == "directory") {
            collectSources(e, out);
            continue;
        }
        // The source attribute wins; without one, the entry in the package has the same name as
        // the element.
        out << (e.attribute("source").isEmpty() ? e.attribute("name") : e.attribute("source"));
    }
}

}  // namespace

// The demo world is generated consistently: its catalogue, packages, simulator
// folders, settings and mapping agree with each other and with the server.
class TestDemoWorld : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_dir;
    std::unique_ptr<standin::Server> m_server;
    // The generator's own record of what it wrote, used as the expected side of the comparisons.
    standin::DemoWorld m_world;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        m_dir = m_tmp.filePath("world");
        // The server comes before the world because its base URL is passed to writeDemoWorld and
        // ends up in the settings file.
        m_server.reset(new standin::Server((m_dir + "/files").toStdString()));
        QVERIFY(m_server->start());
        std::string error;
        QVERIFY2(standin::writeDemoWorld(m_dir.toStdString(), m_server->baseUrl(), &m_world, &error), error.c_str());
        standin::applyDemoWorld(*m_server, m_world);
    }

    // Ends the server while the folder it was given still exists; m_tmp removes that folder only
    // when the test object is destroyed.
    void cleanupTestCase() { m_server.reset(); }

    // Walks the XML and m_world side by side. i counts the add-on elements and j the mappings
    // inside one add-on, so both must have the same order as the record.
    void catalogueDescribesEveryAddon() {
        const QDomDocument doc = readXml(q(m_world.filesDir) + "/data.index");
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QString("addonIndexes"));
        QCOMPARE(root.attribute("cycle"), QString::number(m_world.cycle));
        QCOMPARE(root.attribute("id"), q(m_world.dataIndexId));
        QCOMPARE(root.attribute("internalId"), q(m_world.internalId));
        QVERIFY(!root.attribute("fileRevision").isEmpty());

        // Compared before the loop, because i then indexes m_world.addons without a bounds check.
        QCOMPARE(int(m_world.addons.size()), root.elementsByTagName("addon").size());
        QVERIFY(m_world.addons.size() >= 4 && m_world.addons.size() <= 6);
        QSet<QString> simulators;
        int i = 0;
        for (QDomElement a = root.firstChildElement("addon"); !a.isNull(); a = a.nextSiblingElement("addon"), ++i) {
            const standin::DemoAddon& addon = m_world.addons[size_t(i)];
            // Compared as QUuid values, so upper and lower case hex digits count as equal.
            QCOMPARE(QUuid(a.attribute("guid")), QUuid(q(addon.guid)));
            QCOMPARE(a.attribute("name"), q(addon.name));
            QCOMPARE(a.attribute("masterfile"), q(addon.masterFile));
            QCOMPARE(a.attribute("revision").toInt(), addon.revision);
            QVERIFY(QFileInfo::exists(q(m_world.filesDir) + "/packages/" + q(addon.masterFile)));
            int j = 0;
            for (QDomElement m = a.firstChildElement("mapping"); !m.isNull();
                 m = m.nextSiblingElement("mapping"), ++j) {
                const standin::DemoMapping& dm = addon.mappings[size_t(j)];
                QCOMPARE(m.attribute("platform"), QString("MAC"));
                QCOMPARE(m.attribute("simulator"), q(dm.simulator));
                simulators << m.attribute("simulator");
                // The folder element comes first and has no registry path.
                const QDomElement dir = m.firstChild().toElement();
                QCOMPARE(dir.tagName(), QString("directory"));
                QCOMPARE(dir.attribute("path"), q(dm.indexPath));
                QVERIFY(dir.attribute("path").startsWith("[SIMROOT]\\"));
                QVERIFY(dir.attribute("fromregpath").isEmpty());
                // Each mapping needs at least one search rule, either a filesystem or a pattern
                // element; simulatorFoldersMatchTheSearchRules then applies these rules to the
                // disk.
                QVERIFY(!m.elementsByTagName("filesystem").isEmpty() || !m.elementsByTagName("pattern").isEmpty());
            }
            // The loop stops with the XML elements, so this catches mappings that the record has
            // and the catalogue lacks.
            QCOMPARE(j, int(addon.mappings.size()));
        }
        QCOMPARE(simulators, (QSet<QString>{"FSX", "P34", "XP11"}));
    }

    void packagesCarryTheirFileMapping() {
        for (const standin::DemoAddon& addon : m_world.addons) {
            const QString zipPath = q(m_world.filesDir) + "/packages/" + q(addon.masterFile);
            const QString mappingName = q(addon.guid) + ".index";
            // unzip serves as a second reader, independent of QuaZip. Where it is not installed at
            // this path, only the QuaZip checks run.
            if (QFileInfo::exists("/usr/bin/unzip")) {
                QProcess unzip;
                unzip.start("/usr/bin/unzip", {"-l", zipPath});
                QVERIFY(unzip.waitForFinished(10000));
                QCOMPARE(unzip.exitCode(), 0);
                QVERIFY2(unzip.readAllStandardOutput().contains(mappingName.toUtf8()), qPrintable(zipPath));
            }
            QuaZip zip(zipPath);
            QVERIFY(zip.open(QuaZip::mdUnzip));
            const QStringList entries = zip.getFileNameList();
            QVERIFY(entries.contains(mappingName));
            QVERIFY2(std::any_of(entries.begin(), entries.end(), [](const QString& e) { return e.contains('/'); }),
                     "some data sits in a sub-folder");
            // QuaZipFile reads the entry currently selected in the archive, so the selection has
            // to come before f.open().
            QVERIFY(zip.setCurrentFile(mappingName));
            QuaZipFile f(&zip);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QDomDocument doc;
            QVERIFY(doc.setContent(f.readAll()));
            f.close();
            const QDomElement root = doc.documentElement();
            QCOMPARE(root.attribute("cycle").toInt(), m_world.cycle);
            QCOMPARE(root.attribute("revision").toInt(), addon.revision);
            // One element per simulator of the add-on; every source it names is in the package.
            QSet<QString> sims;
            for (QDomElement s = root.firstChildElement(); !s.isNull(); s = s.nextSiblingElement()) {
                sims << s.attribute("simulator");
                QStringList sources;
                collectSources(s, sources);
                QVERIFY(!sources.isEmpty());
                for (const QString& src : sources) QVERIFY2(entries.contains(src), qPrintable(src));
                QVERIFY(!s.elementsByTagName("directory").isEmpty());
            }
            // Comparing sets makes a missing simulator and an unexpected one both fail, whatever
            // their order.
            QSet<QString> expected;
            for (const auto& m : addon.mappings) expected << q(m.simulator);
            QCOMPARE(sims, expected);
            zip.close();
        }
    }

    void settingsPointAtServerAndSimulators() {
        QVERIFY(QFileInfo::exists(q(m_world.settingsFile)));
        // programServesTheDemo relies on the same layout below its own home folder.
        QCOMPARE(q(m_world.settingsFile), q(m_world.homeDir) + "/aerovanta/cyclevane/settings.conf");
        QSettings s(q(m_world.settingsFile), QSettings::IniFormat);
        QCOMPARE(s.value("server/address").toString(), q(m_server->baseUrl()));
        for (const char* sim : {"FSX", "P34", "XP11"}) {
            const QString root = s.value(simRootKey(sim)).toString();
            // A missing key reads as an empty string, which is not a folder, so it fails here.
            QVERIFY2(QFileInfo(root).isDir(), sim);
            QVERIFY(root.startsWith(q(m_world.simsDir)));
        }
    }

    // What a disk scan looks for is where the catalogue says; what is absent is absent.
    void simulatorFoldersMatchTheSearchRules() {
        QSettings s(q(m_world.settingsFile), QSettings::IniFormat);
        const QDomElement root = readXml(q(m_world.filesDir) + "/data.index").documentElement();
        int installed = 0, notInstalled = 0;
        // Gathers howFound of the installed mappings. The comparison at the end demands all three
        // values, which proves that each branch below has run at least once.
        QSet<QString> ways;
        int i = 0;
        for (QDomElement a = root.firstChildElement("addon"); !a.isNull(); a = a.nextSiblingElement("addon"), ++i) {
            int j = 0;
            for (QDomElement m = a.firstChildElement("mapping"); !m.isNull();
                 m = m.nextSiblingElement("mapping"), ++j) {
                const standin::DemoMapping& dm = m_world.addons[size_t(i)].mappings[size_t(j)];
                const QString simRoot = s.value(simRootKey(dm.simulator)).toString();
                QString resolved = dm.indexPath.c_str();
                // With the root /s/FSX, the index path [SIMROOT]\Data becomes /s/FSX/Data, the
                // form in which dm.folder is recorded.
                resolved.replace("[SIMROOT]", simRoot).replace('\\', '/');
                QCOMPARE(resolved, q(dm.folder));
                QCOMPARE(QFileInfo(resolved).isDir(), dm.installed);
                // For a mapping that is not installed, the absent folder just checked is all there
                // is to test; the rules below need files on disk.
                if (!dm.installed) {
                    ++notInstalled;
                    continue;
                }
                ++installed;
                ways << q(dm.howFound);
                // item(0) is a null element when the mapping has no filesystem rule; the
                // aircraft.cfg branch expects exactly that.
                const QDomElement fs = m.elementsByTagName("filesystem").item(0).toElement();
                if (dm.howFound == "file rule") {
                    QString candidate = fs.attribute("path") + "/" + fs.attribute("filename");
                    // The expression covers [SIMROOT] as well as placeholders with a simulator's
                    // name, such as [XP11ROOT]; all of them become this mapping's root.
                    candidate.replace(QRegExp("\\[[A-Z0-9]+ROOT\\]"), simRoot).replace('\\', '/');
                    QVERIFY2(QFileInfo::exists(candidate), qPrintable(candidate));
                } else if (dm.howFound == "aircraft.cfg") {
                    QVERIFY(fs.isNull());
                    const QString pattern = m.elementsByTagName("pattern").item(0).toElement().attribute("value");
                    bool matched = false;
                    for (const QFileInfo& sub : QDir(simRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                        // "fltsim.0/sim" is the key sim in the section [fltsim.0]. A folder
                        // without Aircraft.cfg needs no special case: its settings are empty and
                        // the pattern is tried on an empty string. exactMatch() requires the
                        // pattern to cover the whole value.
                        QSettings cfg(sub.filePath() + "/Aircraft.cfg", QSettings::IniFormat);
                        matched = matched || QRegExp(pattern).exactMatch(cfg.value("fltsim.0/sim").toString());
                    }
                    QVERIFY2(matched, qPrintable(pattern));
                } else {
                    // A howFound value other than the two above must be this one, so a new kind
                    // fails here until it gets its own branch.
                    QCOMPARE(q(dm.howFound), QString("acf walk"));
                    QCOMPARE(fs.attribute("path"), QString("[XP11ROOT]"));
                    // The file must not lie directly in the root but somewhere below it, so that
                    // only a recursive search can find it.
                    QVERIFY(!QFileInfo::exists(simRoot + "/" + fs.attribute("filename")));
                    QDirIterator it(simRoot, {fs.attribute("filename")}, QDir::Files, QDirIterator::Subdirectories);
                    QVERIFY(it.hasNext());
                }
                // Older data than the catalogue offers, or the current one, recorded in the folder.
                const QDomElement version =
                    readXml(q(dm.folder) + "/" + q(m_world.addons[size_t(i)].guid) + ".index").documentElement();
                QCOMPARE(version.attribute("cycle").toInt(), dm.installedCycle);
                QCOMPARE(version.attribute("revision").toInt(), dm.installedRevision);
                QVERIFY(QFileInfo::exists(q(dm.folder) + "/cycle_info.txt"));
            }
        }
        QVERIFY(installed >= 5);
        QVERIFY(notInstalled >= 2);
        QCOMPARE(ways, (QSet<QString>{"file rule", "aircraft.cfg", "acf walk"}));
    }

    void mappingFileListsSomeInstalledAddons() {
        const QDomElement root = readXml(q(m_world.dataFolder) + "/mapping.index").documentElement();
        QCOMPARE(root.tagName(), QString("addonIndexes"));
        // The root has the same tag name as the catalogue's, and the missing cycle attribute sets
        // the two apart.
        QVERIFY(!root.hasAttribute("cycle"));
        // outdated and current split up the mapped entries: with a world cycle of 10, an
        // installedCycle of 9 counts as outdated and 10 as current. leftForScan counts installed
        // mappings that are not marked as mapped.
        int mapped = 0, outdated = 0, current = 0, leftForScan = 0;
        for (const standin::DemoAddon& addon : m_world.addons) {
            for (const standin::DemoMapping& dm : addon.mappings) {
                if (dm.installed && !dm.mapped) ++leftForScan;
                if (!dm.mapped) continue;
                // A mapped entry must point at a folder that exists, so mapped implies installed.
                QVERIFY(dm.installed);
                ++mapped;
                (dm.installedCycle < m_world.cycle ? outdated : current)++;
                bool listed = false;
                for (QDomElement a = root.firstChildElement("addon"); !a.isNull(); a = a.nextSiblingElement("addon")) {
                    if (a.attribute("guid") != q(addon.guid)) continue;
                    for (QDomElement m = a.firstChildElement("mapping"); !m.isNull();
                         m = m.nextSiblingElement("mapping")) {
                        // Both the add-on's guid and the mappingGuid have to match before an entry
                        // counts as listed.
                        if (m.attribute("mappingGuid") != q(dm.mappingGuid)) continue;
                        listed = true;
                        QCOMPARE(m.attribute("simulator"), q(dm.simulator));
                        QCOMPARE(m.attribute("platform"), QString("MAC"));
                        // Here the path is the resolved folder, whereas the catalogue holds the
                        // form with the [SIMROOT] placeholder.
                        QCOMPARE(m.firstChildElement("directory").attribute("path"), q(dm.folder));
                    }
                }
                QVERIFY2(listed, dm.mappingGuid.c_str());
            }
        }
        QVERIFY(mapped >= 2);
        QVERIFY(outdated >= 1);
        QVERIFY(current >= 1);
        QVERIFY(leftForScan >= 3);
    }

    // Follows a client's steps in order: the index record leads to the catalogue, the login gives
    // a token, and the token opens the way to each package's URL. An answer that is not JSON
    // becomes an empty object, so the next comparison fails.
    void serverOffersTheWorld() {
        const QString base = q(m_server->baseUrl());
        const QJsonObject record = QJsonDocument::fromJson(send("GET", base + "/api/1/vazurid/index").body).object();
        QCOMPARE(record.value("Id").toString(), q(m_world.dataIndexId));
        Answer index = send("GET", record.value("Url").toString());
        QCOMPARE(index.status, 200);
        QFile local(q(m_world.filesDir) + "/data.index");
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(index.body, local.readAll());

        const QJsonObject cycle =
            QJsonDocument::fromJson(send("GET", base + "/api/1/vazurid/cycles/current").body).object();
        QCOMPARE(cycle.value("Cycle").toString(), QString::number(m_world.cycle));

        // The README and run.sh name this user; the login page wants more than 5 characters.
        QCOMPARE(q(m_world.userName), QStringLiteral("demo"));
        QCOMPARE(q(m_world.password), QStringLiteral("demo-pilot"));
        const QJsonObject login{{"username", q(m_world.userName)},
                                {"user_password", q(m_world.password)},
                                {"client_identifier", "vur-client"}};
        Answer a = send("POST", base + "/API/1/token?grant_type=password", QJsonDocument(login).toJson());
        QCOMPARE(a.status, 200);
        // The token becomes the last path segment of every download request below, so the login
        // has to succeed first.
        const QString token = QJsonDocument::fromJson(a.body).object().value("token").toString();
        QVERIFY(!token.isEmpty());

        for (const standin::DemoAddon& addon : m_world.addons) {
            const QJsonObject ask{{"filename", q(addon.masterFile)}, {"internal_id", q(m_world.internalId)}};
            Answer where = send("POST", base + "/api/1/download/EU/vazurid/" + token, QJsonDocument(ask).toJson());
            QCOMPARE(where.status, 200);
            const QString url = QJsonDocument::fromJson(where.body).object().value("url").toString();
            QVERIFY(url.endsWith("/packages/" + q(addon.masterFile)));
            // HEAD gives the size to compare with the file on disk without transferring the
            // package.
            Answer head = send("HEAD", url);
            QCOMPARE(head.status, 200);
            QCOMPARE(head.contentLength.toLongLong(),
                     QFileInfo(q(m_world.filesDir) + "/packages/" + q(addon.masterFile)).size());
        }
    }

    void oneWorldIsLargerThanOneDownloadPiece() {
        qint64 largest = 0;
        for (const auto& a : m_world.addons)
            largest = std::max(largest, QFileInfo(q(m_world.filesDir) + "/packages/" + q(a.masterFile)).size());
        // Twice 1572864 is 3145728 bytes; one package above that size is enough.
        QVERIFY(largest > 2 * 1572864);
    }

    // Writes the world a second time into the same folder, then tries a folder that is not a
    // world. It changes files the other slots read, and stays harmless to them only because the
    // rewrite gives the same result.
    void rewritingIsRepeatableAndRefusesForeignFolders() {
        QFile pkg(q(m_world.filesDir) + "/packages/" + q(m_world.addons.front().masterFile));
        QVERIFY(pkg.open(QIODevice::ReadOnly));
        const QByteArray before = pkg.readAll();
        pkg.close();
        // Placed inside the simulators folder to show that a rewrite clears out what does not
        // belong there.
        QFile stray(q(m_world.simsDir) + "/stray.txt");
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();

        // A separate record, so that m_world keeps the values of the first run.
        standin::DemoWorld again;
        std::string error;
        QVERIFY2(standin::writeDemoWorld(m_dir.toStdString(), m_server->baseUrl(), &again, &error), error.c_str());
        QVERIFY(!stray.exists());
        QVERIFY(pkg.open(QIODevice::ReadOnly));
        // Equal bytes mean that nothing in the package, such as a time stamp, may vary from run to
        // run.
        QCOMPARE(pkg.readAll(), before);

        const QString foreign = m_tmp.filePath("foreign");
        QDir().mkpath(foreign);
        QFile keep(foreign + "/keep.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        // A refusal must return false, set the error text, leave keep.txt in place and create no
        // files folder. The caller wants no record here and passes nullptr.
        QVERIFY(!standin::writeDemoWorld(foreign.toStdString(), m_server->baseUrl(), nullptr, &error));
        QVERIFY(!error.empty());
        QVERIFY(keep.exists());
        QVERIFY(!QFileInfo::exists(foreign + "/files"));
    }

    // The program: writes the world, says where it listens, serves it, stops on SIGTERM.
    void programServesTheDemo() {
        const QString exe = cvtest::buildDir() + "/tools/standin-server";
        if (!QFileInfo::exists(exe)) QSKIP("standin-server not built");
        const QString dir = m_tmp.filePath("program-world");
        const QString log = m_tmp.filePath("program-access.log");
        QProcess p;
        p.start(exe, {"--demo", dir, "--access-log", log});
        QVERIFY(p.waitForStarted(5000));
        // The address line is the sign that the program is ready. The macro keeps processing
        // events while it waits, which lets QProcess take in the output.
        QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), 15000);
        const QString line = QString::fromUtf8(p.readLine()).trimmed();
        QVERIFY2(QRegExp("listening on http://127\\.0\\.0\\.1:[0-9]+").exactMatch(line), qPrintable(line));
        // Cutting off the 13 characters of "listening on " leaves the base URL.
        const QString base = line.mid(QString("listening on ").size());
        QCOMPARE(send("GET", base + "/status.txt").status, 200);
        Answer part = send("GET", base + "/data.index");
        QVERIFY(part.body.contains("addonIndexes"));
        QSettings s(dir + "/home/aerovanta/cyclevane/settings.conf", QSettings::IniFormat);
        QCOMPARE(s.value("server/address").toString(), base);
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        // A process killed by an unhandled SIGTERM would report CrashExit, so this proves that the
        // program catches the signal and ends by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One log line for each of the two requests above; another send() to this program changes
        // the number. trimmed() drops a final newline, which would otherwise add an empty third
        // part.
        QCOMPARE(f.readAll().trimmed().split('\n').size(), 2);

        QProcess bad;
        // An option without its value must end the program with code 2 instead of starting a
        // server.
        bad.start(exe, {"--port"});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 2);
    }
};

// The macro sets TMPDIR before it creates the test object, so m_tmp is made inside the temporary
// home.
CV_TEST_MAIN(TestDemoWorld)
#include "tst_demoworld.moc"
