/*
 * Runs cvtool as a child process against a demo server and judges it from outside: by exit code,
 * printed text, the files left on disk and the server's access log. QtTest calls init() before
 * each test function, which fills m_dir, m_server and m_world; runCvtool then turns these into the
 * child's environment. The update test has to snapshot the add-on folder before the run, because
 * it later works out from the package which files may differ. Two further tests measure how far
 * archives expand, and the last one passes bad arguments.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "commands/czipreader.h"
#include "dataindex/cfilemappingserializer.h"
#include "dataindex/indexinfo.h"
#include "demoserver.h"
#include "demoworld.h"
#include "foundation/cstringutils.h"
#include "standinserver.h"
#include "testfiles.h"
#include "testhome.h"

namespace {

using cmdtest::zipEntries;
using cvtest::readFile;
using cvtest::snapshot;
using cvtest::writeFile;

}  // namespace

// cvtool update against the demo world: the program's own start-up (probe, session,
// catalogues from the server's data index and the user's mapping file), then the
// update of a mapped add-on whose folder holds older data.
class TestUpdateCvtool : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir, so it is destroyed first and the server is gone before the temporary
    // folder is removed.
    std::unique_ptr<standin::Server> m_server;
    standin::DemoWorld m_world;

    // Returns the exit code, or -1 when the program cannot start or runs longer than 60 seconds;
    // in that case *output keeps its earlier content. HOME and TMPDIR are replaced in a copy of
    // the environment, so the test process itself is not affected.
    int runCvtool(QStringList const& args, QString* output) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(m_world.homeDir));
        env.insert(QStringLiteral("TMPDIR"), m_dir->path() + QStringLiteral("/tmp"));
        // The folder named by TMPDIR has to exist before the child starts, since setting the
        // variable does not create it.
        QDir().mkpath(m_dir->path() + QStringLiteral("/tmp"));
        process.setProcessEnvironment(env);
        // Error output joins standard output, so a failed check can print everything the program
        // said from one string.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(cvtest::buildDir() + QStringLiteral("/tools/cvtool"), args);
        if (!process.waitForFinished(60000)) {
            process.kill();
            return -1;
        }
        *output = QString::fromUtf8(process.readAll());
        return process.exitCode();
    }

private Q_SLOTS:
    void initTestCase() { registerDataIndexMetaTypes(); }

    // QVERIFY2 ends init() on failure, and QtTest then skips the test function, so the tests can
    // rely on a started server.
    void init() {
        std::string error;
        QVERIFY2(cmdtest::startDemoServer(m_dir, m_server, m_world, &error), error.c_str());
    }

    void updatesAMappedAddon() {
        // Both are dereferenced from here on, so the check ends the test when the demo world
        // offers no suitable pair.
        const auto [addon, mapping] = cmdtest::updatableMapping(m_world);
        QVERIFY(addon && mapping);
        const QString folder = QString::fromStdString(mapping->folder);
        const QString indexName = QString::fromStdString(addon->guid) + QStringLiteral(".index");
        const QString packagePath = QString::fromStdString(m_world.filesDir) + QStringLiteral("/packages/") +
                                    QString::fromStdString(addon->masterFile);
        const QMap<QString, QByteArray> package = zipEntries(packagePath);
        // The index must be in the package and in the folder: the package's copy lists what to
        // expect, and the folder's copy shows that an older state is there to update.
        QVERIFY(package.contains(indexName));
        const QMap<QString, QByteArray> before = snapshot(folder);
        QVERIFY(before.contains(indexName));

        // The token comes straight from the server object and goes in with the user id as options,
        // so this test needs no login run first.
        const std::string token = m_server->issueToken(m_world.userName);
        QString output;
        const int code = runCvtool({QStringLiteral("update"), QString::fromStdString(addon->guid),
                                    QString::fromStdString(mapping->mappingGuid),
                                    QStringLiteral("--force-token=") + QString::fromStdString(token),
                                    QStringLiteral("--force-user-id=") + QString::number(m_world.userId)},
                                   &output);
        QVERIFY2(code == 0, qPrintable(output));
        // These checks ask only that each line was printed, not in which order.
        QVERIFY2(output.contains(QStringLiteral("taskStarted()")), qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("taskPulse(-100, -100)")));
        QVERIFY(output.contains(QStringLiteral("taskPulse(-200, -200)")));
        QVERIFY(output.contains(QStringLiteral("taskCompleted(0)")));

        // Every file the package maps for the simulator holds the package's bytes.
        QTemporaryDir scratch;
        // The request takes a file name, so the package's index is unpacked to a scratch file.
        // Using the package's copy rather than the installed one keeps the expectation independent
        // of what the update wrote.
        QFile mappingCopy(scratch.path() + QStringLiteral("/") + indexName);
        QVERIFY(mappingCopy.open(QIODevice::WriteOnly));
        mappingCopy.write(package.value(indexName));
        // Closing flushes the buffered bytes; the serializer opens the file by name and could
        // otherwise see a partial index.
        mappingCopy.close();
        CFileMappingSerializer serializer;
        FileMappingSerializeInfo request{mappingCopy.fileName(), QString::fromStdString(mapping->simulator)};
        // The variant carries only a pointer to request, which must therefore stay alive until the
        // call returns.
        const QVariant result = serializer.deserialize(QVariant::fromValue(&request));
        // Without this check a result of another type would turn into an empty list in value()
        // below and hide the real cause.
        QVERIFY(result.userType() == qMetaTypeId<QList<CopyFileInfo>>());
        // The index is compared separately after the loop, so it is put in the set of expected
        // changes by hand.
        QSet<QString> installed{indexName};
        int files = 0;
        for (CopyFileInfo const& entry : result.value<QList<CopyFileInfo>>()) {
            // Directory entries have no bytes to compare and do not count as files.
            if (entry.isDirectory == 1) continue;
            ++files;
            // The cut expects a non-empty relativeDir to begin with a slash: "/data" and "a.txt"
            // give "/data/a.txt", then "data/a.txt". With an empty relativeDir the result stays
            // "/a.txt", and the cleanPath below folds the double slash.
            const QString relative = QDir::cleanPath(entry.relativeDir + QStringLiteral("/") + entry.destination)
                                         .mid(entry.relativeDir.isEmpty() ? 0 : 1);
            const QString destination = QDir::cleanPath(folder + QStringLiteral("/") + relative);
            QVERIFY2(package.contains(entry.source), qPrintable(entry.source));
            QCOMPARE(readFile(destination), package.value(entry.source));
            // Stored relative to the folder, the form the snapshot keys have, so that the removals
            // below find them.
            installed.insert(QDir(folder).relativeFilePath(destination));
        }
        // An empty list would pass the loop without a single comparison.
        QVERIFY(files > 0);
        QCOMPARE(readFile(folder + QStringLiteral("/") + indexName), package.value(indexName));
        // No other file of the add-on folder changed.
        QMap<QString, QByteArray> after = snapshot(folder);
        // Installed names leave both maps, whether the file was replaced or is new. If before
        // holds index, a and b, and the package installs index, a and c, both maps shrink to b,
        // whose bytes must be unchanged.
        QMap<QString, QByteArray> expected = before;
        for (QString const& name : installed) {
            after.remove(name);
            expected.remove(name);
        }
        QCOMPARE(after, expected);

        // The scratch download folder is gone.
        const QString scratchFolder = m_dir->path() + QStringLiteral("/tmp/Aerovanta");
        // entryList() is empty for a missing folder as well as for an empty one, so either state
        // passes.
        QCOMPARE(QDir(scratchFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

        // The previous data is in a recorded backup that unzip opens with the password.
        const QString backupFolder = QString::fromStdString(m_world.dataFolder) + QStringLiteral("/backup");
        const QStringList archives = QDir(backupFolder).entryList({QStringLiteral("*.bak")}, QDir::Files);
        // Exactly one, so the data folder must start without archives and the update must make a
        // single backup.
        QCOMPARE(archives.size(), 1);
        QVERIFY(archives.first().startsWith(QString::fromStdString(mapping->mappingGuid) + QStringLiteral("_")));
        QVERIFY(readFile(backupFolder + QStringLiteral("/backup.index")).contains(addon->guid.c_str()));
        QProcess unzip;
        // -t checks the entries without extracting them, and -P supplies the password so that
        // unzip does not stop to ask. The password is computed from the same user id the update
        // was given.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), QStringLiteral("-P"),
                                              CStringUtils::filePassword(QString::number(m_world.userId)),
                                              backupFolder + QStringLiteral("/") + archives.first()});
        QVERIFY(unzip.waitForFinished(30000));
        QVERIFY2(unzip.exitCode() == 0, unzip.readAll().constData());

        // On the wire: the address request, HEAD and ranged GETs of the package, then the
        // statistics with their fifteen keys.
        int address = -1, head = -1, get = -1, statistics = -1;
        const QString packageUrlPath = QStringLiteral("/packages/") + QString::fromStdString(addon->masterFile);
        const auto log = m_server->accessLog();
        for (int i = 0; i < int(log.size()); ++i) {
            const QJsonObject e = QJsonDocument::fromJson(QByteArray::fromStdString(log[i])).object();
            const QString method = e.value(QStringLiteral("method")).toString();
            const QString path = e.value(QStringLiteral("path")).toString();
            // The body is JSON text stored as a string inside the JSON log line, hence the second
            // parse; a body that is not JSON gives an empty object.
            const QJsonObject body =
                QJsonDocument::fromJson(e.value(QStringLiteral("body")).toString().toUtf8()).object();
            if (method == QLatin1String("POST") && path.startsWith(QLatin1String("/api/1/download/")) &&
                path.contains(QLatin1String("/vazurid/"))) {
                QCOMPARE(body.value(QStringLiteral("filename")).toString(), QString::fromStdString(addon->masterFile));
                QCOMPARE(body.value(QStringLiteral("internal_id")).toString(),
                         QString::fromStdString(m_world.internalId));
                address = i;
            } else if (method == QLatin1String("HEAD") && path == packageUrlPath) {
                if (head < 0) head = i;
            } else if (method == QLatin1String("GET") && path == packageUrlPath) {
                // Applies to every GET of the package; a missing header reads as an empty string
                // and fails.
                QVERIFY(e.value(QStringLiteral("headers"))
                            .toObject()
                            .value(QStringLiteral("Range"))
                            .toString()
                            .startsWith(QLatin1String("bytes=")));
                if (get < 0) get = i;
            } else if (method == QLatin1String("POST") && path == QLatin1String("/api/1/statistics/download")) {
                statistics = i;
                // Fifteen keys in total and all fifteen names present together rule out any extra
                // key.
                QCOMPARE(body.keys().size(), 15);
                for (const char* key :
                     {"server", "url", "start", "end", "elapsed", "size", "chunks", "chunk_size", "filename", "user_id",
                      "initialLatency", "latency", "operating_system", "client_identifier", "version"})
                    QVERIFY2(body.contains(QLatin1String(key)), key);
                QCOMPARE(body.value(QStringLiteral("user_id")).toInt(), m_world.userId);
                QCOMPARE(body.value(QStringLiteral("size")).toVariant().toLongLong(), QFileInfo(packagePath).size());
            }
        }
        QVERIFY(address >= 0);
        // Each index must exceed the one before it, so a request that never came, still at -1,
        // fails here too.
        QVERIFY(head > address);
        QVERIFY(get > head);
        QVERIFY(statistics > get);
    }

    // The update refuses packages whose entries declare more than 50 times their size;
    // the demo packages stay far below.
    void demoPackagesExpandModestly() {
        for (auto const& addon : m_world.addons) {
            const QString path =
                QString::fromStdString(m_world.filesDir) + "/packages/" + QString::fromStdString(addon.masterFile);
            CZipReader package;
            QCOMPARE(package.openArchive(path), CZipReader::Ok);
            const qint64 size = QFileInfo(path).size();
            // The factor 5 leaves a tenfold margin to the limit of 50: a package of 1,000,000
            // bytes may declare at most 5,000,000.
            QVERIFY2(package.totalUncompressedSize() <= 5 * size, qPrintable(path));
        }
    }

    // A restore refuses archives whose entries declare more than 50 times their size;
    // the program's own backups of the demo add-ons stay far below.
    void demoBackupsExpandModestly() {
        QString output;
        // The backup calls below pass neither token nor user id, unlike the update test, so the
        // login comes first.
        QCOMPARE(runCvtool({QStringLiteral("login"), QString::fromStdString(m_world.userName),
                            QString::fromStdString(m_world.password)},
                           &output),
                 0);
        int archives = 0;
        for (auto const& addon : m_world.addons) {
            for (auto const& mapping : addon.mappings) {
                // Only mappings that are mapped, installed and have a positive cycle are backed
                // up; the others are passed over.
                if (!mapping.mapped || !mapping.installed || mapping.installedCycle <= 0) continue;
                QVERIFY2(runCvtool({QStringLiteral("backup"), QString::fromStdString(addon.guid),
                                    QString::fromStdString(mapping.mappingGuid)},
                                   &output) == 0,
                         qPrintable(output));
            }
        }
        const QString backups = QString::fromStdString(m_world.dataFolder) + QStringLiteral("/backup");
        // The filter leaves out backup.index, which lies in the same folder and is no archive.
        for (QString const& name : QDir(backups).entryList({QStringLiteral("*.bak")}, QDir::Files)) {
            CZipReader archive;
            QCOMPARE(archive.openArchive(backups + QLatin1Char('/') + name), CZipReader::Ok);
            const qint64 size = QFileInfo(backups + QLatin1Char('/') + name).size();
            // Logs the ratio even on success: 12,000 bytes declared in 4,000 print as 3.00.
            qInfo("%s: %lld bytes declared in %lld (%.2f)", qPrintable(name), archive.totalUncompressedSize(), size,
                  double(archive.totalUncompressedSize()) / double(size));
            QVERIFY2(archive.totalUncompressedSize() <= 5 * size, qPrintable(name));
            ++archives;
        }
        // Keeps the loop above from passing on an empty or nearly empty folder.
        QVERIFY(archives >= 2);
    }

    void wrongUsage() {
        QString output;
        // Exit code 2 stands apart from 0 for success and from the -1 that runCvtool returns
        // itself.
        QCOMPARE(runCvtool({QStringLiteral("update"), QStringLiteral("not-a-guid"), QStringLiteral("x")}, &output), 2);
    }
};

CV_TEST_MAIN(TestUpdateCvtool)
#include "tst_update_cvtool.moc"
