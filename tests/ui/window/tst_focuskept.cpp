// Where the keyboard focus is once a command the user pressed has run its course,
// with the real model against the stand-in server's demo world: on the control the
// user pressed (the toolbar's Backup, Update and Refresh, Scan in the mapping view);
// on the next enabled control of the Tab order when that control went disabled
// meanwhile; and on the page button of the page that a page's key shows.

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMap>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "commands/cprogramcommandqueue.h"
#include "dataindex/cdataindex.h"
#include "demoserver.h"
#include "demoworld.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "recordingwindow.h"
#include "rowfixture.h"
#include "session/cdatacycle.h"
#include "session/crestapi.h"
#include "session/cuser.h"
#include "session/cwebservices.h"
#include "standinserver.h"
#include "testfiles.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"

namespace {

const int kWait = 30000;  // the whole chain runs for real

// The page buttons by their keys.
const QMap<QString, QString> kPageKeys = {{QStringLiteral("Alt+D"), QStringLiteral("addonListButton")},
                                          {QStringLiteral("Alt+M"), QStringLiteral("addonMappingsButton")},
                                          {QStringLiteral("Alt+T"), QStringLiteral("settingsButton")}};

// The server address of the settings file; the demo server's again when it goes.
class ServerAddress {
public:
    ServerAddress() { m_address = QSettings(path(), QSettings::IniFormat).value(key()).toString(); }
    ~ServerAddress() {
        if (m_refusing) QSettings(path(), QSettings::IniFormat).setValue(key(), m_address);
    }
    ServerAddress(ServerAddress const&) = delete;
    ServerAddress& operator=(ServerAddress const&) = delete;
    // Every request is refused at once.
    void refuseConnections() {
        m_refusing = true;
        cvgui::keepServerLocal();
    }

private:
    static QString path() { return CIOUtils::Path::defaultConfigPath(); }
    static QString key() { return QStringLiteral("server/address"); }
    QString m_address;
    bool m_refusing = false;
};

// No cycle request (a front of its own under the application) and no request of the
// session's restore is under way.
bool sessionIdle() {
    return QCoreApplication::instance()->findChildren<CWebServices*>(QString(), Qt::FindDirectChildrenOnly).isEmpty() &&
           CUser::instance()->findChildren<CRestAPI*>().isEmpty();
}

}  // namespace

class TestFocusKept : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_worldDir;
    std::unique_ptr<standin::Server> m_server;
    standin::DemoWorld m_world;
    std::unique_ptr<cvgui::RecordingWindow> m_window;

    // No task, no data-index run, no scan, no overlay.
    bool settled() const {
        CProgramCommandQueue* queue = CProgramCommandQueue::instance();
        CMainWindowModel* model = m_window->model();
        QTest::qWait(0);  // a run's end may queue the next one: let that start before looking
        return QTest::qWaitFor(
            [&] {
                return !queue->taskRunning() && queue->commandQueueEmpty() && !CDataIndex::instance()->isRunning() &&
                       !model->isScanRunning() && !m_window->waitingWidgetVisible();
            },
            kWait);
    }

    // The view shown, without unsaved finds of an earlier scan, and the rows ticked or not.
    void arrange(int view, bool ticked) {
        if (m_window->currentState() == DISPLAY_MODE_ADDON_MAPPING && m_window->normalView()->isChanged() &&
            view != DISPLAY_MODE_ADDON_MAPPING) {
            cvgui::ModalAnswer discard(QStringLiteral("Discard"));
            m_window->switchView(view);
        } else {
            m_window->switchView(view);
        }
        QCOMPARE(m_window->currentState(), view);
        // The offscreen platform leaves the window inactive once a box has closed; a
        // desktop's window is active again.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        cvgui::trigger(m_window.get(), ticked ? QStringLiteral("selectAllAction") : QStringLiteral("selectNoneAction"));
        QCOMPARE(m_window->checkedItemCount(), ticked ? m_window->normalView()->itemCount() : 0);
    }

    // Presses a key sequence ("Space", "Alt+T") on the focused control, as the user does.
    static void press(QString const& keys) {
        const int code = QKeySequence::fromString(keys)[0];
        QWidget* target = QApplication::focusWidget();
        QVERIFY2(target, qPrintable(keys));
        QTest::keyClick(target, Qt::Key(code & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask));
    }

private slots:
    void initTestCase() {
        std::string error;
        QVERIFY2(cmdtest::startDemoServer(m_worldDir, m_server, m_world, &error), error.c_str());
        const QString data = QString::fromStdString(m_world.dataFolder);
        cvtest::writeFile(CIOUtils::Path::defaultConfigPath(), cvtest::readFile(data + "/settings.conf"));
        cvtest::writeFile(CIOUtils::Path::defaultMappingFilePath(), cvtest::readFile(data + "/mapping.index"));

        m_window = cvgui::makeRecordingWindow(true);
        QWidget* w = m_window.get();
        cvgui::typeLoginOnPage(m_window.get(), QString::fromStdString(m_world.userName),
                               QString::fromStdString(m_world.password), kWait);
        if (QTest::currentTestFailed()) return;
        // As a keyboard user logs in: Enter in the password.
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* password = cvgui::find<QLineEdit>(w, "passwordEdit");
        password->setFocus(Qt::TabFocusReason);
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->currentState(), int(DISPLAY_MODE_ADDON_LIST), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->normalView()->itemCount(), 3, kWait);
        QVERIFY(settled());
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

    void cleanupTestCase() {
        QVERIFY(settled());
        if (m_window && m_window->currentState() == DISPLAY_MODE_ADDON_MAPPING) arrange(DISPLAY_MODE_ADDON_LIST, false);
        m_window.reset();
        m_server->stop();
    }

    // Enter on the login page, the list filled behind the overlay: the focus is on
    // the first row's tick box, named with its add-on, not on the list's view.
    void focusAfterTheLogin() {
        QWidget* focused = m_window->focusWidget();
        CAddonListItem* first = m_window->normalView()->itemAt(0);
        QVERIFY(first);
        QVERIFY2(focused == static_cast<QWidget*>(first->checkboxAt(0)),
                 qPrintable(focused ? rowfixture::keyOf(focused) : QStringLiteral("nothing")));
        const QString name = QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name);
        QVERIFY2(name.startsWith(QStringLiteral("Select ")), qPrintable(name));
    }

    // From the control focused in the view, the keys pressed one after another; once
    // the window has settled, the view shown and the control that has the focus.
    // "Press on the first row's Update": a screen reader's Press action on a row's
    // Update, which leaves the keyboard focus where it was; the task disables Refresh
    // while it runs. "Refuse connections": until the row ends the program talks to a
    // port of this machine that nobody listens on.
    void focusAfterThePress_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("focus");
        const int list = DISPLAY_MODE_ADDON_LIST;
        const int mapping = DISPLAY_MODE_ADDON_MAPPING;
        const int settings = DISPLAY_MODE_SETTINGS;
        QTest::newRow("toolbar Backup") << list << true << "backupButton" << QStringList{"Space"} << list
                                        << "backupButton";
        QTest::newRow("toolbar Update") << list << true << "updateButton" << QStringList{"Space"} << list
                                        << "updateButton";
        QTest::newRow("toolbar Refresh") << list << false << "refreshButton" << QStringList{"Space"} << list
                                         << "refreshButton";
        // The data index and the cycle both fail at once; the list stays.
        QTest::newRow("toolbar Refresh, the server refusing connections")
            << list << false << "refreshButton" << QStringList{"Refuse connections", "Space"} << list
            << "refreshButton";
        QTest::newRow("Refresh disabled by a task meanwhile: the next enabled control")
            << list << false << "refreshButton" << QStringList{"Press on the first row's Update"} << list
            << "sortButton";
        QTest::newRow("Scan in Addon Mappings")
            << mapping << false << "scanButton" << QStringList{"Space"} << mapping << "scanButton";
        QTest::newRow("Alt+T") << list << false << "sortButton" << QStringList{"Alt+T"} << settings << "settingsButton";
        QTest::newRow("Alt+T, then Alt+D")
            << list << false << "sortButton" << QStringList{"Alt+T", "Alt+D"} << list << "addonListButton";
        QTest::newRow("Alt+M") << list << false << "filterEdit" << QStringList{"Alt+M"} << mapping
                               << "addonMappingsButton";
        QTest::newRow("Alt+D from the mapping view's Scan")
            << mapping << false << "scanButton" << QStringList{"Alt+D"} << list << "addonListButton";
        QTest::newRow("Alt+M, then Alt+T")
            << list << false << "refreshButton" << QStringList{"Alt+M", "Alt+T"} << settings << "settingsButton";
    }
    void focusAfterThePress() {
        QFETCH(int, view);
        QFETCH(bool, ticked);
        QFETCH(QString, start);
        QFETCH(QStringList, keys);
        QFETCH(int, shown);
        QFETCH(QString, focus);
        arrange(view, ticked);
        if (QTest::currentTestFailed()) return;
        QWidget* first = cvgui::find(m_window.get(), start);
        QVERIFY(first && first->isVisible() && first->isEnabled());
        first->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), first);
        ServerAddress demo;
        for (QString const& key : keys) {
            if (key == QLatin1String("Refuse connections")) {
                // What an earlier Refresh started (the cycle, then the session's restore)
                // ends first: refused halfway, the session would lose its region.
                QTRY_VERIFY_WITH_TIMEOUT(sessionIdle(), kWait);
                demo.refuseConnections();
                continue;
            }
            if (key == QLatin1String("Press on the first row's Update")) {
                QWidget* update = cvgui::find(m_window->normalView()->itemAt(0), "rowUpdateButton");
                QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(update)->actionInterface();
                QVERIFY(actions);
                actions->doAction(QAccessibleActionInterface::pressAction());
                QTRY_VERIFY(!cvgui::find(m_window.get(), "refreshButton")->isEnabled());
            } else {
                press(key);
            }
            // A page's key clicks its button once the button's press has been shown.
            if (kPageKeys.contains(key))
                QTRY_VERIFY(cvgui::find<QAbstractButton>(m_window.get(), kPageKeys.value(key))->isChecked());
            QVERIFY(settled());
        }
        QVERIFY(settled());
        QCOMPARE(m_window->currentState(), shown);
        QCOMPARE(rowfixture::keyOf(QApplication::focusWidget()), focus);
    }

    // A failed update is heard: its message shows as a notification that says why,
    // while the focus comes back to the Update pressed, as after a success.
    void failedUpdateIsHeard() {
        arrange(DISPLAY_MODE_ADDON_LIST, false);
        if (QTest::currentTestFailed()) return;
        CAddonListItem* row = m_window->normalView()->itemAt(0);
        std::string package;
        for (standin::DemoAddon const& addon : m_world.addons)
            if (QUuid(QString::fromStdString(addon.guid)) == row->simGuid()) package = "/packages/" + addon.masterFile;
        QVERIFY(!package.empty());
        standin::Fault failing;
        failing.status = 500;
        m_server->setFault(package, failing);
        cvgui::find(row, "rowUpdateButton")->setFocus(Qt::TabFocusReason);
        {
            cvgui::ShownToScreenReaders shown;
            press("Space");
            QVERIFY(settled());
            m_server->clearFaults();
            const QString cause = row->failure();
            QVERIFY2(cause.contains(QLatin1String("500")), qPrintable(cause));
            // The message shows on the next turn of the event loop.
            QTRY_COMPARE(shown.notifications(), QStringList{QStringLiteral("Warning: ") + cause});
        }
        QCOMPARE(rowfixture::keyOf(QApplication::focusWidget()), row->text() + QStringLiteral("/rowUpdateButton"));
    }
};

CV_GUI_TEST_MAIN(TestFocusKept)
#include "tst_focuskept.moc"
