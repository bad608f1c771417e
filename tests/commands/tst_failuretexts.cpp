// The failures that used to reach the user without a reason (an empty text, a wrong
// password for a broken server answer, "Unable to decompress file" for a link out of
// the add-on folder), each with its exact text, through cvtool against the demo world.

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "cvtoolrun.h"
#include "demoserver.h"
#include "standinserver.h"
#include "testfiles.h"
#include "testhome.h"

namespace {
// The "within 2 s" text in the rows below follows from this value, and the 4 s text was written
// for it too, so a change here means changing those rows.
constexpr int kStallBoundMs = 2000;
// Shared by the update and restore rows, since both must refuse with the same words. The path is
// relative to the add-on folder and goes through the folder that failureTexts turns into a link.
const QString kOutside = QStringLiteral("navdata/wpnavaid.txt leads outside the add-on folder; nothing was changed.");
}  // namespace

// Each row works in a demo world of its own. The server is stopped in cleanup while the directory
// still exists, and the member order keeps that sequence on destruction as well.
class TestFailureTexts : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<standin::Server> m_server;
    standin::DemoWorld m_world;

    // Points cvtool at the home of the current demo world, so sessions, catalogues and backups
    // stay within one row. init must have filled m_world first.
    cvtest::CvtoolRun cvtool(QStringList const& args) {
        QProcessEnvironment env = cvtest::homeEnvironment(QString::fromStdString(m_world.homeDir));
        env.insert(QStringLiteral("CVTOOL_API_STALL_MS"), QString::number(kStallBoundMs));
        env.insert(QStringLiteral("CVTOOL_NO_REVEAL"), QStringLiteral("1"));
        return cvtest::runCvtool(args, env, 60000);
    }

    // Called before a link or a fault is put in place, so the session comes from an undisturbed
    // server. A failed check marks the row as failed but returns from this helper only.
    void logIn() {
        const cvtest::CvtoolRun login = cvtool({QStringLiteral("login"), QString::fromStdString(m_world.userName),
                                                QString::fromStdString(m_world.password)});
        QVERIFY2(login.exitCode == 0, qPrintable(login.text));
    }

private Q_SLOTS:
    // Qt Test calls this before each data row, so a fault set on the server in one row cannot
    // reach the next.
    void init() {
        std::string error;
        QVERIFY2(cmdtest::startDemoServer(m_dir, m_server, m_world, &error), error.c_str());
    }

    void cleanup() { m_server.reset(); }

    // The situation column is a key that failureTexts compares by its text. A key that matches no
    // branch ends in the last one and is treated as a login answered with a page, so a new kind of
    // row needs its own branch.
    void failureTexts_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("line");
        QTest::newRow("update: a folder links out of the add-on folder")
            << "update through a link" << QStringLiteral("taskError(3, 7, %1)").arg(kOutside);
        QTest::newRow("restore: a folder links out of the add-on folder")
            << "restore through a link" << QStringLiteral("taskError(3, 7, %1)").arg(kOutside);
        QTest::newRow("index record: no answer")
            << "stalled index record"
            // The run falls back to the stored catalogue; the tool says why on its error output.
            << QStringLiteral("The add-on catalogue server did not answer within 2 s; the stored catalogue is used.");
        QTest::newRow("index record: an answer that drips")
            << "dripping index record"
            << QStringLiteral(
                   "The add-on catalogue server did not complete its answer within 4 s; the stored catalogue is used.");
        QTest::newRow("index record: an answer refused unread")
            << "refused index record"
            << QStringLiteral(
                   "The add-on catalogue could not be refreshed; the stored one is used. The server's "
                   "answer was refused: it inflates past 4194304 bytes or is broken.");
        QTest::newRow("profile: an empty answer")
            << "empty profile"
            << "error(-102, 7, The server sent an empty answer to the profile request.)";
        // This row and the next send different bad answers but expect one text: both leave the
        // login without a session, and neither may be reported as a wrong password.
        QTest::newRow("login: an empty answer")
            << "empty login"
            << "error(0, 7, The server's answer to the login holds no usable session.)";
        QTest::newRow("login: an answer that is not JSON")
            << "page for login"
            << "error(0, 7, The server's answer to the login holds no usable session.)";
    }

    // Prepares the situation and the arguments, takes snapshots, then makes the single run that is
    // judged. Runs needed as preparation must succeed before the fault is set.
    void failureTexts() {
        QFETCH(QString, situation);
        QFETCH(QString, line);
        const auto [addon, mapping] = cmdtest::updatableMapping(m_world);
        // Both are pointers and are null when the demo world offers no mapping that can be
        // updated, so they are checked before the first access.
        QVERIFY(addon && mapping);
        const QString addonGuid = QString::fromStdString(addon->guid);
        const QString mappingGuid = QString::fromStdString(mapping->mappingGuid);
        const QString folder = QString::fromStdString(mapping->folder);
        // Exists only in the two link rows, where the add-on's data folder is moved to it.
        const QString outside = m_dir->path() + QStringLiteral("/outside");

        QStringList args;
        QString archive;
        if (situation == QLatin1String("update through a link") ||
            situation == QLatin1String("restore through a link")) {
            logIn();
            // The backup has to be made while navdata is still a real folder; once it is a link,
            // its files lead outside the add-on folder.
            if (situation.startsWith(QLatin1String("restore"))) {
                const cvtest::CvtoolRun backup = cvtool({QStringLiteral("backup"), addonGuid, mappingGuid});
                QVERIFY2(backup.exitCode == 0, qPrintable(backup.text));
                const QString backups = QString::fromStdString(m_world.dataFolder) + QStringLiteral("/backup");
                const QStringList names = QDir(backups).entryList({QStringLiteral("*.bak")}, QDir::Files);
                QCOMPARE(names.size(), 1);
                archive = backups + QLatin1Char('/') + names[0];
            }
            // The add-on's data folder moved elsewhere and linked back in.
            QVERIFY(QDir().rename(folder + QStringLiteral("/navdata"), outside));
            // The files stay readable under their old paths, so a look at the path text alone
            // finds nothing wrong; only resolving the link shows that they lie outside.
            QVERIFY(QFile::link(outside, folder + QStringLiteral("/navdata")));
            args = archive.isEmpty()
                       ? QStringList{QStringLiteral("update"), addonGuid, mappingGuid}
                       : QStringList{QStringLiteral("restore"), archive, QStringLiteral("1"), addonGuid, mappingGuid};
        } else if (situation.endsWith(QLatin1String("index record"))) {
            // A catalogue from an earlier run is stored, for the failed run to fall back on.
            const cvtest::CvtoolRun first = cvtool({QStringLiteral("index-run")});
            QVERIFY2(first.exitCode == 0, qPrintable(first.text));
            standin::Fault fault;
            // The stall of 30000 ms is 15 times the 2000 ms bound. The drip never pauses that
            // long, yet 1000000 blanks at 100 ms each would take 100000 s, so only a limit on the
            // whole answer ends it. The last fault inflates to 1073741824 bytes, 256 times the
            // 4194304 named in the expected text.
            if (situation.startsWith(QLatin1String("stalled")))
                fault.stallMs = 30000;
            else if (situation.startsWith(QLatin1String("dripping")))
                fault.dripLength = 1000000;  // a blank every 100 ms, far under the stall bound
            else
                fault.gzipInflatesTo = 1LL << 30;
            m_server->setFault("/api/1/vazurid/index", fault);
            args = QStringList{QStringLiteral("index-run")};
        } else if (situation == QLatin1String("empty profile")) {
            logIn();
            standin::Fault empty;
            empty.emptyBody = true;
            // The path holds the user's id, so only the profile request fails; the login just made
            // has already stored its session.
            m_server->setFault("/API/1/users/" + std::to_string(m_world.userId), empty);
            args = QStringList{QStringLiteral("startup")};
        } else {
            standin::Fault answer;
            // Two situations are left here: an empty body, or a page of HTML where JSON is
            // expected.
            answer.emptyBody = situation == QLatin1String("empty login");
            if (!answer.emptyBody) {
                answer.body = "<html><body>Maintenance</body></html>";
                answer.contentType = "text/html";
            }
            m_server->setFault("/API/1/token", answer);
            args = QStringList{QStringLiteral("login"), QString::fromStdString(m_world.userName),
                               QString::fromStdString(m_world.password)};
        }
        // Taken after the preparation, which itself moves and links folders, so the comparison at
        // the end covers only the run under test.
        const QMap<QString, QByteArray> folderBefore = cvtest::snapshot(folder);
        const QMap<QString, QByteArray> outsideBefore = cvtest::snapshot(outside);

        const cvtest::CvtoolRun run = cvtool(args);
        // The index record rows exit with 1 as well, although the run carries on with the stored
        // catalogue.
        QCOMPARE(run.exitCode, 1);
        const bool onErrorOutput = situation.endsWith(QLatin1String("index record"));
        // Both branches look for a whole line equal to the expected text, so extra words around it
        // fail the row.
        if (onErrorOutput)
            QVERIFY2(run.errors.split(QLatin1Char('\n')).contains(line), qPrintable(run.errors));
        else
            QVERIFY2(run.lines.contains(line), qPrintable(run.text));
        QCOMPARE(cvtest::snapshot(folder), folderBefore);
        // Anything written through the link would land here, so the add-on folder's snapshot is
        // not enough by itself.
        QCOMPARE(cvtest::snapshot(outside), outsideBefore);
    }
};

CV_TEST_MAIN(TestFailureTexts)
#include "tst_failuretexts.moc"
