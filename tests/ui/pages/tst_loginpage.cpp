// The login page: when its Login button is enabled, what a click and Return send,
// a press without a connection or a current cycle, the relay of the
// session's authentication errors, and the window's reactions.

#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "recordingwindow.h"
#include "session/cdatacycle.h"
#include "session/cuser.h"
#include "standinfixture.h"
#include "ui/pages/cloginview.h"
#include "ui/pages/cloginviewpage.h"

using cvgui::answerProbe;
using cvgui::RecordingWindow;

namespace {

QLineEdit* usernameEdit(QWidget* root) {
    return cvgui::find<QLineEdit>(root, QStringLiteral("usernameEdit"));
}
QLineEdit* passwordEdit(QWidget* root) {
    return cvgui::find<QLineEdit>(root, QStringLiteral("passwordEdit"));
}
QToolButton* loginFormButton(QWidget* root) {
    return cvgui::find<QToolButton>(root, QStringLiteral("loginFormButton"));
}

// Types into the form as a user would, replacing what it held.
void fillForm(QWidget* root, QString const& username, QString const& password) {
    usernameEdit(root)->clear();
    passwordEdit(root)->clear();
    QTest::keyClicks(usernameEdit(root), username);
    QTest::keyClicks(passwordEdit(root), password);
}

// The session's requests the server saw, in order (the data index of the window's
// first run asks too).
QStringList sessionRequests(sessiontest::StandinFixture const& server) {
    QStringList lines;
    for (QString const& line : server.requestLines())
        if (line == sessiontest::cycleRequest() || line == sessiontest::regionsRequest() ||
            line == sessiontest::tokenRequest() || line.startsWith(QLatin1String("GET /API/1/users/")))
            lines << line;
    return lines;
}

}  // namespace

class TestLoginPage : public QObject {
    Q_OBJECT
    sessiontest::StandinFixture m_server;

private slots:
    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.server().setCycle(1805);
        m_server.server().addUser("alice", "wonderland", 42, "Alice", "Liddell");
        sessiontest::StandinFixture::setServerAddress(m_server.baseUrl());
    }

    void init() { m_server.reset(); }

    void cleanupTestCase() {
        CNetworkStatus::setProbeHook({});
        cvgui::keepServerLocal();
    }

    // Login needs a user name and a password of more than five characters, neither
    // trimmed for the test.
    void loginButtonEnabling_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("password of 5") << "alice"
                                       << "12345" << false;
        QTest::newRow("password of 6") << "alice"
                                       << "123456" << true;
        QTest::newRow("no user name") << ""
                                      << "123456" << false;
        QTest::newRow("one character") << "a"
                                       << "123456" << true;
        QTest::newRow("user name of spaces") << "   "
                                             << "123456" << true;
        QTest::newRow("spaces count in the password") << "alice"
                                                      << " 1234 " << true;
        QTest::newRow("spaces do not make 6") << "alice"
                                              << "1234 " << false;
    }

    void loginButtonEnabling() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        CLoginViewPage page(nullptr);
        QVERIFY(!loginFormButton(&page)->isEnabled());  // as built
        fillForm(&page, username, password);
        QCOMPARE(page.enableLoginButton(), enabled);
        QCOMPARE(loginFormButton(&page)->isEnabled(), enabled);
        // Back to nothing: disabled again.
        usernameEdit(&page)->clear();
        QVERIFY(!loginFormButton(&page)->isEnabled());
    }

    // The name goes lower-cased and trimmed, the password as typed; the form keeps both.
    void sentValues_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("sentName");
        QTest::newRow("capitals and spaces") << "  Alice Smith "
                                             << "  PaSs word "
                                             << "alice smith";
        QTest::newRow("only spaces") << "    "
                                     << "secret1"
                                     << "";
    }

    void sentValues() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, sentName);
        CLoginViewPage page(nullptr);
        page.show();
        QSignalSpy sent(&page, &CLoginViewPage::loginButtonClicked);
        fillForm(&page, username, password);
        QTest::mouseClick(loginFormButton(&page), Qt::LeftButton);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toString(), sentName);
        QCOMPARE(sent.at(0).at(1).toString(), password);
        QCOMPARE(usernameEdit(&page)->text(), username);
        QCOMPARE(passwordEdit(&page)->text(), password);
    }

    // Return sends as a click does, and only while Login is enabled.
    void returnKey() {
        CLoginViewPage page(nullptr);
        page.show();
        QSignalSpy sent(&page, &CLoginViewPage::loginButtonClicked);
        fillForm(&page, "alice", "short");
        QTest::keyClick(passwordEdit(&page), Qt::Key_Return);
        QTest::keyClick(usernameEdit(&page), Qt::Key_Return);
        QCOMPARE(sent.count(), 0);
        QTest::keyClicks(passwordEdit(&page), "er");
        QTest::keyClick(passwordEdit(&page), Qt::Key_Return);
        QTest::keyClick(usernameEdit(&page), Qt::Key_Enter);
        QCOMPARE(sent.count(), 2);
        QCOMPARE(sent.at(1), (QList<QVariant>{"alice", "shorter"}));
    }

    // Without a connection a press sends nothing and says why. Connected before the
    // current cycle is known (the server was away at start), it fetches the cycle
    // first and then logs in with the typed name and password, not by the stored
    // session's restore.
    void pressWithoutAConnectionOrACycle() {
        QVERIFY(!CDataCycle::instance()->currentCycle());
        sessiontest::StandinFixture::storeSession(QString::fromStdString(m_server.server().issueToken("alice")), 42);
        auto window = cvgui::makeRecordingWindow();
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        window->switchView(DISPLAY_MODE_LOGIN);
        auto* view = cvgui::find<CLoginView>(window.get(), QStringLiteral("loginView"));
        QSignalSpy validating(view, &CLoginView::validatingUser);
        fillForm(window.get(), "alice", "wonderland");

        QVERIFY(answerProbe(QNetworkReply::HostNotFoundError));
        QVERIFY(!CNetworkStatus::instance()->isConnected());
        cvgui::click(window.get(), "loginFormButton");
        QCOMPARE(window->calls, QStringList{"addMessage(7, The server could not be reached for the login.)"});
        QCOMPARE(validating.count(), 0);
        QVERIFY(!window->waitingWidgetVisible());
        QTest::qWait(100);  // a fixed wait: the press may start nothing
        QCOMPARE(sessionRequests(m_server), QStringList());

        QVERIFY(answerProbe(QNetworkReply::NoError));
        QVERIFY(CNetworkStatus::instance()->isConnected());
        QSignalSpy restores(CUser::instance(), &CUser::onRESTCompleted);
        window->calls.clear();
        cvgui::click(window.get(), "loginFormButton");
        QCOMPARE(validating.count(), 1);
        QCOMPARE(window->calls.value(0), QStringLiteral("displayWaitingMessage(Determining account status...)"));
        QTRY_COMPARE_WITH_TIMEOUT(CUser::instance()->userid(), 42, 10000);
        QVERIFY(CDataCycle::instance()->currentCycle());
        QCOMPARE(sessionRequests(m_server), (QStringList{sessiontest::cycleRequest(), sessiontest::regionsRequest(),
                                                         sessiontest::tokenRequest()}));
        QCOMPARE(restores.count(), 1);
        QCOMPARE(restores.first().first().value<ERESTService>(), RESTLogin);
    }

    // Starting a login: the overlay's text and the last attempt's message removed, in
    // that order; the session's -101 errors become one message each, at their own
    // level and with their own text, however many logins were sent; other codes none.
    void windowReactions() {
        QVERIFY(CNetworkStatus::instance()->isConnected() && CDataCycle::instance()->currentCycle());
        auto window = cvgui::makeRecordingWindow();
        window->switchView(DISPLAY_MODE_LOGIN);
        auto* view = cvgui::find<CLoginView>(window.get(), QStringLiteral("loginView"));
        QSignalSpy failed(view, &CLoginView::userAuthFailed);
        QSignalSpy answered(CUser::instance(), &CUser::onRESTError);
        fillForm(window.get(), "alice", "not-her-password");
        for (int i = 0; i < 3; ++i) cvgui::click(window.get(), "loginFormButton");
        QCOMPARE(window->calls.mid(0, 2), (QStringList{"displayWaitingMessage(Determining account status...)",
                                                       "removeMessage(Your username or password is incorrect.)"}));
        QCOMPARE(window->callsNamed("displayWaitingMessage").size(), 3);
        QCOMPARE(window->callsNamed("removeMessage").size(), 3);
        // The three refusals come as session results, not as errors of the user object.
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 3, 10000);
        QCOMPARE(failed.count(), 0);

        window->calls.clear();
        emit CUser::instance()->error(Exception{-101, 7, QStringLiteral("Your account is locked."), 0, {}, {}});
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).value<Exception>().message, QStringLiteral("Your account is locked."));
        emit CUser::instance()->error(Exception{-901, 6, QStringLiteral("Other."), 0, {}, {}});
        emit CUser::instance()->error(Exception{0, 6, QStringLiteral("Other."), 0, {}, {}});
        QCOMPARE(failed.count(), 1);
        QCOMPARE(window->calls, QStringList{"addMessage(7, Your account is locked.)"});
    }
};

CV_GUI_TEST_MAIN(TestLoginPage)
#include "tst_loginpage.moc"
