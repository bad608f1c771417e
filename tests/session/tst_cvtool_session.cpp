#include <QDirIterator>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <sys/resource.h>
#include <csignal>

#include "cvtoolrun.h"
#include "standinfixture.h"
#include "testfiles.h"
#include "testhome.h"

using namespace sessiontest;

namespace {

using Run = cvtest::CvtoolRun;

}  // namespace

// The session subcommands of cvtool, run as separate processes with a home of their own.
class TestCvtoolSession : public QObject {
    Q_OBJECT
    StandinFixture m_fx;
    // Empty until init() sets it. The path helpers and cvtool() read it at each call, so they
    // follow the current case.
    QString m_home;
    // Counts data rows too, since QtTest calls init() before each row. Two rows never share a
    // settings file.
    int m_homeCount = 0;

    // Has to be the folder cvtool itself picks under the environment built from m_home; otherwise
    // the address written by init() would not reach it.
    QString dataPath() const { return m_home + QStringLiteral("/aerovanta/cyclevane"); }
    QString settingsPath() const { return dataPath() + QStringLiteral("/settings.conf"); }

    // The QSettings object is local, so its destructor writes the file before the method returns
    // and a cvtool started next finds the value.
    void setSetting(const QString& key, const QString& value) {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    Run cvtool(const QStringList& args) { return cvtest::runCvtool(args, cvtest::homeEnvironment(m_home)); }

    // Every file below the log folder that contains the text.
    QStringList logsContaining(const QString& text) const {
        // The match is on UTF-8 bytes and case-sensitive. A missing log folder gives an empty list
        // as well, so a case that wants proof of absence checks first that the folder exists.
        QStringList hits;
        QDirIterator it(dataPath() + QStringLiteral("/logs"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) hits << file.fileName();
        }
        return hits;
    }

private slots:
    // The server has to be up before init() runs, which asks it for its address. The ids 7 and 17
    // come back in the expected profile requests, such as "GET /API/1/users/7" for bob.
    void initTestCase() {
        QVERIFY(m_fx.start());
        m_fx.server().addUser("bob", "Pw-only-here-5521", 7, "Bob", "Builder");
        m_fx.server().addUser("carol", "carol-pass", 17);
    }

    // A fresh home per case, pointed at the stand-in server.
    void init() {
        // The counter is raised before use, so the first home is child1. The mkpath calls below
        // create the home itself as the missing parent of its subfolders.
        m_home = cvtest::temporaryHome() + QStringLiteral("/child%1").arg(++m_homeCount);
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/tmp")));
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/run")));
        setSetting(QStringLiteral("server/address"), m_fx.baseUrl());
        m_fx.reset();
    }

    void loginThenStartupRestoresTheSession() {
        const QString password = QStringLiteral("Pw-only-here-5521");
        const Run login = cvtool({QStringLiteral("login"), QStringLiteral("bob"), password});
        QCOMPARE(login.lines, QStringList{QStringLiteral("completed(true)")});
        QCOMPARE(login.exitCode, 0);
        // The whole list is compared, so an additional request or a changed order fails as well:
        // the regions come before the token.
        QCOMPARE(m_fx.requestLines(), (QStringList{regionsRequest(), tokenRequest()}));

        // Without this the list compared below would still begin with the two requests of the
        // login.
        m_fx.reset();
        const Run startup = cvtool({QStringLiteral("startup")});
        QCOMPARE(startup.lines, QStringList{QStringLiteral("completed(true)")});
        QCOMPARE(startup.exitCode, 0);
        // No token request appears, so the startup works from the stored session. The 7 in the
        // profile path shows that the user id was stored and read back intact.
        QCOMPARE(m_fx.requestLines(), (QStringList{cycleRequest(), regionsRequest(), profileRequest(7)}));

        // The token the session sent is stored only encrypted, and neither it nor the
        // password reaches a log file.
        const QString query = m_fx.requests().last().value("query").toString();
        // The last request is the profile request. Its query begins with the six characters
        // "token=", which mid(6) cuts off to leave the bare token.
        QVERIFY(query.startsWith(QLatin1String("token=")));
        const QString token = query.mid(6);
        // The searches below need a token long enough not to turn up by chance; an empty one would
        // be found in every text.
        QVERIFY(token.size() >= 8);
        QFile settings(settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray text = settings.readAll();
        // The INI format writes the key program/token as a line "token=" under a [program]
        // section, hence the second form.
        QVERIFY(text.contains("program/token") || text.contains("token="));
        QVERIFY(!text.contains(token.toUtf8()));
        QVERIFY(!text.contains(password.toUtf8()));
        // Qt reports the owner's rights and the current user's rights as separate flags, and here
        // they are the same person. The comparison is exact, so a right for group or others fails
        // it.
        QCOMPARE(QFileInfo(settingsPath()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // Checked first, because logsContaining() would also return empty lists if no log had been
        // written.
        QVERIFY(QDir(dataPath() + QStringLiteral("/logs")).exists());
        QCOMPARE(logsContaining(token), QStringList());
        QCOMPARE(logsContaining(password), QStringList());
    }

    void wrongPassword() {
        const Run run = cvtool({QStringLiteral("login"), QStringLiteral("bob"), QStringLiteral("nope")});
        QCOMPARE(run.exitCode, 1);
        // One error line and one closing line. The server's answer spans several lines, so an
        // unescaped line break would raise the count.
        QCOMPARE(run.lines.size(), 2);
        QVERIFY2(run.lines.at(0).startsWith(QLatin1String("error(0, 6, ")), qPrintable(run.lines.at(0)));
        QVERIFY(run.lines.at(0).contains(QStringLiteral("Username and password does not match.")));
        // The literal stands for two characters, a backslash and an n, as the report has to show
        // the line break in escaped form.
        QVERIFY(run.lines.at(0).contains(QStringLiteral("\\n")));  // the indented document, one line
        QCOMPARE(run.lines.at(1), QStringLiteral("completed(false)"));
        QCOMPARE(logsContaining(QStringLiteral("nope")), QStringList());
    }

    // A session the settings file cannot take: the login fails, says why, and stores
    // nothing.
    void loginWhoseSessionCannotBeStored() {
        // Taken after init() has written the server address, so the file is not empty and a
        // truncated or half-written file shows up in the final comparison.
        const QByteArray before = cvtest::readFile(settingsPath());
        const Run run =
            cvtest::runCvtool({QStringLiteral("login"), QStringLiteral("bob"), QStringLiteral("Pw-only-here-5521")},
                              cvtest::homeEnvironment(m_home), 60000, [] {
                                  ::signal(SIGXFSZ, SIG_IGN);
                                  // Going over the file size limit raises SIGXFSZ, which by
                                  // default ends the process. With the signal ignored the write
                                  // fails with an error instead, and cvtool lives on to report it.
                                  // Both the ignored signal and the limit survive an exec.
                                  struct rlimit limit {};
                                  limit.rlim_cur = limit.rlim_max = 16;
                                  ::setrlimit(RLIMIT_FSIZE, &limit);
                              });
        QCOMPARE(run.exitCode, 1);
        // The message names the full path, so settingsPath() and the path cvtool works out for
        // itself must agree to the letter.
        QCOMPARE(run.lines,
                 (QStringList{QStringLiteral("error(0, 7, You are logged in, but the session could not be stored: %1 "
                                             "cannot be written.)")
                                  .arg(settingsPath()),
                              QStringLiteral("completed(false)")}));
        QCOMPARE(cvtest::readFile(settingsPath()), before);
    }

    // The login runs while the server still answers normally, so the startup has a valid session
    // and can fail only through the fault set afterwards.
    void cycleFailureStopsTheStartup() {
        QCOMPARE(cvtool({QStringLiteral("login"), QStringLiteral("bob"), QStringLiteral("Pw-only-here-5521")}).exitCode,
                 0);
        m_fx.reset();
        standin::Fault fault;
        fault.status = 500;
        m_fx.server().setFault("/api/1/vazurid/cycles/current", fault);
        const Run run = cvtool({QStringLiteral("startup")});
        // The first number is Qt's own error code, not the HTTP status: a status of 500 becomes
        // InternalServerError, which is 401.
        QCOMPARE(run.lines, (QStringList{QStringLiteral("error(%1, 8, The server failed to complete the login.)")
                                             .arg(int(QNetworkReply::InternalServerError)),
                                         QStringLiteral("completed(false)")}));
        QCOMPARE(run.exitCode, 1);
        // The cycle request comes first in a startup, and after its failure neither the regions
        // nor the profile is asked for.
        QCOMPARE(m_fx.requestLines(), QStringList{cycleRequest()});
    }

    // QtTest calls this before init() runs for the rows, so the tokens issued here must outlive
    // the m_fx.reset() in init() and the one in the case itself.
    void forcedSession_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("requests");
        const QString carolToken = QString::fromStdString(m_fx.server().issueToken("carol"));
        const QString bobToken = QString::fromStdString(m_fx.server().issueToken("bob"));
        const QStringList bobProfile{cycleRequest(), regionsRequest(), profileRequest(7)};
        // Both values are replaced, so the profile request goes to carol's id 17 although bob's
        // session is stored.
        QTest::newRow("token and id") << QStringList{"--force-token=" + carolToken, "--force-user-id=17"} << true
                                      << QStringList{cycleRequest(), regionsRequest(), profileRequest(17)};
        // An id of 0 counts as not given: the stored 7 stays in use, while the token is still
        // replaced. The next row expects the same of an id that is no number.
        QTest::newRow("id 0 keeps stored")
            << QStringList{"--force-token=" + bobToken, "--force-user-id=0"} << true << bobProfile;
        QTest::newRow("letters keep stored")
            << QStringList{"--force-token=" + bobToken, "--force-user-id=abc"} << true << bobProfile;
        QTest::newRow("first token counts")
            << QStringList{"--force-token=" + bobToken, "--force-token=" + carolToken} << true << bobProfile;
        // An empty token is not treated like an id of 0. It takes the place of the stored one, so
        // the startup finds no token and stops after the cycle request.
        QTest::newRow("empty token") << QStringList{"--force-token="} << false << QStringList{cycleRequest()};
    }

    // The command line replaces the stored token and user id (stored: bob, id 7).
    void forcedSession() {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QStringList, requests);
        // Stores bob's session, which the rows then override in part or in full.
        QCOMPARE(cvtool({QStringLiteral("login"), QStringLiteral("bob"), QStringLiteral("Pw-only-here-5521")}).exitCode,
                 0);
        m_fx.reset();
        const Run run = cvtool(QStringList{QStringLiteral("startup")} + args);
        QCOMPARE(run.exitCode, ok ? 0 : 1);
        if (ok) {
            QCOMPARE(run.lines, QStringList{QStringLiteral("completed(true)")});
        } else {
            QCOMPARE(run.lines.size(), 2);
            QVERIFY(run.lines.at(0).startsWith(QLatin1String("error(1, 6, ")));
            QVERIFY(run.lines.at(0).contains(QStringLiteral("Access token was not found.")));
        }
        QCOMPARE(m_fx.requestLines(), requests);
        // Forced values are not logged either.
        for (const QString& arg : args) {
            // Takes everything after the first equals sign, so a value that holds one itself stays
            // whole. "--force-user-id=17" gives "17", which is below 8 characters and skipped, as
            // so short a text may stand in a log for other reasons.
            const QString value = arg.section(QLatin1Char('='), 1);
            if (value.size() >= 8) QCOMPARE(logsContaining(value), QStringList());
        }
    }

    // Stored values of the session, as they stand in the settings file.
    QPair<QString, QString> storedSession() const {
        // The values are returned still encrypted, which is enough to tell whether they changed.
        // The file is opened anew on each call to pick up what cvtool has written since. Though
        // declared among the slots, this is not run as a case, because QtTest takes only slots
        // that return void and have no parameters.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        return {settings.value(QStringLiteral("program/token")).toString(),
                settings.value(QStringLiteral("program/user")).toString()};
    }

    // Puts one fault in place through a scenario file, as a demo run would.
    void setFault(QJsonObject fault) {
        // Call it after m_fx.reset(), which would clear the fault again. Its parameter keeps
        // QtTest from running it as a case.
        const QString path = m_home + QStringLiteral("/scenario.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonArray{fault}).toJson());
        // Closing flushes the text to disk; the server opens the file by its path right after.
        file.close();
        std::string error;
        QVERIFY2(m_fx.server().loadScenario(path.toStdString(), &error), error.c_str());
    }

    // The report column holds the start of the error line, so a row can name just the two codes,
    // as in "error(0, 6, ", or the full text where the wording matters.
    void badAnswers_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("report");
        const QString login = QStringLiteral("login");
        const QString startup = QStringLiteral("startup");
        const QString badLogin = QStringLiteral("error(0, 6, ");
        const QString badProfile = QStringLiteral("error(1, 6, ");
        // Answers that hold no JSON at all are the server's fault, not the user's.
        const QString noSession =
            QStringLiteral("error(0, 7, The server's answer to the login holds no usable session.)");
        const QString emptyProfile =
            QStringLiteral("error(-102, 7, The server sent an empty answer to the profile request.)");
        // ProtocolFailure is 399 in Qt, so this line begins "error(399, 8, ".
        const QString badCycle = QStringLiteral("error(%1, 8, The server's answer holds no current AIRAC cycle.)")
                                     .arg(int(QNetworkReply::ProtocolFailure));
        const QString token = QStringLiteral("/API/1/token");
        const QString profile = QStringLiteral("/API/1/users/7");
        const QString cycle = QStringLiteral("/api/1/vazurid/cycles/current");
        auto page = [](const QString& target) {
            return QJsonObject{
                {"target", target}, {"body", "<html><p>Welcome</p></html>"}, {"contentType", "text/html"}};
        };
        QTest::newRow("login: html page") << login << page(token) << noSession;
        QTest::newRow("login: {}") << login << QJsonObject{{"target", token}, {"body", "{}"}} << noSession;
        QTest::newRow("login: null") << login << QJsonObject{{"target", token}, {"body", "null"}} << noSession;
        QTest::newRow("login: garbage") << login << QJsonObject{{"target", token}, {"body", "\x01 ]}garbage"}}
                                        << noSession;
        QTest::newRow("login: 204") << login << QJsonObject{{"target", token}, {"status", 204}} << noSession;
        QTest::newRow("login: empty") << login << QJsonObject{{"target", token}, {"emptyBody", true}} << noSession;
        // The expected report is that of an answer without a session, not of a failed connection,
        // so the redirect must not be followed.
        QTest::newRow("login: redirect") << login
                                         << QJsonObject{{"target", token}, {"redirectTo", "http://127.0.0.1:1/login"}}
                                         << noSession;
        QTest::newRow("login: no token") << login
                                         << QJsonObject{{"target", token}, {"missingKeys", QJsonArray{"token"}}}
                                         << noSession;
        QTest::newRow("login: no user_id")
            << login << QJsonObject{{"target", token}, {"missingKeys", QJsonArray{"user_id"}}} << noSession;
        // The id is valid and sits in its nested place, so the number in place of a text token is
        // the only reason to refuse.
        QTest::newRow("login: token not text")
            << login << QJsonObject{{"target", token}, {"body", "{\"token\": 5, \"user\": {\"user_id\": 7}}"}}
            << noSession;
        // Refused unread: the user is told why.
        // The stand-in compresses the padded answer: it inflates past the bound.
        QTest::newRow("login: above 4 MiB")
            << login << QJsonObject{{"target", token}, {"padBytes", 4194305}}
            << QStringLiteral(
                   "error(0, 7, The server's answer to the login was refused: it inflates past 4194304 "
                   "bytes or is broken.)");
        // The row above goes one byte over the bound of 4 * 1024 * 1024 = 4194304, this one 256
        // times as far. Both give the same report.
        QTest::newRow("login: gzip inflating to 1 GiB")
            << login << QJsonObject{{"target", token}, {"gzipInflatesTo", 1073741824.0}}
            << QStringLiteral(
                   "error(0, 7, The server's answer to the login was refused: it inflates past 4194304 "
                   "bytes or is broken.)");
        // Only the server's refusal reads as a wrong password.
        QTest::newRow("login: refused") << login << QJsonObject{{"target", token}, {"status", 401}} << badLogin;
        // The second code tells the cases apart: 6 for the refusal with 401 above, 7 for 503 and
        // 500, which say nothing about the password.
        QTest::newRow("login: 503") << login << QJsonObject{{"target", token}, {"status", 503}}
                                    << QStringLiteral(
                                           "error(0, 7, The server is not available for the login at the moment.)");
        QTest::newRow("login: 500") << login << QJsonObject{{"target", token}, {"status", 500}}
                                    << QStringLiteral("error(0, 7, The server failed to complete the login.)");
        QTest::newRow("profile: no user_id")
            << startup << QJsonObject{{"target", profile}, {"missingKeys", QJsonArray{"user_id"}}} << badProfile;
        // An id of 0 is no user, so the profile is refused just like one that lacks the id.
        QTest::newRow("profile: user_id 0")
            << startup << QJsonObject{{"target", profile}, {"body", "{\"user_id\": 0, \"username\": \"bob\"}"}}
            << badProfile;
        // A page that is not JSON reads as a bad profile here, while an answer with no body at all
        // has a report and a code of its own, -102.
        QTest::newRow("profile: html page") << startup << page(profile) << badProfile;
        QTest::newRow("profile: empty") << startup << QJsonObject{{"target", profile}, {"emptyBody", true}}
                                        << emptyProfile;
        QTest::newRow("profile: 204") << startup << QJsonObject{{"target", profile}, {"status", 204}} << emptyProfile;
        QTest::newRow("cycle: garbage") << startup << QJsonObject{{"target", cycle}, {"body", "Cycle=1713"}}
                                        << badCycle;
        // Valid JSON with the right key, so this row reaches the check of the value itself, which
        // the garbage above does not.
        QTest::newRow("cycle: not a number")
            << startup << QJsonObject{{"target", cycle}, {"body", "{\"Cycle\": \"soon\"}"}} << badCycle;
    }

    // An answer that gives no session fails the command and leaves the stored session
    // as it was (bob, id 7, logged in before).
    void badAnswers() {
        QFETCH(QString, command);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, report);
        const QString password = QStringLiteral("Pw-only-here-5521");
        // Has to succeed before the fault is set, since several faults hit the token request that
        // this login needs.
        QCOMPARE(cvtool({QStringLiteral("login"), QStringLiteral("bob"), password}).exitCode, 0);
        const QPair<QString, QString> before = storedSession();
        // Two empty pairs would compare equal at the end and prove nothing.
        QVERIFY(!before.first.isEmpty() && !before.second.isEmpty());
        m_fx.reset();
        setFault(fault);

        // The second login uses the right password, so the fault alone can make it fail.
        const QStringList args = command == QLatin1String("login")
                                     ? QStringList{command, QStringLiteral("bob"), password}
                                     : QStringList{command};
        const Run run = cvtool(args);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.lines.size(), 2);
        QVERIFY2(run.lines.at(0).startsWith(report), qPrintable(run.lines.at(0)));
        QCOMPARE(run.lines.at(1), QStringLiteral("completed(false)"));
        // A login that fails must not clear or half replace the session of the one before.
        QCOMPARE(storedSession(), before);
    }

    // Answers that drip (a large length, then a blank every 100 ms) or are refused unread,
    // on each request of the login and of the start-up: each run ends, within the
    // total bound for a drip, and the text it reports names the cause. Stored before:
    // bob's session.
    void answersEndWithTheirCause_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("report");  // the line begins so
        QTest::addColumn<QString>("cause");   // and holds this
        const QString login = QStringLiteral("login");
        const QString startup = QStringLiteral("startup");
        const QString drip = QStringLiteral("The server did not complete its answer to the login within 4 s.");
        const QString inflates = QStringLiteral(
            "The server's answer to the login was refused: it inflates past 4194304 bytes or is broken.");
        const QString tooLong =
            QStringLiteral("The server's answer to the login was refused: it is longer than 4194304 bytes.");
        const QString regions = QStringLiteral("/api/1/download/regions");
        const QString token = QStringLiteral("/API/1/token");
        const QString cycle = QStringLiteral("/api/1/vazurid/cycles/current");
        const QString profile = QStringLiteral("/API/1/users/7");
        // The cycle report carries Qt's error code, which depends on the cause: 4 for a timeout,
        // 399 for a refusal. The other requests begin their line the same way for all three
        // causes.
        const QString timedOutCycle = QStringLiteral("error(%1, 8, ").arg(int(QNetworkReply::TimeoutError));
        const QString refusedCycle = QStringLiteral("error(%1, 8, ").arg(int(QNetworkReply::ProtocolFailure));
        struct Request {
            const char* name;
            QString command;
            QString target;
            QString report;
            QString before;  // the request's own words ahead of the cause
        };
        // The cycle entry leaves its report empty because the loop fills it in per cause. Five
        // requests with three causes each make 15 rows.
        const QList<Request> requests{
            {"login: regions", login, regions, "error(3, 6, ", "Unable to fetch server regions. "},
            {"login: token", login, token, "error(0, 7, ", ""},
            {"startup: cycle", startup, cycle, "", ""},
            {"startup: regions", startup, regions, "error(1, 6, ", "Access token was not found. "},
            {"startup: profile", startup, profile, "error(1, 6, ", "Unable to fetch server address. "},
        };
        for (Request const& r : requests) {
            const bool isCycle = r.target == cycle;
            // A length of 1000000 is below the bound of 4194304, so the answer is accepted and
            // read. At one byte per 100 ms it would take 100000 s, so the 4 s bound ends it after
            // about 40 bytes. The 100000000 of the last row is above the bound and refused without
            // waiting for the body.
            QTest::newRow(qPrintable(QStringLiteral("%1, drip").arg(r.name)))
                << r.command << QJsonObject{{"target", r.target}, {"dripLength", 1000000}}
                << (isCycle ? timedOutCycle : r.report) << r.before + drip;
            QTest::newRow(qPrintable(QStringLiteral("%1, gzip to 1 GiB").arg(r.name)))
                << r.command << QJsonObject{{"target", r.target}, {"gzipInflatesTo", 1073741824.0}}
                << (isCycle ? refusedCycle : r.report) << r.before + inflates;
            // Refused as soon as its length is named.
            QTest::newRow(qPrintable(QStringLiteral("%1, a 100 MB body").arg(r.name)))
                << r.command << QJsonObject{{"target", r.target}, {"dripLength", 100000000}}
                << (isCycle ? refusedCycle : r.report) << r.before + tooLong;
        }
    }
    void answersEndWithTheirCause() {
        QFETCH(QString, command);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, report);
        QFETCH(QString, cause);
        const QString password = QStringLiteral("Pw-only-here-5521");
        QCOMPARE(cvtool({QStringLiteral("login"), QStringLiteral("bob"), password}).exitCode, 0);
        const QPair<QString, QString> before = storedSession();
        m_fx.reset();
        setFault(fault);

        // The shortened stall limit goes only to the run under test; the login above uses the
        // plain environment.
        QProcessEnvironment env = cvtest::homeEnvironment(m_home);
        // Twenty times the drip's 100 ms between bytes: only the total bound (4 s) can end it.
        env.insert(QStringLiteral("CVTOOL_API_STALL_MS"), QStringLiteral("2000"));
        const QStringList args = command == QLatin1String("login")
                                     ? QStringList{command, QStringLiteral("bob"), password}
                                     : QStringList{command};
        const Run run = cvtest::runCvtool(args, env, 60000);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.lines.size(), 2);
        QVERIFY2(run.lines.at(0).startsWith(report), qPrintable(run.lines.at(0)));
        // The start of the line tells which request failed, and this part why. For the regions of
        // a login the text reads "Unable to fetch server regions. " followed by the cause.
        QVERIFY2(run.lines.at(0).contains(cause), qPrintable(run.lines.at(0)));
        QCOMPARE(run.lines.at(1), QStringLiteral("completed(false)"));
        QCOMPARE(storedSession(), before);
    }

    void probe_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("stand-in server") << true;
        QTest::newRow("unresolvable host") << false;
    }

    void probe() {
        QFETCH(bool, reachable);
        // Replaces the address init() wrote. The .invalid domain is reserved and never resolves,
        // so the row does not depend on the network of the machine.
        if (!reachable) setSetting(QStringLiteral("server/address"), QStringLiteral("http://nonexistent.invalid"));
        const Run run = cvtool({QStringLiteral("probe")});
        QCOMPARE(run.lines, QStringList{QStringLiteral("connectionChanged(%1)").arg(reachable ? "true" : "false")});
        // The exit code follows the verdict, so a script can use probe without reading its output.
        QCOMPARE(run.exitCode, reachable ? 0 : 1);
    }

    // Exit code 2 sets a wrong command line apart from a command that ran and failed, which gives
    // 1. The three calls cover a missing password, an unknown option and a surplus argument.
    void wrongUsage() {
        QCOMPARE(cvtool({QStringLiteral("login"), QStringLiteral("bob")}).exitCode, 2);
        QCOMPARE(cvtool({QStringLiteral("startup"), QStringLiteral("--bogus")}).exitCode, 2);
        QCOMPARE(cvtool({QStringLiteral("probe"), QStringLiteral("extra")}).exitCode, 2);
        // The arguments are checked before anything is sent: the log is still empty after three
        // runs with a reachable server.
        QVERIFY(m_fx.requestLines().isEmpty());
    }
};

// The moc file is included after the class because Q_OBJECT is used in a .cpp file; without it the
// class has no meta-object and QtTest could not find its slots.
CV_TEST_MAIN(TestCvtoolSession)
#include "tst_cvtool_session.moc"
