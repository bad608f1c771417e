// A server that accepts a request and never answers it: every cvtool command that
// waits for the server API ends within the program's bound (shortened here through
// the environment), and the connectivity probe then counts as connected. A server that
// answers slowly but steadily is waited for as long as the bounds allow.

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "cvtoolrun.h"
#include "demoserver.h"
#include "standinserver.h"
#include "testhome.h"

namespace {
constexpr int kBoundMs = 2000;
// Start-up steps before the stalled request, process start and a loaded machine.
constexpr int kMarginMs = 12000;
// Longer than bound and margin together: an answer never comes in time.
constexpr int kStallMs = 60000;
}  // namespace

class TestStalledAnswers : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<standin::Server> m_server;
    standin::DemoWorld m_world;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = cvtest::homeEnvironment(QString::fromStdString(m_world.homeDir));
        env.insert(QStringLiteral("CVTOOL_API_STALL_MS"), QString::number(kBoundMs));
        env.insert(QStringLiteral("CVTOOL_PROBE_TIMEOUT_MS"), QString::number(kBoundMs));
        return env;
    }

    QStringList forcedSession() {
        return {QStringLiteral("--force-token=") + QString::fromStdString(m_server->issueToken(m_world.userName)),
                QStringLiteral("--force-user-id=") + QString::number(m_world.userId)};
    }

    // "ADDONGUID MAPPINGGUID" of a mapping that an update can replace.
    QStringList updatableMapping() const {
        const auto [addon, mapping] = cmdtest::updatableMapping(m_world);
        if (!addon) return {};
        return {QString::fromStdString(addon->guid), QString::fromStdString(mapping->mappingGuid)};
    }

    // The size of an answer's body, asked for at full speed.
    qint64 answerSize(QString const& pathAndQuery) {
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(QString::fromStdString(m_server->baseUrl()) + pathAndQuery))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(10000) || reply->error() != QNetworkReply::NoError) return -1;
        return reply->readAll().size();
    }

private Q_SLOTS:
    void initTestCase() {
        std::string error;
        QVERIFY2(cmdtest::startDemoServer(m_dir, m_server, m_world, &error), error.c_str());
        QCOMPARE(updatableMapping().size(), 2);
    }

    void cleanupTestCase() { m_server.reset(); }

    void stalledAnswer_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("report");
        QTest::newRow("probe") << "/status.txt" << QStringList{"probe"} << 0 << "connectionChanged(true)";
        QTest::newRow("login") << "/API/1/token"
                               << QStringList{"login", QString::fromStdString(m_world.userName),
                                              QString::fromStdString(m_world.password)}
                               << 1 << QStringLiteral("error(0, 7, The server did not answer the login within 2 s.)");
        QTest::newRow("profile") << QStringLiteral("/API/1/users/%1").arg(m_world.userId)
                                 << QStringList{"startup"} + forcedSession() << 1 << QStringLiteral("error(1, 6, ");
        QTest::newRow("cycle") << "/api/1/vazurid/cycles/current" << QStringList{"startup"} + forcedSession() << 1
                               << QStringLiteral("error(%1, 8, The server did not answer the login within 2 s.)")
                                      .arg(int(QNetworkReply::TimeoutError));
        // No catalogue is stored yet to fall back on.
        QTest::newRow("index record") << "/api/1/vazurid/index" << QStringList{"index-run"} << 1
                                      << QStringLiteral(
                                             "error(256, %1, The add-on catalogue server did not answer within 2 s.)")
                                             .arg(int(QNetworkReply::TimeoutError));
        QTest::newRow("download address")
            << "/api/1/download/EU/*" << QStringList{"update"} + updatableMapping() + forcedSession() << 1
            << QStringLiteral("taskError(12, ");
    }

    void stalledAnswer() {
        QFETCH(QString, target);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, report);
        m_server->clearFaults();
        standin::Fault stall;
        stall.stallMs = kStallMs;
        m_server->setFault(target.toStdString(), stall);

        QElapsedTimer timer;
        timer.start();
        const cvtest::CvtoolRun run = cvtest::runCvtool(args, environment(), kStallMs);
        const qint64 elapsed = timer.elapsed();
        m_server->clearFaults();
        QVERIFY2(run.exitCode == exitCode,
                 qPrintable(QString::number(run.exitCode) + QLatin1Char(' ') + run.text + run.errors));
        QVERIFY2(!run.lines.filter(report).isEmpty(), qPrintable(run.text));
        QVERIFY2(elapsed < kBoundMs + kMarginMs, qPrintable(QString::number(elapsed)));
        // The request was made and left unanswered: the bound, not an answer, ended it.
        bool asked = false;
        const QString path = target.endsWith(QLatin1Char('*')) ? target.chopped(1) : target;
        for (std::string const& line : m_server->accessLog())
            asked = asked || QString::fromStdString(line).contains(QStringLiteral("\"path\":\"") + path);
        QVERIFY(asked);
    }

    // A slow but steady start-up: the cycle, the regions and the profile each arrive byte
    // by byte over about one bound, never stalling and each within its own total bound
    // (twice the stall bound). Together they outlast twice the bound, the share of the
    // default bound that a fixed 120 s limit was; the start-up waits for the sum of its
    // requests' bounds, and the update goes on.
    void slowButSteadyStartUp() {
        m_server->clearFaults();
        const QStringList session = forcedSession();
        const QString token = session.first().mid(int(qstrlen("--force-token=")));
        const QString profile = QStringLiteral("/API/1/users/%1").arg(m_world.userId);
        for (QString const& target :
             {QStringLiteral("/api/1/vazurid/cycles/current"), QStringLiteral("/api/1/download/regions"), profile}) {
            const qint64 size = answerSize(target == profile ? target + QStringLiteral("?token=") + token : target);
            QVERIFY2(size > 0, qPrintable(target));
            standin::Fault steady;
            steady.rateBytesPerSec = int(qMax<qint64>(1, size * 1000 / kBoundMs));
            m_server->setFault(target.toStdString(), steady);
        }

        QElapsedTimer timer;
        timer.start();
        const cvtest::CvtoolRun run =
            cvtest::runCvtool(QStringList{"update"} + updatableMapping() + session, environment(), kStallMs);
        const qint64 elapsed = timer.elapsed();
        m_server->clearFaults();
        QVERIFY2(run.exitCode == 0,
                 qPrintable(QString::number(run.exitCode) + QLatin1Char(' ') + run.text + run.errors));
        QVERIFY2(run.lines.filter(QStringLiteral("startFailed")).isEmpty(), qPrintable(run.text));
        // The three answers cannot come faster than they are sent.
        QVERIFY2(elapsed > 2 * kBoundMs, qPrintable(QString::number(elapsed)));
    }

    // A probe answer that drips a blank every 100 ms never stalls and never ends: the start-up
    // ends it within twice the probe's bound, as a request's own total bound would.
    void drippingProbeEndsTheStartUp() {
        m_server->clearFaults();
        standin::Fault drip;
        drip.dripLength = 1000000;
        m_server->setFault("/status.txt", drip);
        QElapsedTimer timer;
        timer.start();
        const cvtest::CvtoolRun run =
            cvtest::runCvtool(QStringList{"update"} + updatableMapping() + forcedSession(), environment(), kStallMs);
        const qint64 elapsed = timer.elapsed();
        m_server->clearFaults();
        QVERIFY2(run.exitCode == 1,
                 qPrintable(QString::number(run.exitCode) + QLatin1Char(' ') + run.text + run.errors));
        QVERIFY2(run.lines.contains(QStringLiteral("startFailed(no answer to the connectivity probe)")),
                 qPrintable(run.text));
        QVERIFY2(elapsed < 2 * kBoundMs + kMarginMs, qPrintable(QString::number(elapsed)));
    }
};

CV_TEST_MAIN(TestStalledAnswers)
#include "tst_stalledanswers.moc"
