/*
 * Builds list rows that are never shown on screen, feeds them installation records and reads back
 * what became of their labels, tooltips, flags, accessibility texts and size hints. Most tests
 * make a record with record(), apply it through setAddonListInfo and then compare the row's
 * getters with the child widgets found by object name, so those names are part of what is tested.
 * Tests that need a check box or command buttons use Row, which adds them in a fixed order. The
 * connection status is shared by the whole process: setConnected changes it through a probe hook,
 * and cleanup empties that hook after each test. The connection has to be set before a record is
 * applied, because the row picks its wording at that moment.
 */
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QtTest>

#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "ui/list/caddonlistitem.h"
#include "ui/widgets/ccircularprogressbar.h"

namespace {

// Builds the whole style sheet the row's getters are expected to return, compared character by
// character. The colour goes in as given: "rgb(86, 61, 124);" with its own semicolon ends in two
// semicolons, and an empty colour leaves "background-color:;".
QString badge(QString const& colour) {
    return QStringLiteral(
               "QLabel { font-size:9px; font-weight:bold; color:#ffffff; border-radius:5px; background-color:%0; }")
        .arg(colour);
}

// The connection as the probe last found it, through the probe hook.
void setConnected(bool connected) {
    // The lambda holds its own copy of the flag, since the hook stays installed after this helper
    // has returned.
    CNetworkStatus::setProbeHook(
        [connected] { return connected ? QNetworkReply::NoError : QNetworkReply::HostNotFoundError; });
    // Installing the hook alone changes nothing the tests can rely on; this check makes the status
    // object ask again, and the next line runs the event loop until the answer has arrived. If it
    // times out, the macro returns from this helper only and the calling test goes on.
    CNetworkStatus::instance()->checkConnectionStatus();
    QTRY_COMPARE(CNetworkStatus::instance()->isConnected(), connected);
}

// The latest release is fixed at cycle 1806 revision 1 whatever the arguments say, and the
// outdated tooltip is expected to name it. The backup date and the failure text stay unset, so a
// test that needs them fills them in afterwards.
AddonInstallationInfo record(int cycle, int revision, int color, QString const& folder = QStringLiteral("/sims/a"),
                             bool specified = false) {
    AddonInstallationInfo info;
    info.cycle = cycle;
    info.revision = revision;
    info.color = color;
    info.latestCycle = 1806;
    info.latestRevision = 1;
    info.installedPath = folder;
    info.specified = specified;
    return info;
}

// A row with its one check box and four command buttons, as the window builds it.
struct Row {
    // The item owns the box and the buttons as their parent widget, so the plain pointers beside
    // it are valid only while it lives and has not destroyed them.
    CAddonListItem item{nullptr, true};
    QCheckBox* box = nullptr;
    QList<QToolButton*> buttons;
    Row() {
        box = new QCheckBox(&item);
        item.addCheckBox(box);
        for (int i = 0; i < 4; ++i) {
            // The order of adding is the index: buttons[2] is what getButton(2) must return.
            buttons << new QToolButton(&item);
            item.addButton(buttons.last());
        }
    }
};

}  // namespace

// One row of the add-on list: the status badge of every installation record, the
// mapping look's values, the folder, the check box, the busy ring and its Cancel.
class TestAddonRow : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and every data row, also after a failed one, so no faked
    // connection answer is carried into the next.
    void cleanup() { CNetworkStatus::setProbeHook({}); }

    void statusBadge_data() {
        // Each data row below must stream its values in the order and with the types of these
        // columns; the test then fetches them by name.
        QTest::addColumn<AddonInstallationInfo>("info");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("cycleAndRevision");
        QTest::addColumn<bool>("dataCurrent");
        QTest::addColumn<QString>("look");

        // Built from fixed parts, but the expected tooltip is formatted with the system locale, so
        // the test holds on machines with other date formats. Only the date appears in it, not the
        // time.
        const QDateTime backupDate(QDate(2018, 5, 24), QTime(14, 30));
        AddonInstallationInfo restored = record(1805, 2, STATUS_BACKUP);
        restored.backupDate = backupDate;
        AddonInstallationInfo restoredNoDate = record(1805, 2, STATUS_BACKUP);
        AddonInstallationInfo restoredAtEpoch = record(1805, 2, STATUS_BACKUP);
        // A valid date, yet the row must treat it like a missing one and leave the date out of the
        // tooltip.
        restoredAtEpoch.backupDate = QDateTime::fromMSecsSinceEpoch(0);

        // Spaces count, as the sheets are compared as text: this grey is written without them
        // while the other colours have them.
        const QString grey = QStringLiteral("rgb(114,114,114)");
        const QString offline = QStringLiteral("Unable to check cycle against server");
        const QString online = QStringLiteral("This addon has not yet been updated by the Cyclevane");
        // Cycle and revision are folded into one number, cycle * 100 + revision, so 1805 and 3
        // give 180503. The number after the tooltip is the status the badge shows, which need not
        // be the code in the record.
        QTest::newRow("current") << record(1805, 3, STATUS_CURRENT) << false << "1805 rev 3"
                                 << "rgb(56, 129, 56)"
                                 << "The most recent revision is installed" << 3 << 180503 << true << "green";
        QTest::newRow("outdated") << record(1805, 2, STATUS_OUTDATED) << false << "1805 rev 2"
                                  << "rgb(162, 100, 14)"
                                  << "The most recent revision is cycle 1806 rev 1" << 1 << 180502 << false << "orange";
        // The colour carries its own semicolon here, unlike those of the other looks, and the
        // expected sheet keeps it.
        QTest::newRow("backup") << restored << false << "1805 rev 2"
                                << "rgb(86, 61, 124);"
                                << QString("A backup from " +
                                           QLocale::system().toString(backupDate.date(), QLocale::ShortFormat) +
                                           " is installed")
                                << 2 << 180502 << false << "purple";
        QTest::newRow("backup, no date") << restoredNoDate << false << "1805 rev 2"
                                         << "rgb(86, 61, 124);"
                                         << "This revision is restored from backup" << 2 << 180502 << false << "purple";
        QTest::newRow("backup, epoch") << restoredAtEpoch << false << "1805 rev 2"
                                       << "rgb(86, 61, 124);"
                                       << "This revision is restored from backup" << 2 << 180502 << false << "purple";
        QTest::newRow("updating") << record(1805, 2, STATUS_UPDATING) << false << "1805 rev 2"
                                  << "rgb(30, 123, 151)"
                                  << "Your data is being updated. Please stand by..." << 4 << 180502 << false << "blue";
        // This row and the next apply the same record; only the connection differs, and with it
        // only the tooltip.
        QTest::newRow("not updated, offline") << record(1805, 2, STATUS_NOT_UPDATED) << false << "1805 rev 2" << grey
                                              << offline << 5 << 180502 << false << "grey";
        QTest::newRow("not updated, online") << record(1805, 2, STATUS_NOT_UPDATED) << true << "1805 rev 2" << grey
                                             << online << 5 << 180502 << false << "grey";
        // The -1 values mean there is no cycle to show, so the text becomes "Ready to update". The
        // combined number is still worked out by the same formula: -1 * 100 + -1 = -101.
        QTest::newRow("new hand-made mapping") << record(-1, -1, STATUS_NOT_UPDATED) << false << "Ready to update"
                                               << grey << offline << 5 << -101 << false << "grey";
        // No revision: ready to update, while the record said current.
        QTest::newRow("revision 0") << record(1805, 0, STATUS_CURRENT) << true << "Ready to update" << grey << online
                                    << 5 << 180500 << true << "grey";
        // A code outside the known ones is passed on unchanged as 7. It gets no colour and the
        // look "none", keeps the cycle text, and takes its tooltip from the connection as code 5
        // does.
        QTest::newRow("unknown code") << record(1805, 3, 7) << true << "1805 rev 3"
                                      << "" << online << 7 << 180503 << false << "none";
        // The badge text gives way to "Error", but the record's cycle and revision are still taken
        // over, hence 180503.
        QTest::newRow("error") << record(1805, 3, STATUS_ERROR) << false << "Error"
                               << "rgb(211, 55, 50)"
                               << "An error occurred. Please try to re-update this addon" << 0 << 180503 << false
                               << "red";
    }

    void statusBadge() {
        QFETCH(AddonInstallationInfo, info);
        QFETCH(bool, online);
        // Has to come before the record is applied, as the tooltip of a row that is not updated is
        // chosen then.
        setConnected(online);
        CAddonListItem row(nullptr, true);
        row.setAddonListInfo(info);

        QLabel* label = row.getPlatofrmLabel();
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QFETCH(QString, toolTip);
        QCOMPARE(label->text(), text);
        QCOMPARE(row.getCycleText(), text);
        // The badge draws its colour itself; the property names it.
        QVERIFY(label->styleSheet().isEmpty());
        QCOMPARE(row.badgeStyleSheet(), badge(colour));
        QCOMPARE(row.getCycleTextStylesheet(), badge(colour));
        // QTEST compares with the named column of the current data row, so no fetch is needed for
        // it.
        QTEST(label->property("badge").toString(), "look");
        QCOMPARE(label->toolTip(), toolTip);
        QCOMPARE(row.property("normalToolTip").toString(), toolTip);
        QTEST(row.labelColor(), "status");
        QTEST(row.cycleAndRevision(), "cycleAndRevision");
        QTEST(row.dataCurrent(), "dataCurrent");
        // Ties the flag to the badge: a row counts as being in error exactly when its badge says
        // so.
        QCOMPARE(row.hasError(), text == QLatin1String("Error"));
        // The mapping look: found by a scan.
        QCOMPARE(row.getSpecifiedByStylesheet(), badge("rgb(30, 123, 151)"));
    }

    // A failed task's text follows the error sentence in the badge's tooltip and is
    // the row's description for screen readers (its name stays as it was), until a
    // record without one or the row's next task.
    void failureStaysWithTheRow_data() {
        // Both rows run the same set-up and part only at the step that clears the failure.
        QTest::addColumn<QString>("clearedBy");
        QTest::newRow("the next task showing") << "task";
        QTest::newRow("a record without a failure") << "record";
    }
    void failureStaysWithTheRow() {
        QFETCH(QString, clearedBy);
        Row row;
        row.item.setText(QStringLiteral("Aerovanta A320"));
        row.item.setSimulator(QStringLiteral("XP11"));
        const QString sentence = QStringLiteral("An error occurred. Please try to re-update this addon");
        const QString failure = QStringLiteral(
            "Unable to decompress file navdata.zip: /sims/a/navdata cannot be written (Read-only file "
            "system).)");
        AddonInstallationInfo failed = record(1805, 2, STATUS_ERROR);
        failed.failure = failure;
        row.item.setAddonListInfo(failed);
        // The sentence and the cause are two lines of one tooltip. The normalToolTip property must
        // hold the same text as the label.
        QCOMPARE(row.item.getPlatofrmLabel()->toolTip(), sentence + "\n" + failure);
        QCOMPARE(row.item.property("normalToolTip").toString(), sentence + "\n" + failure);
        QCOMPARE(row.item.failure(), failure);
        // The accessible name is put together from the row's text, its simulator and its status.
        // The cause is kept out of it and goes into the description.
        QCOMPARE(row.item.accessibleName(), QStringLiteral("Aerovanta A320, XP11, error"));
        // Qt keeps and owns this interface, so the test must not delete it.
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&row.item);
        QVERIFY(group);
        QCOMPARE(group->text(QAccessible::Description), failure);

        if (clearedBy == QLatin1String("task")) {
            // A starting task drops only the cause. The general error sentence stays, because no
            // new record has changed the status.
            row.item.showQueuedIcon();
            QCOMPARE(row.item.getPlatofrmLabel()->toolTip(), sentence);
        } else {
            row.item.setAddonListInfo(record(1806, 1, STATUS_CURRENT));
            QCOMPARE(row.item.getPlatofrmLabel()->toolTip(), QStringLiteral("The most recent revision is installed"));
        }
        QVERIFY(row.item.failure().isEmpty());
        QVERIFY(row.item.accessibleDescription().isEmpty());
        // Checked after either way of clearing, so that the property cannot keep a cause the label
        // no longer shows.
        QCOMPARE(row.item.property("normalToolTip").toString(), row.item.getPlatofrmLabel()->toolTip());
    }

    // The code-5 text is the connection's when the record is applied, and stays.
    void offlineTextDoesNotFollowTheConnection() {
        setConnected(false);
        CAddonListItem row(nullptr, true);
        row.setAddonListInfo(record(1805, 2, STATUS_NOT_UPDATED));
        setConnected(true);
        QCOMPARE(row.getPlatofrmLabel()->toolTip(), QStringLiteral("Unable to check cycle against server"));
        // The same record again, applied while online: applying is what renews the text, even when
        // nothing in the record has changed.
        row.setAddonListInfo(record(1805, 2, STATUS_NOT_UPDATED));
        QCOMPARE(row.getPlatofrmLabel()->toolTip(),
                 QStringLiteral("This addon has not yet been updated by the Cyclevane"));
    }

    // Folder, mapping look and flags come with every record but an error record.
    void folderAndMappingLook() {
        CAddonListItem row(nullptr, false);
        QCOMPARE(row.saved(), false);
        QCOMPARE(row.mapped(), false);
        QCOMPARE(row.objectName(), QStringLiteral("addonListBackground"));
        // The row draws its looks itself: no style sheet on it or its controls.
        QVERIFY(row.findChild<QLabel*>("m_backgroundLabel") == row.getContentBackground());
        auto* path = row.findChild<QLabel*>("m_pathLabel");
        QVERIFY(path);
        // isHidden asks about the label itself. isVisible would be false in any case, since the
        // row around it is never shown.
        QVERIFY(path->isHidden());
        QVERIFY(path->font().bold());
        QCOMPARE(path->font().pixelSize(), 11);
        QVERIFY(row.styleSheet().isEmpty());
        for (QWidget* child : row.findChildren<QWidget*>())
            QVERIFY2(child->styleSheet().isEmpty(), qPrintable(child->objectName()));

        const QString folder = "/Applications/X-Plane 11/Aircraft/Aerovanta/Skyliner A320/plugins/navdata";
        row.setAddonListInfo(record(1805, 3, STATUS_CURRENT, folder, true));
        QCOMPARE(row.mappingPath(), folder);
        // The label shows a shortened folder and the tooltip the full one. The expected text comes
        // from the same helper with the limit 20, so this checks which shortening is used, not how
        // it cuts.
        QCOMPARE(path->text(), CIOUtils::Path::trimDirectoryA(folder, 20));
        QCOMPARE(path->toolTip(), folder);
        QVERIFY(row.mappedManually());
        QCOMPARE(row.property("mappingToolTip").toString(), QStringLiteral("This addon was manually added"));
        QCOMPARE(row.getSpecifiedByStylesheet(), badge("rgb(86, 61, 124);"));

        // An error record keeps the folder, the flags and the mapping tooltip.
        row.setAddonListInfo(record(1806, 1, STATUS_ERROR, "/elsewhere", false));
        // The error record came with "/elsewhere" and no manual flag, and neither may show up
        // here. A failed task must not make the row forget where its add-on is.
        QCOMPARE(row.mappingPath(), folder);
        QCOMPARE(path->text(), CIOUtils::Path::trimDirectoryA(folder, 20));
        QVERIFY(row.mappedManually());
        // Left over from the earlier record of a current installation. On a fresh row an error
        // record gives false, as the badge table expects.
        QVERIFY(row.dataCurrent());
        QCOMPARE(row.property("mappingToolTip").toString(), QStringLiteral("This addon was manually added"));
        // Cycle and revision are not among the values kept: 1806 * 100 + 1 = 180601 comes from the
        // error record.
        QCOMPARE(row.cycleAndRevision(), 180601);
        QVERIFY(row.hasError());

        // An ordinary record ends the error and replaces the folder's flags and the mapping
        // tooltip again.
        row.setAddonListInfo(record(1805, 3, STATUS_OUTDATED, "/sims/b", false));
        QVERIFY(!row.hasError());
        QVERIFY(!row.mappedManually());
        QCOMPARE(row.property("mappingToolTip").toString(),
                 QStringLiteral("This addon was automatically found by scanning"));

        // By hand: the Manual badge, the tooltip stays.
        row.setMappedManually();
        QVERIFY(row.mappedManually());
        QCOMPARE(row.getPlatofrmLabel()->text(), QStringLiteral("Manual"));
        // No semicolon after the colour here, while the mapping sheet above has one; both strings
        // are compared exactly.
        QCOMPARE(row.badgeStyleSheet(), badge("rgb(86, 61, 124)"));
        QCOMPARE(row.getPlatofrmLabel()->property("badge").toString(), QStringLiteral("purple"));
        QCOMPARE(row.property("mappingToolTip").toString(),
                 QStringLiteral("This addon was automatically found by scanning"));
    }

    void changedFolder() {
        CAddonListItem row(nullptr, true);
        row.setAddonListInfo(record(1805, 3, STATUS_CURRENT, "/sims/a"));
        auto* path = row.findChild<QLabel*>("m_pathLabel");
        // Doubled and trailing slashes are cleaned away before the folder is stored, leaving
        // "/sims/XP11/Aircraft/A320" with the platform's separators.
        row.setPath("/sims//XP11/Aircraft/A320//");
        const QString cleaned = QDir::toNativeSeparators("/sims/XP11/Aircraft/A320");
        QCOMPARE(row.mappingPath(), cleaned);
        QCOMPARE(path->toolTip(), cleaned);
        // A folder set this way is shortened differently from one that came with a record:
        // trimDirectory with 24, '.' and 3 instead of trimDirectoryA with 20.
        QCOMPARE(path->text(), CIOUtils::Path::trimDirectory(cleaned, 24, '.', 3));
        // A changed folder counts as mapped at once but as unsaved until save() is called.
        QVERIFY(!row.saved());
        QVERIFY(row.mapped());
        // Goes back to the folder of the last record, "/sims/a", and to the record's way of
        // shortening it. The row therefore has to remember that folder beside the changed one.
        row.revertPath();
        QCOMPARE(row.mappingPath(), QStringLiteral("/sims/a"));
        QCOMPARE(path->text(), CIOUtils::Path::trimDirectoryA("/sims/a", 20));
        row.save();
        QVERIFY(row.saved());
    }

    void simulatorBadgeAndGuids() {
        CAddonListItem row(nullptr, true);
        // The short name alone decides the long name in the tooltip and the simulator and platform
        // numbers checked below.
        row.setSimulator("FSX");
        auto* simulator = row.findChild<QLabel*>("m_simulatorLabel");
        QCOMPARE(simulator->text(), QStringLiteral("FSX"));
        QCOMPARE(simulator->toolTip(), QStringLiteral("Flight Simulator X"));
        QVERIFY(simulator->styleSheet().isEmpty());
        QVERIFY(simulator->font().bold());
        QCOMPARE(simulator->font().pixelSize(), 9);
        QCOMPARE(row.mappingSimulator(), 2);
        QCOMPARE(row.mappingPlatform(), 1);

        const QUuid addon = QUuid::createUuid();
        const QUuid mapping = QUuid::createUuid();
        // The two identifiers may be set in either order. The mapping's is remembered now but
        // reads as null until the row has an add-on, and then appears without being set again.
        row.setMappingGuid(mapping);
        QVERIFY(row.mappingGuid().isNull());  // no add-on yet
        row.setSimGuid(addon);
        QCOMPARE(row.simGuid(), addon);
        QCOMPARE(row.mappingGuid(), mapping);
        row.setText("Aerovanta A320");
        QCOMPARE(row.text(), QStringLiteral("Aerovanta A320"));
        QCOMPARE(row.mappingName(), QStringLiteral("Aerovanta A320"));
    }

    // The name area ticks the first check box as a click does.
    void nameAreaTicks() {
        CAddonListItem bare(nullptr, true);
        bare.resize(800, 36);
        // With no check box added, the click must pass without effect. Asking for a box at an
        // index that does not exist gives null.
        QTest::mouseClick(bare.findChild<QToolButton*>("m_nameButton"), Qt::LeftButton);  // nothing to tick
        QVERIFY(bare.checkboxAt(0) == nullptr);

        Row row;
        QCOMPARE(row.item.checkBoxCount(), 1);
        QVERIFY(row.item.checkboxAt(1) == nullptr);
        // Counts clicks rather than changes of state, because other code may listen to clicked.
        // The name area gives the first and pressCheckBox the second, while setChecked changes the
        // box without a third.
        QSignalSpy clicked(row.box, &QCheckBox::clicked);
        QTest::mouseClick(row.item.findChild<QToolButton*>("m_nameButton"), Qt::LeftButton);
        QVERIFY(row.item.checked(0));
        QCOMPARE(clicked.count(), 1);
        row.item.pressCheckBox(0);
        QVERIFY(!row.item.checked(0));
        row.item.setChecked(true, 0);
        QVERIFY(row.item.checked(0));
        QCOMPARE(clicked.count(), 2);  // setting is no click
    }

    // Busy: ring at 0, Cancel asks for the row's {add-on, mapping, 0}; after
    // disableMenu the Cancel entry stays disabled with its wait text.
    void busyRingAndCancel() {
        Row row;
        const QUuid addon = QUuid::createUuid();
        const QUuid mapping = QUuid::createUuid();
        row.item.setSimGuid(addon);
        row.item.setMappingGuid(mapping);
        // Made the first time a task shows, hidden again after it, never made twice.
        QVERIFY(!row.item.findChild<QToolButton*>("m_busyButton"));
        QVERIFY(!row.item.findChild<CCircularProgressBar*>("m_ring"));
        // Hiding before anything was shown must not create the busy button just to hide it.
        row.item.hideQueuedIcon();
        QVERIFY(!row.item.findChild<QToolButton*>("m_busyButton"));

        // Progress reported before the ring exists must not show up later: the ring starts at 0,
        // not at 70.
        row.item.setProgress(70);
        // Disabled here so that the check after Cancel can tell that the row enabled them again
        // itself.
        row.item.setButtonEnabled(false);
        row.item.showQueuedIcon();
        auto* busy = row.item.findChild<QToolButton*>("m_busyButton");
        auto* ring = row.item.findChild<CCircularProgressBar*>("m_ring");
        QVERIFY(busy && ring);
        // A second busy button of the same name would leave it open which one the lookup by name
        // returns.
        QCOMPARE(row.item.findChildren<QToolButton*>("m_busyButton").size(), 1);
        QVERIFY(!busy->isHidden());
        QCOMPARE(ring->value(), 0);
        row.item.setProgress(42);
        QCOMPARE(ring->value(), 42);
        row.item.setProcessToolTip("Downloading...");
        QCOMPARE(busy->toolTip(), QStringLiteral("Downloading..."));

        QList<CommandInfo> asked;
        // The signal is delivered directly within the same thread, so the list is filled by the
        // time trigger() returns.
        connect(&row.item, &CAddonListItem::loadingButtonMenuClicked, this,
                [&asked](CommandInfo const& info) { asked << info; });
        auto* cancel = row.item.findChild<QAction*>("m_cancelAction");
        QCOMPARE(cancel->text(), QStringLiteral("&Cancel"));
        QCOMPARE(busy->menu()->actions(), QList<QAction*>{cancel});
        // One trigger does three things: it sends the request once, hides the busy button and
        // enables the command buttons again, without waiting for the queue to answer.
        cancel->trigger();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].addonGuid, addon);
        QCOMPARE(asked[0].mappingGuid, mapping);
        QCOMPARE(asked[0].command, 0);
        QVERIFY(busy->isHidden());
        for (QToolButton* button : row.buttons) QVERIFY(button->isEnabled());

        row.item.disableMenu();
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(cancel->text(), QStringLiteral("Please wait current process to be done."));
        // Showing and hiding once more reuses the same action, and that must not enable Cancel
        // again.
        row.item.showQueuedIcon();
        row.item.hideQueuedIcon();
        QVERIFY(!cancel->isEnabled());
    }

    // The buttons go later, so a handler of theirs can still be running; the row
    // forgets them at once.
    // Rows share the size hints of badges alike in text and looks: each badge must still
    // be as large as a plain label of its own text and looks, also after its text, its
    // font or its margins change, and whichever badge of which row asked first.
    void badgeSizesFollowTheirText() {
        // What differs from a plain label of the badge's text and looks; empty if nothing.
        auto differs = [](QLabel const* badge) {
            // The yardstick is a fresh label given the badge's properties that bear on its size.
            // If a badge comes to depend on another such property, it has to be copied here too,
            // or the comparison reports a difference that is not one.
            QLabel label;
            label.setFont(badge->font());
            label.setContentsMargins(badge->contentsMargins());
            label.setAlignment(badge->alignment());
            label.setWordWrap(badge->wordWrap());
            label.setMinimumSize(badge->minimumSize());
            label.setMaximumWidth(badge->maximumWidth());
            label.setSizePolicy(badge->sizePolicy());
            label.setText(badge->text());
            QString difference;
            // The temporary QDebug is gone at the end of this statement, so the text is complete
            // before it is returned.
            QDebug(&difference) << badge->objectName() << badge->text() << "hints" << badge->sizeHint()
                                << badge->minimumSizeHint() << "where a plain label has" << label.sizeHint()
                                << label.minimumSizeHint();
            return badge->sizeHint() == label.sizeHint() && badge->minimumSizeHint() == label.minimumSizeHint()
                       ? QString()
                       : difference;
        };
// A macro, so that a failure leaves the test itself and is reported at the line of the check. The
// argument may be evaluated twice and should have no side effects.
#define CHECK_HINTS(badge) QVERIFY2(differs(badge).isEmpty(), qPrintable(differs(badge)))
        Row first;
        Row second;
        QLabel* badgeOfFirst = first.item.getPlatofrmLabel();
        QLabel* badgeOfSecond = second.item.getPlatofrmLabel();
        first.item.setAddonListInfo(record(1805, 3, STATUS_CURRENT));
        second.item.setAddonListInfo(record(1805, 3, STATUS_CURRENT));
        // Both badges now read "1805 rev 3" in the same look. The first asks first, so the second
        // may be answered from the shared size.
        CHECK_HINTS(badgeOfFirst);
        CHECK_HINTS(badgeOfSecond);
        // Another text; the other row's badge keeps its own.
        second.item.setAddonListInfo(record(-1, -1, STATUS_NOT_UPDATED));
        QCOMPARE(badgeOfSecond->text(), QStringLiteral("Ready to update"));
        CHECK_HINTS(badgeOfSecond);
        // The first badge is asked again after the second one's text has changed, to see that the
        // new size has not spread to it.
        CHECK_HINTS(badgeOfFirst);
        const QSize before = badgeOfFirst->sizeHint();
        // Same text, other looks: worked out again, not taken from the other badge.
        QFont larger = badgeOfFirst->font();
        // Only the font changes here and only the margins below, each followed by its own check,
        // so a size kept in spite of either change is noticed.
        larger.setPixelSize(20);
        badgeOfFirst->setFont(larger);
        CHECK_HINTS(badgeOfFirst);
        badgeOfFirst->setContentsMargins(10, 0, 10, 0);
        CHECK_HINTS(badgeOfFirst);
        // Guards against a comparison that holds only because nothing moved: the larger font and
        // 10 pixels on either side must make the badge wider than before.
        QVERIFY(badgeOfFirst->sizeHint().width() > before.width());
        // The simulator badges and the full-row labels too.
        first.item.setSimulator(QStringLiteral("FSX"));
        second.item.setSimulator(QStringLiteral("MSFS"));
        for (Row const* row : {&first, &second}) {
            CHECK_HINTS(row->item.findChild<QLabel*>(QStringLiteral("m_simulatorLabel")));
            CHECK_HINTS(row->item.getContentBackground());
        }
        // Badges of one text and other minimum sizes.
        first.item.setSimulator(QStringLiteral("1805 rev 3"));
        // The simulator badge now has the text both status badges started with, so a size looked
        // up by text alone could come from the wrong kind of badge.
        CHECK_HINTS(first.item.findChild<QLabel*>(QStringLiteral("m_simulatorLabel")));
        CHECK_HINTS(badgeOfSecond);
#undef CHECK_HINTS
    }

    void commandButtonsDestroyed() {
        Row row;
        // Turns null when the button is really deleted, which the plain pointers in row.buttons
        // cannot tell.
        QPointer<QToolButton> first = row.buttons[0];
        QCOMPARE(row.item.commandButtonCount(), 4);
        QCOMPARE(row.item.getButton(2), row.buttons[2]);
        // Takes out one button only; the count falls from 4 to 3 and the others stay.
        row.item.removeButton(row.buttons[3]);
        QCOMPARE(row.item.commandButtonCount(), 3);
        row.item.destroyCommandButtons();
        // The count is 0 at once, while the deletion itself is only waited for in the next check,
        // which runs the event loop. After this the pointers in row.buttons must not be used.
        QCOMPARE(row.item.commandButtonCount(), 0);
        QTRY_VERIFY(first.isNull());
    }
};

// The generated moc code is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
CV_GUI_TEST_MAIN(TestAddonRow)
#include "tst_addonrow.moc"
