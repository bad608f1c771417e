#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "commands/cprogramcommandqueue.h"
#include "dataindex/cdataindex.h"
#include "dataindex/cdataindexserializer.h"
#include "fakewindow.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "model/cmainwindowmodel.h"
#include "session/cdatacycle.h"
#include "session/cinitializer.h"
#include "session/crestutilities.h"
#include "session/cuser.h"
#include "standinfixture.h"
#include "testfiles.h"
#include "testhome.h"

using modeltest::FakeRow;
using modeltest::FakeWindow;
using modeltest::rowKey;
using sessiontest::StandinFixture;

namespace {

const QString kIndexId = QStringLiteral("5d7c1a2e-9b3f-4e61-8a0d-3c2b1f4e5a69");
const QUuid kAddon("{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}");
const QUuid kMapping("{00000000-0000-0000-0000-0000000000aa}");
const QUuid kOtherMapping("{00000000-0000-0000-0000-0000000000bb}");
const QUuid kHandMadeMapping("{00000000-0000-0000-0000-0000000000cc}");
const QString kMappedFolder = QStringLiteral("/sims/xp11/alpha");
const int kCycle = 1801;

QByteArray dataIndexFile() {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<addonIndexes id="%1" internalId="iid-1" description="test index" fileRevision="7" cycle="1801">
  <addon name="Alpha" guid="%2" revision="2" masterfile="alpha.zip">
    <mapping platform="MAC" simulator="XP11"><directory path="/sims/xp11/alpha"/></mapping>
  </addon>
</addonIndexes>
)")
        .arg(kIndexId, kAddon.toString())
        .toUtf8();
}

// "mapping.index" with one mapping of the supported add-on.
void writeMappingFile() {
    auto* mapping = new IndexPathInfo;
    mapping->platform = 1;
    mapping->simulator = 4096;  // XP11
    mapping->path = kMappedFolder;
    mapping->cycle = kCycle;
    mapping->revision = 2;
    mapping->mappingGuid = kMapping;
    auto* addon = new IndexInfo;
    addon->guid = kAddon;
    addon->name = QStringLiteral("Alpha");
    addon->paths.insert(kMapping, mapping);
    QMap<QUuid, IndexInfo*> addons{{kAddon, addon}};
    DataIndexReaderInfo payload{&addons};
    CDataIndexSerializer writer;
    writer.serialize(QVariant::fromValue(&payload));
    qDeleteAll(addons);
}

void forgetSession() {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.remove(QStringLiteral("program/token"));
    settings.remove(QStringLiteral("program/user"));
}

ListItemMappingInfo rowInfo(QUuid const& mapping, int cycle, int revision, int color, bool handMade,
                            QString const& folder = kMappedFolder) {
    ListItemMappingInfo info;
    info.name = QStringLiteral("Alpha");
    info.simulatorName = QStringLiteral("XP11");
    info.installedPath = folder;
    info.addonGuid = kAddon;
    info.mappingGuid = mapping;
    info.cycle = cycle;
    info.revision = revision;
    info.color = color;
    info.specified = handMade;
    return info;
}

QString row(QUuid const& mapping) {
    return rowKey(kAddon, mapping);
}

QString noConnection() {
    return CMainWindowModel::noConnectionText();
}

QString titledNoConnection() {
    return QStringLiteral("<b>Error</b>: ") + noConnection();
}

// The calls that the start-up and the data index's reactions make; the list filling
// (rows, clearing, connecting the row buttons) is left out.
QStringList startupCalls(QStringList const& calls) {
    QStringList kept;
    for (QString const& call : calls) {
        if (call.startsWith(QLatin1String("list.")) || call.startsWith(QLatin1String("row.")) ||
            call.startsWith(QLatin1String("addMappedAddons(")) || call == QLatin1String("beginListFill()") ||
            call == QLatin1String("endListFill()") || call.startsWith(QLatin1String("connectOperationButtonClicked(")))
            continue;
        kept << call;
    }
    return kept;
}

// A task that starts and then just stays in the queue until it is handed back.
class IdleTask : public CQueueable {
public:
    explicit IdleTask(QUuid const& mapping) : CQueueable(nullptr, new CommandInfo{kAddon, mapping, COMMAND_BACKUP}) {}
    void run() override {}
    void stop() override {}
};

// A stand-in server that has been started and stopped again: its address refuses
// every connection.
std::unique_ptr<standin::Server> stoppedServer() {
    QTemporaryDir root;
    auto server = std::make_unique<standin::Server>(root.path().toStdString());
    if (!server->start(0)) return nullptr;
    server->stop();
    return server;
}

// The stored session's two keys, as stored.
QStringList sessionKeys() {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    return {settings.value(QStringLiteral("program/token")).toString(),
            settings.value(QStringLiteral("program/user")).toString()};
}

void answerProbe(QNetworkReply::NetworkError answer) {
    CNetworkStatus::setProbeHook([answer] { return answer; });
    QSignalSpy answered(CNetworkStatus::instance(), &CNetworkStatus::connectionChanged);
    CNetworkStatus::instance()->checkConnectionStatus();
    QVERIFY(answered.wait(10000));
}

bool dataIndexIdle() {
    // A run's end may queue the next one: let that start before looking.
    QTest::qWait(0);
    return QTest::qWaitFor([] { return !CDataIndex::instance()->isRunning(); }, 10000);
}

}  // namespace

class TestModelStartup : public QObject {
    Q_OBJECT
    StandinFixture m_fx;
    std::unique_ptr<FakeWindow> m_window;
    CMainWindowModel* m_model = nullptr;

    // Builds the model on a fresh fake window and waits until its start-up has run
    // through: the sequencer, then (with a session) the first data-index run.
    bool startModel(bool withSession) {
        QSignalSpy completed(CInitializer::instance(), &CInitializer::completed);
        m_window.reset(new FakeWindow);
        m_model = new CMainWindowModel(m_window.get());
        if (!completed.wait(10000)) return false;
        if (withSession &&
            !QTest::qWaitFor([this] { return !m_window->callsNamed("sortItemByDefault").isEmpty(); }, 10000))
            return false;
        if (!dataIndexIdle()) return false;
        // The probe is driven by hand from here on.
        if (auto* timer = m_model->findChild<QTimer*>()) timer->stop();
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.start());
        m_fx.server().addUser("alice", "wonderland", 42, "Alice", "Liddell");
        m_fx.server().setCycle(kCycle, "January", "2018-01-04", "2018-02-01", "c-1801");
        cvtest::writeFile(m_fx.server().root().c_str() + QStringLiteral("/data.index"), dataIndexFile());
        m_fx.server().setDataIndexRecord(kIndexId.toStdString(), "v1", m_fx.server().fileUrl("data.index"));
        StandinFixture::setServerAddress(m_fx.baseUrl());
        // The local index is the served one: runs read the mapping and download nothing.
        cvtest::writeFile(CIOUtils::Path::defaultDataIndexPath(), dataIndexFile());
        writeMappingFile();
        CNetworkStatus::setProbeHook([] { return QNetworkReply::NoError; });
        // The data index runs once on its first use, as it does while the window is built.
        CDataIndex::instance();
        QVERIFY(dataIndexIdle());
    }

    void init() {
        m_fx.reset();
        StandinFixture::storeSession(QString::fromStdString(m_fx.server().issueToken("alice")), 42);
        CNetworkStatus::setProbeHook([] { return QNetworkReply::NoError; });
    }

    void cleanup() {
        m_window.reset();  // takes the model with it
        m_model = nullptr;
        QVERIFY(dataIndexIdle());
    }

    void cleanupTestCase() { CNetworkStatus::setProbeHook({}); }

    // Runs first, while no session is known in this process: the login page, the
    // overlay hidden, and no data-index run.
    void startWithoutSession() {
        forgetSession();
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        QVERIFY(startModel(false));
        QTest::qWait(100);  // a fixed wait: no more calls and no run may follow
        QCOMPARE(m_window->calls,
                 (QStringList{"displayWaitingWidget()", "hideWaitingWidget()", "switchView(4)", "switchView(4)",
                              "hideWaitingWidget()", QStringLiteral("setCurrentCycle(, %1)").arg(kCycle)}));
        QCOMPARE(runs.count(), 0);
        QVERIFY(!m_model->isDataIndexRunPending());
    }

    // With a stored session: the add-on list, the banner, one data-index run with its
    // waiting texts, sorting and the one scan offer; the probe repeats every 10 s.
    void startWithSession() {
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        QVERIFY(startModel(true));
        QCOMPARE(startupCalls(m_window->calls),
                 (QStringList{"switchView(1)", QStringLiteral("setCurrentCycle(alice, %1)").arg(kCycle),
                              "displayWaitingMessage(Updating your data index...)",
                              "displayWaitingMessage(Gathering detailed information for your mapped addons...)",
                              "hideWaitingWidget()", "sortItemByDefault()", "checkForScannignAddons()",
                              "hideWaitingWidget()"}));
        QCOMPARE(runs.count(), 1);
        QVERIFY(m_fx.requestLines().contains(sessiontest::cycleRequest()));
        QVERIFY(m_fx.requestLines().contains(sessiontest::profileRequest(42)));

        auto timers = m_model->findChildren<QTimer*>();
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers.first()->interval(), 10000);
        QVERIFY(!timers.first()->isSingleShot());

        // A second run offers no scan again; asking for the list again starts nothing.
        m_window->calls.clear();
        m_model->requestDataIndexRun(RUN_FOR_REFRESH);
        QVERIFY(dataIndexIdle());
        m_model->updateSupportedItemList();
        QVERIFY(dataIndexIdle());
        QCOMPARE(runs.count(), 2);
        QVERIFY(m_window->callsNamed("checkForScannignAddons").isEmpty());
    }

    void sequencerErrors_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("calls");
        const QStringList incorrect{"displayWaitingWidget()", "addMessage(6, Your username or password is incorrect.)",
                                    "hideWaitingWidget()"};
        const QStringList loginPage{"displayWaitingWidget()", "hideWaitingWidget()", "switchView(4)"};
        QTest::newRow("0: rejected password") << 0 << 6 << incorrect;
        QTest::newRow("-901: rejected password") << -901 << 6 << incorrect;
        // A failed login that is no refused password: its own text, at its level.
        QTest::newRow("0: a login failing otherwise")
            << 0 << 7 << QStringList{"displayWaitingWidget()", "addMessage(7, refused)", "hideWaitingWidget()"};
        QTest::newRow("1: no session") << 1 << 6 << loginPage;
        QTest::newRow("2") << 2 << 6 << loginPage;
        // An unusable server answer says so, on the login page, as the session words it.
        QTest::newRow("-102: unusable answer")
            << int(CUser::kUnusableAnswer) << 6 << loginPage + QStringList{"addMessage(6, refused)"};
        QTest::newRow("7: other") << 7 << 6
                                  << loginPage + QStringList{
                                                     "addMessage(8, An error occurred when attempting to login. "
                                                     "Error code: 7.)"};
    }

    void sequencerErrors() {
        QFETCH(int, code);
        QFETCH(int, level);
        QFETCH(QStringList, calls);
        QVERIFY(startModel(true));
        m_window->calls.clear();
        Exception ex;
        ex.code = code;
        ex.level = level;
        ex.message = QStringLiteral("refused");
        emit CInitializer::instance()->error(ex);
        QCOMPARE(m_window->calls, calls);
    }

    // A password login whose regions request fails: the sentence with the code and the
    // cause in the login's words; the stored session stays as it was, byte for byte.
    void loginFailureCauses_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("cause");
        QTest::newRow("stopped server") << "stopped"
                                        << "The server could not be reached for the login.";
        QTest::newRow("stalled server") << "stalled"
                                        << "The server did not answer the login within 1 s.";
        QTest::newRow("503") << "503"
                             << "The server is not available for the login at the moment.";
    }
    void loginFailureCauses() {
        QFETCH(QString, road);
        QFETCH(QString, cause);
        QVERIFY(startModel(true));
        std::unique_ptr<standin::Server> stopped;
        if (road == "stopped") {
            stopped = stoppedServer();
            QVERIFY(stopped);
            StandinFixture::setServerAddress(QString::fromStdString(stopped->baseUrl()));
        } else if (road == "stalled") {
            CRestUtilities::setStallTimeout(1000);
            standin::Fault stall;
            stall.stallMs = 4000;
            m_fx.server().setFault("/api/1/download/regions", stall);
        } else {
            standin::Fault unavailable;
            unavailable.status = 503;
            m_fx.server().setFault("/api/1/download/regions", unavailable);
        }
        const QByteArray settings = cvtest::readFile(CIOUtils::Path::defaultConfigPath());
        m_window->calls.clear();
        QSignalSpy completed(CInitializer::instance(), &CInitializer::completed);
        CUser::instance()->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
        QVERIFY(completed.wait(10000));
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultConfigPath()), settings);
        CRestUtilities::setStallTimeout(60000);
        StandinFixture::setServerAddress(m_fx.baseUrl());
        QCOMPARE(
            m_window->callsNamed("addMessage"),
            QStringList{QStringLiteral("addMessage(8, An error occurred when attempting to login. Error code: 3. %1)")
                            .arg(cause)});
        QCOMPARE(completed.first().first().toBool(), false);
    }

    // A start whose stored session cannot be used: the login page with the cause; the
    // stored token and user stay (the start rewrites only the version entry).
    void startFailureCauses_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("message");
        QTest::newRow("token refused (401)") << "refused" << CUser::sessionRefusedText();
        QTest::newRow("server stopped") << "stopped"
                                        << "The server could not be reached for the login.";
    }
    void startFailureCauses() {
        QFETCH(QString, road);
        QFETCH(QString, message);
        std::unique_ptr<standin::Server> stopped;
        if (road == "refused") {
            m_fx.server().revokeTokens();
        } else {
            stopped = stoppedServer();
            QVERIFY(stopped);
            StandinFixture::setServerAddress(QString::fromStdString(stopped->baseUrl()));
        }
        const QStringList stored = sessionKeys();
        CUser::instance()->forgetSession();  // as a new process starts
        QVERIFY(startModel(false));
        StandinFixture::setServerAddress(m_fx.baseUrl());
        QCOMPARE(m_window->callsNamed("addMessage"), QStringList{QStringLiteral("addMessage(7, %1)").arg(message)});
        QCOMPARE(m_window->callsNamed("switchView").last(), QStringLiteral("switchView(4)"));
        QVERIFY(!m_window->waitingVisible);
        QCOMPARE(CUser::instance()->userid(), -1);
        QCOMPARE(sessionKeys(), stored);
    }

    // The server forgets the session while the program runs: a Refresh leads to the
    // login page with the message, once also when the user refreshes again; the rows
    // keep their statuses and the mapping file stays as it was.
    void sessionRefusedOnRefresh() {
        QVERIFY(startModel(true));
        const QByteArray mapping = cvtest::readFile(CIOUtils::Path::defaultMappingFilePath());
        const QStringList stored = sessionKeys();
        QList<int> statuses;
        for (FakeRow* row : m_window->list.rows) statuses << row->state.color;
        QVERIFY(!m_window->bannerUser.isEmpty());
        const int cycle = m_window->bannerCycle;
        m_fx.server().revokeTokens();
        m_window->calls.clear();
        for (int refresh = 0; refresh < 2; ++refresh) {
            QSignalSpy completed(CInitializer::instance(), &CInitializer::completed);
            m_model->requestDataIndexRun(RUN_FOR_REFRESH);
            CDataCycle::instance()->updateCycle();
            QVERIFY(completed.wait(10000));
            QVERIFY(dataIndexIdle());
        }
        QCOMPARE(m_window->callsNamed("addMessage"),
                 QStringList{QStringLiteral("addMessage(7, %1)").arg(CUser::sessionRefusedText())});
        QCOMPARE(m_window->callsNamed("switchView").last(), QStringLiteral("switchView(4)"));
        QVERIFY(!m_window->callsNamed("switchView").contains(QStringLiteral("switchView(1)")));
        QCOMPARE(CUser::instance()->userid(), -1);
        // The banner greets nobody and keeps the cycle.
        QCOMPARE(m_window->bannerUser, QString());
        QCOMPARE(m_window->bannerCycle, cycle);
        QList<int> after;
        for (FakeRow* row : m_window->list.rows) after << row->state.color;
        QCOMPARE(after, statuses);
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultMappingFilePath()), mapping);
        QCOMPARE(sessionKeys(), stored);

        // An update asked for without a session says so too; a message of another
        // matter stands beside them.
        Exception noSession;
        noSession.code = TASK_ERROR_DOWNLOAD_URL;
        noSession.level = LEVEL_WARNING;
        m_model->onTaskError(noSession);
        m_model->displayMessage(LEVEL_NOTICE, QStringLiteral("Your settings have been saved."));
        QVERIFY(m_window->hasErrorMessage(CUser::sessionRefusedText()));
        QVERIFY(m_window->hasErrorMessage(CMainWindowModel::sessionExpiredText()));
        // A login that fails first: its cause is listed too.
        standin::Fault unavailable;
        unavailable.status = 503;
        m_fx.server().setFault("/api/1/download/regions", unavailable);
        QSignalSpy failed(CInitializer::instance(), &CInitializer::completed);
        CUser::instance()->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
        QVERIFY(failed.wait(10000));
        m_fx.server().clearFaults();
        const QString loginFailure = QStringLiteral(
            "An error occurred when attempting to login. Error code: 3. The server is not available for the login at "
            "the moment.");
        QVERIFY(m_window->hasErrorMessage(loginFailure));

        // A new login holds again: the messages about logging in go at once (the
        // message list would keep them beside the greeting for a while), the other
        // stays; a later refusal is told again.
        QSignalSpy completed(CInitializer::instance(), &CInitializer::completed);
        CUser::instance()->validateUserWithPassword(QStringLiteral("alice"), QStringLiteral("wonderland"));
        QVERIFY(completed.wait(10000));
        QVERIFY(completed.first().first().toBool());
        QCOMPARE(m_window->messages, QStringList{"Your settings have been saved."});
        m_fx.server().revokeTokens();
        m_window->calls.clear();
        CDataCycle::instance()->updateCycle();
        QVERIFY(QTest::qWaitFor([this] { return !m_window->callsNamed("addMessage").isEmpty(); }, 10000));
        QCOMPARE(m_window->callsNamed("addMessage"),
                 QStringList{QStringLiteral("addMessage(7, %1)").arg(CUser::sessionRefusedText())});
        QVERIFY(dataIndexIdle());
    }

    // A Refresh while the server is gone: the notice of the stored catalogue names the
    // cause; a user who is logged in is not told of the login.
    void refreshAgainstStoppedServer() {
        QVERIFY(startModel(true));
        std::unique_ptr<standin::Server> stopped = stoppedServer();
        QVERIFY(stopped);
        StandinFixture::setServerAddress(QString::fromStdString(stopped->baseUrl()));
        m_window->calls.clear();
        QSignalSpy completed(CInitializer::instance(), &CInitializer::completed);
        m_model->requestDataIndexRun(RUN_FOR_REFRESH);
        CDataCycle::instance()->updateCycle();
        QVERIFY(completed.wait(10000));
        QVERIFY(dataIndexIdle());
        StandinFixture::setServerAddress(m_fx.baseUrl());
        QCOMPARE(m_window->callsNamed("addMessage"),
                 QStringList{"addMessage(5, The add-on catalogue could not be refreshed; the stored one is used. The "
                             "server refused the connection.)"});
    }

    // Offline answers grey the rows and keep the no-connection message listed; only
    // the change to offline hides the banner. The change back removes the message and
    // runs the start-up sequence and one data-index run again.
    void offlineThenOnline() {
        QVERIFY(startModel(true));
        m_window->list.clearList();
        m_window->list.appendRow(rowInfo(kMapping, kCycle, 2, STATUS_CURRENT, false), true);
        FakeRow* handMade = m_window->list.appendRow(rowInfo(kHandMadeMapping, -1, -1, STATUS_OUTDATED, true), true);
        FakeRow* grey = m_window->list.appendRow(rowInfo(kOtherMapping, 1712, 3, STATUS_NOT_UPDATED, false), true);
        m_window->calls.clear();

        answerProbe(QNetworkReply::HostNotFoundError);
        QCOMPARE(m_window->calls,
                 (QStringList{QStringLiteral("addMessage(8, %1)").arg(titledNoConnection()),
                              "setCycleStatusBannerVisible(false)",
                              QStringLiteral("row.setAddonListInfo(%1, 5, %2, 2)").arg(row(kMapping)).arg(kCycle),
                              QStringLiteral("row.setAddonListInfo(%1, 5, -1, -1)").arg(row(kHandMadeMapping))}));
        QVERIFY(m_model->isOffline());
        QCOMPARE(handMade->state.installedPath, kMappedFolder);
        QVERIFY(handMade->state.specified);
        QCOMPARE(grey->state.cycle, 1712);

        // A row that got a status again is greyed again, and nothing else happens.
        m_window->list.row(kAddon, kMapping)->state.color = STATUS_CURRENT;
        m_window->calls.clear();
        answerProbe(QNetworkReply::HostNotFoundError);
        QCOMPARE(m_window->calls,
                 QStringList{QStringLiteral("row.setAddonListInfo(%1, 5, %2, 2)").arg(row(kMapping)).arg(kCycle)});

        // The message list let the message go: the next offline answer lists it again.
        m_window->closeMessage(noConnection());
        m_window->calls.clear();
        answerProbe(QNetworkReply::UnknownNetworkError);
        QCOMPARE(m_window->calls, QStringList{QStringLiteral("addMessage(8, %1)").arg(titledNoConnection())});

        // Back online.
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        QSignalSpy sequences(CInitializer::instance(), &CInitializer::completed);
        m_fx.reset();
        m_window->calls.clear();
        answerProbe(QNetworkReply::NoError);
        QCOMPARE(m_window->calls, (QStringList{QStringLiteral("removeErrorMessage(%1)").arg(noConnection()),
                                               "displayWaitingMessage(Determining your account status...)",
                                               "displayWaitingMessage(Updating your data index...)",
                                               "setCycleStatusBannerVisible(true)"}));
        QVERIFY(!m_model->isOffline());
        QVERIFY(m_window->messages.isEmpty());
        QVERIFY(sequences.wait(10000));
        QVERIFY(QTest::qWaitFor([this] { return !m_window->callsNamed("sortItemByDefault").isEmpty(); }, 10000));
        QVERIFY(dataIndexIdle());
        QCOMPARE(sequences.count(), 1);
        QCOMPARE(runs.count(), 1);
        QVERIFY(m_fx.requestLines().contains(sessiontest::cycleRequest()));
        QVERIFY(m_fx.requestLines().contains(QStringLiteral("GET /api/1/vazurid/index")));
        QCOMPARE(m_window->callsNamed("switchView"), QStringList{"switchView(1)"});
        QCOMPARE(m_window->callsNamed("setCurrentCycle"),
                 QStringList{QStringLiteral("setCurrentCycle(alice, %1)").arg(kCycle)});
        QVERIFY(m_window->bannerVisible);
        QVERIFY(!m_window->waitingVisible);

        // Online again while online: nothing.
        m_window->calls.clear();
        answerProbe(QNetworkReply::NoError);
        QTest::qWait(100);  // a fixed wait: nothing may follow
        QCOMPARE(m_window->calls, QStringList());
        QCOMPARE(runs.count(), 1);
    }

    // The model's own switches (the sequencer's end at a reconnection, its failures)
    // leave a page with unsaved edits in front: no switch, nothing kept for later.
    void automaticSwitchesLeaveEditedPages() {
        QVERIFY(startModel(true));
        m_window->pageEdits = true;
        answerProbe(QNetworkReply::HostNotFoundError);
        QSignalSpy sequences(CInitializer::instance(), &CInitializer::completed);
        m_window->calls.clear();
        answerProbe(QNetworkReply::NoError);
        QVERIFY(sequences.wait(10000));
        QVERIFY(QTest::qWaitFor([this] { return !m_window->callsNamed("sortItemByDefault").isEmpty(); }, 10000));
        QVERIFY(dataIndexIdle());
        Exception failed;
        failed.code = 1;
        failed.level = 6;
        emit CInitializer::instance()->error(failed);
        emit CInitializer::instance()->completed(false);
        QCOMPARE(m_window->callsNamed("switchView"), QStringList());
        QCOMPARE(m_window->mode, int(DISPLAY_MODE_ADDON_LIST));

        // Without the edits the same failure goes to the login page.
        m_window->pageEdits = false;
        emit CInitializer::instance()->error(failed);
        QCOMPARE(m_window->callsNamed("switchView"), QStringList{"switchView(4)"});
    }

    // A refused connection is no lost network: the model stays online.
    void refusedProbeStaysOnline() {
        QVERIFY(startModel(true));
        m_window->calls.clear();
        answerProbe(QNetworkReply::ConnectionRefusedError);
        QVERIFY(!m_model->isOffline());
        QCOMPARE(m_window->calls, QStringList());
    }

    // The run gate against the queue: a run waits while a task runs or waits, starts
    // once the task is handed back and the gate is checked, and two requests make one run.
    void runGateWaitsForTasks_data() {
        QTest::addColumn<bool>("secondTaskWaits");
        QTest::newRow("task running") << false;
        QTest::newRow("task running, another waiting") << true;
    }

    void runGateWaitsForTasks() {
        QFETCH(bool, secondTaskWaits);
        CMainWindowModel::setPassiveStart(true);
        m_window.reset(new FakeWindow);
        m_model = new CMainWindowModel(m_window.get());
        CMainWindowModel::setPassiveStart(false);
        CProgramCommandQueue* queue = CProgramCommandQueue::instance();
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);

        auto* running = new IdleTask(kMapping);
        QVERIFY(queue->appendCommand(running));
        QVERIFY(queue->taskRunning());
        IdleTask* waiting = nullptr;
        if (secondTaskWaits) {
            waiting = new IdleTask(kOtherMapping);
            QVERIFY(queue->appendCommand(waiting));
        }

        m_model->requestDataIndexRun(RUN_FOR_SAVE);
        m_model->requestDataIndexRun(RUN_FOR_REVERT);
        QVERIFY(m_model->isDataIndexRunPending());
        m_model->checkRunGate();
        QCOMPARE(runs.count(), 0);

        queue->deleteTask(running);
        m_model->checkRunGate();
        if (waiting) {
            // Handed back before the queue could start the waiting one.
            QCOMPARE(runs.count(), 0);
            QVERIFY(m_model->isDataIndexRunPending());
            queue->deleteTask(waiting);
            m_model->checkRunGate();
        }
        QCOMPARE(runs.count(), 1);
        QVERIFY(!m_model->isDataIndexRunPending());
        m_model->checkRunGate();
        QVERIFY(dataIndexIdle());
        QCOMPARE(runs.count(), 1);
        QVERIFY(queue->commandQueueEmpty() && !queue->taskRunning());
    }

    // A run asked for while another runs starts at that run's end; an import alone
    // reads only the mapping file.
    void runGateWaitsForRunningRun() {
        CMainWindowModel::setPassiveStart(true);
        m_window.reset(new FakeWindow);
        m_model = new CMainWindowModel(m_window.get());
        CMainWindowModel::setPassiveStart(false);
        CDataIndex* index = CDataIndex::instance();
        QSignalSpy runs(index, &CDataIndex::initializeDataIndex);
        QSignalSpy mappingReads(index, &CDataIndex::beginAddonSearch);

        index->initialize();
        QVERIFY(index->isRunning());
        m_model->requestDataIndexRun(RUN_FOR_IMPORT);
        QVERIFY(m_model->isDataIndexRunPending());
        QVERIFY(QTest::qWaitFor([this] { return !m_model->isDataIndexRunPending(); }, 10000));
        QVERIFY(dataIndexIdle());
        QCOMPARE(runs.count(), 1);
        QCOMPARE(mappingReads.count(), 2);
    }

    // A reconnection's run waits for the user's unsaved edits, but not for rows that
    // a failed data-index request refilled unsaved; while it waits, the overlay goes.
    void reconnectionRunAndUnsavedRows_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("waits");
        QTest::newRow("hand-made row") << "hand-made" << true;
        QTest::newRow("rows refilled after a failed request") << "refilled" << false;
        QTest::newRow("refilled row, folder changed") << "refilled, folder changed" << true;
        QTest::newRow("refilled row removed") << "refilled, removed" << true;
    }

    void reconnectionRunAndUnsavedRows() {
        QFETCH(QString, edit);
        QFETCH(bool, waits);
        QVERIFY(startModel(true));
        if (edit == QLatin1String("hand-made")) {
            m_window->list.appendRow(rowInfo(kHandMadeMapping, -1, -1, STATUS_NOT_UPDATED, true), false);
        } else {
            // The failed request refills the list unsaved from the catalogue: the row
            // of "mapping.index".
            m_window->list.clearList();
            m_window->list.appendRow(rowInfo(kMapping, kCycle, 2, STATUS_CURRENT, false), false);
            emit CDataIndex::instance()->error(256, 3, QStringLiteral("Host not found"));
            QCOMPARE(m_window->messages, QStringList{"<b></b>: Host not found"});
            QVERIFY(!m_window->list.rows.isEmpty());
            if (edit.endsWith(QLatin1String("folder changed"))) m_window->list.rows.first()->setPath("/elsewhere");
            if (edit.endsWith(QLatin1String("removed"))) m_window->list.removeItemAt(0);
        }
        QVERIFY(m_window->mappingChanged());

        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        QSignalSpy sequences(CInitializer::instance(), &CInitializer::completed);
        answerProbe(QNetworkReply::HostNotFoundError);
        answerProbe(QNetworkReply::NoError);
        QVERIFY(sequences.wait(10000));
        QCOMPARE(runs.count(), waits ? 0 : 1);
        QCOMPARE(m_model->isDataIndexRunPending(), waits);
        if (!waits) return;
        QVERIFY(!m_window->waitingVisible);

        // Saved (or discarded) edits open the gate at its next check.
        for (FakeRow* r : qAsConst(m_window->list.rows)) r->isSaved = true;
        m_window->list.changed = false;
        m_model->checkRunGate();
        QCOMPARE(runs.count(), 1);
        QVERIFY(!m_model->isDataIndexRunPending());
    }

    void messages() {
        CMainWindowModel::setPassiveStart(true);
        m_window.reset(new FakeWindow);
        m_model = new CMainWindowModel(m_window.get());
        CMainWindowModel::setPassiveStart(false);
        m_model->displayMessage(8, QStringLiteral("Title"), QString());
        QCOMPARE(m_window->calls, QStringList());
        m_model->displayMessage(5, QString(), QStringLiteral("text"));
        m_model->displayMessage(3, QStringLiteral("plain"));
        m_model->removeMessage(QStringLiteral("plain"));
        QCOMPARE(m_window->calls,
                 (QStringList{"addMessage(5, <b></b>: text)", "addMessage(3, plain)", "removeMessage(plain)"}));
    }

    // Building the model keeps the five newest ".log" files of the log folder.
    void logFolderPruned_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("kept");
        QTest::newRow("eight") << 8 << 5;
        QTest::newRow("five") << 5 << 5;
    }

    void logFolderPruned() {
        QFETCH(int, files);
        QFETCH(int, kept);
        const QString folder = QFileInfo(CIOUtils::Path::defaultLogPath(QStringLiteral("x"))).path();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        QStringList newestFirst;
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("2018010%1-120000.log").arg(i);
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("line\n");
            // Names and times disagree on purpose: the times decide.
            QVERIFY(file.setFileTime(base.addSecs(-60 * ((i * 3) % files)), QFileDevice::FileModificationTime));
            newestFirst << name;
        }
        std::sort(newestFirst.begin(), newestFirst.end(), [&](QString const& a, QString const& b) {
            return QFileInfo(folder + "/" + a).lastModified() > QFileInfo(folder + "/" + b).lastModified();
        });
        cvtest::writeFile(folder + QStringLiteral("/notes.txt"), "kept");

        CMainWindowModel::setPassiveStart(true);
        CMainWindowModel model(nullptr);
        CMainWindowModel::setPassiveStart(false);

        QStringList left = QDir(folder).entryList(QStringList{"*.log"}, QDir::Files, QDir::Name);
        QStringList expected = newestFirst.mid(0, kept);
        expected.sort();
        QCOMPARE(left, expected);
        QVERIFY(QFile::exists(folder + QStringLiteral("/notes.txt")));
    }
};

CV_TEST_MAIN(TestModelStartup)
#include "tst_modelstartup.moc"
