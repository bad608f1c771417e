// "cvtool download": its lines and exit codes, and a run killed mid-download and
// started again, which must end with the whole file.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStorageInfo>

#include <sys/resource.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "cvtoolrun.h"

#include "downloadfixture.h"
#include "testhome.h"

using namespace dltest;

class TestDownloadCvtool : public QObject {
    Q_OBJECT

    QString m_root;
    QString m_out;
    std::unique_ptr<standin::Server> m_server;

    QString cvtool() const {
        // Run by hand, outside CTest, the program lies beside the tests folder.
        const QString build = cvtest::buildDir().isEmpty()
                                  ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                                  : cvtest::buildDir();
        return build + QStringLiteral("/tools/cvtool");
    }
    QString url(const QString& name) const { return QString::fromStdString(m_server->fileUrl(name.toStdString())); }

    void prepare(QProcess& process, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), cvtest::temporaryHome());
        process.setProcessEnvironment(env);
        process.setProgram(cvtool());
        process.setArguments(QStringList{QStringLiteral("download")} + args);
    }

    int run(const QStringList& args, QStringList* lines) {
        QProcess process;
        prepare(process, args);
        process.start();
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        *lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(QFileInfo(cvtool()).isExecutable());
        m_root = cvtest::temporaryHome() + QStringLiteral("/served");
        m_out = cvtest::temporaryHome() + QStringLiteral("/out");
        QVERIFY(writeFile(m_root + QStringLiteral("/data.bin"), randomBytes(40 * 1000 * 1000, 5)));
        m_server.reset(new standin::Server(m_root.toStdString()));
        QVERIFY(m_server->start());
    }

    void init() { m_server->clearFaults(); }

    void printsSignalsAndSucceeds() {
        const QString target = m_out + QStringLiteral("/ok/data.bin");
        QStringList lines;
        QCOMPARE(
            run({url(QStringLiteral("data.bin")), target, QStringLiteral("--threads"), QStringLiteral("5")}, &lines),
            0);
        QCOMPARE(lines.first(), QStringLiteral("filesizeFetched(40000000)"));
        QCOMPARE(lines.last(), QStringLiteral("finished(%1, Code:0, Description: No error)").arg(url("data.bin")));
        QVERIFY(lines.filter(QStringLiteral("latencyMeasured(")).size() > 0);
        QVERIFY(lines.filter(QStringLiteral("error(")).isEmpty());
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/data.bin")));
    }

    void failureAndUsage() {
        QStringList lines;
        QCOMPARE(run({url(QStringLiteral("none.bin")), m_out + QStringLiteral("/none.bin")}, &lines), 1);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(
            lines.at(0),
            QStringLiteral("error(%1, Code:400, Description: Unable to retrieve file header.)").arg(url("none.bin")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("finished(")));
        QCOMPARE(run({url(QStringLiteral("data.bin"))}, &lines), 2);
        QCOMPARE(run({url(QStringLiteral("data.bin")), m_out, QStringLiteral("--threads")}, &lines), 2);
        QCOMPARE(
            run({url(QStringLiteral("data.bin")), m_out, QStringLiteral("--threads"), QStringLiteral("x")}, &lines), 2);
    }

    // Killed halfway, then started again: the second run begins afresh and ends with
    // the whole file, leaving no temporary file and an empty resume log.
    void killedRunIsRestarted() {
        standin::Fault slow;
        slow.rateBytesPerSec = 8 * 1000 * 1000;
        m_server->setFault("/data.bin", slow);
        const QString folder = m_out + QStringLiteral("/killed");
        const QString target = folder + QStringLiteral("/data.bin");
        QProcess process;
        prepare(process, {url(QStringLiteral("data.bin")), target});
        process.start();
        QVERIFY(process.waitForStarted(10000));
        QVERIFY(waitFor(
            [&] {
                return process.state() != QProcess::Running ||
                       QString::fromUtf8(process.peek(1 << 20)).contains(QStringLiteral("latencyMeasured"));
            },
            30000));
        QVERIFY(waitFor([] { return false; }, 500) || true);
        QCOMPARE(process.state(), QProcess::Running);
        process.kill();
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(QFile::exists(target + QStringLiteral(".avpart")));
        QVERIFY(readFile(resumeLogOf(folder)).contains("<task"));
        QVERIFY(!QFile::exists(target));

        m_server->clearFaults();
        QStringList lines;
        QCOMPARE(run({url(QStringLiteral("data.bin")), target}, &lines), 0);
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/data.bin")));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QVERIFY(resumeLogEmpty(folder));
    }

    // Writes that the system refuses (here a file-size limit below the file's size,
    // with SIGXFSZ ignored so that the refusal is a failed call) fail the download with
    // the system's reason, and nothing is left under the target name.
    void refusedWritesFailTheDownload() {
        const QString folder = m_out + QStringLiteral("/limited");
        const QString target = folder + QStringLiteral("/data.bin");
        QVERIFY(QDir().mkpath(folder));
        const cvtest::CvtoolRun run =
            cvtest::runCvtool({QStringLiteral("download"), url(QStringLiteral("data.bin")), target},
                              cvtest::homeEnvironment(cvtest::temporaryHome()), 60000, [] {
                                  ::signal(SIGXFSZ, SIG_IGN);
                                  struct rlimit limit {};
                                  limit.rlim_cur = limit.rlim_max = 1024 * 1024;
                                  ::setrlimit(RLIMIT_FSIZE, &limit);
                              });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(run.text));
        QVERIFY(!run.text.contains(QStringLiteral("Unknown error")));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
    }

    void headAnswersWithoutASize_data() {
        QTest::addColumn<int>("headStatus");
        QTest::newRow("204") << 204;
        QTest::newRow("206 to a request without a range") << 206;
    }

    // Only a plain 200 tells the size: any other answer fails before anything is
    // written, and an existing target stays as it was.
    void headAnswersWithoutASize() {
        QFETCH(int, headStatus);
        standin::Fault fault;
        fault.headStatus = headStatus;
        m_server->setFault("/data.bin", fault);
        const QString target = m_out + QStringLiteral("/head%1/data.bin").arg(headStatus);
        QVERIFY(writeFile(target, "the data of an earlier download"));
        QStringList lines;
        QCOMPARE(run({url(QStringLiteral("data.bin")), target}, &lines), 1);
        QCOMPARE(readFile(target), QByteArray("the data of an earlier download"));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QCOMPARE(lines.filter(QStringLiteral("error(")).size(), 1);
    }

    // A claimed length that the disk cannot hold fails before the temporary file is
    // made, so a lying answer leaves no huge sparse file behind.
    void lengthBeyondTheFreeSpace() {
        const QString folder = m_out + QStringLiteral("/huge");
        const QString target = folder + QStringLiteral("/data.bin");
        QVERIFY(writeFile(target, "kept"));
        const qint64 available = QStorageInfo(folder).bytesAvailable();
        QVERIFY(available > 0);
        standin::Fault fault;
        fault.headLength = available + 1024LL * 1024 * 1024 * 1024;
        m_server->setFault("/data.bin", fault);
        m_server->clearAccessLog();
        QStringList lines;
        QCOMPARE(run({url(QStringLiteral("data.bin")), target}, &lines), 1);
        QCOMPARE(lines.first(), QStringLiteral("filesizeFetched(%1)").arg(fault.headLength));
        QVERIFY2(lines.filter(QStringLiteral("error(")).value(0).contains(QStringLiteral("free space")),
                 qPrintable(lines.join('\n')));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QCOMPARE(readFile(target), QByteArray("kept"));
        QVERIFY(requestedRanges(accessLog(*m_server)).isEmpty());
    }

    // An address with an encoded slash and a credential in its query: the run log
    // keeps the slash as sent and never holds the credential, nor does the resume log.
    void addressesInLogs() {
        QVERIFY(writeFile(m_root + QStringLiteral("/a/b.zip"), randomBytes(6 * 1000 * 1000, 9)));
        const QString address = QString::fromStdString(m_server->baseUrl()) + QStringLiteral("/a%2Fb.zip?token=SECRET");
        const QString home = cvtest::temporaryHome() + QStringLiteral("/logged");
        const QString folder = m_out + QStringLiteral("/logged");
        const QString target = folder + QStringLiteral("/b.zip");

        // Stopped halfway, the resume log holds the address of its record masked.
        standin::Fault slow;
        slow.rateBytesPerSec = 2 * 1000 * 1000;
        m_server->setFault("/a/b.zip", slow);
        QProcess process;
        process.setProcessEnvironment(cvtest::homeEnvironment(home));
        process.start(cvtool(), {QStringLiteral("download"), address, target});
        QVERIFY(process.waitForStarted(10000));
        QVERIFY(waitFor([&] { return readFile(resumeLogOf(folder)).contains("<part"); }, 30000));
        process.kill();
        QVERIFY(process.waitForFinished(10000));
        const QByteArray resumeLog = readFile(resumeLogOf(folder));
        QVERIFY2(resumeLog.contains("a%2fb.zip?token=***"), resumeLog.constData());
        QVERIFY(!resumeLog.toLower().contains("secret"));

        m_server->clearFaults();
        const cvtest::CvtoolRun done =
            cvtest::runCvtool({QStringLiteral("download"), address, target}, cvtest::homeEnvironment(home));
        QCOMPARE(done.exitCode, 0);
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/a/b.zip")));
        QVERIFY(!readFile(resumeLogOf(folder)).toLower().contains("secret"));

        QStringList lines;
        const QFileInfoList logs = QDir(home + QStringLiteral("/aerovanta/cyclevane/logs"))
                                       .entryInfoList({QStringLiteral("*.log")}, QDir::Files);
        QVERIFY(!logs.isEmpty());
        for (const QFileInfo& log : logs)
            lines << QString::fromUtf8(readFile(log.filePath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.filter(QStringLiteral("Appended download task: url=") + QString(address).replace("SECRET", "***"))
                    .size() == 2);
        for (const QString& line : qAsConst(lines)) {
            QVERIFY2(!line.toLower().contains(QStringLiteral("secret")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("/work/")) && !line.contains(QStringLiteral(".cpp:")),
                     qPrintable(line));
            if (line.contains(QStringLiteral("b.zip?")))
                QVERIFY2(line.contains(QStringLiteral("a%2Fb.zip?")) || line.contains(QStringLiteral("a%2fb.zip?")),
                         qPrintable(line));
        }
        QVERIFY(!lines.filter(QStringLiteral("[downloader/chttpdownloadmanager:")).isEmpty());
    }

    void cleanupTestCase() { m_server.reset(); }
};

CV_TEST_MAIN(TestDownloadCvtool)
#include "tst_downloadcvtool.moc"
