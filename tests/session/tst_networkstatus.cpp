#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "foundation/cnetworkstatus.h"
#include "session/cdatacycle.h"
#include "session/cinitializer.h"
#include "session/cuser.h"
#include "standinfixture.h"
#include "testhome.h"

using sessiontest::StandinFixture;

class TestNetworkStatus : public QObject {
    Q_OBJECT
    StandinFixture m_fx;

private slots:
    void initTestCase() { QVERIFY(m_fx.start()); }

    void init() {
        m_fx.reset();
        StandinFixture::setServerAddress(m_fx.baseUrl());
    }

    void cleanup() { CNetworkStatus::setProbeHook({}); }

    // Runs first: a command thread may be the first to ask for a singleton; the
    // instance still belongs to the application object and its thread.
    void singletonsFirstAskedForFromAnotherThread() {
        QList<QObject*> seen;
        QThread* worker = QThread::create([&] {
            seen << CNetworkStatus::instance() << CUser::instance() << CDataCycle::instance()
                 << CInitializer::instance();
        });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.at(0), CNetworkStatus::instance());
        QCOMPARE(seen.at(1), CUser::instance());
        QCOMPARE(seen.at(2), CDataCycle::instance());
        QCOMPARE(seen.at(3), CInitializer::instance());
        for (QObject* object : seen) {
            QCOMPARE(object->thread(), QCoreApplication::instance()->thread());
            QCOMPARE(object->parent(), QCoreApplication::instance());
        }
    }

    // Nothing has answered yet.
    void notConnectedBeforeTheFirstAnswer() {
        CNetworkStatus* status = CNetworkStatus::instance();
        QCOMPARE(CNetworkStatus::instance(), status);
        QCOMPARE(status->parent(), QCoreApplication::instance());
        QVERIFY(!status->isConnected());
        QSignalSpy spy(status, &CNetworkStatus::connectionChanged);
        status->checkConnectionStatus();
        QVERIFY(!status->isConnected());
        QVERIFY(spy.wait(10000));
        QVERIFY(status->isConnected());
    }

    void anyAnswerMeansConnected_data() {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<int>("stallMs");
        QTest::newRow("200") << 0 << 0;
        QTest::newRow("404") << 404 << 0;
        QTest::newRow("500") << 500 << 0;
        // No answer within the probe's bound (shortened here) is no proof of a
        // missing network either.
        QTest::newRow("no answer") << 0 << 30000;
    }

    void anyAnswerMeansConnected() {
        QFETCH(int, httpStatus);
        QFETCH(int, stallMs);
        standin::Fault fault;
        fault.status = httpStatus;
        fault.stallMs = stallMs;
        m_fx.server().setFault("/status.txt", fault);
        CNetworkStatus::setProbeTimeout(500);
        CNetworkStatus* status = CNetworkStatus::instance();
        QSignalSpy spy(status, &CNetworkStatus::connectionChanged);
        status->checkConnectionStatus();
        const bool answered = spy.wait(10000);
        CNetworkStatus::setProbeTimeout(10000);
        QVERIFY(answered);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toBool(), true);
        QVERIFY(status->isConnected());
        QCOMPARE(m_fx.requestLines(), QStringList{QStringLiteral("GET /status.txt")});
    }

    // Two answers with the same result give two signals.
    void everyAnswerIsSignalled() {
        CNetworkStatus* status = CNetworkStatus::instance();
        QSignalSpy spy(status, &CNetworkStatus::connectionChanged);
        status->checkConnectionStatus();
        status->checkConnectionStatus();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 10000);
        QCOMPARE(spy.at(0).first().toBool(), true);
        QCOMPARE(spy.at(1).first().toBool(), true);
    }

    // A verdict is about the address its probe asked: the settings may name another by
    // the time it comes, and a probe of that one is then not on its way.
    void verdictNamesTheAddressAsked() {
        CNetworkStatus* status = CNetworkStatus::instance();
        QSignalSpy answered(status, &CNetworkStatus::probeAnswered);
        status->checkConnectionStatus();
        QVERIFY(status->isProbing(m_fx.baseUrl()));
        StandinFixture::setServerAddress(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(!status->isProbing(QStringLiteral("http://127.0.0.1:9")));
        QVERIFY(answered.wait(10000));
        QCOMPARE(answered.first(), (QList<QVariant>{m_fx.baseUrl(), true}));
        QCOMPARE(status->verdictAddress(), m_fx.baseUrl());
        QVERIFY(!status->isProbing(m_fx.baseUrl()));
        QCOMPARE(m_fx.requestLines(), QStringList{QStringLiteral("GET /status.txt")});
    }

    // An unknown host is the one answer that means offline (.invalid never resolves).
    void unresolvableHostMeansNotConnected() {
        CNetworkStatus* status = CNetworkStatus::instance();
        QVERIFY(status->isConnected());  // from the cases before
        StandinFixture::setServerAddress(QStringLiteral("http://nonexistent.invalid"));
        QSignalSpy spy(status, &CNetworkStatus::connectionChanged);
        status->checkConnectionStatus();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 30000);
        QCOMPARE(spy.first().first().toBool(), false);
        QVERIFY(!status->isConnected());
    }

    // Tests go offline and online through the probe hook: no request is sent, the
    // answer comes later through the event loop, and the result is judged as a real
    // one (a refused port still means the network is there).
    void probeHookAnswersInPlaceOfTheServer_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("connected");
        QTest::newRow("no error") << int(QNetworkReply::NoError) << true;
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << true;
        QTest::newRow("timed out") << int(QNetworkReply::TimeoutError) << true;
        QTest::newRow("unknown host") << int(QNetworkReply::HostNotFoundError) << false;
        QTest::newRow("no network") << int(QNetworkReply::UnknownNetworkError) << false;
    }

    void probeHookAnswersInPlaceOfTheServer() {
        QFETCH(int, result);
        QFETCH(bool, connected);
        CNetworkStatus* status = CNetworkStatus::instance();
        int asked = 0;
        CNetworkStatus::setProbeHook([&asked, result] {
            ++asked;
            return QNetworkReply::NetworkError(result);
        });
        QSignalSpy spy(status, &CNetworkStatus::connectionChanged);
        status->checkConnectionStatus();
        status->checkConnectionStatus();
        QCOMPARE(spy.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 10000);
        CNetworkStatus::setProbeHook({});
        QCOMPARE(asked, 2);
        QCOMPARE(spy.at(0).first().toBool(), connected);
        QCOMPARE(spy.at(1).first().toBool(), connected);
        QCOMPARE(status->isConnected(), connected);
        QCOMPARE(m_fx.requestLines(), QStringList());

        // Without the hook the server is asked again.
        status->checkConnectionStatus();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, 10000);
        QCOMPARE(spy.at(2).first().toBool(), true);
        QCOMPARE(m_fx.requestLines(), QStringList{QStringLiteral("GET /status.txt")});
    }

    // Command threads read the flag while the GUI thread probes.
    void flagIsReadableFromOtherThreads() {
        CNetworkStatus* status = CNetworkStatus::instance();
        QSignalSpy spy(status, &CNetworkStatus::connectionChanged);
        status->checkConnectionStatus();
        QVERIFY(spy.wait(10000));
        bool seen = false;
        CNetworkStatus* seenInstance = nullptr;
        QThread* reader = QThread::create([&] {
            seenInstance = CNetworkStatus::instance();
            seen = seenInstance->isConnected();
        });
        reader->start();
        QVERIFY(reader->wait(10000));
        delete reader;
        QCOMPARE(seenInstance, status);
        QCOMPARE(seen, true);
    }

    void regionsKeepTheirFirstEntry() {
        CNetworkStatus status(nullptr);
        QVERIFY(!status.isConnected());
        status.addServer(QStringLiteral("US"), QStringLiteral("United States"));
        status.addServer(QStringLiteral("EU"), QStringLiteral("Europe"));
        status.addServer(QStringLiteral("AS"), QStringLiteral("Asia"));
        status.addServer(QStringLiteral("EU"), QStringLiteral("Elsewhere"));
        QCOMPARE(status.servers.keys(), (QStringList{"AS", "EU", "US"}));
        QCOMPARE(status.servers.value("EU")->regionName, QStringLiteral("Europe"));
        QCOMPARE(status.servers.value("EU")->regionCode, QStringLiteral("EU"));
    }
};

CV_TEST_MAIN(TestNetworkStatus)
#include "tst_networkstatus.moc"
