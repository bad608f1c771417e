// "cvtool download": its lines and exit codes, and a run killed mid-download and
// started again, which must end with the whole file.

#include <QProcess>
#include <QProcessEnvironment>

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

    void cleanupTestCase() { m_server.reset(); }
};

CV_TEST_MAIN(TestDownloadCvtool)
#include "tst_downloadcvtool.moc"
