#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include "foundation/clogger.h"
#include "session/crestapi.h"
#include "session/crestutilities.h"
#include "standinfixture.h"
#include "testhome.h"

using sessiontest::StandinFixture;

namespace {

// Records the order of a CRestAPI's signals and the last answer.
struct Recorder {
    // Signals in order of arrival. Nothing clears the list, so a Recorder serves one request; a
    // second one would add to the first one's entries.
    QStringList order;
    // Filled by failed() as well as succeed(), since an HTTP error can bring a JSON body of its
    // own.
    QJsonDocument document;
    // Stays NoError unless failed() arrives.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    // The lambdas keep a raw pointer to this Recorder and name no receiver object, so Qt drops
    // them only with the api. The Recorder must therefore stay in place, uncopied, for as long as
    // signals can still arrive.
    void attach(CRestAPI* api) {
        QObject::connect(api, &CRestAPI::finished, [this] { order << QStringLiteral("finished"); });
        QObject::connect(api, &CRestAPI::succeed, [this](QJsonDocument d) {
            order << QStringLiteral("succeed");
            document = d;
        });
        // failed() has a third argument, the RequestFailure, which Qt lets a lambda leave off. A
        // test that needs it uses a QSignalSpy and reads argument 2.
        QObject::connect(api, &CRestAPI::failed, [this](QNetworkReply::NetworkError e, QJsonDocument d) {
            order << QStringLiteral("failed");
            error = e;
            document = d;
        });
    }
    // finished() alone does not count: it precedes the result signal, so a wait that stopped there
    // could find the document still unset.
    bool answered() const {
        return order.contains(QStringLiteral("succeed")) || order.contains(QStringLiteral("failed"));
    }
};

// An unscoped enum, cast to int in the data tables: an int column needs no metatype declaration,
// and send() takes the int straight from the row.
enum Endpoint { PasswordLogin, Profile, Regions, DownloadUrl, Statistics, DataIndexRecord, Cycle };

// A log that cannot be opened reads as an empty string, in which no text is ever found. A check
// that something is absent therefore needs one beside it that something is present.
QString readLog() {
    QFile file(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

}  // namespace

// Qt Test runs initTestCase() once, then init() before each test function and before each row of
// its _data table, so rows start from the same state too.
class TestRestApi : public QObject {
    Q_OBJECT
    StandinFixture m_fx;

    // Starts the call for a table row and returns without waiting. The fixed arguments (42, tok42,
    // EU) reappear in the expected paths and queries of the tables, so both must change together.
    void send(CRestAPI* api, int endpoint) {
        switch (endpoint) {
            case PasswordLogin:
                api->login(QStringLiteral("alice"), QStringLiteral("wonderland"));
                break;
            case Profile:
                api->login(42, QStringLiteral("tok42"));
                break;
            case Regions:
                api->getServers();
                break;
            case DownloadUrl: {
                // This local is gone when the case ends, long before the answer comes, so the
                // client has to take what it needs from it during the call.
                DownloadUrlRequest request{QStringLiteral("pkg.zip"), QStringLiteral("int-7")};
                api->getDownloadUrl(QStringLiteral("EU"), QStringLiteral("tok42"), &request);
                break;
            }
            case Statistics: {
                // Default values are enough, because the table compares only the key names of the
                // body; loginBodyAndStatisticsValues() checks values.
                DownloadStatistics statistics;
                api->uploadDownloadStatstics(&statistics);
                break;
            }
            case DataIndexRecord:
                api->getVAZUridIndex();
                break;
            case Cycle:
                api->getCurrentDataCycle();
                break;
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.start());
        CLogger::LOG_FILENAME = QStringLiteral("restapi.log");
    }

    // The user is added after the reset, so it is there whatever the reset drops. Its id, 42, is
    // the one the profile address and the login answer are checked against. endpointAddresses()
    // counts exactly one request per row, which relies on the reset between rows.
    void init() {
        m_fx.reset();
        StandinFixture::setServerAddress(m_fx.baseUrl());
        m_fx.server().addUser("alice", "wonderland", 42);
    }

    // Paths are compared with their case: the login and the profile go to /API/, the others to
    // /api/.
    void endpointAddresses_data() {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        // Listed in sorted order, because QJsonObject::keys() returns the keys sorted. An
        // underscore sorts before lower-case letters, so chunk_size comes before chunks.
        QTest::addColumn<QStringList>("bodyKeys");
        const QStringList none;
        QTest::newRow("password login") << int(PasswordLogin) << "POST"
                                        << "/API/1/token"
                                        << "grant_type=password"
                                        << QStringList{"client_identifier", "user_password", "username"};
        QTest::newRow("profile") << int(Profile) << "GET"
                                 << "/API/1/users/42"
                                 << "token=tok42" << none;
        QTest::newRow("regions") << int(Regions) << "GET"
                                 << "/api/1/download/regions"
                                 << "" << none;
        // Here the token is a segment of the path, whereas the profile request carries it as a
        // query value.
        QTest::newRow("download address") << int(DownloadUrl) << "POST"
                                          << "/api/1/download/EU/vazurid/tok42"
                                          << "" << QStringList{"filename", "internal_id"};
        QTest::newRow("statistics") << int(Statistics) << "POST"
                                    << "/api/1/statistics/download"
                                    << ""
                                    << QStringList{"chunk_size",
                                                   "chunks",
                                                   "client_identifier",
                                                   "elapsed",
                                                   "end",
                                                   "filename",
                                                   "initialLatency",
                                                   "latency",
                                                   "operating_system",
                                                   "server",
                                                   "size",
                                                   "start",
                                                   "url",
                                                   "user_id",
                                                   "version"};
        QTest::newRow("data-index record") << int(DataIndexRecord) << "GET"
                                           << "/api/1/vazurid/index"
                                           << "" << none;
        QTest::newRow("cycle") << int(Cycle) << "GET"
                               << "/api/1/vazurid/cycles/current"
                               << "" << none;
    }

    // Each endpoint sends one request with its exact address, the JSON content type
    // (also without a body) and, for POST, exactly its body keys; the answer comes as
    // finished() followed by one result signal, never inside the call.
    void endpointAddresses() {
        QFETCH(int, endpoint);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QStringList, bodyKeys);

        CRestAPI api;
        Recorder rec;
        rec.attach(&api);
        send(&api, endpoint);
        // The event loop has not run yet, and the Recorder's connections are direct, so any signal
        // emitted within the call would already be in the list.
        QVERIFY(rec.order.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
        // Two entries, one of them a result and finished() first, leave room for just one result.
        // Which one it was is left open, since the rows are about the request.
        QCOMPARE(rec.order.size(), 2);
        QCOMPARE(rec.order.first(), QStringLiteral("finished"));

        const QList<QJsonObject> requests = m_fx.requests();
        QCOMPARE(requests.size(), 1);
        const QJsonObject r = requests.first();
        QCOMPARE(r.value("method").toString(), method);
        QCOMPARE(r.value("path").toString(), path);
        QCOMPARE(r.value("query").toString(), query);
        QCOMPARE(r.value("headers").toObject().value("Content-Type").toString(), QStringLiteral("application/json"));
        if (method == QLatin1String("POST")) {
            const QJsonObject body = QJsonDocument::fromJson(r.value("body").toString().toUtf8()).object();
            QCOMPARE(body.keys(), bodyKeys);
        }
    }

    // An answer that names a large length and then drips a blank every 100 ms never stalls:
    // every request still ends, as timed out in all, with that cause.
    void dripEndsWithinTheTotalBound_data() {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<QString>("target");
        QTest::newRow("password login") << int(PasswordLogin) << "/API/1/token";
        QTest::newRow("profile") << int(Profile) << "/API/1/users/42";
        QTest::newRow("regions") << int(Regions) << "/api/1/download/regions";
        // The wildcard covers the region and token segments that send() puts into this address.
        QTest::newRow("download address") << int(DownloadUrl) << "/api/1/download/*";
        QTest::newRow("statistics") << int(Statistics) << "/api/1/statistics/download";
        QTest::newRow("data-index record") << int(DataIndexRecord) << "/api/1/vazurid/index";
        QTest::newRow("cycle") << int(Cycle) << "/api/1/vazurid/cycles/current";
    }
    void dripEndsWithinTheTotalBound() {
        QFETCH(int, endpoint);
        QFETCH(QString, target);
        // Twenty times the drip's 100 ms between bytes: the stall bound never ends it.
        CRestUtilities::setStallTimeout(2000);
        standin::Fault drip;
        // At one byte per 100 ms this body would take 100000 s, so it cannot complete first. The
        // length is also below the 4194304-byte limit, so the answer is not refused for its size
        // instead.
        drip.dripLength = 1000000;
        m_fx.server().setFault(target.toStdString(), drip);
        CRestAPI api;
        QSignalSpy failed(&api, &CRestAPI::failed);
        send(&api, endpoint);
        // The outcome is kept and checked only after the time-out is restored: a failing QVERIFY
        // returns at once and would leave the short bound in force for later tests.
        const bool ended = failed.wait(30000);
        CRestUtilities::setStallTimeout(60000);
        QVERIFY(ended);
        const RequestFailure failure = failed.first().at(2).value<RequestFailure>();
        QCOMPARE(int(failure.kind), int(RequestFailure::TimedOut));
        // The kind alone does not tell the two bounds apart, as a server that stays silent also
        // ends as TimedOut.
        QVERIFY(failure.unfinished);
        // The total bound is twice the stall bound: 2 x 2000 ms, which describe() words as 4 s.
        QCOMPARE(failure.waitedMs, 4000);
        QCOMPARE(failure.describe(QStringLiteral("the login")),
                 QStringLiteral("The server did not complete its answer to the login within 4 s."));
        // A timed-out request is not sent again.
        QCOMPARE(m_fx.requests().size(), 1);
    }

    void loginBodyAndStatisticsValues() {
        {
            CRestAPI api;
            Recorder rec;
            rec.attach(&api);
            api.login(QStringLiteral("alice"), QStringLiteral("wonderland"));
            QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
            QCOMPARE(rec.order.last(), QStringLiteral("succeed"));
            QVERIFY(!rec.document.object().value("token").toString().isEmpty());
            QCOMPARE(rec.document.object().value("user").toObject().value("user_id").toInt(), 42);
            const QJsonObject body =
                QJsonDocument::fromJson(m_fx.requests().first().value("body").toString().toUtf8()).object();
            QCOMPARE(body.value("username").toString(), QStringLiteral("alice"));
            QCOMPARE(body.value("user_password").toString(), QStringLiteral("wonderland"));
            // login() is given only a name and a password; the client adds this key itself.
            QCOMPARE(body.value("client_identifier").toString(), QStringLiteral("vur-client"));
        }
        CRestAPI api;
        Recorder rec;
        rec.attach(&api);
        DownloadStatistics s;
        s.server = "EU";
        s.url = "http://x/p.zip";
        // start, end and size are all above 4294967295, the largest 32-bit value, so narrowing one
        // on the way would change it. elapsed matches end minus start: 9876.
        s.start = 1500000000123LL;
        s.end = 1500000009999LL;
        s.elapsed = 9876;
        s.size = 5000000000LL;
        s.chunks = 4;
        s.chunk_size = 1048576;
        s.filename = "p.zip";
        s.user_id = 42;
        s.initialLatency = 12;
        s.latency = 34;
        s.operating_system = "Linux";
        s.client_identifier = "vur-client";
        s.version = "1.7.0.0717";
        api.uploadDownloadStatstics(&s);
        QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
        const std::vector<std::string> uploads = m_fx.server().statisticsUploads();
        // back() on an empty vector is undefined, so this has to come first.
        QVERIFY(!uploads.empty());
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(uploads.back())).object();
        // Read as doubles because toInt() returns its default, 0, for a number outside the int
        // range. Whole numbers of this size are below 2^53, so a double holds them exactly.
        QCOMPARE(o.value("size").toDouble(), 5000000000.0);
        QCOMPARE(o.value("start").toDouble(), 1500000000123.0);
        QCOMPARE(o.value("chunk_size").toInt(), 1048576);
        QCOMPARE(o.value("initialLatency").toInt(), 12);
        QCOMPARE(o.value("latency").toInt(), 34);
        QCOMPARE(o.value("server").toString(), QStringLiteral("EU"));
        QCOMPARE(o.value("version").toString(), QStringLiteral("1.7.0.0717"));
    }

    // Values in addresses cannot re-route a request: reserved characters arrive as data
    // of their own segment or query value, plain values go out unchanged.
    void addressValuesAreEncoded() {
        QCOMPARE(CRestAPI::encodeUrlValue(QStringLiteral("abcXYZ0189")), QStringLiteral("abcXYZ0189"));
        QCOMPARE(CRestAPI::encodeUrlValue(QStringLiteral("E/U")), QStringLiteral("E%2FU"));
        // Dots are unreserved in URLs, so ordinary percent-encoding leaves them alone. As a bare
        // segment, two dots would climb a level: /download/../vazurid would become /vazurid.
        QCOMPARE(CRestAPI::encodeUrlValue(QStringLiteral("..")), QStringLiteral("%2E%2E"));
        QCOMPARE(CRestAPI::encodeUrlValue(QStringLiteral("a?b#c&d+e")), QStringLiteral("a%3Fb%23c%26d%2Be"));
        // The tolerant parse of the whole address keeps the escapes as they are.
        QVERIFY(QUrl(QStringLiteral("http://h/api/1/download/E%2FU/vazurid/t"), QUrl::TolerantMode)
                    .toEncoded()
                    .contains("E%2FU"));

        {
            CRestAPI api;
            Recorder rec;
            rec.attach(&api);
            api.login(42, QStringLiteral("a&b+c#d"));
            QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
            const QJsonObject r = m_fx.requests().last();
            QCOMPARE(r.value("path").toString(), QStringLiteral("/API/1/users/42"));
            QCOMPARE(r.value("query").toString(), QStringLiteral("token=a%26b%2Bc%23d"));
        }
        CRestAPI api;
        Recorder rec;
        rec.attach(&api);
        DownloadUrlRequest request{QStringLiteral("pkg.zip"), QStringLiteral("1")};
        api.getDownloadUrl(QStringLiteral("EU"), QStringLiteral("x?y#z"), &request);
        QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
        const QJsonObject r = m_fx.requests().last();
        // The path, unlike the query, is recorded decoded, so ? and # show up as plain characters.
        // The empty query below proves that the ? did not start one.
        QCOMPARE(r.value("path").toString(), QStringLiteral("/api/1/download/EU/vazurid/x?y#z"));
        QCOMPARE(r.value("query").toString(), QString());
    }

    // The address is joined without removing the separator; the network stack itself
    // sends the doubled slash as one.
    void serverAddressWithTrailingSlash() {
        // init() sets the plain address again before the next test.
        StandinFixture::setServerAddress(m_fx.baseUrl() + QLatin1Char('/'));
        CRestAPI api;
        Recorder rec;
        rec.attach(&api);
        api.getServers();
        QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
        QCOMPARE(rec.order.last(), QStringLiteral("succeed"));
        QCOMPARE(m_fx.requests().last().value("path").toString(), QStringLiteral("/api/1/download/regions"));
    }

    // Each block has its own client and Recorder, so that the exact signal order can be compared
    // from an empty list.
    void answersAndFailures() {
        {  // regions: a JSON array
            CRestAPI api;
            Recorder rec;
            rec.attach(&api);
            m_fx.server().setRegions({});
            api.getServers();
            QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
            QCOMPARE(rec.order, (QStringList{"finished", "succeed"}));
            // Needed beside the next check: array() also returns an empty array for a document
            // that holds none.
            QVERIFY(rec.document.isArray());
            QVERIFY(rec.document.array().isEmpty());
        }
        {  // wrong password: the HTTP error with the server's JSON body
            CRestAPI api;
            Recorder rec;
            rec.attach(&api);
            api.login(QStringLiteral("alice"), QStringLiteral("wrong"));
            QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
            QCOMPARE(rec.order, (QStringList{"finished", "failed"}));
            QCOMPARE(rec.error, QNetworkReply::AuthenticationRequiredError);
            QVERIFY(rec.document.object().contains("error"));
        }
        {  // a server fault on the cycle
            standin::Fault fault;
            fault.status = 500;
            m_fx.server().setFault("/api/1/vazurid/cycles/current", fault);
            CRestAPI api;
            Recorder rec;
            rec.attach(&api);
            api.getCurrentDataCycle();
            QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
            QCOMPARE(rec.order, (QStringList{"finished", "failed"}));
            // Qt has an error code of its own for status 500, while 502, for one, falls under
            // UnknownServerError.
            QCOMPARE(rec.error, QNetworkReply::InternalServerError);
            QVERIFY(readLog().contains(QStringLiteral("Received REST error from server.")));
        }
    }

    // Uses the request object directly, without CRestAPI. Its error signal carries the network
    // error, the document and the RequestFailure, in that order.
    void requestObjectSignals() {
        {  // 200 with a body that is no JSON: success with a null document
            CRestUtilities request(nullptr, QStringLiteral("plain"));
            QSignalSpy ok(&request, &CRestUtilities::onHttpRequestFinished);
            QSignalSpy bad(&request, &CRestUtilities::onHttpRequestErrorReceived);
            request.httpGet(m_fx.baseUrl() + QStringLiteral("/status.txt"));
            // Waiting for either signal lets a wrong outcome fail at the next line at once instead
            // of running out the 10 s.
            QTRY_COMPARE_WITH_TIMEOUT(ok.size() + bad.size(), 1, 10000);
            QCOMPARE(ok.size(), 1);
            // Success therefore does not promise JSON; a caller has to test the document for null.
            QVERIFY(ok.first().first().value<QJsonDocument>().isNull());
            QCOMPARE(m_fx.requests().last().value("headers").toObject().value("Content-Type").toString(),
                     QStringLiteral("application/json"));
        }
        {  // a DELETE that fails still reports as finished
            CRestUtilities request(nullptr, QStringLiteral("delete"));
            QSignalSpy ok(&request, &CRestUtilities::onHttpRequestFinished);
            QSignalSpy bad(&request, &CRestUtilities::onHttpRequestErrorReceived);
            request.httpDelete(m_fx.baseUrl() + QStringLiteral("/nothing-here"));
            QTRY_COMPARE_WITH_TIMEOUT(ok.size(), 1, 10000);
            QCOMPARE(bad.size(), 0);
            QCOMPARE(m_fx.requests().last().value("method").toString(), QStringLiteral("DELETE"));
        }
        {  // a host that cannot be resolved
            CRestUtilities request(nullptr, QStringLiteral("nohost"));
            QSignalSpy bad(&request, &CRestUtilities::onHttpRequestErrorReceived);
            // The .invalid top-level domain is reserved and never resolves. The wait below is
            // longer than elsewhere because a name lookup can be slow to give up.
            request.httpGet(QStringLiteral("http://nonexistent.invalid/api/1/download/regions"));
            QTRY_COMPARE_WITH_TIMEOUT(bad.size(), 1, 30000);
            QCOMPARE(bad.first().first().value<QNetworkReply::NetworkError>(), QNetworkReply::HostNotFoundError);
            QVERIFY(bad.first().at(1).value<QJsonDocument>().isNull());
        }
    }

    // The token in the download-address path never reaches the log; the password of a
    // login never does either.
    void secretsStayOutOfTheLog() {
        // A long, distinctive value, so that finding it in the log could not be chance.
        const QString token = QStringLiteral("S3cretTokenValue77");
        CRestAPI api;
        Recorder rec;
        rec.attach(&api);
        DownloadUrlRequest request{QStringLiteral("pkg.zip"), QStringLiteral("1")};
        api.getDownloadUrl(QStringLiteral("EU"), token, &request);
        QTRY_VERIFY_WITH_TIMEOUT(rec.answered(), 10000);
        CRestAPI login;
        Recorder rec2;
        rec2.attach(&login);
        // Not the password init() registered, so this login is refused and the logging of a failed
        // request is covered too.
        login.login(QStringLiteral("alice"), QStringLiteral("PassWordNeverLogged"));
        QTRY_VERIFY_WITH_TIMEOUT(rec2.answered(), 10000);

        const QString log = readLog();
        // Shows that the log was readable and the request was logged, without which the two
        // absence checks below would prove nothing.
        QVERIFY(log.contains(QStringLiteral("[httpPost]: endpoint=") + m_fx.baseUrl() +
                             QStringLiteral("/api/1/download/EU/vazurid/***")));
        QVERIFY(!log.contains(token));
        QVERIFY(!log.contains(QStringLiteral("PassWordNeverLogged")));

        CRestUtilities masker(nullptr, QStringLiteral("mask"));
        // The secret is registered in plain form but must also be found escaped, as a%2Fb. The
        // value zz was never registered: it is masked for being the token parameter, while k=1
        // stays readable.
        masker.addSecret(QStringLiteral("a/b"));
        QCOMPARE(masker.masked(QStringLiteral("http://h/x/a%2Fb/y?token=zz&k=1")),
                 QStringLiteral("http://h/x/***/y?token=***&k=1"));
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
CV_TEST_MAIN(TestRestApi)
#include "tst_restapi.moc"
