/*
 * Drives CUser, CDataCycle, CInitializer and CWebServices against the fixture's local HTTP server
 * and checks both the signals they emit and the requests that reached the server. A typical test
 * stores a session or sets a fault, makes one call, spins the event loop until a result arrives,
 * then compares signals, request lines and the settings file. The first three classes are reached
 * through instance(), so a login or a cycle from one test is still in memory in the next. Qt Test
 * runs the slots in the order they are declared, and several tests rely on that: the -1 user id
 * checks come before the first good login, and loginWaitsForTheCycle before the first cycle is
 * held.
 */
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "filesizelimit.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "session/cdatacycle.h"
#include "session/cinitializer.h"
#include "session/cuser.h"
#include "session/cwebservices.h"
#include "standinfixture.h"
#include "testfiles.h"
#include "testhome.h"

using namespace sessiontest;

namespace {

// Reads through a new QSettings, so the value is the one this process holds for the file at that
// moment. A key that is absent gives an empty string, which the callers use to show that nothing
// was stored.
QString stored(const QString& key) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    return settings.value(key).toString();
}

// The write reaches the file when the local QSettings is destroyed at the end of the function, so
// the code under test can read it straight after the call.
void store(const QString& key, const QString& value) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

// A document that is no object, or an object without an "error" string, gives an empty string
// rather than a failure, so a comparison with the expected text still shows the difference.
QString errorText(const QJsonDocument& document) {
    return document.object().value(QStringLiteral("error")).toString();
}

// Collects the session's results.
struct SessionResults {
    // The service is kept as an int so that QCOMPARE can print it and compare it with
    // int(RESTLogin) and the like.
    QList<QPair<int, QJsonDocument>> completed;
    QList<QPair<int, QJsonDocument>> failed;
    // The handles are needed because the lambdas have no receiver object that would end the
    // connections by being destroyed.
    QList<QMetaObject::Connection> connections;

    // Listens from construction on, so an instance has to exist before the call whose result it
    // should see. The lambdas capture this, so the object must stay where it was built and not be
    // copied.
    SessionResults() {
        CUser* user = CUser::instance();
        connections << QObject::connect(user, &CUser::onRESTCompleted,
                                        [this](ERESTService s, QJsonDocument d) { completed << qMakePair(int(s), d); });
        connections << QObject::connect(user, &CUser::onRESTError,
                                        [this](ERESTService s, QJsonDocument d) { failed << qMakePair(int(s), d); });
    }
    // CUser outlives the test function. Without the disconnect, a later result would call a lambda
    // whose captured this is gone.
    ~SessionResults() {
        for (const auto& c : connections) QObject::disconnect(c);
    }
    // Counts both lists, so a wait for count() == 1 ends on an unexpected success or failure at
    // once instead of running into the timeout, and a second result of either kind shows up as 2.
    int count() const { return completed.size() + failed.size(); }
};

// Collects the sequencer's signals in order.
struct InitializerResults {
    // Holds the names of both signals as they came in. The separate lists of arguments cannot show
    // that "error" was emitted before "completed".
    QStringList order;
    QList<Exception> errors;
    QList<bool> outcomes;
    QList<QMetaObject::Connection> connections;

    // Same lifetime rule as SessionResults: built before the call under test, and disconnected in
    // the destructor because CInitializer lives on.
    InitializerResults() {
        CInitializer* init = CInitializer::instance();
        connections << QObject::connect(init, &CInitializer::error, [this](Exception ex) {
            order << QStringLiteral("error");
            errors << ex;
        });
        connections << QObject::connect(init, &CInitializer::completed, [this](bool ok) {
            order << QStringLiteral("completed");
            outcomes << ok;
        });
    }
    // Ends both connections before the lists go, since the sequencer may still emit during a later
    // test.
    ~InitializerResults() {
        for (const auto& c : connections) QObject::disconnect(c);
    }
};

}  // namespace

class TestSession : public QObject {
    Q_OBJECT
    StandinFixture m_fx;

private slots:
    // The user and cycle set here are what the tests expect by default: alice with id 42, and
    // cycle 1701 running from 2017-01-05 to 2017-02-01. A test that changes the cycle sets 1701
    // again.
    void initTestCase() {
        QVERIFY(m_fx.start());
        m_fx.server().addUser("alice", "wonderland", 42, "Alice", "Liddell");
        m_fx.server().setCycle(1701, "January", "2017-01-05", "2017-02-01", "c-1701");
    }

    // Qt Test calls this before each test function and again before each data row, so a row starts
    // without the settings file of the row before it. Sessions and cycles held in memory are not
    // cleared here.
    void init() {
        QFile::remove(CIOUtils::Path::defaultConfigPath());
        m_fx.reset();
        StandinFixture::setServerAddress(m_fx.baseUrl());
    }

    // Runs first: nothing stored, nothing forced.
    void restoreWithoutStoredSession() {
        CUser* user = CUser::instance();
        // -1 is the id while no login has succeeded in this process, so this test cannot run after
        // one that logs in.
        QCOMPARE(user->userid(), -1);
        QVERIFY(!user->verified());
        SessionResults results;
        user->initialize();
        // Reported inside the call, without a request.
        QCOMPARE(results.failed.size(), 1);
        QCOMPARE(results.failed.first().first, int(RESTUser));
        QCOMPARE(errorText(results.failed.first().second), QStringLiteral("Access token was not found."));
        QTest::qWait(200);  // a fixed wait: no second result and no request may follow
        QCOMPARE(results.count(), 1);
        QVERIFY(m_fx.requestLines().isEmpty());
        QCOMPARE(user->userid(), -1);
    }

    // The requests column shows how far a login gets. Regions are fetched before the token, so a
    // wrong password costs two requests, while failing regions end the login after one, with
    // RESTServerRegions as the service instead of RESTLogin.
    void passwordLoginFailures_data() {
        QTest::addColumn<bool>("regionsFail");
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("wrong password") << false << int(RESTLogin) << "Username and password does not match."
                                        << QStringList{regionsRequest(), tokenRequest()};
        QTest::newRow("regions fail") << true << int(RESTServerRegions)
                                      << "Unable to fetch server regions. Server returns: "
                                      << QStringList{regionsRequest()};
    }

    // Each failure is reported once, changes nothing and stores nothing.
    void passwordLoginFailures() {
        QFETCH(bool, regionsFail);
        QFETCH(int, service);
        QFETCH(QString, text);
        QFETCH(QStringList, requests);
        // The fault is set only for the regions row; the other row relies on the password sent
        // below, which differs from alice's "wonderland".
        if (regionsFail) {
            standin::Fault fault;
            fault.status = 503;
            m_fx.server().setFault("/api/1/download/regions", fault);
        }
        SessionResults results;
        CUser::instance()->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("not-the-password"));
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
        QTest::qWait(200);  // a fixed wait: no second result may follow
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.failed.first().first, service);
        // Compared as a prefix, because the regions text ends in "Server returns: " and goes on
        // with details of the answer that the row does not list.
        QVERIFY2(errorText(results.failed.first().second).startsWith(text),
                 qPrintable(errorText(results.failed.first().second)));
        QCOMPARE(m_fx.requestLines(), requests);
        // Holds because no earlier test has logged in: the id is still the initial -1, not one
        // reset by the failure.
        QCOMPARE(CUser::instance()->userid(), -1);
        QVERIFY(stored(QStringLiteral("program/token")).isEmpty());
    }

    void passwordLoginStoresAnEncryptedSession() {
        CUser* user = CUser::instance();
        SessionResults results;
        user->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
        QCOMPARE(results.completed.size(), 1);
        QCOMPARE(results.completed.first().first, int(RESTLogin));
        // The outer parentheses keep the preprocessor from splitting the braced list at its comma.
        QCOMPARE(m_fx.requestLines(), (QStringList{regionsRequest(), tokenRequest()}));

        const QString token = results.completed.first().second.object().value("token").toString();
        QVERIFY(!token.isEmpty());
        QCOMPARE(user->token(), token);
        QVERIFY(user->verified());
        QCOMPARE(user->userid(), 42);
        QCOMPARE(user->username(), QStringLiteral("alice"));
        QCOMPARE(user->region, QStringLiteral("EU"));
        // The region list comes from the regions request that precedes the token request. "US" is
        // checked because it is not alice's own region, so it shows that the list holds more than
        // hers.
        QVERIFY(CNetworkStatus::instance()->servers.contains(QStringLiteral("US")));

        // The two values are encrypted under different keys: the token under userRecordKey(), the
        // user id under defaultKey(). Code that reads them has to pair them the same way, as the
        // decrypt() checks below do.
        const QString storedToken = stored(QStringLiteral("program/token"));
        const QString storedUser = stored(QStringLiteral("program/user"));
        QVERIFY(!storedToken.isEmpty());
        QVERIFY(!storedToken.contains(token));
        QVERIFY(storedUser != QLatin1String("42"));
        QCOMPARE(CStringUtils::decrypt(storedToken, CStringUtils::userRecordKey()), token);
        QCOMPARE(CStringUtils::decrypt(storedUser, CStringUtils::defaultKey()), QStringLiteral("42"));
        // Searches the raw bytes of the whole file, which also catches a plain token written under
        // some other key than program/token.
        QFile file(CIOUtils::Path::defaultConfigPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(token.toUtf8()));
        // Mode 0600: on Unix, Qt reports the owner's bits under both the Owner and the User flags,
        // so both sets are listed. A group or other bit would make the comparison fail.
        QCOMPARE(QFileInfo(CIOUtils::Path::defaultConfigPath()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // Mode 0700 for the directory, whose execute bit the owner needs to reach the files in it.
        // cleanPath() drops a trailing slash, so that the path names the directory itself.
        QCOMPARE(QFileInfo(QDir::cleanPath(CIOUtils::Path::defaultDataPath())).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser | QFileDevice::ExeUser);
    }

    // A session that the settings file cannot take is no login: the session before it
    // stays in memory and on disk, and the failure says why, at level 7.
    void loginWhoseSessionCannotBeStored() {
        CUser* user = CUser::instance();
        {
            // The block ends this listener before the second login, so the first login's result is
            // not counted among those checked below.
            SessionResults first;
            user->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
            QTRY_COMPARE_WITH_TIMEOUT(first.completed.size(), 1, 10000);
        }
        const QString token = user->token();
        // The file's bytes after the good login; the refused one has to leave them exactly as they
        // are.
        const QByteArray file = cvtest::readFile(CIOUtils::Path::defaultConfigPath());
        SessionResults results;
        InitializerResults sequencer;
        {
            // The limit object lives for the second login alone. It is gone before the checks,
            // which read the settings again and end with a save() that has to succeed.
            cvtest::FileSizeLimit limit(16);
            QVERIFY(limit.applied());
            user->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
            QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
        }
        QCOMPARE(results.failed.size(), 1);
        QCOMPARE(results.failed.first().first, int(RESTLogin));
        const QString text = QStringLiteral(
                                 "You are logged in, but the session could not be stored: %1 cannot be "
                                 "written.")
                                 .arg(CIOUtils::Path::defaultConfigPath());
        QCOMPARE(errorText(results.failed.first().second), text);
        // The sequencer reports after CUser does, so this is waited for rather than compared at
        // once. A failure gives "error" first and then "completed".
        QTRY_COMPARE_WITH_TIMEOUT(sequencer.order, (QStringList{"error", "completed"}), 5000);
        QCOMPARE(sequencer.errors.first().code, int(RESTLogin));
        // The level tells the kinds of failure apart in these tests: 6 for a login the server
        // refused, 7 for an answer or session that could not be used or stored, 8 for a failed
        // cycle fetch.
        QCOMPARE(sequencer.errors.first().level, 7);
        QCOMPARE(sequencer.errors.first().message, text);
        QCOMPARE(user->token(), token);
        QCOMPARE(user->userid(), 42);
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultConfigPath()), file);
        // Nothing of the refused session waits in this process to be written later.
        QCOMPARE(CStringUtils::decrypt(stored(QStringLiteral("program/token")), CStringUtils::userRecordKey()), token);
        // save() writes what CUser holds in memory. If the refused session had replaced the
        // earlier one there, this call would put it on disk and the next comparison would fail.
        QVERIFY(user->save());
        QCOMPARE(CStringUtils::decrypt(stored(QStringLiteral("program/token")), CStringUtils::userRecordKey()), token);
    }

    // A token the session could not send back (blank, or holding a control character)
    // is a failed login in its own words; the stored session stays.
    void unusableTokens_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("a line break") << "abc\ndef";
        QTest::newRow("a tab") << "abc\tdef";
        QTest::newRow("a trailing line break") << "abcdef\r\n";
    }
    // Replaces the body of the token answer, so the login gets as far as reading it. Memory and
    // disk are checked separately, since the session stored here carries a newly issued token that
    // CUser has not loaded.
    void unusableTokens() {
        QFETCH(QString, token);
        const QString previous = QString::fromStdString(m_fx.server().issueToken("alice"));
        StandinFixture::storeSession(previous, 42);
        const QByteArray file = cvtest::readFile(CIOUtils::Path::defaultConfigPath());
        CUser* user = CUser::instance();
        // Taken from CUser rather than written as constants, because what it holds here was left
        // by the tests before this one.
        const int userBefore = user->userid();
        const QString tokenBefore = user->token();
        standin::Fault fault;
        // Id 43 and the name "mallory" differ from alice's 42, so a part of the refused answer
        // that had been taken over would show in the checks at the end.
        fault.body = QStringLiteral("{\"token\": \"%1\", \"user\": {\"user_id\": 43, \"username\": \"mallory\"}}")
                         .arg(token)
                         .toStdString();
        m_fx.server().setFault("/API/1/token", fault);
        SessionResults results;
        InitializerResults sequencer;
        user->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
        QCOMPARE(results.failed.size(), 1);
        QCOMPARE(results.failed.first().first, int(RESTLogin));
        // Checked against the function and then the function against the literal: the first ties
        // the result to the shared text, the second notices if the wording itself changes.
        QCOMPARE(errorText(results.failed.first().second), CUser::noUsableSessionText());
        QCOMPARE(CUser::noUsableSessionText(),
                 QStringLiteral("The server's answer to the login holds no usable session."));
        QTRY_COMPARE_WITH_TIMEOUT(sequencer.errors.size(), 1, 5000);
        QCOMPARE(sequencer.errors.first().level, 7);
        QCOMPARE(user->userid(), userBefore);
        QCOMPARE(user->token(), tokenBefore);
        QCOMPARE(user->username() == QLatin1String("mallory"), false);
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultConfigPath()), file);
    }

    // A restore fetches the regions and then the profile of the stored user id. It asks for no new
    // token: the stored one is sent in the profile request's query and is still in the file
    // afterwards.
    void restoreChecksTheStoredSession() {
        const QString token = QString::fromStdString(m_fx.server().issueToken("alice"));
        StandinFixture::storeSession(token, 42);
        SessionResults results;
        CUser::instance()->initialize();
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
        QCOMPARE(results.completed.size(), 1);
        QCOMPARE(results.completed.first().first, int(RESTUser));
        QCOMPARE(m_fx.requestLines(), (QStringList{regionsRequest(), profileRequest(42)}));
        QCOMPARE(m_fx.requests().last().value("query").toString(), QStringLiteral("token=") + token);
        QCOMPARE(CUser::instance()->token(), token);
        QCOMPARE(CUser::instance()->userid(), 42);
        QCOMPARE(CStringUtils::decrypt(stored(QStringLiteral("program/token")), CStringUtils::userRecordKey()), token);
    }

    // Both rows end as RESTUser, unlike a password login, where failing regions are reported as
    // RESTServerRegions. The text differs by the step that failed, and a regions failure stops the
    // restore before the profile is requested.
    void restoreFailures_data() {
        QTest::addColumn<QString>("failingTarget");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("requests");
        // Each text is followed by the failed request's cause.
        QTest::newRow("profile fails") << "/API/1/users/42"
                                       << "Unable to fetch server address. The server refused the login (HTTP "
                                          "status 401)."
                                       << QStringList{regionsRequest(), profileRequest(42)};
        QTest::newRow("regions fail") << "/api/1/download/regions"
                                      << "Access token was not found. The server refused the login (HTTP status 401)."
                                      << QStringList{regionsRequest()};
    }

    void restoreFailures() {
        QFETCH(QString, failingTarget);
        QFETCH(QString, text);
        QFETCH(QStringList, requests);
        StandinFixture::storeSession(QString::fromStdString(m_fx.server().issueToken("alice")), 42);
        standin::Fault fault;
        fault.status = 401;
        m_fx.server().setFault(failingTarget.toStdString(), fault);
        SessionResults results;
        CUser::instance()->initialize();
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
        // Either failing request could also be reported by the other step; the wait lets such a
        // second result arrive and fail the count below.
        QTest::qWait(200);  // a fixed wait: no second result may follow
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.failed.first().first, int(RESTUser));
        QCOMPARE(errorText(results.failed.first().second), text);
        QCOMPARE(m_fx.requestLines(), requests);
    }

    // A null storedRegion means that the key is not written, while "   " writes a key with blanks;
    // both count as no choice. The order of preference is a region chosen in the settings, then
    // the one already known in this run, then the server's. With EU known and CA stored the result
    // is CA; with EU known and blanks stored it is EU.
    void storedRegion_data() {
        QTest::addColumn<QString>("known");  // the region of this run before the restore
        QTest::addColumn<QString>("storedRegion");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank is replaced") << QString() << "   "
                                           << "US";
        QTest::newRow("absent is replaced") << QString() << QString() << "US";
        QTest::newRow("chosen stays") << QString() << "EU"
                                      << "EU";
        // A password login keeps its region in memory only; a restore later in the run
        // (offline and back) keeps it.
        QTest::newRow("known, blank stored: known stays") << "EU"
                                                          << "   "
                                                          << "EU";
        QTest::newRow("known, absent: known stays") << "EU" << QString() << "EU";
        QTest::newRow("known, chosen stored: chosen wins") << "EU"
                                                           << "CA"
                                                           << "CA";
    }

    void storedRegion() {
        QFETCH(QString, known);
        QFETCH(QString, storedRegion);
        QFETCH(QString, expected);
        // Set outright, because the region left by an earlier row would otherwise count as known.
        CUser::instance()->region = known;
        // US differs from the known and stored regions of the rows, so an expected "US" can only
        // have come from the server and an expected "EU" cannot have.
        m_fx.server().setPreferredRegion("alice", "US");
        StandinFixture::storeSession(QString::fromStdString(m_fx.server().issueToken("alice")), 42);
        // isNull() and not isEmpty(): it is the null string that marks the row as having no key.
        if (!storedRegion.isNull()) store(QStringLiteral("server/region"), storedRegion);
        SessionResults results;
        CUser::instance()->initialize();
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
        QCOMPARE(results.completed.size(), 1);
        QCOMPARE(CUser::instance()->region, expected);
        // The session never writes the region setting itself.
        QCOMPARE(stored(QStringLiteral("server/region")), storedRegion.isNull() ? QString() : storedRegion);
        // The tests that follow get EU as alice's region again.
        m_fx.server().setPreferredRegion("alice", "EU");
    }

    // A login from the login page while no cycle is known (this runs before the first
    // cycle of the process arrives): the cycle is fetched first, once however often
    // the user presses. A fetch that fails ends as a start-up's failure and drops the
    // login. A login while a start-up's fetch is on its way (the connection came back)
    // waits for that fetch and takes the restore's place. Without a waiting login, the
    // next cycle brings the stored session's restore.
    void loginWaitsForTheCycle() {
        // Once a cycle is held, a failed fetch does not remove it, so this state cannot be had
        // again later in the process.
        QVERIFY(!CDataCycle::instance()->currentCycle());
        StandinFixture::storeSession(QString::fromStdString(m_fx.server().issueToken("alice")), 42);
        standin::Fault broken;
        broken.status = 500;
        m_fx.server().setFault("/api/1/vazurid/cycles/current", broken);
        InitializerResults results;
        // Two presses with different passwords while the fetch is under way. The request list
        // below holds a single cycle request and no token request, so neither press started a
        // fetch of its own or outlived the failure.
        CInitializer::instance()->loginWithPassword(QStringLiteral("alice"), QStringLiteral("wrong-one"));
        CInitializer::instance()->loginWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
        QTRY_COMPARE_WITH_TIMEOUT(results.outcomes.size(), 1, 10000);
        QTest::qWait(200);  // a fixed wait: no second outcome and no request may follow
        QCOMPARE(results.order, (QStringList{"error", "completed"}));
        QCOMPARE(results.outcomes, QList<bool>{false});
        // The code is Qt's network error number for the reply, not the HTTP status: a 500 answer
        // arrives as InternalServerError, whose value is 401.
        QCOMPARE(results.errors.first().code, int(QNetworkReply::InternalServerError));
        QCOMPARE(results.errors.first().level, 8);
        QCOMPARE(m_fx.requestLines(), QStringList{cycleRequest()});
        QVERIFY(!CDataCycle::instance()->currentCycle());

        // The next step counts requests from zero and needs a cycle fetch that succeeds. The
        // results object is kept, so the outcomes go on adding up.
        m_fx.reset();
        CInitializer::instance()->initialize();
        // initialize() has already begun the fetch and the login joins it: one cycle request, then
        // regions and token. The stored session's profile request is missing from the list because
        // the login took its place.
        CInitializer::instance()->loginWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
        QTRY_COMPARE_WITH_TIMEOUT(results.outcomes.size(), 2, 10000);
        QTest::qWait(200);  // a fixed wait: no second outcome and no request may follow
        QCOMPARE(results.outcomes, (QList<bool>{false, true}));
        QCOMPARE(m_fx.requestLines(), (QStringList{cycleRequest(), regionsRequest(), tokenRequest()}));

        m_fx.reset();
        // No login is waiting now, so the new cycle leads to a restore, seen in the profile
        // request where the token request stood before.
        CDataCycle::instance()->updateCycle();
        QTRY_COMPARE_WITH_TIMEOUT(results.outcomes.size(), 3, 10000);
        QCOMPARE(results.outcomes, (QList<bool>{false, true, true}));
        QCOMPARE(m_fx.requestLines(), (QStringList{cycleRequest(), regionsRequest(), profileRequest(42)}));
    }

    void cycleIsReadFromTheAnswer() {
        CDataCycle* cycle = CDataCycle::instance();
        // The spy collects both fetches, and each wait() returns on a new emission, so the second
        // wait below is not satisfied by the first result.
        QSignalSpy done(cycle, &CDataCycle::completed);
        cycle->updateCycle();
        QVERIFY(done.wait(10000));
        QCOMPARE(done.first().first().toInt(), 1);
        QVERIFY(cycle->currentCycle());
        QCOMPARE(cycle->currentCycle()->Cycle, 1701);
        QCOMPARE(cycle->currentCycle()->Description, QStringLiteral("January"));
        QCOMPARE(cycle->currentCycle()->Effective, QDate(2017, 1, 5));
        QCOMPARE(cycle->currentCycle()->End, QDate(2017, 2, 1));
        QCOMPARE(cycle->currentCycle()->CycleInternalId, QStringLiteral("c-1701"));
        QCOMPARE(cycle->status(), 1);

        // An empty end date has to give a null QDate and leave the cycle valid: the number and the
        // start date are enough.
        m_fx.server().setCycle(1702, "", "2017-02-02", "", "");
        cycle->updateCycle();
        QVERIFY(done.wait(10000));
        QCOMPARE(cycle->currentCycle()->Cycle, 1702);
        QCOMPARE(cycle->currentCycle()->Effective, QDate(2017, 2, 2));
        QVERIFY(cycle->currentCycle()->End.isNull());
        m_fx.server().setCycle(1701, "January", "2017-01-05", "2017-02-01", "c-1701");
    }

    // The answer column is either a marker ("number", "missing") that picks a fault switch or the
    // body to send. In the rows for 0 and -3 it is left empty and cycleNumber makes the case. The
    // other rows carry 1702, so a cycle wrongly taken over would differ from the 1701 held.
    void answersWithoutACycleFail_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("cycleNumber");
        QTest::newRow("cycle as a JSON number") << "number" << 1702;
        QTest::newRow("cycle 0") << QString() << 0;
        QTest::newRow("negative cycle") << QString() << -3;
        QTest::newRow("no cycle member") << "missing" << 1702;
        QTest::newRow("garbage") << "\x01\x02garbage{" << 1702;
        QTest::newRow("html page") << "<html><body>Maintenance</body></html>" << 1702;
        QTest::newRow("null") << "null" << 1702;
        QTest::newRow("empty object") << "{}" << 1702;
    }

    // An answer that gives no cycle above 0 is a failed fetch whose number no reader
    // takes for a login failure; the cycle held before stays.
    void answersWithoutACycleFail() {
        QFETCH(QString, answer);
        QFETCH(int, cycleNumber);
        CDataCycle* cycle = CDataCycle::instance();
        QSignalSpy done(cycle, &CDataCycle::completed);
        QSignalSpy failed(cycle, &CDataCycle::error);
        // A good fetch comes first, so there is a cycle to keep. It also brings done to 1, which
        // the check further down expects unchanged after the failing fetch.
        cycle->updateCycle();
        QVERIFY(done.wait(10000));
        CycleInfo* held = cycle->currentCycle();

        m_fx.server().setCycle(cycleNumber, "", "2017-02-02", "", "");
        standin::Fault fault;
        if (answer == QLatin1String("number"))
            fault.cycleAsNumber = true;
        else if (answer == QLatin1String("missing"))
            fault.missingKeys = {"Cycle"};
        else
            fault.body = answer.toStdString();
        if (answer.startsWith(QLatin1String("<html"))) fault.contentType = "text/html";
        m_fx.server().setFault("/api/1/vazurid/cycles/current", fault);
        cycle->updateCycle();
        QVERIFY(failed.wait(10000));
        // Put back ahead of the comparisons, since a failed QCOMPARE returns from the function at
        // once and would leave the odd cycle to the tests that follow.
        m_fx.server().setCycle(1701, "January", "2017-01-05", "2017-02-01", "c-1701");
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toInt(), 1);
        QCOMPARE(failed.first().at(1).toInt(), int(QNetworkReply::ProtocolFailure));
        QCOMPARE(done.size(), 1);
        // The pointers are compared: the failed fetch must leave the same object in place, so a
        // caller that kept the pointer can go on using it.
        QCOMPARE(cycle->currentCycle(), held);
        QCOMPARE(held->Cycle, 1701);
        // status() speaks of the latest fetch, not of the cycle held: 1 after a success, 0 here
        // although 1701 is still available.
        QCOMPARE(cycle->status(), 0);
    }

    void failedRefreshKeepsTheCycle() {
        CDataCycle* cycle = CDataCycle::instance();
        QSignalSpy done(cycle, &CDataCycle::completed);
        QSignalSpy failed(cycle, &CDataCycle::error);
        cycle->updateCycle();
        // Two calls in a row are not merged: each one ends in its own completed signal, hence the
        // wait for 2. Joining fetches is what the sequencer does, not CDataCycle.
        cycle->updateCycle();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
        CycleInfo* held = cycle->currentCycle();
        QCOMPARE(held->Cycle, 1701);

        standin::Fault fault;
        fault.status = 500;
        m_fx.server().setFault("/api/1/vazurid/cycles/current", fault);
        cycle->updateCycle();
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().at(0).toInt(), 1);
        QCOMPARE(failed.first().at(1).toInt(), int(QNetworkReply::InternalServerError));
        // The third argument is empty for an HTTP failure, so a receiver has to go by the code.
        QVERIFY(failed.first().at(2).toString().isEmpty());
        QCOMPARE(cycle->currentCycle(), held);
        QCOMPARE(cycle->currentCycle()->Cycle, 1701);
        QCOMPARE(cycle->status(), 0);
        QCOMPARE(done.size(), 2);
    }

    void dataIndexRecord_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QUuid>("expected");
        QTest::newRow("guid") << "3f2504e0-4f89-11d3-9a0c-0305e82c3301"
                              << QUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        // Text that does not parse as a GUID gives a null QUuid and the record is still delivered
        // with its other fields, rather than the call failing.
        QTest::newRow("no guid") << "not-a-guid" << QUuid();
    }

    // The record arrives on this thread, owned by the receiver; the worker thread is
    // gone afterwards.
    void dataIndexRecord() {
        QFETCH(QString, id);
        QFETCH(QUuid, expected);
        m_fx.server().setDataIndexRecord(id.toStdString(), "v9", "http://files/data.index", "note");
        CWebServices front;
        DataIndexInfo* info = nullptr;
        int calls = 0;
        QThread* deliveredOn = nullptr;
        // Passing this as the context makes Qt run the lambda in the test's thread, which keeps
        // the locals it captures by reference free of access from the worker. A QCOMPARE that
        // fails inside leaves the lambda, not the test function.
        connect(&front, &CWebServices::workCompleted, this, [&](int service, int code, QVariant data) {
            ++calls;
            QCOMPARE(service, 256);
            QCOMPARE(code, 0);
            // The variant carries a bare pointer, so the receiver has to delete the record, as is
            // done after the checks.
            info = data.value<DataIndexInfo*>();
            deliveredOn = QThread::currentThread();
        });
        front.getVURIndex();
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(deliveredOn, QThread::currentThread());
        QVERIFY(info);
        QCOMPARE(info->Id, expected);
        QCOMPARE(info->Version, QStringLiteral("v9"));
        QCOMPARE(info->Url, QStringLiteral("http://files/data.index"));
        QCOMPARE(info->Comments, QStringLiteral("note"));
        delete info;
        // The worker is a child of front and is removed some time after the result, so the loop
        // keeps processing events until no thread is left.
        QTRY_VERIFY_WITH_TIMEOUT(front.findChildren<QThread*>().isEmpty(), 5000);
    }

    void dataIndexRecordFailure() {
        standin::Fault fault;
        fault.status = 404;
        m_fx.server().setFault("/api/1/vazurid/index", fault);
        CWebServices front;
        QSignalSpy failed(&front, &CWebServices::errorReceived);
        QSignalSpy done(&front, &CWebServices::workCompleted);
        front.getVURIndex();
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().at(0).toInt(), 256);
        // As with the cycle, the code is Qt's error number: HTTP 404 becomes ContentNotFoundError,
        // whose value is 203.
        QCOMPARE(failed.first().at(1).toInt(), int(QNetworkReply::ContentNotFoundError));
        QVERIFY(failed.first().at(2).toString().isEmpty());
        QCOMPARE(done.size(), 0);
    }

    // A front destroyed while its call still waits winds the call down cleanly.
    void frontDestroyedWhileWaiting() {
        standin::Fault slow;
        // Shorter than the fixed wait of 2000 ms below, so the answer falls due within the test,
        // about half a second before the count is checked.
        slow.stallMs = 1500;
        m_fx.server().setFault("/api/1/vazurid/index", slow);
        auto* front = new CWebServices();
        int results = 0;
        // The lambda frees a record it is given, so that an unwanted result fails the count
        // without also leaking.
        connect(front, &CWebServices::workCompleted, this, [&](int, int, QVariant data) {
            ++results;
            delete data.value<DataIndexInfo*>();
        });
        front->getVURIndex();
        // Waits until the server has the request. Deleting front earlier could end the call before
        // it was sent, which is a different case.
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.requestLines().size(), 1, 5000);
        delete front;
        QTest::qWait(2000);  // a fixed wait: the slow answer arrives, and no result may follow
        QCOMPARE(results, 0);
    }

    // As the application object goes, every call still under way is ended and its thread
    // waited for before anything else goes: nothing of the call is left running, not
    // even a thread that is only finishing.
    void windDownAllEndsEveryCall() {
        standin::Fault stalled;
        // Far longer than the waits in this test, so a finished thread below was ended by
        // windDownAll() and not by its answer.
        stalled.stallMs = 30000;
        m_fx.server().setFault("/api/1/vazurid/index", stalled);
        auto* front = new CWebServices(QCoreApplication::instance());
        front->getVURIndex();
        front->getVURIndex();
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.requestLines().size(), 2, 5000);
        // Two calls on one front run on two threads of their own. The list is taken beforehand
        // because the threads are asked for their state after windDownAll(); the objects have to
        // exist until then, so nothing between the two may delete front.
        const QList<QThread*> threads = front->findChildren<QThread*>();
        QCOMPARE(threads.size(), 2);
        CWebServices::windDownAll();
        for (QThread* thread : threads) QVERIFY(thread->isFinished() && !thread->isRunning());
        delete front;
        m_fx.server().clearFaults();
    }

    void startupRestoresInOrder() {
        StandinFixture::storeSession(QString::fromStdString(m_fx.server().issueToken("alice")), 42);
        InitializerResults results;
        CInitializer::instance()->initialize();
        // Checked before events are processed: the version is written inside initialize() itself,
        // without waiting for an answer.
        QCOMPARE(stored(QStringLiteral("program/version")), QStringLiteral("1.7.0.0717"));
        QTRY_COMPARE_WITH_TIMEOUT(results.outcomes.size(), 1, 10000);
        QTest::qWait(200);  // a fixed wait: no second outcome may follow
        QCOMPARE(results.order, QStringList{QStringLiteral("completed")});
        QCOMPARE(results.outcomes.first(), true);
        QCOMPARE(m_fx.requestLines(), (QStringList{cycleRequest(), regionsRequest(), profileRequest(42)}));
        QCOMPARE(CUser::instance()->userid(), 42);
        QVERIFY(CDataCycle::instance()->currentCycle());

        // Run again (the connection came back) and refresh the cycle: one more outcome each.
        m_fx.reset();
        // Both ways of starting lead through the whole sequence. The log was reset once, so it
        // ends with 3 requests from initialize() and 3 from updateCycle(), while outcomes also
        // counts the start before the reset.
        CInitializer::instance()->initialize();
        QTRY_COMPARE_WITH_TIMEOUT(results.outcomes.size(), 2, 10000);
        CDataCycle::instance()->updateCycle();
        QTRY_COMPARE_WITH_TIMEOUT(results.outcomes.size(), 3, 10000);
        QTest::qWait(200);  // a fixed wait: no fourth outcome may follow
        QCOMPARE(results.outcomes, (QList<bool>{true, true, true}));
        QCOMPARE(m_fx.requestLines(), (QStringList{cycleRequest(), regionsRequest(), profileRequest(42), cycleRequest(),
                                                   regionsRequest(), profileRequest(42)}));
    }

    // The code column mixes two numberings: a failed cycle fetch carries a QNetworkReply error, a
    // rejected token the service RESTUser. The level, 8 or 6, goes with it.
    void startupFailures_data() {
        QTest::addColumn<QString>("failingTarget");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("cycle fails") << "/api/1/vazurid/cycles/current" << int(QNetworkReply::InternalServerError) << 8
                                     << "The server failed to complete the login." << QStringList{cycleRequest()};
        QTest::newRow("token rejected") << "/API/1/users/42" << int(RESTUser) << 6
                                        << "Unable to fetch server address. The server refused the login (HTTP "
                                           "status 401)."
                                        << QStringList{cycleRequest(), regionsRequest(), profileRequest(42)};
    }

    void startupFailures() {
        QFETCH(QString, failingTarget);
        QFETCH(int, code);
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QStringList, requests);
        StandinFixture::storeSession(QString::fromStdString(m_fx.server().issueToken("alice")), 42);
        standin::Fault fault;
        // The comparison is case-sensitive, so "/API/1/users/42" gets 401 and
        // "/api/1/vazurid/cycles/current" gets 500.
        fault.status = failingTarget.startsWith(QLatin1String("/API")) ? 401 : 500;
        m_fx.server().setFault(failingTarget.toStdString(), fault);
        InitializerResults results;
        CInitializer::instance()->initialize();
        QTRY_COMPARE_WITH_TIMEOUT(results.outcomes.size(), 1, 10000);
        QTest::qWait(300);  // a fixed wait: no second outcome may follow
        QCOMPARE(results.order, (QStringList{"error", "completed"}));
        QCOMPARE(results.outcomes.first(), false);
        const Exception ex = results.errors.first();
        QCOMPARE(ex.code, code);
        QCOMPARE(ex.level, level);
        QCOMPARE(ex.file, QStringLiteral("cinitializer"));
        // The two failures also differ in the form of the message: plain text for the cycle, a
        // JSON document with the text under "error" for the session. The line and function checks
        // pin the values that the sequencer reports, so a change to them there has to be repeated
        // here.
        if (code != int(RESTUser)) {
            // The cycle request's failure: its cause is the text.
            QCOMPARE(ex.message, message);
            QCOMPARE(ex.line, 71);
            QCOMPARE(ex.function, QStringLiteral("operator()"));
        } else {
            QVERIFY2(ex.message.contains(message), qPrintable(ex.message));
            QCOMPARE(QJsonDocument::fromJson(ex.message.toUtf8()).object().value("error").toString(), message);
            QCOMPARE(ex.line, 115);
            QCOMPARE(ex.function, QStringLiteral("onUserInitializeFailed"));
        }
        QCOMPARE(m_fx.requestLines(), requests);
        // The version is stored even when the start-up fails, since it is written before the first
        // answer.
        QCOMPARE(stored(QStringLiteral("program/version")), QStringLiteral("1.7.0.0717"));
    }

    // The logins go straight to CUser, yet the sequencer reports their outcome: "error" and
    // "completed" for the bad password, "completed" alone for the good one. The second login
    // starts after the first outcome, so the two cannot mix in the order list.
    void passwordLoginThroughTheSequencer() {
        InitializerResults results;
        CUser::instance()->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("bad"));
        QTRY_COMPARE_WITH_TIMEOUT(results.outcomes.size(), 1, 10000);
        CUser::instance()->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
        QTRY_COMPARE_WITH_TIMEOUT(results.outcomes.size(), 2, 10000);
        QTest::qWait(200);  // a fixed wait: no third outcome may follow
        QCOMPARE(results.order, (QStringList{"error", "completed", "completed"}));
        QCOMPARE(results.outcomes, (QList<bool>{false, true}));
        QCOMPARE(results.errors.first().code, int(RESTLogin));
        QCOMPARE(results.errors.first().level, 6);
        QVERIFY(results.errors.first().message.contains(QStringLiteral("Username and password does not match.")));
    }
};

CV_TEST_MAIN(TestSession)
#include "tst_session.moc"
