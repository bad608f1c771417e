// The toolbar above the add-on list: selecting rows, filtering, sorting, the bulk
// commands, saving, importing and exporting the mapping, and the window's quit and
// first-run prompts.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <atomic>

#include "commands/cprogramcommandqueue.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "recordingwindow.h"
#include "rowfixture.h"
#include "session/cdatacycle.h"
#include "testfiles.h"
#include "threadwait.h"
#include "ui/list/caddonlistitem.h"

using cvgui::closeInLoop;
using cvgui::ModalAnswer;
using cvgui::NothingMore;
using cvgui::RecordingWindow;
using rowfixture::addRow;

namespace {

// Opens the ini file anew on every call. A key that is absent gives an invalid QVariant, so the
// tests can tell "never stored" from a stored false or 0 by asking isValid().
QVariant setting(QString const& key) {
    return QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).value(key);
}

// The QSettings object is a temporary that dies at the end of the statement, and its destructor
// writes the change out. The value is therefore stored before the next line of the test runs.
void setSetting(QString const& key, QVariant const& value) {
    QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).setValue(key, value);
}

// QSettings::remove() also drops everything below a key, so passing the group name "mapping"
// clears all the ticks stored under "mapping/<guid>" in one go.
void removeSettings(QStringList const& keys) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    for (QString const& key : keys) settings.remove(key);
}

// "1 0 1": which rows are ticked, in list order.
QString ticks(CMainWindow& window) {
    // An empty list joins to an empty string, which is the pattern the "no rows" cases expect.
    QStringList out;
    for (int i = 0; i < window.normalView()->itemCount(); ++i)
        out << (window.normalView()->itemAt(i)->checked(0) ? QStringLiteral("1") : QStringLiteral("0"));
    return out.join(QLatin1Char(' '));
}

// Brings the rows to the pattern by clicking their check boxes, as a user would, so the window's
// own tick handling runs. Rows beyond the end of the pattern keep their state; a pattern longer
// than the list would ask for a row that is not there.
void tick(CMainWindow& window, QString const& pattern) {
    // SkipEmptyParts matters for the empty pattern: without it, splitting "" gives one empty
    // entry, and the loop would reach for row 0 of a list that may have none.
    const QStringList wanted = pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < wanted.size(); ++i) {
        CAddonListItem* row = window.normalView()->itemAt(i);
        // A click toggles, so only rows whose state differs are clicked. With rows at "0 0 0" and
        // the pattern "0 1 0", row 1 alone gets a click.
        if (row->checked(0) != (wanted[i] == QLatin1String("1"))) cvgui::click(row, "rowCheckBox");
    }
}

// The rows' names, in list order.
QStringList names(CMainWindow& window) {
    QStringList out;
    for (int i = 0; i < window.normalView()->itemCount(); ++i) out << window.normalView()->itemAt(i)->mappingName();
    return out;
}

// QIcon has no equality operator, so icons are compared as images drawn at one fixed size.
QImage iconImage(QIcon const& icon) {
    return icon.pixmap(16, 16).toImage();
}

// The picture goes through QIcon as well, so it is scaled to 16 by 16 in the same way as the icon
// taken from the button and the two images can be equal.
QImage resourceIcon(QString const& path) {
    return iconImage(QIcon(QPixmap(path)));
}

// A task that runs until it is told to stop. One never told within a minute ends
// anyway, and the test's cleanup fails on it.
class StoppableTask : public CQueueable {
public:
    // Both ids are freshly made, so the task belongs to no add-on or mapping of the fixtures and
    // cannot be taken for a request of one of their rows.
    StoppableTask() : CQueueable(nullptr, new CommandInfo{QUuid::createUuid(), QUuid::createUuid(), COMMAND_UPDATE}) {}
    // Static, because cleanup() reads it when the task itself may already be deleted.
    static inline std::atomic_int overran{0};
    // Set as the first thing in run(). Tests wait for it before they close the window, so that the
    // close really meets a task in progress and not one still queued.
    std::atomic_bool running{false};
    // Counts the calls to stop() and also ends run(). The refused-quit tests compare it with 0 to
    // show that the task was left alone.
    std::atomic_int stops{0};
    // Waits for the first stop(), or for 60000 ms to pass, and then reports completion in both
    // cases, so a forgotten task cannot block the queue for good. Only the timeout raises the
    // overrun count.
    void run() override {
        running = true;
        if (!cvtest::sleepUntil([this] { return stops > 0; }, 60000)) ++overran;
        completeTask();
    }
    // Returns at once; it only raises the count that the wait in run() looks at. The task is
    // finished when run() has noticed this and called completeTask(), not when stop() returns.
    void stop() override { ++stops; }
};

// A mapping file with one mapping of the add-on, as the program writes it.
QByteArray mappingFile(cvgui::AddonFixture const& addon, int mapping) {
    // The four texts go in with one arg() call, which replaces all markers in a single pass, so a
    // percent sign in a name or path is not taken for a marker. An index out of range gives a
    // default id and an empty folder rather than a failed assertion, because value() is used.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<addonIndexes>\n <addon name=\"%1\" guid=\"%2\">\n"
               "  <mapping platform=\"MAC\" simulator=\"FSX\" cycle=\"1805\" revision=\"1\" mappingGuid=\"%3\" "
               "specified=\"manual\">\n   <directory path=\"%4\"/>\n  </mapping>\n </addon>\n</addonIndexes>\n")
        .arg(addon.name, CStringUtils::guidToString(addon.addonGuid),
             CStringUtils::guidToString(addon.mappingGuids.value(mapping)), addon.folders.value(mapping))
        .toUtf8();
}

}  // namespace

// QtTest runs init() before and cleanup() after every test function, and again for each row of a
// _data table, so each case gets its own window, catalogues and settings. State that crosses cases
// lives in the ini file, the mapping file and the process-wide queue and data index, which is what
// those two methods reset or check.
class TestToolbar : public QObject {
    Q_OBJECT
    std::unique_ptr<RecordingWindow> m_window;
    // The only fixture with two mappings: index 0 lies under /sims/FSX and index 1 under
    // /sims/XP11. Tests store or show mapping 0 and use mapping 1 as the unsaved edit, so the guid
    // of mapping 1 in a file proves that the edit was written.
    cvgui::AddonFixture m_addon;

    // Three rows: A current (FSX), B outdated (XP11), C in error (P34).
    QList<CAddonListItem*> fillThree() {
        // Relies on the fixtures made by init(). The returned pointers are in the order A, B, C,
        // which is also the order by name, so the positions in a tick pattern and in this list
        // mean the same rows. The pointers are of use only while the rows stay in the list.
        CMainWindow& w = *m_window;
        // Elements of a braced list are evaluated from left to right, so the rows are added in the
        // order written. The catalogue holds cycle 1806 for all three add-ons; A matches it, while
        // B and C are at 1805.
        QList<CAddonListItem*> rows{addRow(w, m_addon, 0, 1806, 1, STATUS_CURRENT),
                                    addRow(w, m_other, 0, 1805, 1, STATUS_OUTDATED),
                                    addRow(w, m_third, 0, 1805, 1, STATUS_OUTDATED)};
        // C is first added as outdated and then put into error through updateAddonStatus(), the
        // window's own way of reporting a failed command. The row has to exist by then, and the
        // add-on and mapping ids in this record are what name it.
        CommandInfo failed{m_third.addonGuid, m_third.mappingGuids[0], COMMAND_UPDATE};
        AddonInstallationInfo error;
        error.cycle = 1805;
        error.revision = 1;
        error.color = STATUS_ERROR;
        w.updateAddonStatus(&failed, error);
        return rows;
    }

    // Like m_third, this has a single mapping, at index 0. Both are declared after fillThree(),
    // which is allowed because member function bodies see the whole class.
    cvgui::AddonFixture m_other;
    cvgui::AddonFixture m_third;

private slots:
    // The leftovers of an earlier case go before the window is made, so that the new window starts
    // from default settings and without a mapping file. The fixtures are also registered before
    // it, so their add-ons are known when it is built.
    void init() {
        cvgui::keepServerLocal();
        cvgui::clearCatalogues();
        QFile::remove(CIOUtils::Path::defaultMappingFilePath());
        // Lists the keys that tests in this class write or that closing the window stores. A test
        // that makes the window store a further key should add it here, or the value reaches the
        // next case.
        removeSettings({"program/sortby", "program/remembersorting", "window/geometry", "window/state", "mapping",
                        "program/askscanifnoaddonmapped"});
        m_addon =
            cvgui::addSupportedAddon("Aerovanta A320", {{2, "/sims/FSX/A320"}, {4096, "/sims/XP11/A320"}}, 1806, 1);
        m_other = cvgui::addSupportedAddon("Brantel 737", {{4096, "/sims/XP11/B737"}}, 1806, 1);
        m_third = cvgui::addSupportedAddon("Caldera Bizjet", {{256, "/sims/P3D/Bizjet"}}, 1806, 1);
        m_window = cvgui::makeRecordingWindow();
        // Tests start in the add-on list. Those about editing the mapping switch to
        // DISPLAY_MODE_ADDON_MAPPING themselves.
        m_window->switchView(DISPLAY_MODE_ADDON_LIST);
    }

    // The queue is asked first, but its answer is checked last: a failing QVERIFY returns from the
    // function, and the window and catalogues would then stay behind for the next case.
    void cleanup() {
        const bool idle = rowfixture::queueIdle();
        m_window.reset();
        cvgui::settleDataIndex();
        cvgui::clearCatalogues();
        QVERIFY(idle);
        // exchange(0) reads the count and resets it in one step, so an overrun fails the case it
        // happened in and not the ones after it.
        QVERIFY2(StoppableTask::overran.exchange(0) == 0, "a running task was never told to stop within 60 s");
    }

    // ---------------------------------------------------------------- selection

    // Each select control from a starting tick pattern: the rows ticked, the box, the
    // three command buttons and the select button's tooltip.
    void selectActions_data() {
        // "rows" is how many of the three rows are kept, and "control" is the object name of an
        // action or a widget. "enabled" stands for two things that go together: the command
        // buttons being on and the select button offering to unselect.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("Select All") << 3 << "0 1 0"
                                    << "selectAllAction"
                                    << "1 1 1"
                                    << "checked" << true;
        // Two ticked rows go to none, so the buttons turn off and the box is cleared in one step.
        QTest::newRow("Select None") << 3 << "1 1 0"
                                     << "selectNoneAction"
                                     << "0 0 0"
                                     << "unchecked" << false;
        // From "1 0 0" each row flips, which leaves two of three ticked. That is neither none nor
        // all, so the box is partly checked while the buttons stay on.
        QTest::newRow("Select Inverse") << 3 << "1 0 0"
                                        << "selectInverseAction"
                                        << "0 1 1"
                                        << "partly checked" << true;
        // The choice replaces the ticks instead of adding to them: A was ticked and loses its tick
        // because it is current. C is picked too, so a row in error at an old cycle counts as
        // outdated here.
        QTest::newRow("Select Outdated") << 3 << "1 0 0"
                                         << "selectOutdatedAction"
                                         << "0 1 1"
                                         << "partly checked" << true;
        // Again a replacement: the ticks of A and B go, and C, the one row in error, gets one.
        QTest::newRow("Select Erroneous") << 3 << "1 1 0"
                                          << "selectErroneousAction"
                                          << "0 0 1"
                                          << "partly checked" << true;
        QTest::newRow("box clicked, none ticked") << 3 << "0 0 0"
                                                  << "selectAllCheckBox"
                                                  << "1 1 1"
                                                  << "checked" << true;
        // A partly checked box goes to "all" on a click, not to "none"; only a box with every row
        // ticked clears them, as the next case shows.
        QTest::newRow("box clicked, some ticked") << 3 << "0 1 0"
                                                  << "selectAllCheckBox"
                                                  << "1 1 1"
                                                  << "checked" << true;
        QTest::newRow("box clicked, all ticked") << 3 << "1 1 1"
                                                 << "selectAllCheckBox"
                                                 << "0 0 0"
                                                 << "unchecked" << false;
        // The select button differs from the box here: with the same "0 1 0" the box ticks
        // everything, while the button clears as soon as one row is ticked. This matches its
        // tooltip, "Unselect all".
        QTest::newRow("select button, some ticked") << 3 << "0 1 0"
                                                    << "selectButton"
                                                    << "0 0 0"
                                                    << "unchecked" << false;
        QTest::newRow("select button, none ticked") << 3 << "0 0 0"
                                                    << "selectButton"
                                                    << "1 1 1"
                                                    << "checked" << true;
        // With no row to pick, the old tick still goes, so the outcome is an empty selection and
        // not the previous one.
        QTest::newRow("Select Outdated, all current") << 1 << "1"
                                                      << "selectOutdatedAction"
                                                      << "0"
                                                      << "unchecked" << false;
        // Without rows nothing is ticked, whatever the control: the box stays unticked
        // and the three buttons stay off.
        QTest::newRow("Select Inverse, no rows") << 0 << ""
                                                 << "selectInverseAction"
                                                 << ""
                                                 << "unchecked" << false;
        QTest::newRow("Select Erroneous, no rows") << 0 << ""
                                                   << "selectErroneousAction"
                                                   << ""
                                                   << "unchecked" << false;
        // In an empty list "every row is ticked" holds trivially. This case keeps the box from
        // showing as checked on that ground.
        QTest::newRow("Select All, no rows") << 0 << ""
                                             << "selectAllAction"
                                             << ""
                                             << "unchecked" << false;
        QTest::newRow("box clicked, no rows") << 0 << ""
                                              << "selectAllCheckBox"
                                              << ""
                                              << "unchecked" << false;
    }

    // Fills the list, cuts it to size, sets the starting ticks, uses one control and then compares
    // everything in the window that depends on the selection.
    void selectActions() {
        QFETCH(int, rows);
        QFETCH(QString, before);
        QFETCH(QString, control);
        QFETCH(QString, after);
        QFETCH(QString, box);
        QFETCH(bool, enabled);
        CMainWindow& w = *m_window;
        fillThree();
        // Always removes at index "rows", because the later rows move up after each removal. For
        // rows = 1 it runs twice at index 1 and leaves A; for rows = 3 it does not run.
        for (int i = rows; i < 3; ++i) w.normalView()->removeItemAt(rows);
        QCOMPARE(w.normalView()->itemCount(), rows);
        tick(w, before);
        // Menu entries are QActions and are triggered, other controls are widgets and are clicked.
        // The "Action" ending of the name decides, so a new control in the table has to keep to
        // that naming.
        if (control.endsWith(QLatin1String("Action")))
            cvgui::trigger(&w, control);
        else
            cvgui::click(&w, control);
        QCOMPARE(ticks(w), after);
        // The window's own count has to agree with the rows: "0 1 1" contains two characters '1',
        // so 2 is expected.
        QCOMPARE(w.checkedItemCount(), int(after.count(QLatin1Char('1'))));
        QCOMPARE(cvgui::state(&w, "selectAllCheckBox"), QStringLiteral("shown ") + box);
        const QString buttons = enabled ? QStringLiteral("shown") : QStringLiteral("shown disabled");
        for (char const* name : {"updateButton", "backupButton", "restoreButton"})
            QCOMPARE(cvgui::state(&w, name), buttons);
        QCOMPARE(cvgui::find<QToolButton>(&w, "selectButton")->toolTip(),
                 enabled ? QStringLiteral("Unselect all") : QStringLiteral("Select all"));
    }

    // Rows the filter hides are ticked and unticked like the others; a filter of blanks
    // shows every row; the clear button empties the filter.
    void selectionAndFilter() {
        // Also checks that the selection controls follow setInterfaceEnabled(), in both
        // directions.
        CMainWindow& w = *m_window;
        fillThree();
        auto* filter = cvgui::find<QLineEdit>(&w, "filterEdit");
        // The blanks around the word and its small first letter are deliberate: the filter has to
        // ignore both to find "Caldera Bizjet".
        QTest::keyClicks(filter, QStringLiteral("  caldera "));
        // isVisibleTo() asks whether a row would show if the window did, so the result depends on
        // the filter and not on whether the window is on screen.
        auto shownNames = [&w] {
            QStringList out;
            for (int i = 0; i < w.normalView()->itemCount(); ++i)
                if (w.normalView()->itemAt(i)->isVisibleTo(&w)) out << w.normalView()->itemAt(i)->mappingName();
            return out;
        };
        QCOMPARE(shownNames(), QStringList{"Caldera Bizjet"});
        cvgui::trigger(&w, "selectAllAction");
        QCOMPARE(ticks(w), QStringLiteral("1 1 1"));
        // All three rows were ticked, two of them hidden. If the inverse skipped hidden rows, the
        // pattern would be "1 1 0" and not "0 0 0".
        cvgui::trigger(&w, "selectInverseAction");
        QCOMPARE(ticks(w), QStringLiteral("0 0 0"));

        cvgui::click(&w, "clearFilterButton");
        QCOMPARE(filter->text(), QString());
        QCOMPARE(shownNames().size(), 3);
        QTest::keyClicks(filter, QStringLiteral("   "));
        QCOMPARE(shownNames().size(), 3);

        // The selection controls and the list go off and on together.
        w.setInterfaceEnabled(false);
        for (char const* name : {"selectButton", "selectAllCheckBox", "normalView"})
            QVERIFY2(cvgui::state(&w, name).endsWith(QLatin1String("disabled")), name);
        w.setInterfaceEnabled(true);
        for (char const* name : {"selectButton", "selectAllCheckBox", "normalView"})
            QVERIFY2(!cvgui::state(&w, name).contains(QLatin1String("disabled")), name);
    }

    // Refresh asks for a data-index run through the model's gate (it waits for a
    // running task) and asks for the current cycle again.
    void refresh() {
        // Occupies the command queue first, so that the click finds a task running and the run has
        // to wait.
        CMainWindow& w = *m_window;
        // A data-index run still going from the setup would make the isRunning() check below fail,
        // so it has to end first.
        cvgui::settleDataIndex();
        // The spy is connected before the click, so an answer that comes quickly is still
        // recorded.
        QSignalSpy cycleAnswered(CDataCycle::instance(), &CDataCycle::error);
        auto* blocker = new rowfixture::QueueBlocker;
        QVERIFY(blocker->block());
        QTRY_VERIFY(CProgramCommandQueue::instance()->taskRunning());
        cvgui::click(&w, "refreshButton");
        // Pending but not running is the state in between: the request was accepted and is held
        // back by the blocker.
        QVERIFY(w.model()->isDataIndexRunPending());
        QVERIFY(!CDataIndex::instance()->isRunning());
        QVERIFY(cycleAnswered.wait(10000));  // the closed port refuses the cycle request

        QSignalSpy runEnded(CDataIndex::instance(), &CDataIndex::runEnded);
        blocker->release();
        QTRY_VERIFY(!CProgramCommandQueue::instance()->taskRunning());
        // Runs the gate's check by hand now that the queue is free, so the test does not depend on
        // when the model would look again. The pending mark has to be gone afterwards, and the run
        // has to come to its end.
        w.model()->checkRunGate();
        QVERIFY(!w.model()->isDataIndexRunPending());
        QVERIFY(runEnded.wait(10000));
    }

    // ---------------------------------------------------------------- sorting

    // The Sort button flips the order; the menu picks the key; every sort is stored
    // as key | order; the checked entry chosen again sorts nothing.
    void sortControls() {
        // Starts from name ascending, so the first click gives descending. The stored number joins
        // the key and the order as bits: name is 4 and descending is 1, so it reads 5 after the
        // first click and 4 after the second.
        CMainWindow& w = *m_window;
        fillThree();
        auto* sort = cvgui::find<QToolButton>(&w, "sortButton");
        cvgui::click(&w, "sortButton");
        QCOMPARE(setting("program/sortby").toInt(), SORT_BY_NAME | SORT_DESCENDING);
        QCOMPARE(names(w), (QStringList{"Caldera Bizjet", "Brantel 737", "Aerovanta A320"}));
        QCOMPARE(iconImage(sort->icon()), resourceIcon(":/main/images/sortdescending.png"));
        cvgui::click(&w, "sortButton");
        QCOMPARE(setting("program/sortby").toInt(), SORT_BY_NAME | SORT_ASCENDING);
        QCOMPARE(names(w), (QStringList{"Aerovanta A320", "Brantel 737", "Caldera Bizjet"}));
        QCOMPARE(iconImage(sort->icon()), resourceIcon(":/main/images/sortascending.png"));

        // The order was ascending, which adds 0, so the stored value equals the bare key. Choosing
        // a key keeps the order as it was.
        cvgui::trigger(&w, "sortBySimulatorAction");
        QCOMPARE(setting("program/sortby").toInt(), int(SORT_BY_SIMULATOR));
        QCOMPARE(names(w), (QStringList{"Aerovanta A320", "Caldera Bizjet", "Brantel 737"}));  // FSX, P34, XP11
        cvgui::trigger(&w, "sortByStatusAction");
        QCOMPARE(setting("program/sortby").toInt(), int(SORT_BY_STATUS));
        // Only the first name is compared; the order of the two rows after it is left open.
        QCOMPARE(names(w).first(), QStringLiteral("Brantel 737"));  // 1805 before 1806
        // The key is removed as a probe: each sort stores it, so if it is still absent after the
        // entry is chosen again, no sort took place. The key in use must stay the same.
        removeSettings({"program/sortby"});
        cvgui::trigger(&w, "sortByStatusAction");
        QVERIFY(!setting("program/sortby").isValid());
        QCOMPARE(w.sortBy(), int(SORT_BY_STATUS));
    }

    // After a refill: the remembered sort (its entry checked, its icon), or by name
    // ascending when the sort is not remembered, whatever was chosen before.
    void sortByDefault_data() {
        // "stored" is key | order as one number, "sortBy" and "order" are its expected parts. So 9
        // splits into 8 and 1 (simulator, descending), and 5 into 4 and 1 (name, descending).
        QTest::addColumn<bool>("remember");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("sortBy");
        QTest::addColumn<int>("order");
        // The stored 9 must be ignored here: the result is name ascending, 4 and 0, although
        // simulator descending was both stored and in use.
        QTest::newRow("not remembered") << false << 9 << "sortByNameAction" << 4 << 0;
        QTest::newRow("simulator, descending") << true << 9 << "sortBySimulatorAction" << 8 << 1;
        QTest::newRow("status") << true << 16 << "sortByStatusAction" << 16 << 0;
        QTest::newRow("name, descending") << true << 5 << "sortByNameAction" << 4 << 1;
        // 32 is none of the keys 4, 8 and 16, so the sort falls back to status, ascending.
        QTest::newRow("unknown key: status") << true << 32 << "sortByStatusAction" << 16 << 0;
    }

    void sortByDefault() {
        QFETCH(bool, remember);
        QFETCH(int, stored);
        QFETCH(QString, entry);
        QFETCH(int, sortBy);
        QFETCH(int, order);
        CMainWindow& w = *m_window;
        fillThree();
        // Leaves the window at simulator descending, so the other cases can pass only if the
        // refill really changes the key or the order.
        cvgui::trigger(&w, "sortBySimulatorAction");  // chosen before the refill
        cvgui::click(&w, "sortButton");
        // Has to come after the two clicks above, because each of them writes "program/sortby"
        // itself and would overwrite the value under test.
        setSetting("program/remembersorting", remember);
        setSetting("program/sortby", stored);
        w.sortItemByDefault();
        QCOMPARE(cvgui::state(&w, entry), QStringLiteral("shown checked"));
        QCOMPARE(w.sortBy(), sortBy);
        QCOMPARE(w.sortingOrder(), order);
        // The sort that was applied is written back, even when it is not the one that was stored:
        // 9 becomes 4 when not remembered, and 32 becomes 16.
        QCOMPARE(setting("program/sortby").toInt(), sortBy | order);
        QCOMPARE(iconImage(cvgui::find<QToolButton>(&w, "sortButton")->icon()),
                 resourceIcon(order ? ":/main/images/sortdescending.png" : ":/main/images/sortascending.png"));
    }

    // ---------------------------------------------------------------- mapping commands

    // Update and Backup send one request per ticked row, hidden rows included; the
    // queue refuses a second one for the same mapping.
    void bulkCommands_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("command");
        QTest::newRow("Update") << "updateButton" << int(COMMAND_UPDATE);
        QTest::newRow("Backup") << "backupButton" << int(COMMAND_BACKUP);
    }

    // Holds the queue with a blocker, so the requests pile up and can be counted before any of
    // them runs.
    void bulkCommands() {
        QFETCH(QString, button);
        QFETCH(int, command);
        CMainWindow& w = *m_window;
        const QList<CAddonListItem*> rows = fillThree();
        auto* blocker = new rowfixture::QueueBlocker;  // the tasks wait where they can be counted
        QVERIFY(blocker->block());
        CProgramCommandQueue* queue = CProgramCommandQueue::instance();
        // The ticks are set before the filter, because ticking clicks on the rows. The filter then
        // hides C while it keeps its tick, and its request must still be sent.
        tick(w, "1 0 1");
        QTest::keyClicks(cvgui::find<QLineEdit>(&w, "filterEdit"), QStringLiteral("Aerovanta"));
        cvgui::click(&w, button);
        // The first count is for this command alone, the second for the whole waiting queue. Both
        // being 2 shows that nothing else was queued and that the blocker, already running, is not
        // counted.
        QCOMPARE(queue->taskCount(command), 2);
        QCOMPARE(queue->commandQueueSize(), 2);
        cvgui::click(&w, button);
        QCOMPARE(queue->commandQueueSize(), 2);
        // The rows wait with their rings; the middle one was not asked for.
        QVERIFY(!rows[0]->getButton(0)->isEnabled());
        QVERIFY(rows[1]->getButton(0)->isEnabled());
        QVERIFY(!rows[2]->getButton(0)->isEnabled());
        // They run now, and fail: nothing of them is installed.
        blocker->release();
    }

    // Remove drops the ticked rows from the list only; the list counts as changed.
    void bulkRemove() {
        // Covers three removals in turn: with nothing ticked, with two of three rows ticked, and
        // with the rest of the list ticked through the box.
        CMainWindow& w = *m_window;
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        fillThree();
        cvgui::click(&w, "removeButton");  // nothing ticked: nothing goes
        QCOMPARE(w.normalView()->itemCount(), 3);
        // The rows of fillThree() do not mark the list as changed, so a mark seen later comes from
        // the removal.
        QVERIFY(!w.normalView()->isChanged());
        tick(w, "1 0 1");
        cvgui::click(&w, "removeButton");
        QCOMPARE(names(w), QStringList{"Brantel 737"});
        QVERIFY(w.normalView()->isChanged());
        // The removed rows were the ticked ones, so the count and the box have to fall back to
        // nothing, although Brantel's own tick never changed.
        QCOMPARE(w.checkedItemCount(), 0);
        QCOMPARE(cvgui::state(&w, "selectAllCheckBox"), QStringLiteral("shown unchecked"));
        cvgui::click(&w, "selectAllCheckBox");
        cvgui::click(&w, "removeButton");
        QCOMPARE(w.normalView()->itemCount(), 0);
        QVERIFY(w.normalView()->isChanged());
        QCOMPARE(cvgui::state(&w, "selectAllCheckBox"), QStringLiteral("shown unchecked"));
        // Hidden because of the mapping view, disabled because nothing is ticked; state() reports
        // both.
        for (char const* name : {"updateButton", "backupButton", "restoreButton"})
            QCOMPARE(cvgui::state(&w, name), QStringLiteral("hidden disabled"));
        QCOMPARE(cvgui::find<QToolButton>(&w, "selectButton")->toolTip(), QStringLiteral("Select all"));
        // Even an emptied list stays an unsaved edit: the mapping file appears only when it is
        // saved.
        QVERIFY(!QFileInfo::exists(CIOUtils::Path::defaultMappingFilePath()));
    }

    // Save writes the rows as the mapping and clears the changed mark.
    void saveMapping() {
        // Uses one added row as the edit, then checks the file, the changed mark and the message
        // shown to the user.
        CMainWindow& w = *m_window;
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        // With false as its last argument, addRow() leaves the list marked as changed, as the next
        // line confirms. The tests on unsaved edits use the same call.
        addRow(w, m_addon, 1, -1, -1, STATUS_NOT_UPDATED, false);
        QVERIFY(w.normalView()->isChanged());
        cvgui::click(&w, "saveMappingButton");
        QVERIFY(!w.normalView()->isChanged());
        const QByteArray saved = cvtest::readFile(CIOUtils::Path::defaultMappingFilePath());
        QVERIFY(saved.contains(CStringUtils::guidToString(m_addon.mappingGuids[1]).toUtf8()));
        QVERIFY(m_window->calls.contains("addMessage(3, Your addon mappings have been saved.)"));
    }

    // Import: Yes, a mapping file, "File imported"; a file that is no mapping is
    // refused by the model and no "File imported" follows; No, or a cancelled dialog,
    // change nothing.
    void importMapping_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("imported");
        QTest::newRow("a mapping file") << "mapping" << QStringList{"Yes", "<file>", "OK"} << true;
        QTest::newRow("a data index") << "index" << QStringList{"Yes", "<file>"} << false;
        QTest::newRow("No") << "mapping" << QStringList{"No"} << false;
        QTest::newRow("dialog cancelled") << "mapping" << QStringList{"Yes", ModalAnswer::cancel} << false;
    }

    // Stores one mapping, offers another file for import and tells from the bytes of the mapping
    // file which of the two is there at the end.
    void importMapping() {
        QFETCH(QString, chosen);
        QFETCH(QStringList, answers);
        QFETCH(bool, imported);
        CMainWindow& w = *m_window;
        // Made from a different add-on than the file offered for import, so old and new content
        // can never be equal by chance.
        const QByteArray old = mappingFile(m_addon, 0);
        cvtest::writeFile(CIOUtils::Path::defaultMappingFilePath(), old);
        const QString file = cvtest::temporaryHome() + QStringLiteral("/chosen.index");
        const QByteArray content = chosen == QLatin1String("mapping")
                                       ? mappingFile(m_other, 0)
                                       : QByteArray("<addonIndexes cycle=\"1805\" id=\"x\"/>");
        cvtest::writeFile(file, content);
        answers.replaceInStrings(QStringLiteral("<file>"), file);
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        // Cleared after the view switch, so that the messages counted below come from the import
        // alone.
        m_window->calls.clear();
        // Kept outside the block because the answering object is gone at its end, while the texts
        // are checked after it.
        QStringList seen;
        {
            ModalAnswer answer(answers);
            NothingMore nothingMore(answer);
            cvgui::click(&w, "importMappingButton");
            QTRY_VERIFY(answer.done());
            seen = answer.seen();
        }
        QCOMPARE(seen.first(), QStringLiteral("box: Replace file: Your current mapping will be replaced.\nWould you "
                                              "like to continue?"));
        if (answers.size() > 1) QCOMPARE(seen.value(1), QStringLiteral("file dialog: Import mapping from.."));
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultMappingFilePath()), imported ? content : old);
        if (imported) {
            QCOMPARE(seen.value(2), QStringLiteral("box: File imported: The mapping has been imported successfully."));
            QCOMPARE(w.currentState(), int(DISPLAY_MODE_ADDON_MAPPING));
        }
        // Only a file that was really chosen can be refused. That case must give exactly one
        // message, and the others none.
        const bool refused = chosen == QLatin1String("index") && answers.size() > 1;
        QCOMPARE(m_window->callsNamed("addMessage").size(), refused ? 1 : 0);
        if (refused) QVERIFY(m_window->callsNamed("addMessage").first().startsWith("addMessage(7, "));
        // Lets any data-index run the import set off end while the window still exists.
        cvgui::settleDataIndex();
    }

    // Export: with unsaved edits the question first (Yes saves them into the file
    // exported, No exports the stored file, Cancel ends); without edits the save
    // dialog opens at once on "addonmapping_<date>.index" in the documents folder.
    void exportMapping_data() {
        // Without edits no question is asked, so "answer" is empty and not used in that case.
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("withEdit");  // the exported file holds the unsaved row
        QTest::addColumn<bool>("exported");
        QTest::newRow("no edits") << false << "" << false << true;
        QTest::newRow("edits, Yes") << true << "Yes" << true << true;
        QTest::newRow("edits, No") << true << "No" << false << true;
        QTest::newRow("edits, Cancel") << true << "Cancel" << false << false;
    }

    // The stored file holds mapping 0 and the edit adds mapping 1, so looking for the second guid
    // in the exported file tells which version went out.
    void exportMapping() {
        QFETCH(bool, edited);
        QFETCH(QString, answer);
        QFETCH(bool, withEdit);
        QFETCH(bool, exported);
        CMainWindow& w = *m_window;
        cvtest::writeFile(CIOUtils::Path::defaultMappingFilePath(), mappingFile(m_addon, 0));
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        if (edited) addRow(w, m_addon, 1, -1, -1, STATUS_NOT_UPDATED, false);
        // Each case gets its own target named after its tag, for instance
        // "export-edits,_Yes.index".
        const QString target = cvtest::temporaryHome() + QStringLiteral("/export-") +
                               QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') +
                               QStringLiteral(".index");
        // A file left at this path would make the existence check pass without an export, and
        // would spoil the Cancel case, which expects none.
        QFile::remove(target);
        QStringList answers;
        // Builds the answers in the order of the dialogs: only the target without edits, "Yes" and
        // the target when saving, "Cancel" alone when the export ends there.
        if (edited) answers << answer;
        if (exported) answers << target;
        QString proposed;
        QStringList seen;
        {
            // The save dialog's proposed file, read while it is open.
            ModalAnswer answering(answers, [&proposed] {
                // The question box can be the active dialog too; the cast gives null for it, so
                // only the file dialog sets the proposed name.
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                    proposed = dialog->selectedFiles().value(0);
            });
            NothingMore nothingMore(answering);
            cvgui::click(&w, "exportMappingButton");
            QTRY_VERIFY(answering.done());
            seen = answering.seen();
        }
        if (edited)
            QCOMPARE(seen.first(), QStringLiteral("box: Save changes?: Would you like to save your current changes "
                                                  "before export this mapping?"));
        QCOMPARE(seen.size(), answers.size());
        if (exported) QCOMPARE(seen.last(), QStringLiteral("file dialog: Export to.."));
        if (!edited)
            QCOMPARE(QFileInfo(proposed).fileName(),
                     QStringLiteral("addonmapping_%1.index").arg(QDate::currentDate().toString("yyyy-MM-dd")));
        QCOMPARE(QFileInfo::exists(target), exported);
        if (exported) {
            // Export hands out the stored mapping as it is, byte for byte. After "Yes" the edit is
            // therefore in the stored file too, and after "No" in neither.
            QCOMPARE(cvtest::readFile(target), cvtest::readFile(CIOUtils::Path::defaultMappingFilePath()));
            QCOMPARE(cvtest::readFile(target).contains(CStringUtils::guidToString(m_addon.mappingGuids[1]).toUtf8()),
                     withEdit);
        }
        cvgui::settleDataIndex();
    }

    // ---------------------------------------------------------------- quitting

    // No to the running-task question, or Enter, whose default is No: the window stays
    // and nothing is stored.
    void quitRefused_data() {
        // "defaults" is what the helper records about the default button. It stays empty when a
        // button is named, and holds the role of the default button when Enter is pressed.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("defaults");
        QTest::newRow("No") << "No" << QStringList{};
        QTest::newRow("Enter") << ModalAnswer::enter << QStringList{"NoRole"};
    }
    void quitRefused() {
        QFETCH(QString, reply);
        QFETCH(QStringList, defaults);
        CMainWindow& w = *m_window;
        auto* task = new StoppableTask;
        // The question depends on a running task, so the task is queued and seen to run before the
        // close is tried.
        QVERIFY(CProgramCommandQueue::instance()->appendCommand(task));
        QTRY_VERIFY(task->running);
        {
            // Set up before the close, because the close does not return until the question has
            // been answered.
            ModalAnswer answer(reply);
            QVERIFY(!closeInLoop(&w));
            QCOMPARE(answer.seen(),
                     QStringList{"box: Quit Program: Some tasks are currently running. Exiting now will terminate "
                                 "these tasks and may lead to data errors. Are you sure you want to exit?"});
            QCOMPARE(answer.defaults(), defaults);
        }
        QVERIFY(w.isVisible());
        QVERIFY(!setting("window/geometry").isValid());
        QVERIFY(!setting("window/state").isValid());
        QVERIFY(CProgramCommandQueue::instance()->taskRunning());
        // Has to be checked before stopAll() below, which raises this count itself. That call then
        // ends the task, so that cleanup() finds the queue idle.
        QCOMPARE(int(task->stops), 0);
        QVERIFY(CProgramCommandQueue::instance()->stopAll(5000));
    }

    // An accepted close with a running task: the task stopped before the event loop
    // ends, the window's state and geometry and the ticked rows stored.
    void quitStopsTheRunningTask() {
        // Needs both ticked rows and a running task, because the accepted close has to deal with
        // the two of them together.
        CMainWindow& w = *m_window;
        const QList<CAddonListItem*> rows = fillThree();
        tick(w, "0 1 1");
        auto* task = new StoppableTask;
        // A QPointer turns null when the object is deleted, which lets the test see that the
        // stopped task is freed and not only ended.
        QPointer<StoppableTask> alive(task);
        QVERIFY(CProgramCommandQueue::instance()->appendCommand(task));
        QTRY_VERIFY(task->running);
        // Read while the task is alive, since the task may be deleted during the close. The thread
        // may be gone as well by then, so a null pointer counts as finished below.
        QPointer<QThread> thread = task->thread();
        // The id belongs to no row. Storing the ticks has to replace the whole group, so this key
        // must be missing at the end.
        setSetting("mapping/" + CStringUtils::guidToString(QUuid::createUuid()), true);  // an old tick

        // Starts at -1 so that a code of 0 can only come from the event loop having ended.
        int code = -1;
        {
            ModalAnswer answer("Yes");
            QVERIFY(closeInLoop(&w, &code));
        }
        QCOMPARE(code, 0);
        QVERIFY(!w.isVisible());
        QVERIFY(!CProgramCommandQueue::instance()->taskRunning());
        QVERIFY(!thread || thread->isFinished());
        // Deletion may need another turn of the event loop after the close, so this waits instead
        // of checking once.
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(setting("window/state").toInt(), 0);
        QCOMPARE(setting("window/geometry").toRect(), w.geometry());
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        settings.beginGroup("mapping");
        QStringList expected{CStringUtils::guidToString(rows[1]->mappingGuid()),
                             CStringUtils::guidToString(rows[2]->mappingGuid())};
        // Both lists are sorted because the order of the ids has nothing to do with the order of
        // the rows.
        expected.sort();
        QStringList keys = settings.childKeys();
        keys.sort();
        QCOMPARE(keys, expected);
    }

    // Closing maximized keeps the geometry of the last normal close.
    void quitMaximized() {
        CMainWindow& w = *m_window;
        // Stands for the geometry of an earlier normal close. The maximized window has another
        // size, so overwriting the key would show.
        setSetting("window/geometry", QRect(40, 50, 960, 700));
        w.setWindowState(Qt::WindowMaximized);
        {
            cvgui::NoModalExpected none;
            QVERIFY(closeInLoop(&w));
        }
        // The state is a set of flags, so only the maximized bit is compared and others may be set
        // beside it.
        QCOMPARE(setting("window/state").toInt() & Qt::WindowMaximized, int(Qt::WindowMaximized));
        QCOMPARE(setting("window/geometry").toRect(), QRect(40, 50, 960, 700));
    }

    // Unsaved mapping edits: asked after the running-task question and before the
    // settings question. Save writes the mapping file and starts no read-back run,
    // Discard closes without it, Cancel keeps the window open and stores nothing.
    void quitWithUnsavedMapping_data() {
        // "closed" also decides whether the geometry is stored. Discard is the one case that
        // closes without writing the mapping.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        QTest::newRow("Save") << "Save" << true << true;
        QTest::newRow("Discard") << "Discard" << true << false;
        QTest::newRow("Cancel") << "Cancel" << false << false;
        QTest::newRow("Escape") << ModalAnswer::cancel << false << false;
    }

    void quitWithUnsavedMapping() {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        CMainWindow& w = *m_window;
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        // The check for a read-back run below looks at the whole data index, so a run started
        // earlier has to end before the edit is made.
        cvgui::settleDataIndex();
        addRow(w, m_addon, 1, -1, -1, STATUS_NOT_UPDATED, false);
        {
            ModalAnswer asked(answer);
            QCOMPARE(closeInLoop(&w), closed);
            QCOMPARE(asked.seen(), QStringList{"box: Save changes?: Would you like to save your changes?"});
        }
        QCOMPARE(w.isVisible(), !closed);
        QCOMPARE(QFileInfo::exists(CIOUtils::Path::defaultMappingFilePath()), written);
        if (written)
            QVERIFY(cvtest::readFile(CIOUtils::Path::defaultMappingFilePath())
                        .contains(CStringUtils::guidToString(m_addon.mappingGuids[1]).toUtf8()));
        // The program is about to end, so neither a running nor a waiting data-index run may be
        // left behind after the save.
        QVERIFY(!CDataIndex::instance()->isRunning());
        QVERIFY(!w.model()->isDataIndexRunPending());
        QCOMPARE(setting("window/geometry").isValid(), closed);
    }

    // A mapping that cannot be written keeps the window open with the edits, for
    // another try; the model has said why.
    void quitWhenTheMappingCannotBeSaved() {
        // A failed save has to act like Cancel: the changed mark stays, the window stays, and no
        // geometry is stored.
        CMainWindow& w = *m_window;
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        addRow(w, m_addon, 1, -1, -1, STATUS_NOT_UPDATED, false);
        QVERIFY(QDir().mkpath(CIOUtils::Path::defaultMappingFilePath()));  // a folder where the file goes
        m_window->calls.clear();
        {
            ModalAnswer asked("Save");
            QVERIFY(!closeInLoop(&w));
        }
        // Taken away before the checks, since a failing one returns early and the folder would
        // stay. The QFile::remove() in init() deletes files but not folders.
        QVERIFY(QDir().rmdir(CIOUtils::Path::defaultMappingFilePath()));
        QVERIFY(w.isVisible());
        QVERIFY(w.normalView()->isChanged());
        QCOMPARE(m_window->callsNamed("addMessage").size(), 1);
        QVERIFY(m_window->callsNamed("addMessage").first().startsWith("addMessage(7, "));
        QVERIFY(!setting("window/geometry").isValid());
    }

    // The three questions in their order; Cancel on the last stores nothing, not even
    // the mapping the second one was told to save.
    void quitQuestionsInOrder() {
        // Sets up all three reasons to ask at once: a running task, an unsaved mapping row and a
        // changed settings field.
        CMainWindow& w = *m_window;
        w.switchView(DISPLAY_MODE_SETTINGS);
        addRow(w, m_addon, 1, -1, -1, STATUS_NOT_UPDATED, false);
        auto* task = new StoppableTask;
        QVERIFY(CProgramCommandQueue::instance()->appendCommand(task));
        QTRY_VERIFY(task->running);
        QLineEdit* backupPath = cvgui::find<QLineEdit>(&w, "backupPathEdit");
        // The path differs from the stored setting, which is what makes the settings count as
        // unsaved.
        backupPath->setText(cvtest::temporaryHome() + QStringLiteral("/elsewhere"));
        {
            // "Yes" and "Save" are given before "Cancel", so the checks below show that answers
            // are only collected at first and acted on once the last question has let the close go
            // on.
            ModalAnswer asked({"Yes", "Save", "Cancel"});
            QVERIFY(!closeInLoop(&w));
            QCOMPARE(asked.seen().size(), 3);
            QVERIFY(asked.seen()[0].startsWith("box: Quit Program: Some tasks are currently running."));
            QCOMPARE(asked.seen()[1], QStringLiteral("box: Save changes?: Would you like to save your changes?"));
            QCOMPARE(asked.seen()[2],
                     QStringLiteral("box: Quit Program: You have unsaved settings. Would you like to save now?"));
        }
        QVERIFY(w.isVisible());
        QVERIFY(!QFileInfo::exists(CIOUtils::Path::defaultMappingFilePath()));
        QVERIFY(!setting("program/backuppath").isValid());
        QVERIFY(!setting("window/geometry").isValid());
        QCOMPARE(int(task->stops), 0);
        QVERIFY(CProgramCommandQueue::instance()->stopAll(5000));
    }

    // ---------------------------------------------------------------- first run

    // Offered once when no add-on is mapped: "Never" (or Escape) is stored, "No" is
    // not; both say how to scan later.
    void firstRunOffer_data() {
        // "askAgain" is what the model should say afterwards. Escape is expected to count as
        // "Never", not as "No".
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("askAgain");
        QTest::newRow("Never") << "Never" << false;
        QTest::newRow("Escape") << ModalAnswer::cancel << false;
        QTest::newRow("No") << "No" << true;
    }

    void firstRunOffer() {
        QFETCH(QString, answer);
        QFETCH(bool, askAgain);
        CMainWindow& w = *m_window;
        cvgui::clearCatalogues();
        {
            // Two boxes follow each other inside the one call, the offer and then the hint, so
            // both answers have to be ready before it.
            ModalAnswer asked({answer, "OK"});
            w.checkForScannignAddons();
            QCOMPARE(asked.seen(),
                     (QStringList{"box: Scan for addons: No addons have been mapped. Would you like to scan your hard "
                                  "drive for addons now?",
                                  "box: Automatic Scan Canceled: You have chosen not to do an automatic scan. \n\nYou "
                                  "may manually map addons or start a scan in the Addon Mappings section (see button "
                                  "above)."}));
        }
        QVERIFY(w.scanPromptShown());
        QCOMPARE(w.model()->canAskForScanning(), askAgain);
        // The key is written only when the offer is turned off for good; after "No" it stays
        // absent, so a later start may ask again.
        QCOMPARE(setting("program/askscanifnoaddonmapped").isValid(), !askAgain);
        // Lives to the end of the function and covers the second call: even after "No" the offer
        // does not come twice in one session.
        cvgui::NoModalExpected once;
        w.checkForScannignAddons();
    }

    // No offer when an add-on is mapped, or when asking is switched off.
    void noFirstRunOffer() {
        CMainWindow& w = *m_window;
        // Guards both halves of the test, the mapped add-on and the setting.
        cvgui::NoModalExpected none;
        cvgui::addInstalledAddon(m_addon, 1805, 1);
        w.checkForScannignAddons();
        QVERIFY(!w.scanPromptShown());
        // Takes the mapped add-on away again, so that in the second half the setting alone holds
        // the offer back.
        cvgui::clearCatalogues();
        setSetting("program/askscanifnoaddonmapped", false);
        w.checkForScannignAddons();
        QVERIFY(!w.scanPromptShown());
    }

    // "Yes": the mapping view, a scan, and at its end the finds saved and the list shown.
    void firstRunScan() {
        CMainWindow& w = *m_window;
        cvgui::clearCatalogues();
        {
            ModalAnswer asked("Yes");
            w.checkForScannignAddons();
        }
        // The scan has little to look at and may be over before this line, in which case the list
        // is already shown. Either state is right.
        QVERIFY(w.autoScanRunning() || w.currentState() == DISPLAY_MODE_ADDON_LIST);
        // Waits for both: the model's scan ending is not enough, because the window still has to
        // save and switch the view.
        QTRY_VERIFY_WITH_TIMEOUT(!w.model()->isScanRunning() && !w.autoScanRunning(), 20000);
        QCOMPARE(w.currentState(), int(DISPLAY_MODE_ADDON_LIST));
        // The file is written even though the scan found nothing.
        QVERIFY(QFileInfo::exists(CIOUtils::Path::defaultMappingFilePath()));
        QVERIFY(m_window->calls.contains("addMessage(3, Scan completed - 0 addons detected.)"));
        QVERIFY(m_window->calls.contains("addMessage(3, Your addon mappings have been saved.)"));
    }
};

// The test class is declared in a .cpp file, so the moc output included below has to stay, and
// under this file's name, or the slots and the meta-object are missing.
CV_GUI_TEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
