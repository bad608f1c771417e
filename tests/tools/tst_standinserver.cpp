#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "standinserver.h"
#include "testhome.h"

namespace {

// What is left of a reply once it has been deleted. A default-constructed value has status 0,
// which also stands for a request that never got an HTTP status line.
struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Keys are lower case, whatever the server sent, so look headers up in lower case. A missing
    // header reads as an empty value; use contains() where absence matters.
    QMap<QByteArray, QByteArray> headers;
    // False when the wait ran out before the reply ended; the other fields then hold only what had
    // arrived by that time.
    bool finished = false;
    // Gives an empty object when the body is not JSON or is an array, so a list such as the
    // regions has to be parsed from body directly.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One request through Qt's network stack, waited for with a bound.
Answer send(const QByteArray& verb, const QString& url, const QByteArray& body = QByteArray(),
            const QByteArray& range = QByteArray(), int timeoutMs = 15000,
            const QByteArray& contentType = "application/json") {
    // A manager for each call means that no connection is reused between calls: two sends never
    // share one, and a send can run while a test's own manager still has a request open.
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // An empty range leaves the header out altogether, which is how the tests ask for a whole
    // file.
    if (!range.isEmpty()) req.setRawHeader("Range", range);
    // HEAD goes through head() so that Qt knows no body will follow the Content-Length; other
    // verbs can carry the given body.
    QNetworkReply* reply = verb == "HEAD" ? nam.head(req) : nam.sendCustomRequest(req, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer still pending when the function returns
    // is dropped with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a;
    // Everything is read before abort() below, because aborting an open reply would itself finish
    // it and set an error, and a timeout could no longer be told from an answer.
    a.finished = reply->isFinished();
    // Without a status line the attribute is an invalid variant, and toInt() turns that into 0.
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.error = reply->error();
    for (const auto& h : reply->rawHeaderPairs()) a.headers.insert(h.first.toLower(), h.second);
    // After a timeout this drops the open connection, so the server sees a client that gave up. On
    // a finished reply it changes nothing.
    reply->abort();
    delete reply;
    return a;
}

// Fills n bytes so that a slice taken at a wrong offset shows up. With i * 7 alone the bytes would
// repeat every 256; the i / 251 term shifts them, so byte 0 is 0 while byte 256 is (1792 + 1) &
// 0xff = 1. The whole sequence repeats only after 251 * 256 = 64256 bytes.
QByteArray pattern(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

}  // namespace

// The stand-in server answers over real HTTP on 127.0.0.1 while the test's own
// event loop keeps running.
class TestStandinServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Empty outside a test: init() fills it and cleanup() empties it, so the URL helpers below may
    // be called only from within a test.
    std::unique_ptr<standin::Server> m_server;
    QByteArray m_file;  // content of packages/a.zip

    // The path has to start with a slash, since it is appended to the base URL as it stands. The
    // base URL carries the port, so build addresses after the server has started.
    QString url(const QString& path) const { return QString::fromStdString(m_server->baseUrl()) + path; }
    QString fileUrl() const { return QString::fromStdString(m_server->fileUrl("packages/a.zip")); }
    // Logs in over HTTP and returns the token, or an empty string when the answer holds none, as
    // with a refusal. Pass out to look at the status and the rest of the answer as well.
    QString login(const QString& user, const QString& password, Answer* out = nullptr) {
        QJsonObject body{{"username", user}, {"user_password", password}, {"client_identifier", "vur-client"}};
        Answer a = send("POST", url("/API/1/token?grant_type=password"), QJsonDocument(body).toJson());
        if (out) *out = a;
        return a.json().value("token").toString();
    }

private Q_SLOTS:
    // Runs once, so the files made here are shared by all the tests, and so is anything a test
    // leaves in the folder. The servers are not shared; init() makes those.
    void initTestCase() {
        QVERIFY(m_root.isValid());
        QDir(m_root.path()).mkpath("packages");
        // 200000 bytes is the size that the expected lengths, offsets and Content-Range values
        // throughout the tests are built on.
        m_file = pattern(200000);
        QFile f(m_root.filePath("packages/a.zip"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m_file);
        f.close();
        // Placed beside the served folder, not in it, so that "../standin-secret.txt" names a file
        // that exists. Without it, a 404 in the test of paths outside the root would prove
        // nothing.
        QFile secret(QFileInfo(m_root.path()).absolutePath() + "/standin-secret.txt");
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
    }

    // Qt Test calls this before each test and before each row of a data-driven one, so faults,
    // tokens, logs and counters start afresh every time.
    void init() {
        m_server.reset(new standin::Server(m_root.path().toStdString()));
        m_server->addUser("demo", "demo", 1001, "Demo", "Pilot");
        m_server->addUser("other", "pw", 1002);
        // Without an argument the server picks a free port itself, so the tests depend on no fixed
        // port number.
        QVERIFY(m_server->start());
        QVERIFY(m_server->port() > 0);
    }

    // Runs after a failed test too, so a server with slow or stalled answers does not live on into
    // the next one.
    void cleanup() { m_server.reset(); }

    // The temporary folder removes itself, but this file lies outside it and has to be deleted by
    // hand.
    void cleanupTestCase() { QFile::remove(QFileInfo(m_root.path()).absolutePath() + "/standin-secret.txt"); }

    // A HEAD and a range GET each leave one log entry, in the order they were sent. An entry is a
    // JSON text of its own holding the method, the path and the request headers.
    void headAndRangeAreLogged() {
        Answer head = send("HEAD", fileUrl());
        QCOMPARE(head.status, 200);
        QCOMPARE(head.headers.value("content-length"), QByteArray("200000"));
        Answer part = send("GET", fileUrl(), {}, "bytes=0-9");
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, m_file.left(10));
        QCOMPARE(part.headers.value("content-range"), QByteArray("bytes 0-9/200000"));

        const auto log = m_server->accessLog();
        QCOMPARE(int(log.size()), 2);
        const QJsonObject first = QJsonDocument::fromJson(QByteArray::fromStdString(log[0])).object();
        const QJsonObject second = QJsonDocument::fromJson(QByteArray::fromStdString(log[1])).object();
        QCOMPARE(first.value("method").toString(), QString("HEAD"));
        QCOMPARE(first.value("path").toString(), QString("/packages/a.zip"));
        QCOMPARE(second.value("method").toString(), QString("GET"));
        QCOMPARE(second.value("headers").toObject().value("Range").toString(), QString("bytes=0-9"));
        // Clearing empties the log while the server goes on running, so a test can count from any
        // point it likes.
        m_server->clearAccessLog();
        QVERIFY(m_server->accessLog().empty());
    }

    // The from and count columns name the slice of the file that the body must equal; the 416 row
    // leaves both at 0, as its body is not compared.
    void ranges_data() {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("count");
        QTest::newRow("middle") << QByteArray("bytes=1000-1999") << 206 << 1000 << 1000;
        QTest::newRow("last byte") << QByteArray("bytes=199999-199999") << 206 << 199999 << 1;
        QTest::newRow("open end") << QByteArray("bytes=199000-") << 206 << 199000 << 1000;
        // A suffix range counts from the end: the last 500 of 200000 bytes start at 199500.
        QTest::newRow("suffix") << QByteArray("bytes=-500") << 206 << 199500 << 500;
        // The end lies past the file, so it is cut to the last byte: 199990 to 199999 makes 10
        // bytes.
        QTest::newRow("end clipped") << QByteArray("bytes=199990-300000") << 206 << 199990 << 10;
        // Offsets start at 0, so 200000 is the first one past the last byte; with nothing to send,
        // the answer is 416 and not a clipped range.
        QTest::newRow("past the end") << QByteArray("bytes=200000-200010") << 416 << 0 << 0;
        QTest::newRow("no range") << QByteArray() << 200 << 0 << 200000;
    }
    void ranges() {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(int, from);
        QFETCH(int, count);
        Answer a = send("GET", fileUrl(), {}, range);
        QCOMPARE(a.status, status);
        // A refused range has no slice to name, so its Content-Range holds a star and the full
        // size, from which a client can learn the real length.
        if (status == 416) {
            QCOMPARE(a.headers.value("content-range"), QByteArray("bytes */200000"));
            return;
        }
        QCOMPARE(a.body.size(), count);
        QCOMPARE(a.body, m_file.mid(from, count));
    }

    // A file past 4 GiB (sparse, so it costs no disk): sizes and offsets are 64-bit
    // and the body is streamed, never read whole.
    void hugeFile() {
        QFile big(m_root.filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 5368709127 bytes. Cut to 32 bits this would read as 1073741831, so a narrowed size or
        // offset cannot pass the checks below.
        const qint64 size = 5LL * 1024 * 1024 * 1024 + 7;
        // Some file systems cannot grow a file like this; the test is then skipped and not failed.
        if (!big.resize(size)) QSKIP("no sparse file here");
        // Only the last three bytes are written. The rest stays a hole that reads as zeros, so the
        // last five bytes are two zeros followed by "end".
        big.seek(size - 3);
        big.write("end");
        big.close();
        const QString u = QString::fromStdString(m_server->fileUrl("big.bin"));
        QCOMPARE(send("HEAD", u).headers.value("content-length"), QByteArray::number(size));
        Answer tail = send("GET", u, {}, "bytes=" + QByteArray::number(size - 5) + "-");
        QCOMPARE(tail.status, 206);
        // The length is given because the text starts with zero bytes; without it the array would
        // end at the first one and be empty.
        QCOMPARE(tail.body, QByteArray("\0\0end", 5));
        QCOMPARE(tail.headers.value("content-range"), "bytes " + QByteArray::number(size - 5) + "-" +
                                                          QByteArray::number(size - 1) + "/" +
                                                          QByteArray::number(size));
        // The folder outlives this test, so the big file is taken away here. After a failed check
        // it stays until the folder itself is deleted.
        QFile::remove(big.fileName());
    }

    // A missing file and a folder both give 404. So does a path that climbs out of the root,
    // whether the dots or the slashes are written plainly or percent-encoded.
    void filesOutsideTheRootAreRefused() {
        QCOMPARE(send("GET", url("/packages/missing.zip")).status, 404);
        QCOMPARE(send("GET", url("/packages")).status, 404);
        // Qt cleans "../" out of URLs, so send the request by hand.
        for (const QByteArray& path : {QByteArray("/../standin-secret.txt"), QByteArray("/%2e%2e/standin-secret.txt"),
                                       QByteArray("/packages/..%2f..%2fstandin-secret.txt")}) {
            // The waits on this socket block the test's thread without running its event loop, so
            // they work only because the server does not need that loop to answer.
            QTcpSocket sock;
            sock.connectToHost("127.0.0.1", quint16(m_server->port()));
            QVERIFY(sock.waitForConnected(5000));
            // Connection: close has the server end the connection after its answer, which ends the
            // read loop below without waiting out its five seconds.
            sock.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            QByteArray all;
            while (sock.waitForReadyRead(5000)) all += sock.readAll();
            QVERIFY2(all.startsWith("HTTP/1.1 404"), all.constData());
            // The file holds just the word with no line end, so a body that served it would finish
            // with that word.
            QVERIFY(!all.contains("secret\n") && !all.endsWith("secret"));
        }
    }

    void statusProbe() {
        Answer a = send("GET", url("/status.txt"));
        QCOMPARE(a.status, 200);
        QVERIFY(!a.body.isEmpty());
    }

    // Follows a client's first steps: log in, take the token from the answer, then fetch the
    // profile with the token in the query. The names and id are those given to addUser() in
    // init().
    void loginAndProfile() {
        Answer a;
        const QString token = login("demo", "demo", &a);
        QCOMPARE(a.status, 200);
        QVERIFY(!token.isEmpty());
        const QJsonObject user = a.json().value("user").toObject();
        QCOMPARE(user.value("username").toString(), QString("demo"));
        QCOMPARE(user.value("user_id").toInt(), 1001);
        QCOMPARE(user.value("first_name").toString(), QString("Demo"));
        QCOMPARE(user.value("last_name").toString(), QString("Pilot"));
        // init() gives the user no region, so this is the value the server fills in by itself.
        QCOMPARE(user.value("preferred_region").toString(), QString("EU"));

        Answer profile = send("GET", url("/API/1/users/1001?token=" + token));
        QCOMPARE(profile.status, 200);
        QCOMPARE(profile.json().value("user_id").toInt(), 1001);
        QCOMPARE(profile.json().value("username").toString(), QString("demo"));
        QVERIFY(profile.json().contains("preferred_region"));

        // The request as sent is in the log: query, content type and body.
        const QJsonObject entry =
            QJsonDocument::fromJson(QByteArray::fromStdString(m_server->accessLog().front())).object();
        // The login was this server's first request, hence the front of the log. The query is
        // stored apart from the path, without its question mark.
        QCOMPARE(entry.value("query").toString(), QString("grant_type=password"));
        QCOMPARE(entry.value("headers").toObject().value("Content-Type").toString(), QString("application/json"));
        // The body is kept as text inside the entry, so it is parsed a second time here. The log
        // in memory holds the password as it was sent; the masking tested further down applies to
        // the log file.
        QCOMPARE(QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object().value("user_password"),
                 QJsonValue("demo"));
    }

    // The row's text is what picks the branch in the test, so a new row needs a branch with
    // exactly the same text; any other text falls through to the download address.
    void refusals_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("wrong password") << "wrong password";
        QTest::newRow("unknown user") << "unknown user";
        QTest::newRow("token not issued") << "token not issued";
        QTest::newRow("token of another user") << "token of another user";
        QTest::newRow("profile without token") << "profile without token";
        QTest::newRow("download address, token not issued") << "download address, token not issued";
    }
    void refusals() {
        QFETCH(QString, what);
        Answer a;
        if (what == "wrong password") {
            QVERIFY(login("demo", "nope", &a).isEmpty());
        } else if (what == "unknown user") {
            // The password belongs to a real user here, so what gets refused is the name.
            QVERIFY(login("nobody", "demo", &a).isEmpty());
        } else if (what == "token not issued") {
            a = send("GET", url("/API/1/users/1001?token=0123456789abcdef"));
        } else if (what == "token of another user") {
            // This token is valid, but for user 1002. The refusal shows that the server compares
            // the token's owner with the id in the path and does not merely check that the token
            // exists.
            const std::string t = m_server->issueToken("other");
            a = send("GET", url("/API/1/users/1001?token=" + QString::fromStdString(t)));
        } else if (what == "profile without token") {
            a = send("GET", url("/API/1/users/1001"));
        } else {
            a = send("POST", url("/api/1/download/EU/vazurid/notatoken"), R"({"filename":"a.zip","internal_id":"1"})");
        }
        // All refusals share one shape: status 401 and an object whose only key is a non-empty
        // "error" text, so nothing about a user or an address comes along with it.
        QCOMPARE(a.status, 401);
        QVERIFY(a.json().value("error").isString());
        QVERIFY(!a.json().value("error").toString().isEmpty());
        QCOMPARE(a.json().size(), 1);
    }

    // A token made directly through issueToken() opens the profile just as one from a login does,
    // until revokeTokens() ends it. An unknown user name gives an empty token.
    void issuedTokensOpenTheProfileAndRevokedOnesDoNot() {
        const QString token = QString::fromStdString(m_server->issueToken("demo"));
        QVERIFY(!token.isEmpty());
        QVERIFY(m_server->issueToken("nobody").empty());
        QCOMPARE(send("GET", url("/API/1/users/1001?token=" + token)).status, 200);
        m_server->revokeTokens();
        QCOMPARE(send("GET", url("/API/1/users/1001?token=" + token)).status, 401);
    }

    // Reads the three public records without a token. The cycle and the index can be replaced
    // while the server runs, and the next request shows the new values.
    void regionsCycleAndDataIndexRecord() {
        Answer regions = send("GET", url("/api/1/download/regions"));
        QCOMPARE(regions.status, 200);
        const QJsonArray list = QJsonDocument::fromJson(regions.body).array();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toObject().value("region_code").toString(), QString("EU"));
        QVERIFY(!list.at(1).toObject().value("region_name").toString().isEmpty());

        m_server->setCycle(1802, "AIRAC 1802", "2018-02-01", "2018-02-28", "cyc-1802");
        Answer cycle = send("GET", url("/api/1/vazurid/cycles/current"));
        QCOMPARE(cycle.status, 200);
        // The number passed to setCycle() goes out as a JSON string; only the cycleAsNumber fault
        // turns it into a number.
        QVERIFY(cycle.json().value("Cycle").isString());
        QCOMPARE(cycle.json().value("Cycle").toString(), QString("1802"));
        QCOMPARE(cycle.json().value("Effective").toString(), QString("2018-02-01"));
        QCOMPARE(cycle.json().value("End").toString(), QString("2018-02-28"));
        QCOMPARE(cycle.json().value("CycleInternalId").toString(), QString("cyc-1802"));
        QCOMPARE(cycle.json().value("Description").toString(), QString("AIRAC 1802"));

        Answer index = send("GET", url("/api/1/vazurid/index"));
        QCOMPARE(index.status, 200);
        QCOMPARE(index.json().value("Url").toString(), QString::fromStdString(m_server->fileUrl("data.index")));
        // QUuid is null for text it cannot parse, so this asks for a well-formed id without fixing
        // its value.
        QVERIFY(!QUuid(index.json().value("Id").toString()).isNull());
        m_server->setDataIndexRecord("{11111111-2222-3333-4444-555555555555}", "7", "http://127.0.0.1:1/x", "c");
        // The earlier answer is a copy, so the record has to be fetched again to see the change.
        index = send("GET", url("/api/1/vazurid/index"));
        QCOMPARE(index.json().value("Id").toString(), QString("{11111111-2222-3333-4444-555555555555}"));
        QCOMPARE(index.json().value("Version").toString(), QString("7"));
        QCOMPARE(index.json().value("Url").toString(), QString("http://127.0.0.1:1/x"));
        QCOMPARE(index.json().value("Comments").toString(), QString("c"));
    }

    // Follows how the address for a package is chosen. By default it points at the file under
    // packages and gives 404 when there is none. An address set for one name fills that gap, and
    // one set for all downloads comes before both. The steps build on each other, so their order
    // matters.
    void downloadAddressAndStatistics() {
        const QString token = QString::fromStdString(m_server->issueToken("demo"));
        const QByteArray ask = R"({"filename":"a.zip","internal_id":"42"})";
        Answer a = send("POST", url("/api/1/download/EU/vazurid/" + token), ask);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json().value("url").toString(), fileUrl());
        // The token and the file are both good here, so the 404 comes from the unknown region.
        QCOMPARE(send("POST", url("/api/1/download/XX/vazurid/" + token), ask).status, 404);
        QCOMPARE(send("POST", url("/api/1/download/EU/vazurid/" + token), R"({"filename":"none.zip"})").status, 404);
        m_server->setPackageUrl("none.zip", "http://127.0.0.1:1/n.zip");
        a = send("POST", url("/api/1/download/US/vazurid/" + token), R"({"filename":"none.zip"})");
        QCOMPARE(a.json().value("url").toString(), QString("http://127.0.0.1:1/n.zip"));
        // From here on the name in the request no longer counts: a.zip exists, yet it gets this
        // address too.
        m_server->setDownloadUrl("http://127.0.0.1:1/every.zip");
        a = send("POST", url("/api/1/download/US/vazurid/" + token), ask);
        QCOMPARE(a.json().value("url").toString(), QString("http://127.0.0.1:1/every.zip"));

        const QByteArray stats = R"({"chunk_size":1572864,"filename":"a.zip","size":200000})";
        Answer up = send("POST", url("/api/1/statistics/download"), stats);
        QCOMPARE(up.status, 200);
        QCOMPARE(int(m_server->statisticsUploads().size()), 1);
        // The upload is kept byte for byte and not written out again from parsed JSON, so it can
        // be compared as text.
        QCOMPARE(QByteArray::fromStdString(m_server->statisticsUploads().front()), stats);
        QCOMPARE(send("POST", url("/api/1/statistics/download"), "not json").status, 400);
    }

    // Two checks are told apart: 415 for a content type that is not JSON, even when the body
    // itself would parse, and 400 for a JSON type with an unusable body. Parameters after the
    // type, such as a charset, are accepted.
    void postBodiesMustBeJson() {
        const QString token = QString::fromStdString(m_server->issueToken("demo"));
        const QByteArray login = R"({"username":"demo","user_password":"demo"})";
        QCOMPARE(send("POST", url("/API/1/token?grant_type=password"), login, {}, 15000, "text/plain").status, 415);
        QCOMPARE(
            send("POST", url("/API/1/token?grant_type=password"), login, {}, 15000, "application/json; charset=utf-8")
                .status,
            200);
        // Valid JSON, but an array; the login needs an object, so this is 400 as well.
        QCOMPARE(send("POST", url("/API/1/token?grant_type=password"), "[1, 2]").status, 400);
        QCOMPARE(send("POST", url("/api/1/download/EU/vazurid/" + token), R"({"filename":"a.zip"})", {}, 15000,
                      "application/x-www-form-urlencoded")
                     .status,
                 415);
        QCOMPARE(send("POST", url("/api/1/statistics/download"), "{}", {}, 15000, "text/plain").status, 415);
    }

    // A failed start must leave the object stopped but still usable: the same one then starts on a
    // free port, stops, and starts again. The status page needs no user, so none is added to it.
    void busyPortIsRefused() {
        standin::Server second(m_root.path().toStdString());
        QVERIFY(!second.start(m_server->port()));
        QVERIFY(!second.isRunning());
        QVERIFY(second.start());
        QVERIFY(second.port() != m_server->port());
        QCOMPARE(send("GET", QString::fromStdString(second.baseUrl()) + "/status.txt").status, 200);
        second.stop();
        QVERIFY(second.start());
        QCOMPARE(send("GET", QString::fromStdString(second.baseUrl()) + "/status.txt").status, 200);
    }

    // The scenarios shipped for the demo stay loadable.
    void shippedScenarios() {
        const QDir dir(cvtest::sourceDir() + "/tools/standin-server/scenarios");
        if (cvtest::sourceDir().isEmpty()) QSKIP("source folder unknown");
        const QStringList files = dir.entryList({"*.json"}, QDir::Files);
        QVERIFY(!files.isEmpty());
        // The files are loaded one after another into the same server. Only that each one loads is
        // checked, and a failure names the file and the reason.
        for (const QString& f : files) {
            std::string error;
            QVERIFY2(m_server->loadScenario(dir.filePath(f).toStdString(), &error),
                     qPrintable(f + ": " + error.c_str()));
        }
    }

    void unknownPathsAnswer404() {
        QCOMPARE(send("GET", url("/api/1/nothing")).status, 404);
        QCOMPARE(send("POST", url("/api/1/nothing"), "{}").status, 404);
        // Paths keep their case: the token path is in capitals only.
        QCOMPARE(send("POST", url("/api/1/token?grant_type=password"), "{}").status, 404);
        // The same path in capitals logs in, so the 404 above comes from the letter case and not
        // from a missing user.
        QCOMPARE(login("demo", "demo").isEmpty(), false);
        // The name and password are right, so the 400 is due to the grant type alone.
        QCOMPARE(
            send("POST", url("/API/1/token?grant_type=client"), R"({"username":"demo","user_password":"demo"})").status,
            400);
    }

    // Every fault switch, against the request it is meant for.
    void forcedStatus() {
        standin::Fault f;
        f.status = 503;
        // A fault is tied to a path, not to a verb: the file's fault hits HEAD and GET alike,
        // while the cycle, which has none, still answers 200.
        m_server->setFault("/api/1/vazurid/index", f);
        m_server->setFault("/packages/a.zip", f);
        Answer a = send("GET", url("/api/1/vazurid/index"));
        QCOMPARE(a.status, 503);
        QVERIFY(a.json().contains("error"));
        QCOMPARE(send("HEAD", fileUrl()).status, 503);
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").status, 503);
        QCOMPARE(send("GET", url("/api/1/vazurid/cycles/current")).status, 200);
        m_server->clearFaults();
        QCOMPARE(send("GET", url("/api/1/vazurid/index")).status, 200);
    }

    void headWithoutContentLength() {
        standin::Fault f;
        f.headNoContentLength = true;
        m_server->setFault("/packages/a.zip", f);
        Answer a = send("HEAD", fileUrl());
        QCOMPARE(a.status, 200);
        QVERIFY(!a.headers.contains("content-length"));
        // The fault concerns HEAD only; a range GET on the same file is served in full.
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").body.size(), 10);
    }

    // The server answers as if no range had been asked for: status 200 and the whole file. A
    // client has to notice this from the status before it writes the bytes at an offset.
    void rangeIgnored() {
        standin::Fault f;
        f.ignoreRange = true;
        m_server->setFault("/packages/a.zip", f);
        Answer a = send("GET", fileUrl(), {}, "bytes=0-9");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, m_file);
    }

    void firstRangesFail() {
        standin::Fault f;
        f.failFirstRanges = 2;
        m_server->setFault("/packages/a.zip", f);
        // A HEAD does not use up one of the two failures; only requests with a range are counted.
        QCOMPARE(send("HEAD", fileUrl()).status, 200);
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").status, 500);
        // The count belongs to the fault and not to a particular range: this one differs from the
        // last and still takes the second failure.
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=10-19").status, 500);
        Answer third = send("GET", fileUrl(), {}, "bytes=10-19");
        QCOMPARE(third.status, 206);
        QCOMPARE(third.body, m_file.mid(10, 10));
        // Setting the fault again starts the count afresh.
        m_server->setFault("/packages/a.zip", f);
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").status, 500);
    }

    void redirect() {
        standin::Fault f;
        f.redirectTo = "http://127.0.0.1:1/elsewhere";
        m_server->setFault("/api/1/vazurid/cycles/current", f);
        Answer a = send("GET", url("/api/1/vazurid/cycles/current"));
        QCOMPARE(a.status, 302);
        // The check wants the 302 and its Location themselves, so it holds only while the send
        // helper does not follow redirects.
        QCOMPARE(a.headers.value("location"), QByteArray("http://127.0.0.1:1/elsewhere"));
    }

    void stall() {
        standin::Fault f;
        f.stallMs = 600;
        m_server->setFault("/status.txt", f);
        QElapsedTimer t;
        t.start();
        QCOMPARE(send("GET", url("/status.txt")).status, 200);
        // The bound lies a little under the 600 ms stall to leave room for timer rounding. There
        // is no upper bound, so a slow machine cannot fail the test.
        QVERIFY(t.elapsed() >= 550);
        // A stalled answer is given up on by a client with a shorter patience.
        Answer cut = send("GET", url("/status.txt"), {}, {}, 100);
        QVERIFY(!cut.finished);
    }

    // Only the chosen range GET stalls, and a stalled one counts as being answered:
    // the second request is answered while the first still waits.
    void stallOneRange() {
        standin::Fault f;
        f.stallMs = 5000;
        // Ranges are counted from 1, so this picks the first one; the HEAD sent before it does not
        // count.
        f.stallRange = 1;
        m_server->setFault("/packages/a.zip", f);
        m_server->clearAccessLog();
        QCOMPARE(m_server->peakRangesInFlight(), 0);
        QCOMPARE(send("HEAD", fileUrl()).status, 200);
        QNetworkAccessManager nam;
        QNetworkRequest request{QUrl(fileUrl())};
        request.setRawHeader("Range", "bytes=0-9");
        // Declared after the manager, so it is destroyed first. The manager owns its replies and
        // would otherwise delete this one a second time.
        std::unique_ptr<QNetworkReply> first(nam.get(request));
        // Waits until the HEAD and the first range are both logged. Were the second range sent
        // earlier, it might reach the server first and be the one that stalls.
        QTRY_COMPARE(m_server->accessLog().size(), size_t(2));
        const Answer second = send("GET", fileUrl(), {}, "bytes=10-19");
        QVERIFY(!first->isFinished());
        QCOMPARE(second.status, 206);
        QCOMPARE(second.body, m_file.mid(10, 10));
        // The peak is a highest value, so it stays at 2 after the second answer has ended, until
        // the log is cleared below.
        QCOMPARE(m_server->peakRangesInFlight(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), 15000);
        QCOMPARE(first->readAll(), m_file.left(10));
        m_server->clearAccessLog();
        QCOMPARE(m_server->peakRangesInFlight(), 0);
    }

    void slowRate() {
        standin::Fault f;
        // 20000 bytes at 40000 bytes a second take half a second; the check asks for 400 ms to
        // leave some slack.
        f.rateBytesPerSec = 40000;
        m_server->setFault("/packages/a.zip", f);
        QElapsedTimer t;
        t.start();
        Answer a = send("GET", fileUrl(), {}, "bytes=0-19999");
        QCOMPARE(a.status, 206);
        QCOMPARE(a.body, m_file.left(20000));
        QVERIFY2(t.elapsed() >= 400, qPrintable(QString::number(t.elapsed())));
    }

    // Checked on the wire: Qt sometimes reports such a cut body as a success, so only
    // the byte count tells (a client must compare it with Content-Length).
    void dropMidBody_data() {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("declared");
        QTest::newRow("range") << QByteArray("bytes=0-99999") << 100000;
        QTest::newRow("whole file") << QByteArray() << 200000;
    }
    void dropMidBody() {
        QFETCH(QByteArray, range);
        QFETCH(int, declared);
        standin::Fault f;
        f.dropMidBody = true;
        m_server->setFault("/packages/a.zip", f);
        QTcpSocket sock;
        sock.connectToHost("127.0.0.1", quint16(m_server->port()));
        QVERIFY(sock.waitForConnected(5000));
        // No Connection: close is asked for, so it is the fault, not the request, that makes the
        // server hang up.
        QByteArray req = "GET /packages/a.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!range.isEmpty()) req += "Range: " + range + "\r\n";
        sock.write(req + "\r\n");
        QByteArray all;
        QElapsedTimer t;
        t.start();
        // Reads until the server hangs up, since that is what is being tested. The ten seconds
        // only keep a connection that stays open from blocking the run.
        while (sock.state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000) {
            sock.waitForReadyRead(200);
            all += sock.readAll();
        }
        // Picks up bytes that arrived together with the close, which the loop may have left in the
        // buffer.
        all += sock.readAll();
        QCOMPARE(sock.state(), QAbstractSocket::UnconnectedState);
        const int split = all.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        QVERIFY(all.left(split).toLower().contains("content-length: " + QByteArray::number(declared)));
        // The 4 is the blank line between headers and body. The range row announces 100000 bytes
        // and gets 50000; the whole file announces 200000 and gets 100000.
        QCOMPARE(all.size() - split - 4, declared / 2);
        QCOMPARE(all.mid(split + 4), m_file.left(declared / 2));
    }

    // A success status with nothing in it: a client that looks only at the 206 would take the
    // range as done without having a byte of it.
    void emptyPartialContent() {
        standin::Fault f;
        f.empty206 = true;
        m_server->setFault("/packages/a.zip", f);
        Answer a = send("GET", fileUrl(), {}, "bytes=0-9");
        QCOMPARE(a.status, 206);
        QVERIFY(a.body.isEmpty());
    }

    // Answers a download cannot take: gzip that inflates far past the range asked,
    // a HEAD naming an encoding, a connection reset before any answer, a 206 holding
    // half the range and saying so, and a whole-file answer to a range cut at first.
    void answersADownloadCannotTake() {
        standin::Fault f;
        f.gzipInflatesTo = 3 * 1024 * 1024;
        m_server->setFault("/packages/a.zip", f);
        Answer a = send("GET", fileUrl(), {}, "bytes=0-9");  // Qt inflates it here
        QCOMPARE(a.status, 206);
        // The header still speaks of ten bytes while the body unpacks to 3 MiB, so a client has to
        // bound what it unpacks and not rely on the range.
        QCOMPARE(a.headers.value("content-range"), QByteArray("bytes 0-9/200000"));
        QCOMPARE(a.body, QByteArray(3 * 1024 * 1024, '\0'));

        // Starts from an empty fault each time; otherwise the switches of the step before would
        // still be on when the fault is set again.
        f = standin::Fault();
        f.headContentEncoding = "gzip";
        m_server->setFault("/packages/a.zip", f);
        a = send("HEAD", fileUrl());
        QCOMPARE(a.status, 200);
        QCOMPARE(a.headers.value("content-encoding"), QByteArray("gzip"));

        f = standin::Fault();
        f.closeAtOnce = true;
        m_server->setFault("/packages/a.zip", f);
        a = send("GET", fileUrl(), {}, "bytes=0-9");
        // No status line ever came, so the status stays 0 and only the error tells what happened.
        QCOMPARE(a.status, 0);
        QVERIFY(a.error != QNetworkReply::NoError);

        f = standin::Fault();
        f.honestShort206 = true;
        m_server->setFault("/packages/a.zip", f);
        a = send("GET", fileUrl(), {}, "bytes=10-19");
        QCOMPARE(a.status, 206);
        // Ten bytes were asked for and five come, 10 to 14. The header admits it, so a client can
        // go on from 15 if it reads the header and not just its own request.
        QCOMPARE(a.headers.value("content-range"), QByteArray("bytes 10-14/200000"));
        QCOMPARE(a.body, m_file.mid(10, 5));

        f = standin::Fault();
        f.ignoreRange = true;
        // Only the first answer is cut: the same request sent again gets the whole file, and the
        // list of cut answers holds one entry.
        f.cutFirstAnswer = 1;
        m_server->setFault("/packages/a.zip", f);
        a = send("GET", fileUrl(), {}, "bytes=0-9");
        QCOMPARE(a.status, 200);
        // Qt does not always report the cut as an error: the body is short either way.
        QVERIFY(a.body.size() < m_file.size());
        a = send("GET", fileUrl(), {}, "bytes=0-9");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body, m_file);
        QCOMPARE(int(m_server->cutAnswers().size()), 1);
    }

    // One slow line for every connection at once: four answers of 10,000 bytes over a
    // shared 20,000 B/s take two seconds together, not half a second each.
    void sharedSlowLine() {
        standin::Fault f;
        f.sharedRateBytesPerSec = 20000;
        m_server->setFault("/packages/a.zip", f);
        QNetworkAccessManager nam;
        QList<QNetworkReply*> replies;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 4; ++i) {
            QNetworkRequest req{QUrl(fileUrl())};
            // Gives four neighbouring slices: i = 0 asks for 0-9999, i = 1 for 10000-19999, and so
            // on.
            req.setRawHeader("Range", QStringLiteral("bytes=%0-%1").arg(i * 10000).arg(i * 10000 + 9999).toLatin1());
            replies << nam.get(req);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(replies.cbegin(), replies.cend(), [](QNetworkReply* r) { return r->isFinished(); }), 30000);
        // 40000 bytes over 20000 a second need two seconds; with a separate limit for each
        // connection all four would be done in about half a second and fail here.
        QVERIFY2(t.elapsed() >= 1800, qPrintable(QString::number(t.elapsed())));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(replies[i]->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
            QCOMPARE(replies[i]->readAll(), m_file.mid(i * 10000, 10000));
        }
        // If a check above fails, this line is not reached; the manager owns the replies and
        // deletes them then.
        qDeleteAll(replies);
    }

    // A status with nothing else on ranges, and codings nobody asked for, each also
    // switched on by a scenario file.
    void emptyStatusesAndTransferCodings() {
        const QString path = m_root.filePath("codings.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A scenario may be a bare list of faults, as here, or an object with a "faults" list and
        // further settings, as in the scenario file test.
        file.write(R"([{"target": "/packages/a.zip", "emptyRangeStatus": 503, "headTransferEncoding": "gzip"}])");
        file.close();
        std::string error;
        QVERIFY2(m_server->loadScenario(path.toStdString(), &error), error.c_str());
        // A raw socket shows that the answer really ends after its headers, which a parsed reply
        // would not tell.
        QTcpSocket sock;
        sock.connectToHost("127.0.0.1", quint16(m_server->port()));
        QVERIFY(sock.waitForConnected(5000));
        sock.write("GET /packages/a.zip HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-9\r\n\r\n");
        QByteArray raw;
        while (!raw.contains("\r\n\r\n") && sock.waitForReadyRead(5000)) raw += sock.readAll();
        QVERIFY2(raw.startsWith("HTTP/1.1 503 "), raw.constData());
        QVERIFY2(raw.toLower().contains("\r\ncontent-length: 0\r\n"), raw.constData());
        // Nothing follows the blank line, which agrees with the announced length of 0.
        QVERIFY(raw.endsWith("\r\n\r\n"));
        Answer a = send("HEAD", fileUrl());
        QCOMPARE(a.status, 200);
        QCOMPARE(a.headers.value("transfer-encoding"), QByteArray("gzip"));
        // Both headers appear together here: the coding is named, and the length is still that of
        // the plain file.
        QCOMPARE(a.headers.value("content-length"), QByteArray::number(m_file.size()));
        // Without a range the file is served as ever.
        QCOMPARE(send("GET", fileUrl()).body, m_file);

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"([{"target": "/packages/a.zip", "gzipTransferRanges": 2}])");
        file.close();
        // Loading again replaces the fault set for this path: the ranges below are served and no
        // longer get the 503 from the first file.
        QVERIFY2(m_server->loadScenario(path.toStdString(), &error), error.c_str());
        for (int i = 1; i <= 4; ++i) {
            a = send("GET", fileUrl(), {}, "bytes=100-50099");
            QCOMPARE(a.status, 206);
            QCOMPARE(a.headers.value("content-range"), QByteArray("bytes 100-50099/200000"));
            // With the value 2 every second range is coded: requests 1 and 3 come plain, 2 and 4
            // as gzip in chunks. The range is the same each time, so only its place in the count
            // makes the difference.
            if (i % 2 == 1) {
                QVERIFY(!a.headers.contains("transfer-encoding"));
                QCOMPARE(a.body, m_file.mid(100, 50000));
                continue;
            }
            // Qt undoes the chunks and hands on the gzip member as it came.
            QCOMPARE(a.headers.value("transfer-encoding"), QByteArray("gzip, chunked"));
            QVERIFY(!a.headers.contains("content-length"));
            // These two bytes open a gzip member, so the body is still packed; that is also why it
            // is shorter than the 50000 bytes of the range.
            QVERIFY(a.body.startsWith("\x1f\x8b"));
            QVERIFY(a.body.size() < 50000);
        }
    }

    // A server under load, each switched on by a scenario file: busy (503 with a
    // Retry-After, no body) for the first second of ranges and for the first HEADs,
    // then served; every busy answer counted.
    void busyAnswers() {
        const QString path = m_root.filePath("busy.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"([{"target": "/packages/a.zip", "busyFirstMs": 1000, "busyFirstHeads": 2, "retryAfter": "1"}])");
        file.close();
        std::string error;
        QVERIFY2(m_server->loadScenario(path.toStdString(), &error), error.c_str());
        for (int i = 0; i < 2; ++i) {
            const Answer head = send("HEAD", fileUrl());
            QCOMPARE(head.status, 503);
            QCOMPARE(head.headers.value("retry-after"), QByteArray("1"));
        }
        // The third HEAD is served, as only the first two are answered busy. HEADs go by their
        // number, ranges by time.
        QCOMPARE(send("HEAD", fileUrl()).status, 200);
        const Answer busy = send("GET", fileUrl(), {}, "bytes=0-9");
        QCOMPARE(busy.status, 503);
        QCOMPARE(busy.headers.value("retry-after"), QByteArray("1"));
        QVERIFY(busy.body.isEmpty());
        // Without a range the file is served as ever.
        QCOMPARE(send("GET", fileUrl()).body, m_file);
        // Each try sends a new request, so this polls like a retrying client until the busy second
        // is over.
        QTRY_COMPARE_WITH_TIMEOUT(send("GET", fileUrl(), {}, "bytes=0-9").status, 206, 10000);
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").body, m_file.left(10));
        // Two HEADs and one range are certain. The polling may have met more busy answers, so the
        // exact number is left open.
        QVERIFY(m_server->busyAnswers() >= 3);
        m_server->clearAccessLog();
        QCOMPARE(m_server->busyAnswers(), 0);
    }

    // Fewer answers at once than asked for: a range beyond the limit is answered busy
    // at once with a page, as a per-client connection limit does; one beyond the hold
    // waits, unanswered, until the answer before it has ended.
    void fewerAtOnce_data() {
        QTest::addColumn<QString>("shape");
        QTest::newRow("limit") << "limitRanges";
        QTest::newRow("hold") << "holdBeyond";
    }
    void fewerAtOnce() {
        QFETCH(QString, shape);
        standin::Fault f;
        // The first range is 4000 bytes at 4000 a second, so it takes about a second, during which
        // the second request arrives.
        f.rateBytesPerSec = 4000;
        if (shape == QLatin1String("limitRanges")) f.limitRanges = 1;
        if (shape == QLatin1String("holdBeyond")) f.holdBeyond = 1;
        m_server->setFault("/packages/a.zip", f);
        QNetworkAccessManager nam;
        QNetworkRequest slow{QUrl(fileUrl())};
        slow.setRawHeader("Range", "bytes=0-3999");
        QElapsedTimer t;
        t.start();
        std::unique_ptr<QNetworkReply> first(nam.get(slow));
        // The first answer must be under way before the second request goes out; otherwise the
        // second might take the only place and the roles would be swapped.
        QTRY_VERIFY_WITH_TIMEOUT(first->bytesAvailable() > 0, 10000);
        QNetworkRequest next{QUrl(fileUrl())};
        next.setRawHeader("Range", "bytes=10-19");
        std::unique_ptr<QNetworkReply> second(nam.get(next));
        if (shape == QLatin1String("limitRanges")) {
            QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), 10000);
            QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
            QVERIFY(second->readAll().contains("503 Service Temporarily Unavailable"));
            // The refusal came while the first answer was still being sent, so it was given at
            // once and not after a wait.
            QVERIFY(!first->isFinished());
            QCOMPARE(m_server->busyAnswers(), 1);
        } else {
            // The first answer takes a second at its rate: the second cannot end sooner.
            QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), 15000);
            QVERIFY2(t.elapsed() >= 900, qPrintable(QString::number(t.elapsed())));
            QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
            QCOMPARE(second->readAll(), m_file.mid(10, 10));
        }
        // In both shapes the first answer must end whole: neither refusing nor holding the second
        // request may disturb it.
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), 15000);
        QCOMPARE(first->readAll(), m_file.left(4000));
    }

    // Range answers of crumbs after a pause, answers cut after N bytes on the wire, and
    // one chosen range sent slowly while the others come at once.
    void crumbsCutsAndOneSlowRange() {
        standin::Fault crumbs;
        // The range asks for 100 bytes and gets the first 10, and Content-Range says 100-109. The
        // pause comes before the answer, which is what the time check measures.
        crumbs.short206Bytes = 10;
        crumbs.pauseRangesMs = 300;
        m_server->setFault("/packages/a.zip", crumbs);
        QElapsedTimer t;
        t.start();
        Answer a = send("GET", fileUrl(), {}, "bytes=100-199");
        QVERIFY2(t.elapsed() >= 300, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(a.status, 206);
        QCOMPARE(a.headers.value("content-range"), QByteArray("bytes 100-109/200000"));
        QCOMPARE(a.body, m_file.mid(100, 10));

        standin::Fault cut;
        cut.cutAnswersAfter = 1000;
        m_server->setFault("/packages/a.zip", cut);
        m_server->clearAccessLog();
        // Done twice to show that every answer is cut and not only the first. Each asks for 10000
        // bytes and gets the first 1000 of its own range.
        for (int i = 0; i < 2; ++i) {
            QTcpSocket sock;
            sock.connectToHost("127.0.0.1", quint16(m_server->port()));
            QVERIFY(sock.waitForConnected(5000));
            sock.write("GET /packages/a.zip HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=5000-14999\r\n\r\n");
            QByteArray all;
            QElapsedTimer wait;
            wait.start();
            while (sock.state() == QAbstractSocket::ConnectedState && wait.elapsed() < 10000) {
                sock.waitForReadyRead(200);
                all += sock.readAll();
            }
            all += sock.readAll();
            // The limit counts the body only: the headers arrive whole, and exactly 1000 bytes
            // follow them.
            const int split = all.indexOf("\r\n\r\n");
            QVERIFY(split > 0);
            QCOMPARE(all.mid(split + 4), m_file.mid(5000, 1000));
        }
        QCOMPARE(int(m_server->cutAnswers().size()), 2);

        standin::Fault oneSlow;
        oneSlow.rateBytesPerSec = 2000;
        // The count starts when the fault is set, so the second request of the loop is the slow
        // one: 2000 bytes at 2000 a second take one second. The other two are checked for their
        // content, not for their speed.
        oneSlow.rateRange = 2;
        m_server->setFault("/packages/a.zip", oneSlow);
        for (int i = 1; i <= 3; ++i) {
            t.restart();
            a = send("GET", fileUrl(), {}, "bytes=0-1999");
            QCOMPARE(a.body, m_file.left(2000));
            if (i == 2) QVERIFY2(t.elapsed() >= 900, qPrintable(QString::number(t.elapsed())));
        }
    }

    // Each logged request names the client's port: requests on one connection share it.
    void connectionsInTheLog() {
        // Both requests use one manager, and the first ends before the second starts, so Qt keeps
        // the connection and reuses it. The send helper would open a new one each time.
        QNetworkAccessManager nam;
        for (int i = 0; i < 2; ++i) {
            QNetworkRequest req{QUrl(fileUrl())};
            req.setRawHeader("Range", "bytes=0-9");
            std::unique_ptr<QNetworkReply> reply(nam.get(req));
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        }
        QTcpSocket other;
        other.connectToHost("127.0.0.1", quint16(m_server->port()));
        QVERIFY(other.waitForConnected(5000));
        other.write("HEAD /packages/a.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Besides waiting for the third entry, this runs the event loop, which sends the data
        // still buffered in the raw socket.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->accessLog().size(), size_t(3), 10000);
        QList<int> ports;
        for (const std::string& line : m_server->accessLog())
            ports << QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().value("port").toInt();
        QVERIFY(ports.at(0) > 0);
        QCOMPARE(ports.at(1), ports.at(0));
        QCOMPARE(ports.at(2), int(other.localPort()));
    }

    // Each entry says whether the server has made its answer: not while it is being
    // made, nor for a connection reset before any answer.
    void answersInTheLog() {
        // Tells whether the entry at this index is marked as answered. An index past the end also
        // gives false, so make sure an entry exists before relying on a false result.
        const auto answered = [this](size_t index) {
            const std::vector<std::string> log = m_server->accessLog();
            return index < log.size() &&
                   QJsonDocument::fromJson(QByteArray::fromStdString(log[index])).object().value("answered").toBool();
        };
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").status, 206);
        // The client may have its bytes before the server marks the entry, so this waits and does
        // not check just once.
        QTRY_VERIFY_WITH_TIMEOUT(answered(0), 10000);

        standin::Fault f;
        f.stallMs = 5000;
        m_server->setFault("/packages/a.zip", f);
        QNetworkAccessManager nam;
        QNetworkRequest held{QUrl(fileUrl())};
        held.setRawHeader("Range", "bytes=0-9");
        const std::unique_ptr<QNetworkReply> reply(nam.get(held));
        // Waits for the held request to be logged; without that the next check would pass merely
        // because there is no entry yet.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->accessLog().size(), size_t(2), 10000);
        QVERIFY(!answered(1));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(answered(1), 10000);

        f = standin::Fault();
        f.closeAtOnce = true;
        m_server->setFault("/packages/a.zip", f);
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").status, 0);
        const size_t reset = m_server->accessLog().size();
        QVERIFY(reset > 2);  // Qt sends the request again on a fresh connection
        // Entries 0 and 1 belong to the two answered requests above; all from 2 on come from the
        // reset one and its repeats.
        for (size_t i = 2; i < reset; ++i) QVERIFY(!answered(i));
    }

    void cycleAsNumber() {
        standin::Fault f;
        f.cycleAsNumber = true;
        m_server->setFault("/api/1/vazurid/cycles/current", f);
        Answer a = send("GET", url("/api/1/vazurid/cycles/current"));
        QVERIFY(a.json().value("Cycle").isDouble());
        // This is the cycle a new server starts with, since the test sets none; the fault changes
        // its type and not its value.
        QCOMPARE(a.json().value("Cycle").toInt(), 1713);
    }

    void missingKeys() {
        standin::Fault f;
        // One list serves both paths, and each answer loses the keys it has. "user_id" sits inside
        // the "user" object, so nested objects are searched too.
        f.missingKeys = {"user_id", "Url"};
        m_server->setFault("/API/1/token", f);
        m_server->setFault("/api/1/vazurid/index", f);
        Answer a;
        QVERIFY(!login("demo", "demo", &a).isEmpty());
        QVERIFY(a.json().value("user").toObject().contains("username"));
        QVERIFY(!a.json().value("user").toObject().contains("user_id"));
        Answer index = send("GET", url("/api/1/vazurid/index"));
        QVERIFY(!index.json().contains("Url"));
        QVERIFY(index.json().contains("Id"));
    }

    // Answers that are not what an API client expects: a page, an empty document,
    // garbage, no content at all, or a padded one.
    void replacedBodies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("answeredStatus");
        QTest::addColumn<QByteArray>("answeredBody");
        QTest::newRow("html page") << 0 << QByteArray("<html><body>Down</body></html>") << QByteArray("text/html")
                                   << 200 << QByteArray("<html><body>Down</body></html>");
        QTest::newRow("empty object") << 0 << QByteArray("{}") << QByteArray() << 200 << QByteArray("{}");
        QTest::newRow("with status") << 503 << QByteArray("garbage") << QByteArray() << 503 << QByteArray("garbage");
        QTest::newRow("204 without body") << 204 << QByteArray() << QByteArray() << 204 << QByteArray();
    }
    void replacedBodies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, answeredStatus);
        QFETCH(QByteArray, answeredBody);
        standin::Fault f;
        f.status = status;
        f.body = body.toStdString();
        f.contentType = contentType.toStdString();
        m_server->setFault("/API/1/token", f);
        Answer a;
        login("demo", "demo", &a);
        QCOMPARE(a.status, answeredStatus);
        QCOMPARE(a.body, answeredBody);
        // Rows without a content type set none in the fault, so there is no given value to compare
        // with.
        if (!contentType.isEmpty()) QCOMPARE(a.headers.value("content-type"), contentType);
    }

    void paddedJson() {
        standin::Fault f;
        f.padBytes = 5 * 1024 * 1024;
        m_server->setFault("/api/1/vazurid/index", f);
        Answer a = send("GET", url("/api/1/vazurid/index"));
        // The filler is an extra key in the object, so the answer stays valid JSON with its usual
        // keys and merely grows by 5 MiB.
        QCOMPARE(a.json().value("padding").toString().size(), 5 * 1024 * 1024);
        QVERIFY(a.json().contains("Id"));
    }

    // A headStatus of 0 and a headLength of -1 leave that part of the answer as it would be. The
    // length column has 64 bits because the last row's value, 10 * 1024^4 = 10995116277760, needs
    // them.
    void headFaults_data() {
        QTest::addColumn<int>("headStatus");
        QTest::addColumn<qlonglong>("headLength");
        QTest::addColumn<int>("answeredStatus");
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("204") << 204 << -1LL << 204 << QByteArray() << QByteArray();
        QTest::newRow("206 without range")
            << 206 << -1LL << 206 << QByteArray("200000") << QByteArray("bytes 0-199999/200000");
        QTest::newRow("lying length") << 0 << 10LL * 1024 * 1024 * 1024 * 1024 << 200 << QByteArray("10995116277760")
                                      << QByteArray();
    }
    void headFaults() {
        QFETCH(int, headStatus);
        QFETCH(qlonglong, headLength);
        QFETCH(int, answeredStatus);
        QFETCH(QByteArray, length);
        QFETCH(QByteArray, contentRange);
        standin::Fault f;
        f.headStatus = headStatus;
        f.headLength = headLength;
        m_server->setFault("/packages/a.zip", f);
        Answer a = send("HEAD", fileUrl());
        QCOMPARE(a.status, answeredStatus);
        // A missing Content-Length and one of 0 are treated alike, as "no length", so the 204 row
        // accepts either.
        QCOMPARE(a.headers.value("content-length", "0") == "0" ? QByteArray() : a.headers.value("content-length"),
                 length);
        QCOMPARE(a.headers.value("content-range"), contentRange);
        // The GET still serves the file as it is.
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").body, m_file.left(10));
    }

    void prefixTargets() {
        standin::Fault all;
        all.status = 500;
        standin::Fault one;
        one.status = 418;
        // The star at the end makes the target match every path that starts this way. The regions
        // path fits both targets and gets 418, the status of the exact one.
        m_server->setFault("/api/1/download/*", all);
        m_server->setFault("/api/1/download/regions", one);
        const QString token = QString::fromStdString(m_server->issueToken("demo"));
        QCOMPARE(send("POST", url("/api/1/download/EU/vazurid/" + token), R"({"filename":"a.zip"})").status, 500);
        QCOMPARE(send("GET", url("/api/1/download/regions")).status, 418);
        QCOMPARE(send("GET", url("/api/1/vazurid/index")).status, 200);
    }

    void scenarioFile() {
        const QString path = m_root.filePath("scenario.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"faults": [
            {"target": "/api/1/vazurid/cycles/current", "cycleAsNumber": true, "missingKeys": ["End"]},
            {"target": "/packages/a.zip", "failFirstRanges": 1, "headNoContentLength": true, "headStatus": 206},
            {"target": "/status.txt", "status": 502},
            {"target": "/API/1/users/1", "body": "<p>x</p>", "contentType": "text/html"},
            {"target": "/api/1/vazurid/index", "padBytes": 100}],
            "cycle": {"cycle": 1901, "effective": "2019-01-03"}})");
        f.close();
        std::string error;
        QVERIFY2(m_server->loadScenario(path.toStdString(), &error), error.c_str());
        Answer cycle = send("GET", url("/api/1/vazurid/cycles/current"));
        // The cycle set in the file and the fault on its path work together: 1901 goes out as a
        // number, and "End" is left out.
        QCOMPARE(cycle.json().value("Cycle").toInt(), 1901);
        QVERIFY(!cycle.json().contains("End"));
        QCOMPARE(cycle.json().value("Effective").toString(), QString("2019-01-03"));
        const Answer head = send("HEAD", fileUrl());
        QCOMPARE(head.status, 206);
        QVERIFY(!head.headers.contains("content-length"));
        // The HEAD just before did not use up the single failure, so the first range fails and the
        // second is served.
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").status, 500);
        QCOMPARE(send("GET", fileUrl(), {}, "bytes=0-9").status, 206);
        QCOMPARE(send("GET", url("/status.txt")).status, 502);
        // No token is sent and no user 1 exists, yet the page comes back: the replaced body takes
        // the place of the usual refusal.
        QCOMPARE(send("GET", url("/API/1/users/1")).body, QByteArray("<p>x</p>"));
        QCOMPARE(send("GET", url("/api/1/vazurid/index")).json().value("padding").toString().size(), 100);

        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"([{"target": "/packages/a.zip", "headLength": 5000000000000}])");
        f.close();
        QVERIFY2(m_server->loadScenario(path.toStdString(), &error), error.c_str());
        QCOMPARE(send("HEAD", fileUrl()).headers.value("content-length"), QByteArray("5000000000000"));

        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A fault without a target belongs to no path, so the whole file is refused; a file that
        // does not exist is refused in the same way.
        f.write(R"([{"status": 500}])");
        f.close();
        QVERIFY(!m_server->loadScenario(path.toStdString(), &error));
        QVERIFY(!m_server->loadScenario(m_root.filePath("absent.json").toStdString(), &error));
    }

    void accessLogFileMasksPasswords() {
        const QString path = m_root.filePath("access.log");
        // The folder is shared by all the tests, so a log left from before would upset the line
        // count below.
        QFile::remove(path);
        m_server->setAccessLogFile(path.toStdString());
        login("demo", "demo");
        send("GET", fileUrl(), {}, "bytes=0-9");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        // The file holds one JSON line for each request, and both lines are there as soon as the
        // answers have come in, while the server is still running.
        QCOMPARE(lines.size(), 2);
        QVERIFY(!lines[0].contains("\\\"demo\\\",\\\"client"));
        // The stars stand where the password was; the path and the rest of an entry stay readable.
        QVERIFY(lines[0].contains("***"));
        QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value("path").toString(), QString("/packages/a.zip"));
    }

    // The whole file at 1000 bytes a second would take 200 seconds, so stopping within five shows
    // that stop() breaks off an answer in progress and does not wait for its end.
    void stopsWhileAnswersAreSlow() {
        standin::Fault f;
        f.rateBytesPerSec = 1000;
        m_server->setFault("/packages/a.zip", f);
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(fileUrl()))));
        // Makes sure the answer is really being sent when stop() is called; otherwise an idle
        // server might be all that gets stopped.
        QTRY_VERIFY_WITH_TIMEOUT(reply->bytesAvailable() > 0, 5000);
        QElapsedTimer t;
        t.start();
        m_server->stop();
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(!m_server->isRunning());
    }
};

CV_TEST_MAIN(TestStandinServer)
#include "tst_standinserver.moc"
