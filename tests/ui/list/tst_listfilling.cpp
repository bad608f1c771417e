#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

#include "dataindex/cbackupconfigserializer.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "rowfixture.h"
#include "ui/widgets/ccircularprogressbar.h"

using rowfixture::addRow;

namespace {

AddonUIUpdateInfo ring(CAddonListItem const* row, bool visible, int taskType, float percent,
                       QString const& text = QString()) {
    AddonUIUpdateInfo info;
    info.addonGuid = row->simGuid();
    info.mappingGuid = row->mappingGuid();
    info.visible = visible;
    info.taskType = taskType;
    info.percent = percent;
    info.text = text;
    return info;
}

QColor highlight(CAddonListItem* row) {
    return row->highlight();
}

void setTheme(bool on) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("program/usetheme"), on);
}

}  // namespace

// The window fills the add-on list: one row per supported mapping with its check box
// and four buttons, the rows' requests, the select-all box and the rows' busy rings.
class TestListFilling : public QObject {
    Q_OBJECT
    std::unique_ptr<CMainWindow> m_window;
    cvgui::AddonFixture m_addon;

private slots:
    void init() {
        cvgui::clearCatalogues();
        m_addon = cvgui::addSupportedAddon(
            "Aerovanta A320",
            {{2, "/sims/FSX/SimObjects/Airplanes/A320"}, {4096, "/sims/XP11/Aircraft/A320"}, {256, "/sims/P3D/A320"}},
            1806, 1);
        m_window = cvgui::makeWindow();
        m_window->switchView(DISPLAY_MODE_ADDON_LIST);
    }

    void cleanup() {
        const bool idle = rowfixture::closeWindow(m_window);
        setTheme(true);
        QVERIFY(idle);
    }

    // The window builds a row from its record alone: with the model taken away, both
    // catalogues empty and the backup index's reads counted, the row shows what the
    // record holds (a request answered by nothing would leave it without the newest
    // data and the backups, and a look into the empty catalogue would drop the row).
    void rowFromTheRecordAlone() {
        CMainWindow& w = *m_window;
        ListItemMappingInfo info = cvgui::rowRecord(m_addon, 1, 1805, 3, STATUS_OUTDATED);
        QCOMPARE(info.latestCycle, 1806);
        auto backup = [](int cycle, int revision, QDateTime const& date) {
            AddonBackupInfo record;
            record.cycle = cycle;
            record.revision = revision;
            record.date = date;
            record.name = QStringLiteral("archive%1").arg(cycle);
            return record;
        };
        const QDateTime day(QDate(2018, 5, 24), QTime(9, 15));
        info.backups = {backup(1805, 1, day.addDays(1)), backup(1804, 2, day)};
        cvgui::clearCatalogues();
        int backupReads = 0;
        CBackupConfigSerializer::setReadHook([&backupReads] { ++backupReads; });
        CMainWindowModel* model = w.model();
        w.setModel(nullptr);
        w.addMappedAddons(&info, true);
        w.setModel(model);
        CBackupConfigSerializer::setReadHook({});
        QCOMPARE(backupReads, 0);
        QCOMPARE(w.normalView()->itemCount(), 1);
        CAddonListItem* row = w.normalView()->itemAt(0);
        // The backups the record held, for a press on Restore and the toolbar's Restore.
        w.onRowRestorePressed(row);
        QMenu* held = row->getButton(2)->menu();
        QVERIFY(held);
        QStringList entries;
        for (QAction* action : held->actions()) entries << action->text();
        auto entry = [](int cycle, int revision, QDateTime const& date) {
            return QStringLiteral("%1 rev %2 - %3")
                .arg(cycle)
                .arg(revision)
                .arg(QLocale::system().toString(date, QLocale::ShortFormat));
        };
        QCOMPARE(entries, (QStringList{entry(1805, 1, day.addDays(1)), entry(1804, 2, day)}));

        QCOMPARE(row->text(), QStringLiteral("Aerovanta A320"));
        QCOMPARE(row->mappingSimulator(), 4096);
        QCOMPARE(row->simGuid(), m_addon.addonGuid);
        QCOMPARE(row->mappingGuid(), m_addon.mappingGuids[1]);
        QCOMPARE(row->mappingPath(), QStringLiteral("/sims/XP11/Aircraft/A320"));
        // The newest data comes from the record.
        QCOMPARE(row->getPlatofrmLabel()->toolTip(), QStringLiteral("The most recent revision is cycle 1806 rev 1"));
        QCOMPARE(row->parentWidget()->parentWidget()->parentWidget(), w.normalView());  // page, viewport, list
        QVERIFY(row->saved() && row->mapped());
        QVERIFY(!w.mappingChanged());
        QCOMPARE(row->checkBoxCount(), 1);
        QCOMPARE(row->checkboxAt(0)->objectName(), QStringLiteral("rowCheckBox"));
        // A row that never ran a task has no busy button yet.
        QCOMPARE(cvgui::state(row, "m_busyButton"), QStringLiteral("missing"));

        CAddonListItem* unsaved = addRow(w, m_addon, 2, -1, -1, STATUS_NOT_UPDATED, false);
        QVERIFY(!unsaved->saved() && !unsaved->mapped());
        QVERIFY(w.mappingChanged());
        cvgui::grabPng(&w, "two-rows");
    }

    // Four buttons on every row; the list shows Update, Backup and Restore, the
    // mapping view the folder button, also for rows added while it shows.
    void buttonsPerView_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("list") << int(DISPLAY_MODE_ADDON_LIST)
                              << QStringList{"shown", "shown", "shown", "hidden", "hidden"};
        QTest::newRow("mapping view") << int(DISPLAY_MODE_ADDON_MAPPING)
                                      << QStringList{"hidden", "hidden", "hidden", "shown", "shown"};
    }

    void buttonsPerView() {
        QFETCH(int, mode);
        QFETCH(QStringList, states);
        CMainWindow& w = *m_window;
        w.switchView(mode);
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 3, STATUS_CURRENT);
        const QStringList names{"rowUpdateButton", "rowBackupButton", "rowRestoreButton", "rowFolderButton",
                                "m_pathLabel"};
        const QStringList toolTips{"Update this item", "Backup this item", "Restore this item from previous backup",
                                   "Modify path selected"};
        QCOMPARE(row->commandButtonCount(), 4);
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(cvgui::state(row, names[i]), states[i]);
            if (i < 4) {
                QCOMPARE(row->getButton(i)->objectName(), names[i]);
                QCOMPARE(row->getButton(i)->toolTip(), toolTips[i]);
                QVERIFY(!row->getButton(i)->icon().isNull());
            }
        }
        QCOMPARE(row->getPlatofrmLabel()->text(),
                 mode == DISPLAY_MODE_ADDON_LIST ? QStringLiteral("1805 rev 3") : QStringLiteral("Manual"));
        // The Restore button's menu is made when it is opened.
        QVERIFY(!row->getButton(2)->menu());
        w.switchView(DISPLAY_MODE_ADDON_LIST);
        QMenu* menu = rowfixture::openRestoreMenu(row);
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("No backup found"));
        QVERIFY(!menu->actions()[0]->menu());
    }

    // Update, Backup and the folder button ask the model through the window's signal.
    void rowRequests() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 1, 1805, 3, STATUS_CURRENT);
        QList<CommandButtonClickedInfo> asked;
        w.connectOperationButtonClicked(this, [&asked](CommandButtonClickedInfo const& info) { asked << info; });
        cvgui::click(row, "rowUpdateButton");
        cvgui::click(row, "rowBackupButton");
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        cvgui::click(row, "rowFolderButton");
        QCOMPARE(asked.size(), 3);
        for (int i = 0; i < asked.size(); ++i) {
            QCOMPARE(asked[i].addonGuid, m_addon.addonGuid);
            QCOMPARE(asked[i].mappingGuid, m_addon.mappingGuids[1]);
            QCOMPARE(asked[i].command, QList<int>({COMMAND_UPDATE, COMMAND_BACKUP, COMMAND_CHANGE_FOLDER})[i]);
            QVERIFY(asked[i].data.isNull());
        }
    }

    // A refill while the handler of a row's button waits in a dialog (the model asks
    // for a folder so): the row goes inside the dialog's loop, safely.
    void refillWhileARowButtonWaits() {
        CMainWindow& w = *m_window;
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        QPointer<CAddonListItem> row = addRow(w, m_addon, 0, 1805, 3, STATUS_CURRENT);
        w.connectOperationButtonClicked(
            this, [&w](CommandButtonClickedInfo const&) { QMessageBox::information(&w, "Folder", "Choose one"); });
        {
            cvgui::ModalAnswer answer("OK", [&w] { w.normalView()->clearList(); });
            cvgui::click(row, "rowFolderButton");
        }
        QVERIFY(row.isNull());
    }

    // Ticking rows one by one: partly, partly, all; one unticked: partly; none: unticked.
    void selectAllFollowsTheTicks() {
        CMainWindow& w = *m_window;
        QList<CAddonListItem*> rows;
        for (int i = 0; i < 3; ++i) rows << addRow(w, m_addon, i, 1805, 3, STATUS_CURRENT);
        auto* selectAll = cvgui::find<QCheckBox>(&w, "selectAllCheckBox");
        QCOMPARE(selectAll->checkState(), Qt::Unchecked);

        QList<Qt::CheckState> seen;
        cvgui::click(rows[0], "rowCheckBox");
        seen << selectAll->checkState();
        // The name area ticks as the box does.
        QTest::mouseClick(cvgui::find<QToolButton>(rows[1], "m_nameButton"), Qt::LeftButton);
        seen << selectAll->checkState();
        cvgui::click(rows[2], "rowCheckBox");
        seen << selectAll->checkState();
        QCOMPARE(w.checkedItemCount(), 3);
        cvgui::click(rows[1], "rowCheckBox");
        seen << selectAll->checkState();
        cvgui::click(rows[0], "rowCheckBox");
        cvgui::click(rows[2], "rowCheckBox");
        seen << selectAll->checkState();
        QCOMPARE(seen, (QList<Qt::CheckState>{Qt::PartiallyChecked, Qt::PartiallyChecked, Qt::Checked,
                                              Qt::PartiallyChecked, Qt::Unchecked}));
        QCOMPARE(w.checkedItemCount(), 0);
    }

    // A refill by the model: the old rows are freed before the new ones are made; the
    // ticks are counted again (none of the new rows is ticked).
    void refillCountsTheTicksAgain() {
        CMainWindow& w = *m_window;
        cvgui::addInstalledAddon(m_addon, 1805, 3);
        w.model()->addMappedAddons(true);
        QCOMPARE(w.normalView()->itemCount(), 3);
        QPointer<CAddonListItem> old = w.normalView()->itemAt(0);
        cvgui::click(old, "rowCheckBox");
        cvgui::click(w.normalView()->itemAt(1), "rowCheckBox");
        QCOMPARE(w.checkedItemCount(), 2);

        w.model()->addMappedAddons(true);
        QVERIFY(old.isNull());
        QCOMPARE(w.normalView()->itemCount(), 3);
        QCOMPARE(w.checkedItemCount(), 0);
        QCOMPARE(cvgui::state(&w, "selectAllCheckBox"), QStringLiteral("shown unchecked"));
        QVERIFY(w.normalView()->itemAt(0)->isVisibleTo(&w));

        // Nothing installed: no row, nothing ticked, nothing to act on.
        qDeleteAll(*CDataIndex::instance()->installedAddons());
        CDataIndex::instance()->installedAddons()->clear();
        w.model()->addMappedAddons(true);
        QCOMPARE(w.normalView()->itemCount(), 0);
        QCOMPARE(w.checkedItemCount(), 0);
        QCOMPARE(cvgui::state(&w, "selectAllCheckBox"), QStringLiteral("shown unchecked"));
        for (char const* name : {"updateButton", "backupButton", "restoreButton"})
            QCOMPARE(cvgui::state(&w, name), QStringLiteral("shown disabled"));
        QCOMPARE(cvgui::find<QToolButton>(&w, "selectButton")->toolTip(), QStringLiteral("Select all"));
    }

    // The display chain switches every row between the list's look and the mapping
    // view's, and the empty list between its two texts.
    void looksFollowTheView() {
        CMainWindow& w = *m_window;
        auto* empty = cvgui::find<QLabel>(&w, "emptyListLabel");
        QVERIFY(empty->isVisibleTo(&w));
        QVERIFY(empty->text().contains("Go to the <b>Addon Mappings</b> section"));
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        QVERIFY(empty->text().contains("Use the <b>Add</b> buttons above"));
        w.switchView(DISPLAY_MODE_ADDON_LIST);

        CAddonListItem* byHand = addRow(w, m_addon, 0, 1805, 3, STATUS_OUTDATED);
        ListItemMappingInfo scanned = cvgui::rowRecord(m_addon, 1, 1806, 1, STATUS_CURRENT);
        scanned.specified = false;
        w.addMappedAddons(&scanned, true);
        CAddonListItem* found = w.normalView()->itemAt(1);
        QVERIFY(!empty->isVisibleTo(&w));

        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        for (CAddonListItem* row : {byHand, found}) {
            QCOMPARE(cvgui::state(row, "rowUpdateButton"), QStringLiteral("hidden"));
            QCOMPARE(cvgui::state(row, "rowFolderButton"), QStringLiteral("shown"));
            QCOMPARE(cvgui::state(row, "m_pathLabel"), QStringLiteral("shown"));
        }
        QCOMPARE(byHand->getPlatofrmLabel()->text(), QStringLiteral("Manual"));
        QCOMPARE(byHand->getPlatofrmLabel()->toolTip(), QStringLiteral("This addon was manually added"));
        QCOMPARE(found->getPlatofrmLabel()->text(), QStringLiteral("Automatic"));
        QCOMPARE(found->getPlatofrmLabel()->toolTip(),
                 QStringLiteral("This addon was automatically found by scanning"));
        QCOMPARE(found->badgeStyleSheet(), found->getSpecifiedByStylesheet());

        w.switchView(DISPLAY_MODE_ADDON_LIST);
        QCOMPARE(cvgui::state(byHand, "rowUpdateButton"), QStringLiteral("shown"));
        QCOMPARE(cvgui::state(byHand, "rowFolderButton"), QStringLiteral("hidden"));
        QCOMPARE(cvgui::state(byHand, "m_pathLabel"), QStringLiteral("hidden"));
        QCOMPARE(byHand->getPlatofrmLabel()->text(), QStringLiteral("1805 rev 3"));
        QCOMPARE(byHand->getPlatofrmLabel()->toolTip(), QStringLiteral("The most recent revision is cycle 1806 rev 1"));
        QCOMPARE(found->badgeStyleSheet(), found->getCycleTextStylesheet());
    }

    // The rows draw their looks without style sheets: the badge shows the colour of
    // each status, and a new status repaints the badge in its colour.
    void badgeColours() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 3, STATUS_OUTDATED);
        // Nothing above the rows holds a style sheet either.
        for (QWidget* up = row; up != &w; up = up->parentWidget())
            QVERIFY2(up->styleSheet().isEmpty(), qPrintable(up->objectName()));
        for (QWidget* widget : row->findChildren<QWidget*>())
            QVERIFY2(widget->styleSheet().isEmpty(), qPrintable(widget->objectName()));
        // Left of the text, right of the rounded corners: the badge's own colour.
        auto colourAt = [](QLabel* badge) { return badge->grab().toImage().pixelColor(4, badge->height() / 2); };
        QLabel* badge = row->getPlatofrmLabel();
        QTRY_COMPARE(colourAt(badge), QColor(162, 100, 14));
        QCOMPARE(colourAt(cvgui::find<QLabel>(row, "m_simulatorLabel")), QColor(114, 114, 114));

        const QList<QPair<int, QColor>> statuses{{STATUS_CURRENT, QColor(56, 129, 56)},
                                                 {STATUS_ERROR, QColor(211, 55, 50)},
                                                 {STATUS_BACKUP, QColor(86, 61, 124)},
                                                 {STATUS_UPDATING, QColor(30, 123, 151)},
                                                 {STATUS_NOT_UPDATED, QColor(114, 114, 114)}};
        for (auto const& status : statuses) {
            CommandInfo task{m_addon.addonGuid, m_addon.mappingGuids[0], COMMAND_UPDATE};
            AddonInstallationInfo info;
            info.cycle = 1806;
            info.revision = 1;
            info.color = status.first;
            info.installedPath = "/sims/FSX/SimObjects/Airplanes/A320";
            info.specified = true;
            w.updateAddonStatus(&task, info);
            QCOMPARE(colourAt(badge), status.second);
        }
        // The mapping look: by hand, purple.
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        QCOMPARE(colourAt(badge), QColor(86, 61, 124));
        cvgui::grabPng(&w, "badge-colours");
    }

    // A row's button reached by the keyboard shows a focus frame and takes Space as a
    // click.
    void focusedRowButton() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 3, STATUS_OUTDATED);
        QToolButton* update = row->getButton(0);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const QImage unfocused = update->grab().toImage();
        row->checkboxAt(0)->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < 10 && !update->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(update->hasFocus());
        QVERIFY(update->grab().toImage() != unfocused);
        cvgui::grabPng(row, "focused-update-button");
        QList<CommandButtonClickedInfo> asked;
        w.connectOperationButtonClicked(this, [&asked](CommandButtonClickedInfo const& info) { asked << info; });
        QTest::keyClick(update, Qt::Key_Space);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].command, int(COMMAND_UPDATE));
    }

    void tickedRowHighlight_data() {
        QTest::addColumn<bool>("theme");
        QTest::addColumn<QColor>("ticked");
        QTest::newRow("theme on") << true << QColor(190, 190, 190, 220);
        QTest::newRow("theme off") << false << QColor(210, 210, 210, 255);
    }

    void tickedRowHighlight() {
        QFETCH(bool, theme);
        setTheme(theme);
        CAddonListItem* row = addRow(*m_window, m_addon, 0, 1805, 3, STATUS_CURRENT);
        // A point of the row's background beside its controls: drawn in the
        // highlight while ticked, and as before once unticked.
        QLabel* background = row->getContentBackground();
        const QPoint spot(background->width() / 2, 1);
        const QRgb unticked = background->grab().toImage().pixel(spot);
        cvgui::click(row, "rowCheckBox");
        QTEST(highlight(row), "ticked");
        QVERIFY(background->grab().toImage().pixel(spot) != unticked);
        cvgui::grabPng(row, theme ? "ticked-theme-on" : "ticked-theme-off");
        // Set by code, not clicked: the highlight follows all the same.
        row->setChecked(false, 0);
        QCOMPARE(highlight(row), QColor(Qt::transparent));
        QCOMPARE(background->grab().toImage().pixel(spot), unticked);
    }

    // Queued and running tasks: the busy ring, the buttons disabled until the ring
    // goes; percentages truncated.
    // A failure's text reaches the row with the task's status and with a refill's
    // record, and goes when a task shows on the row.
    void failureOnTheRow() {
        CMainWindow& w = *m_window;
        const QString sentence = QStringLiteral("An error occurred. Please try to re-update this addon");
        const QString failure = QStringLiteral("/sims/FSX/SimObjects/Airplanes/A320 cannot be written");
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 3, STATUS_CURRENT);
        CommandInfo task{m_addon.addonGuid, m_addon.mappingGuids[0], COMMAND_UPDATE};
        AddonInstallationInfo failed;
        failed.cycle = 1805;
        failed.revision = 3;
        failed.color = STATUS_ERROR;
        failed.failure = failure;
        w.updateAddonStatus(&task, failed);
        QCOMPARE(row->getPlatofrmLabel()->toolTip(), sentence + "\n" + failure);
        QCOMPARE(row->accessibleDescription(), failure);

        w.normalView()->clearList();
        ListItemMappingInfo refilled = cvgui::rowRecord(m_addon, 0, 1805, 3, STATUS_OUTDATED);
        refilled.failure = failure;
        w.addMappedAddons(&refilled, true);
        row = w.normalView()->itemAt(0);
        QCOMPARE(row->getPlatofrmLabel()->toolTip(), "The most recent revision is cycle 1806 rev 1\n" + failure);
        QCOMPARE(row->accessibleDescription(), failure);

        AddonUIUpdateInfo queued = ring(row, true, TASK_TYPE_DOWNLOAD | TASK_TYPE_WAITING, 0);
        w.setLoadingIconVisible(&queued);
        QCOMPARE(row->getPlatofrmLabel()->toolTip(), QStringLiteral("The most recent revision is cycle 1806 rev 1"));
        QVERIFY(row->accessibleDescription().isEmpty());
        AddonUIUpdateInfo done = ring(row, false, TASK_TYPE_DOWNLOAD, 100);
        w.setLoadingIconVisible(&done);
    }

    void busyRing() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 3, STATUS_CURRENT);
        CAddonListItem* other = addRow(w, m_addon, 1, 1805, 3, STATUS_CURRENT);

        AddonUIUpdateInfo queued = ring(row, true, TASK_TYPE_DOWNLOAD | TASK_TYPE_WAITING, 40, "Waiting");
        w.setLoadingIconVisible(&queued);
        QCOMPARE(cvgui::state(row, "m_busyButton"), QStringLiteral("shown"));
        auto* busyRing = cvgui::find<CCircularProgressBar>(row, "m_ring");
        QCOMPARE(busyRing->value(), 0);
        // Made now, it stands where the row always had it: after the name, named for
        // the add-on (and its simulator: another row shows the same add-on), its Tab
        // stop between the tick box and the command buttons.
        auto* busy = cvgui::find<QToolButton>(row, "m_busyButton");
        QTRY_VERIFY(busy->x() >= cvgui::find<QWidget>(row, "m_nameButton")->geometry().right());
        QVERIFY(busy->geometry().right() <= cvgui::find<QWidget>(row, "m_simulatorLabel")->x());
        QCOMPARE(busy->accessibleName(), QStringLiteral("Task of ") + row->text() + QStringLiteral(", FSX"));
        QCOMPARE(row->checkboxAt(0)->nextInFocusChain(), busy);
        QCOMPARE(busy->nextInFocusChain(), row->getButton(0));
        for (int i = 0; i < 4; ++i) QVERIFY(!row->getButton(i)->isEnabled());
        for (int i = 0; i < 4; ++i) QVERIFY(other->getButton(i)->isEnabled());

        AddonUIUpdateInfo running = ring(row, true, TASK_TYPE_DOWNLOAD, 99.9f, "0.99 MB/1.00 MB downloaded (99%)");
        w.updateLoadingIconStatus(&running);
        QCOMPARE(busyRing->value(), 99);
        QCOMPARE(cvgui::find<QToolButton>(row, "m_busyButton")->toolTip(),
                 QStringLiteral("0.99 MB/1.00 MB downloaded (99%)"));

        AddonUIUpdateInfo finishing = ring(row, true, TASK_TYPE_COPY, 0, "Please wait");
        w.disableLoadingIconMenu(&finishing);
        auto* cancel = cvgui::find<QAction>(row, "m_cancelAction");
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(cvgui::find<QToolButton>(row, "m_busyButton")->toolTip(), QStringLiteral("Please wait"));

        // Hiding enables every button, whatever disabled it.
        row->getButton(3)->setEnabled(false);
        AddonUIUpdateInfo done = ring(row, false, TASK_TYPE_DOWNLOAD, 100);
        w.setLoadingIconVisible(&done);
        QCOMPARE(cvgui::state(row, "m_busyButton"), QStringLiteral("hidden"));
        for (int i = 0; i < 4; ++i) QVERIFY(row->getButton(i)->isEnabled());

        // The new state of a finished task.
        CommandInfo task{m_addon.addonGuid, m_addon.mappingGuids[0], COMMAND_UPDATE};
        AddonInstallationInfo current;
        current.cycle = 1806;
        current.revision = 1;
        current.color = STATUS_CURRENT;
        current.installedPath = "/sims/FSX/SimObjects/Airplanes/A320";
        w.updateAddonStatus(&task, current);
        QCOMPARE(row->getCycleText(), QStringLiteral("1806 rev 1"));

        // Reports for rows the list does not hold change nothing.
        AddonUIUpdateInfo stray;
        stray.addonGuid = QUuid::createUuid();
        stray.visible = true;
        w.setLoadingIconVisible(&stray);
        w.updateLoadingIconStatus(&stray);
        w.disableLoadingIconMenu(&stray);
        CommandInfo strayTask{stray.addonGuid, QUuid::createUuid(), COMMAND_UPDATE};
        w.updateAddonStatus(&strayTask, current);
        QCOMPARE(cvgui::state(other, "m_busyButton"), QStringLiteral("missing"));
    }

    // Cancel on a row whose task waits: the model drops it and hides the ring.
    void cancelReachesTheModel() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 3, STATUS_CURRENT);
        auto* blocker = new rowfixture::QueueBlocker;
        QVERIFY(blocker->block());
        CommandButtonClickedInfo update{m_addon.addonGuid, m_addon.mappingGuids[0], COMMAND_UPDATE, 0, QVariant()};
        w.model()->onCommandButtonClicked(update);
        CProgramCommandQueue* queue = CProgramCommandQueue::instance();
        QCOMPARE(queue->taskCount(COMMAND_UPDATE), 1);
        QCOMPARE(cvgui::state(row, "m_busyButton"), QStringLiteral("shown"));
        QVERIFY(!row->getButton(0)->isEnabled());

        cvgui::find<QAction>(row, "m_cancelAction")->trigger();
        QCOMPARE(queue->taskCount(COMMAND_UPDATE), 0);
        QCOMPARE(cvgui::state(row, "m_busyButton"), QStringLiteral("hidden"));
        QVERIFY(row->getButton(0)->isEnabled());
        blocker->release();
    }
};

CV_GUI_TEST_MAIN(TestListFilling)
#include "tst_listfilling.moc"
