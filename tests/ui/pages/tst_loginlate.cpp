// A start while the server refuses connections, then the server up on the same
// address: the real window and model, against the stand-in server's demo world. The
// login page says why a login cannot go while the current cycle cannot be had, and
// once the server answers a login by Enter fetches the cycle first and reaches the
// add-on list, without a restart. A process of its own: no cycle is known at start.

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "demoworld.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "recordingwindow.h"
#include "session/cdatacycle.h"
#include "session/cinitializer.h"
#include "session/cuser.h"
#include "standinfixture.h"
#include "standinserver.h"
#include "testfiles.h"

namespace {

void pressEnter(QWidget* root) {
    if (auto* secret = cvgui::find<QLineEdit>(root, QStringLiteral("passwordEdit")))
        QTest::keyClick(secret, Qt::Key_Return);
}

const char* const kUnreachableText = "The server could not be reached for the login.";
const char* const kUnavailableText =
    "An error occurred when attempting to login. Error code: 403. The server is not available for the login at the "
    "moment.";

// A port of 127.0.0.1 held for a server that comes later: bound, never listening, so a
// connection to it is refused and no other program takes the port meanwhile. The
// server binds it beside the hold (address reuse, which the stand-in's listener asks
// for too, lets a listener share a port with sockets that do not listen) and the hold
// is let go once the server listens.
class PortHold {
public:
    PortHold() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_socket < 0) return;
        int yes = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) != 0 ||
            ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            release();
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~PortHold() { release(); }
    PortHold(PortHold const&) = delete;
    PortHold& operator=(PortHold const&) = delete;

    int port() const { return m_port; }
    void release() {
        if (m_socket >= 0) ::close(m_socket);
        m_socket = -1;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

}  // namespace

class TestLoginLate : public QObject {
    Q_OBJECT
    std::unique_ptr<standin::Server> m_server;
    standin::DemoWorld m_world;
    PortHold m_hold;
    int m_port = 0;

    QString worldDir() const { return cvtest::temporaryHome() + QStringLiteral("/world"); }

    // The paths the server was asked for, in order, without the connectivity probes.
    QStringList requestedPaths() const {
        QStringList paths;
        for (std::string const& line : m_server->accessLog()) {
            const QString path =
                QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().value("path").toString();
            if (path != QLatin1String("/status.txt")) paths << path;
        }
        return paths;
    }

private slots:
    void initTestCase() {
        // The port of the server that comes later; nobody listens there at start.
        m_port = m_hold.port();
        QVERIFY(m_port > 0);
        const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
        std::string error;
        QVERIFY2(standin::writeDemoWorld(worldDir().toStdString(), base, &m_world, &error), error.c_str());
        m_server.reset(new standin::Server((worldDir() + "/files").toStdString()));
        cvtest::writeFile(CIOUtils::Path::defaultConfigPath(),
                          cvtest::readFile(QString::fromStdString(m_world.dataFolder) + "/settings.conf"));
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("program/askscanifnoaddonmapped"), false);
        // Another user's session stays stored: a login from the page is the typed one,
        // never a restore of this one.
        m_server->addUser("pilot", "pilot-pass", 77, "Test", "Pilot");
        sessiontest::StandinFixture::storeSession(QString::fromStdString(m_server->issueToken("pilot")), 77);
    }

    void cleanupTestCase() {
        cvgui::settleDataIndex();
        m_server->stop();
    }

    void loginOnceTheServerAnswers() {
        auto window = cvgui::makeRecordingWindow(true);
        QWidget* w = window.get();
        // The start-up failed with its cause and rests on the login page; a refused
        // connection counts as connected, so no reconnection will run it again.
        QTRY_VERIFY_WITH_TIMEOUT(window->calls.contains(QStringLiteral("addMessage(7, %1)").arg(kUnreachableText)),
                                 15000);
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_LOGIN), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->waitingWidgetVisible(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(CNetworkStatus::instance()->isConnected(), 15000);
        QVERIFY(!CDataCycle::instance()->currentCycle());
        cvgui::settleDataIndex();

        // Enter while the server still refuses: the overlay, then the cause.
        QSignalSpy outcomes(CInitializer::instance(), &CInitializer::completed);
        window->calls.clear();
        cvgui::fillLoginForm(w, QString::fromStdString(m_world.userName), QString::fromStdString(m_world.password));
        pressEnter(w);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 1, 15000);
        QCOMPARE(outcomes.first().first().toBool(), false);
        QCOMPARE(window->calls.value(0), QStringLiteral("displayWaitingMessage(Determining account status...)"));
        QVERIFY2(window->calls.contains(QStringLiteral("addMessage(7, %1)").arg(kUnreachableText)),
                 qPrintable(window->calls.join('\n')));
        QVERIFY(!window->waitingWidgetVisible());
        QCOMPARE(window->currentState(), int(DISPLAY_MODE_LOGIN));
        QCOMPARE(CUser::instance()->userid(), -1);
        cvgui::grabPng(w, "01-press-while-refused");

        // The server is up on the same address but cannot give the cycle: said with
        // the start-up's words for it.
        QVERIFY(m_server->start(m_port));
        m_hold.release();
        standin::applyDemoWorld(*m_server, m_world);
        standin::Fault unavailable;
        unavailable.status = 503;
        m_server->setFault("/api/1/vazurid/cycles/current", unavailable);
        outcomes.clear();
        window->calls.clear();
        pressEnter(w);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 1, 15000);
        QCOMPARE(outcomes.first().first().toBool(), false);
        cvgui::grabPng(w, "02-press-without-a-cycle");
        QCOMPARE(window->callsNamed("addMessage"),
                 QStringList{QStringLiteral("addMessage(8, %1)").arg(kUnavailableText)});
        QVERIFY(window->hasErrorMessage(QString::fromLatin1(kUnavailableText)));
        QVERIFY(!window->waitingWidgetVisible());
        QCOMPARE(CUser::instance()->userid(), -1);

        // Now it answers: Enter fetches the cycle, then logs in with the typed name and
        // password; the other user's stored session is not restored.
        m_server->clearFaults();
        m_server->clearAccessLog();
        outcomes.clear();
        window->calls.clear();
        pressEnter(w);
        QCOMPARE(window->calls.value(0), QStringLiteral("displayWaitingMessage(Determining account status...)"));
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_ADDON_LIST), 15000);
        QCOMPARE(CUser::instance()->userid(), m_world.userId);
        QCOMPARE(outcomes.count(), 1);
        QCOMPARE(outcomes.first().first().toBool(), true);
        QVERIFY(CDataCycle::instance()->currentCycle());
        QCOMPARE(CDataCycle::instance()->currentCycle()->Cycle, m_world.cycle);
        QCOMPARE(requestedPaths().mid(0, 3),
                 (QStringList{"/api/1/vazurid/cycles/current", "/api/1/download/regions", "/API/1/token"}));
        QVERIFY(!requestedPaths().contains(QStringLiteral("/API/1/users/77")));
        auto* banner = cvgui::find<QLabel>(w, "bannerLabel");
        QCOMPARE(banner->text(),
                 QStringLiteral("Welcome <b>demo</b>. The current AIRAC cycle is <b>%1</b>.").arg(m_world.cycle));
        cvgui::settleDataIndex();
        QTRY_VERIFY_WITH_TIMEOUT(!window->waitingWidgetVisible(), 15000);
        QVERIFY(window->callsNamed("addMessage").isEmpty());
        // The causes of the earlier presses went with the login that holds.
        QVERIFY(!window->hasErrorMessage(QString::fromLatin1(kUnreachableText)));
        QVERIFY(!window->hasErrorMessage(QString::fromLatin1(kUnavailableText)));
        // Their rows narrow away, and the list above the page closes.
        QTRY_COMPARE_WITH_TIMEOUT(cvgui::find<QWidget>(w, "messageList")->height(), 0, 5000);
        cvgui::grabPng(w, "03-list-after-the-login");
    }
};

CV_GUI_TEST_MAIN(TestLoginLate)
#include "tst_loginlate.moc"
