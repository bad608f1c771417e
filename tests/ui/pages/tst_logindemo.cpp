// Logging in from the login page of the real window, its model started for real,
// against the stand-in server's demo world: a wrong password, then the demo user; and
// what a Refresh, which restores the session, leaves of the messages.

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>

#include "dataindex/cdataindex.h"
#include "demoworld.h"
#include "filesizelimit.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "recordingwindow.h"
#include "session/cdatacycle.h"
#include "session/cinitializer.h"
#include "session/cuser.h"
#include "standinserver.h"
#include "testfiles.h"
#include "ui/pages/csettingsview.h"
#include "ui/pages/csettingsviewpage.h"
#include "ui/widgets/cstackedlist.h"

namespace {

int page(QWidget* window) {
    return cvgui::find<QStackedWidget>(window, QStringLiteral("pageStack"))->currentIndex();
}

// The start-up without a session has ended on the login page, and the data index's
// first run has stored the cycle's hash in the settings file: it comes after the
// cycle is known, later the busier the machine is. Until a login, nothing more
// writes to the file.
void startedOnTheLoginPage(cvgui::RecordingWindow* window) {
    QTRY_VERIFY_WITH_TIMEOUT(CDataCycle::instance()->currentCycle(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_LOGIN), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(cvtest::readFile(CIOUtils::Path::defaultConfigPath()).contains("\ncyclehash="), 15000);
    cvgui::settleDataIndex();
}

}  // namespace

class TestLoginDemo : public QObject {
    Q_OBJECT
    std::unique_ptr<standin::Server> m_server;
    standin::DemoWorld m_world;

    QString worldDir() const { return cvtest::temporaryHome() + QStringLiteral("/world"); }

    // The user names the token requests carried, in order.
    QStringList loginNames() const {
        QStringList names;
        for (std::string const& line : m_server->accessLog()) {
            const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (request.value("path").toString() != QLatin1String("/API/1/token")) continue;
            names << QJsonDocument::fromJson(request.value("body").toString().toUtf8())
                         .object()
                         .value("username")
                         .toString();
        }
        return names;
    }

private slots:
    void initTestCase() {
        m_server.reset(new standin::Server((worldDir() + "/files").toStdString()));
        QVERIFY(m_server->start());
        std::string error;
        QVERIFY2(standin::writeDemoWorld(worldDir().toStdString(), m_server->baseUrl(), &m_world, &error),
                 error.c_str());
        standin::applyDemoWorld(*m_server, m_world);
        // A user whose password has spaces and capitals.
        m_server->addUser("pilot", " Pa55 Word ", 77, "Test", "Pilot");
        // The demo home's settings: the server's address and the simulator folders.
        cvtest::writeFile(CIOUtils::Path::defaultConfigPath(),
                          cvtest::readFile(QString::fromStdString(m_world.dataFolder) + "/settings.conf"));
        // Nothing is mapped in this home: the first-run offer of a disk scan stays away.
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("program/askscanifnoaddonmapped"), false);
    }

    void cleanupTestCase() {
        cvgui::settleDataIndex();
        m_server->stop();
    }

    // Logins that bring no session the program can keep (the settings file cannot take
    // it; the token is blank or breaks a line): each shows its own error, the login
    // page stays, no session is kept and the settings file is as it was.
    void loginsWithoutAKeptSession() {
        auto window = cvgui::makeRecordingWindow(true);
        QWidget* w = window.get();
        startedOnTheLoginPage(window.get());
        if (QTest::currentTestFailed()) return;
        const QByteArray settings = cvtest::readFile(CIOUtils::Path::defaultConfigPath());
        auto login = [&] {
            window->calls.clear();
            QSignalSpy outcomes(CInitializer::instance(), &CInitializer::completed);
            cvgui::fillLoginForm(w, QString::fromStdString(m_world.userName), QString::fromStdString(m_world.password));
            cvgui::click(w, "loginFormButton");
            QTRY_VERIFY_WITH_TIMEOUT(!window->callsNamed("addMessage").isEmpty(), 15000);
            // The login's outcome is its last word: the page it leaves is the page that stays.
            QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 1, 15000);
            QCOMPARE(outcomes.first().first().toBool(), false);
        };
        auto unchanged = [&] {
            QCOMPARE(page(w), 2);
            QCOMPARE(window->currentState(), int(DISPLAY_MODE_LOGIN));
            QCOMPARE(CUser::instance()->userid(), -1);
            QVERIFY(CUser::instance()->token().isEmpty());
            QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultConfigPath()), settings);
        };
        {
            cvtest::FileSizeLimit limit(16);
            QVERIFY(limit.applied());
            login();
        }
        QCOMPARE(window->callsNamed("addMessage"),
                 QStringList{QStringLiteral("addMessage(7, You are logged in, but the session could not be stored: %1 "
                                            "cannot be written.)")
                                 .arg(CIOUtils::Path::defaultConfigPath())});
        unchanged();

        for (QString const& token : {QStringLiteral("   "), QStringLiteral("abc\\ndef")}) {
            standin::Fault fault;
            fault.body = QStringLiteral("{\"token\": \"%1\", \"user\": {\"user_id\": %2, \"username\": \"demo\"}}")
                             .arg(token)
                             .arg(m_world.userId)
                             .toStdString();
            m_server->setFault("/API/1/token", fault);
            login();
            m_server->clearFaults();
            QCOMPARE(window->callsNamed("addMessage"),
                     QStringList{"addMessage(7, The server's answer to the login holds no usable session.)"});
            unchanged();
        }
        cvgui::settleDataIndex();
        m_server->clearAccessLog();
    }

    // A login that fails before the password is looked at: the login page lists the
    // sentence with its cause, and the settings file stays as it was.
    void loginFailureWithItsCause() {
        auto window = cvgui::makeRecordingWindow(true);
        QWidget* w = window.get();
        startedOnTheLoginPage(window.get());
        if (QTest::currentTestFailed()) return;
        const QByteArray settings = cvtest::readFile(CIOUtils::Path::defaultConfigPath());
        standin::Fault unavailable;
        unavailable.status = 503;
        m_server->setFault("/api/1/download/regions", unavailable);
        window->calls.clear();
        cvgui::fillLoginForm(w, QString::fromStdString(m_world.userName), QString::fromStdString(m_world.password));
        cvgui::click(w, "loginFormButton");
        QTRY_VERIFY_WITH_TIMEOUT(!window->callsNamed("addMessage").isEmpty(), 15000);
        m_server->clearFaults();
        const QString text = QStringLiteral(
            "An error occurred when attempting to login. Error code: 3. The server is not available for the login at "
            "the moment.");
        QCOMPARE(window->callsNamed("addMessage"), QStringList{QStringLiteral("addMessage(8, %1)").arg(text)});
        QVERIFY(window->hasErrorMessage(text));
        QCOMPARE(window->currentState(), int(DISPLAY_MODE_LOGIN));
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultConfigPath()), settings);
        cvgui::settleDataIndex();
        m_server->clearAccessLog();
    }

    void loginFromTheLoginPage() {
        auto window = cvgui::makeRecordingWindow(true);
        QWidget* w = window.get();
        // The model's own first probe has answered and the current cycle is known; the
        // start-up without a session has ended on the login page.
        QTRY_VERIFY_WITH_TIMEOUT(CNetworkStatus::instance()->isConnected(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(CDataCycle::instance()->currentCycle(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_LOGIN), 15000);
        QCOMPARE(page(w), 2);
        QCOMPARE(CUser::instance()->userid(), -1);

        // A wrong password: the model's message, and the login page stays.
        window->calls.clear();
        QSignalSpy outcomes(CInitializer::instance(), &CInitializer::completed);
        cvgui::fillLoginForm(w, QString::fromStdString(m_world.userName), QStringLiteral("not-the-password"));
        cvgui::click(w, "loginFormButton");
        QTRY_VERIFY_WITH_TIMEOUT(
            window->calls.contains(QStringLiteral("addMessage(6, Your username or password is incorrect.)")), 15000);
        QCOMPARE(window->calls.first(), QStringLiteral("displayWaitingMessage(Determining account status...)"));
        // The login's outcome is its last word: the page it leaves is the page that stays.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 1, 15000);
        QCOMPARE(outcomes.first().first().toBool(), false);
        QCOMPARE(page(w), 2);
        QCOMPARE(window->currentState(), int(DISPLAY_MODE_LOGIN));
        QCOMPARE(CUser::instance()->userid(), -1);
        QCOMPARE(cvgui::state(w, "loginButton"), QStringLiteral("shown checked"));

        // The demo user, typed with capitals and spaces: the list of the demo world.
        window->calls.clear();
        cvgui::fillLoginForm(
            w, QStringLiteral("  ") + QString::fromStdString(m_world.userName).toUpper() + QStringLiteral(" "),
            QString::fromStdString(m_world.password));
        cvgui::click(w, "loginFormButton");
        QCOMPARE(window->calls.mid(0, 2), (QStringList{"displayWaitingMessage(Determining account status...)",
                                                       "removeMessage(Your username or password is incorrect.)"}));
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_ADDON_LIST), 15000);
        QCOMPARE(page(w), 0);
        QCOMPARE(cvgui::state(w, "addonListButton"), QStringLiteral("shown checked"));
        QCOMPARE(CUser::instance()->userid(), m_world.userId);
        QCOMPARE(loginNames(), (QStringList{"demo", "demo"}));
        // The password goes once the login holds (Login with it); the user name stays.
        QCOMPARE(cvgui::find<QLineEdit>(w, "passwordEdit")->text(), QString());
        QVERIFY(!cvgui::find(w, "loginFormButton")->isEnabled());
        QCOMPARE(cvgui::find<QLineEdit>(w, "usernameEdit")->text(),
                 QStringLiteral("  ") + QString::fromStdString(m_world.userName).toUpper() + QStringLiteral(" "));
        cvgui::settleDataIndex();

        // Another user from the login page: the password exactly as typed.
        window->switchView(DISPLAY_MODE_LOGIN);
        cvgui::fillLoginForm(w, QStringLiteral(" PILOT"), QStringLiteral(" Pa55 Word "));
        cvgui::click(w, "loginFormButton");
        QTRY_COMPARE_WITH_TIMEOUT(CUser::instance()->userid(), 77, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_ADDON_LIST), 15000);
        QCOMPARE(loginNames().last(), QStringLiteral("pilot"));
        QCOMPARE(cvgui::find<QLineEdit>(w, "passwordEdit")->text(), QString());
        cvgui::settleDataIndex();
    }

    // A session the server no longer knows: the login page, whose header greets
    // nobody and still names the cycle.
    void refusedSessionGreetsNobody() {
        // A start with the session the last login stored.
        auto window = cvgui::makeRecordingWindow(true);
        QWidget* w = window.get();
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_ADDON_LIST), 15000);
        cvgui::settleDataIndex();
        QTRY_VERIFY_WITH_TIMEOUT(!window->waitingWidgetVisible(), 15000);
        auto* banner = cvgui::find<QLabel>(w, "bannerLabel");
        QVERIFY2(banner->text().startsWith(QStringLiteral("Welcome <b>")), qPrintable(banner->text()));
        m_server->revokeTokens();
        window->calls.clear();
        cvgui::click(w, "refreshButton");
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_LOGIN), 15000);
        QVERIFY(window->calls.contains(QStringLiteral("addMessage(7, %1)").arg(CUser::sessionRefusedText())));
        cvgui::settleDataIndex();
        QCOMPARE(banner->text(), QStringLiteral("The current AIRAC cycle is <b>%1</b>.").arg(m_world.cycle));
        QVERIFY(window->hasErrorMessage(CUser::sessionRefusedText()));

        // A new login at once, within the message's own time: the greeting comes, and
        // the message asking for the login goes with it.
        cvgui::fillLoginForm(w, QString::fromStdString(m_world.userName), QString::fromStdString(m_world.password));
        QTest::keyClick(cvgui::find<QLineEdit>(w, "passwordEdit"), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_ADDON_LIST), 15000);
        QVERIFY2(banner->text().startsWith(QStringLiteral("Welcome <b>demo</b>.")), qPrintable(banner->text()));
        QVERIFY(!window->hasErrorMessage(CUser::sessionRefusedText()));
        cvgui::settleDataIndex();
        // Nothing is mapped here: once the list has filled, the focus is on the filter box.
        QTRY_VERIFY_WITH_TIMEOUT(!window->waitingWidgetVisible(), 15000);
        QTRY_COMPARE(window->focusWidget(), cvgui::find<QWidget>(w, "filterEdit"));
    }

    // A settings save that failed says why until its message closes itself or is
    // closed: the failure still stands after a Refresh, whose restored session takes
    // the messages about logging in away.
    void saveFailureOutlivesARefresh() {
        // A start with the session the last login stored.
        auto window = cvgui::makeRecordingWindow(true);
        QWidget* w = window.get();
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_ADDON_LIST), 15000);
        cvgui::settleDataIndex();
        QTRY_VERIFY_WITH_TIMEOUT(!window->waitingWidgetVisible(), 15000);
        const QString refused = QStringLiteral("The backup folder must be a full path.");
        cvgui::click(w, "settingsButton");
        window->settingsView()->page()->backupPathEdit->setText(QStringLiteral("my backups"));
        window->calls.clear();
        cvgui::click(w, "saveSettingsButton");
        QCOMPARE(window->calls, QStringList{QStringLiteral("addMessage(7, %1)").arg(refused)});
        {
            cvgui::ModalAnswer discard(QStringLiteral("Discard"));
            cvgui::click(w, "addonListButton");
        }
        QCOMPARE(window->currentState(), int(DISPLAY_MODE_ADDON_LIST));
        // Its countdown stands still: only the program could take it away now.
        cvgui::find<CStackedList>(w, "messageList")->pauseTimer();

        QSignalSpy outcomes(CInitializer::instance(), &CInitializer::completed);
        cvgui::click(w, "refreshButton");
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 1, 15000);
        QCOMPARE(outcomes.first().first().toBool(), true);
        cvgui::settleDataIndex();
        QTRY_VERIFY_WITH_TIMEOUT(!window->waitingWidgetVisible(), 15000);
        QVERIFY2(window->hasErrorMessage(refused), qPrintable(window->calls.join('\n')));
        cvgui::grabPng(w, "save-failure-after-a-refresh");
    }
};

CV_GUI_TEST_MAIN(TestLoginDemo)
#include "tst_logindemo.moc"
