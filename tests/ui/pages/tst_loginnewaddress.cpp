// A login right after a new server address was saved in the settings: the real window
// and model, against the stand-in server's demo world. The program starts on an
// address that does not resolve (the probe says so; nothing else may leave for it),
// so the connection is missing and no cycle is known. A press while nothing is known
// of the address in the settings asks the server first, behind the waiting overlay,
// and the answer decides: one press logs in once the address is right, and "could
// not be reached" comes only when the server of that address cannot be reached. A
// process of its own: no cycle is known at start.

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSettings>

#include "demoworld.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "recordingwindow.h"
#include "session/cdatacycle.h"
#include "session/cuser.h"
#include "standinserver.h"
#include "testfiles.h"

namespace {

const QString kUnreachableMessage = QStringLiteral("addMessage(7, The server could not be reached for the login.)");
const QStringList kAsking = {QStringLiteral("displayWaitingMessage(Determining account status...)"),
                             QStringLiteral("removeMessage(Your username or password is incorrect.)")};

// Addresses that do not resolve, as the probe answers for them: the one stored at the
// start (refused on this machine, for the start-up's own requests) and two more.
const QString kStoredAddress = QStringLiteral("http://127.0.0.1:9");
const QString kOtherAddress = QStringLiteral("http://127.0.0.2:9");
const QString kThirdAddress = QStringLiteral("http://127.0.0.3:9");

// The settings page, the address typed into its URL field as a user would, Save,
// and back to the login page by its header button.
void saveServerAddress(cvgui::RecordingWindow* window, QString const& address) {
    cvgui::click(window, QStringLiteral("settingsButton"));
    auto* url = cvgui::find<QComboBox>(window, QStringLiteral("serverUrlCombo"));
    if (!url || QTest::currentTestFailed()) return;
    url->lineEdit()->selectAll();
    QTest::keyClicks(url->lineEdit(), address);
    cvgui::click(window, QStringLiteral("saveSettingsButton"));
    QCOMPARE(CIOUtils::Path::serverUrl(), address);
    cvgui::click(window, QStringLiteral("loginButton"));
    QCOMPARE(window->currentState(), int(DISPLAY_MODE_LOGIN));
}

}  // namespace

class TestLoginNewAddress : public QObject {
    Q_OBJECT
    std::unique_ptr<standin::Server> m_server;
    standin::DemoWorld m_world;
    QStringList m_probed;  // the address of every probe, in order

    QString worldDir() const { return cvtest::temporaryHome() + QStringLiteral("/world"); }
    QString serverAddress() const { return QString::fromStdString(m_server->baseUrl()); }

    // The paths the server was asked for, in order (the probes never reach it).
    QStringList requestedPaths() const {
        QStringList paths;
        for (std::string const& line : m_server->accessLog())
            paths << QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().value("path").toString();
        return paths;
    }

    // A window started on the stored address that does not resolve: offline, on the
    // login page, the start-up's failure said.
    void startOffline(std::unique_ptr<cvgui::RecordingWindow>& window) {
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("server/address"), kStoredAddress);
        window = cvgui::makeRecordingWindow(true);
        // The model's first probe has answered: no connection.
        QTRY_VERIFY_WITH_TIMEOUT(window->hasErrorMessage(CMainWindowModel::noConnectionText()), 15000);
        QVERIFY(!CNetworkStatus::instance()->isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(window->calls.contains(kUnreachableMessage), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_LOGIN), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->waitingWidgetVisible(), 15000);
        cvgui::settleDataIndex();
    }

private slots:
    void initTestCase() {
        m_server.reset(new standin::Server((worldDir() + "/files").toStdString()));
        QVERIFY(m_server->start());
        std::string error;
        QVERIFY2(standin::writeDemoWorld(worldDir().toStdString(), m_server->baseUrl(), &m_world, &error),
                 error.c_str());
        standin::applyDemoWorld(*m_server, m_world);
        cvtest::writeFile(CIOUtils::Path::defaultConfigPath(),
                          cvtest::readFile(QString::fromStdString(m_world.dataFolder) + "/settings.conf"));
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("program/askscanifnoaddonmapped"), false);
        // Only the stand-in's address resolves.
        CNetworkStatus::setProbeHook([this] {
            const QString address = CIOUtils::Path::serverUrl();
            m_probed << address;
            return address == serverAddress() ? QNetworkReply::NoError : QNetworkReply::HostNotFoundError;
        });
    }

    void cleanupTestCase() {
        CNetworkStatus::setProbeHook({});
        cvgui::settleDataIndex();
        m_server->stop();
    }

    // A new address that does not resolve either: the press asks it at once, behind
    // the overlay, and says it could not be reached once the answer says so. The next
    // press, of an address the last answer was about, says it at once and asks
    // nothing; a press while a probe of a newer address is on its way waits for that
    // one. Nothing reaches the server.
    void unreachableNewAddressSaidAfterTheAnswer() {
        std::unique_ptr<cvgui::RecordingWindow> window;
        startOffline(window);
        if (QTest::currentTestFailed()) return;
        QWidget* w = window.get();
        m_server->clearAccessLog();
        saveServerAddress(window.get(), kOtherAddress);
        if (QTest::currentTestFailed()) return;
        cvgui::fillLoginForm(w, QString::fromStdString(m_world.userName), QString::fromStdString(m_world.password));

        window->calls.clear();
        int probes = m_probed.size();
        cvgui::click(w, "loginFormButton");
        QCOMPARE(m_probed.mid(probes), QStringList{kOtherAddress});
        QCOMPARE(window->calls, kAsking);
        QVERIFY(window->waitingWidgetVisible());
        QTRY_COMPARE_WITH_TIMEOUT(window->callsNamed("addMessage"), QStringList{kUnreachableMessage}, 10000);
        QVERIFY(!window->waitingWidgetVisible());
        cvgui::grabPng(w, "01-new-address-unreachable");

        window->calls.clear();
        probes = m_probed.size();
        cvgui::click(w, "loginFormButton");
        QCOMPARE(window->calls, QStringList{kUnreachableMessage});
        QCOMPARE(m_probed.size(), probes);
        QVERIFY(!window->waitingWidgetVisible());

        saveServerAddress(window.get(), kThirdAddress);
        if (QTest::currentTestFailed()) return;
        CNetworkStatus::instance()->checkConnectionStatus();  // as the model's timer does
        window->calls.clear();
        probes = m_probed.size();
        cvgui::click(w, "loginFormButton");
        QCOMPARE(m_probed.size(), probes);
        QCOMPARE(window->calls, kAsking);
        QTRY_COMPARE_WITH_TIMEOUT(window->callsNamed("addMessage"), QStringList{kUnreachableMessage}, 10000);
        QVERIFY(!window->waitingWidgetVisible());

        QCOMPARE(CUser::instance()->userid(), -1);
        QCOMPARE(requestedPaths(), QStringList());
    }

    // The right address saved: one press asks it, the connection comes back, and the
    // login goes with the cycle fetch that the reconnection starts, in place of a
    // session restore: the add-on list of the demo user, and no word of an
    // unreachable server.
    void onePressLogsInAfterTheAddressChanged() {
        QVERIFY(!CDataCycle::instance()->currentCycle());
        std::unique_ptr<cvgui::RecordingWindow> window;
        startOffline(window);
        if (QTest::currentTestFailed()) return;
        QWidget* w = window.get();
        QVERIFY(!CNetworkStatus::instance()->isConnected());
        saveServerAddress(window.get(), serverAddress());
        if (QTest::currentTestFailed()) return;
        cvgui::fillLoginForm(w, QString::fromStdString(m_world.userName), QString::fromStdString(m_world.password));

        m_server->clearAccessLog();
        window->calls.clear();
        const int probes = m_probed.size();
        cvgui::click(w, "loginFormButton");
        QCOMPARE(m_probed.mid(probes), QStringList{serverAddress()});
        QCOMPARE(window->calls, kAsking);
        QTRY_COMPARE_WITH_TIMEOUT(window->currentState(), int(DISPLAY_MODE_ADDON_LIST), 15000);
        QCOMPARE(CUser::instance()->userid(), m_world.userId);
        QVERIFY(CNetworkStatus::instance()->isConnected());
        QVERIFY2(!window->calls.contains(kUnreachableMessage), qPrintable(window->calls.join('\n')));
        const QStringList paths = requestedPaths();
        QCOMPARE(paths.mid(0, 3),
                 (QStringList{"/api/1/vazurid/cycles/current", "/api/1/download/regions", "/API/1/token"}));
        QCOMPARE(paths.count(QStringLiteral("/API/1/token")), 1);
        QVERIFY2(paths.filter(QStringLiteral("/API/1/users/")).isEmpty(), qPrintable(paths.join('\n')));
        cvgui::settleDataIndex();
        QTRY_VERIFY_WITH_TIMEOUT(!window->waitingWidgetVisible(), 15000);
        // The start's word of an unreachable server went with the login that holds.
        QVERIFY(!window->hasErrorMessage(QStringLiteral("The server could not be reached for the login.")));
        cvgui::grabPng(w, "02-logged-in-with-one-press");
    }
};

CV_GUI_TEST_MAIN(TestLoginNewAddress)
#include "tst_loginnewaddress.moc"
