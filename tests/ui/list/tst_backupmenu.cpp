#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "commands/crestorecommand.h"
#include "dataindex/cbackupconfigserializer.h"
#include "foundation/cioutils.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "rowfixture.h"
#include "testfiles.h"
#include "ui/list/cnormalview.h"

using cvgui::ModalAnswer;
using rowfixture::addRow;

namespace {

QString entryText(AddonBackupInfo const& backup) {
    return QStringLiteral("%1 rev %2 - %3")
        .arg(backup.cycle)
        .arg(backup.revision)
        .arg(QLocale::system().toString(backup.date, QLocale::ShortFormat));
}

// The entries of a menu as shown, '&' kept.
QStringList entries(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The named action of the sub-menu of the menu's entry at `index`.
QAction* entryAction(QMenu* menu, int index, char const* name) {
    QAction* entry = menu ? menu->actions().value(index) : nullptr;
    if (entry && entry->menu())
        for (QAction* action : entry->menu()->actions())
            if (action->objectName() == QLatin1String(name)) return action;
    QTest::qFail(qPrintable(QStringLiteral("no %1 in entry %2").arg(QLatin1String(name)).arg(index)), __FILE__,
                 __LINE__);
    return nullptr;
}

// Restore tasks as the queue starts them: {mapping, restore mode}.
struct StartedRestores : QObject {
    QList<QPair<QUuid, int>> started;
    StartedRestores() {
        connect(CProgramCommandQueue::instance(), &CProgramCommandQueue::taskStarted, this, [this](CQueueable* task) {
            if (auto* restore = qobject_cast<CRestoreCommand*>(task))
                started << qMakePair(restore->commandIdentifier()->mappingGuid, restore->restoreMode());
        });
    }
};

}  // namespace

// The backup menu of a row's Restore button and the toolbar's Restore, on real
// archives written by the program's backup code.
class TestBackupMenu : public QObject {
    Q_OBJECT
    std::unique_ptr<CMainWindow> m_window;
    cvgui::AddonFixture m_addon;      // XP11 and FSX mappings
    QList<AddonBackupInfo> m_xplane;  // older, newer
    QList<AddonBackupInfo> m_fsx;

private slots:
    void init() {
        cvgui::clearCatalogues();
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();
        const QString sims = cvtest::temporaryHome() + "/sims";
        m_addon = cvgui::addSupportedAddon("Aerovanta A320", {{4096, sims + "/XP11/A320"}, {2, sims + "/FSX/A320"}});
        cvgui::addInstalledAddon(m_addon, 1805, 2);
        const QDate day(2018, 5, 24);
        m_xplane =
            cvgui::writeBackups(m_addon.addonGuid, m_addon.mappingGuids[0], "XP11", m_addon.folders[0],
                                {{QDateTime(day, QTime(10, 0)), 1804, 1}, {QDateTime(day, QTime(12, 0)), 1805, 2}});
        m_fsx = cvgui::writeBackups(m_addon.addonGuid, m_addon.mappingGuids[1], "FSX", m_addon.folders[1],
                                    {{QDateTime(day, QTime(11, 0)), 1805, 1}});
        QCOMPARE(m_xplane.size(), 2);
        QCOMPARE(m_fsx.size(), 1);
        m_window = cvgui::makeWindow();
        m_window->switchView(DISPLAY_MODE_ADDON_LIST);
    }

    void cleanup() {
        CBackupConfigSerializer::setReadHook({});
        const bool idle = rowfixture::closeWindow(m_window);
        QVERIFY(idle);
    }

    // This mapping's archives, newest first, each with Restore, a hidden View and
    // Delete; a mapping without archives: the one entry "No backup found".
    void menuOfARow() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);
        QMenu* menu = rowfixture::openRestoreMenu(row);
        QVERIFY(menu);
        QCOMPARE(entries(menu), (QStringList{entryText(m_xplane[1]), entryText(m_xplane[0])}));
        QCOMPARE(entryText(m_xplane[1]),
                 "1805 rev 2 - " +
                     QLocale::system().toString(QDateTime(QDate(2018, 5, 24), QTime(12, 0)), QLocale::ShortFormat));
        for (QAction* entry : menu->actions()) {
            QVERIFY(entry->menu());
            QCOMPARE(entries(entry->menu()), (QStringList{"&Restore", "&View", "-", "&Delete"}));
            QVERIFY(!entry->menu()->actions()[1]->isVisible());
        }

        // Clicked again: built anew and opened; the sibling mapping's archive is not offered.
        {
            ModalAnswer answer(ModalAnswer::cancel);
            cvgui::click(row, "rowRestoreButton");
            QCOMPARE(answer.seen(), QStringList{"menu: " + entryText(m_xplane[1]) + "|" + entryText(m_xplane[0])});
        }
        QVERIFY(row->getButton(2)->menu() != menu);

        cvgui::clearCatalogues();
        const cvgui::AddonFixture bare = cvgui::addSupportedAddon("Jetliner 737", {{2, "/sims/FSX/737"}});
        CAddonListItem* none = addRow(w, bare, 0, 1805, 2, STATUS_CURRENT);
        ModalAnswer answer(ModalAnswer::cancel);
        cvgui::click(none, "rowRestoreButton");
        QCOMPARE(answer.seen(), QStringList{"menu: No backup found"});
        // Enabled, so that the keyboard's highlight (and a screen reader) reaches it; it
        // has no sub-menu and starts nothing.
        QAction* noBackup = none->getButton(2)->menu()->actions()[0];
        QVERIFY(noBackup->isEnabled());
        QVERIFY(!noBackup->menu());
        QCOMPARE(noBackup->objectName(), QStringLiteral("noBackupAction"));
    }

    // A refill makes no menu: a row's Restore menu is made when it is opened, by mouse
    // or keyboard, from the backups as they are then; the toolbar's Restore makes the
    // menus it needs from what the refill's one read gave the rows.
    void menusAreMadeWhenNeeded() {
        CMainWindow& w = *m_window;
        const QString sims = cvtest::temporaryHome() + "/sims";
        QList<cvgui::AddonFixture> bare;
        for (int i = 0; i < 300; ++i) {
            bare << cvgui::addSupportedAddon(QStringLiteral("Jet %1").arg(i, 3, 10, QChar('0')),
                                             {{2, sims + QStringLiteral("/FSX/Jet %1").arg(i)}});
            cvgui::addInstalledAddon(bare.last(), 1805, 2);
        }
        int reads = 0;
        CBackupConfigSerializer::setReadHook([&reads] { ++reads; });
        w.model()->addMappedAddons(true);
        CNormalView* list = w.normalView();
        QCOMPARE(list->itemCount(), bare.size() + 2);
        QCOMPARE(reads, 1);
        QCOMPARE(list->findChildren<QMenu*>().size(), 0);

        // By mouse: a row without backups.
        CAddonListItem* jet = list->itemAt(bare[7].addonGuid, bare[7].mappingGuids[0]);
        QStringList shown;
        QMenu* menu = rowfixture::openRestoreMenu(jet, &shown);
        QCOMPARE(shown, QStringList{"menu: No backup found"});
        QVERIFY(menu && !menu->actions().value(0)->menu());
        QCOMPARE(reads, 2);
        // By keyboard: the FSX mapping's one archive.
        CAddonListItem* fsx = list->itemAt(m_addon.addonGuid, m_addon.mappingGuids[1]);
        {
            ModalAnswer answer(ModalAnswer::cancel);
            QTest::keyClick(fsx->getButton(2), Qt::Key_Space);
            QCOMPARE(answer.seen(), QStringList{"menu: " + entryText(m_fsx[0])});
        }
        QCOMPARE(reads, 3);
        QCOMPARE(list->findChildren<QMenu*>("backupMenu").size(), 2);

        // The toolbar's Restore on the XP11 row, never opened, and the row without
        // backups: the newest of the backups the refill read, without reading again.
        cvgui::writeBackups(m_addon.addonGuid, m_addon.mappingGuids[0], "XP11", m_addon.folders[0],
                            {{QDateTime(QDate(2018, 6, 1), QTime(9, 0)), 1806, 1}});
        CAddonListItem* xplane = list->itemAt(m_addon.addonGuid, m_addon.mappingGuids[0]);
        QVERIFY(!xplane->getButton(2)->menu());
        for (CAddonListItem* row : {xplane, jet}) cvgui::click(row, "rowCheckBox");
        auto* blocker = new rowfixture::QueueBlocker;
        QVERIFY(blocker->block());
        w.setOperationButtonEnabled(true);
        reads = 0;
        {
            cvgui::NoModalExpected quiet;
            cvgui::click(&w, "restoreButton");
        }
        CProgramCommandQueue* queue = CProgramCommandQueue::instance();
        QCOMPARE(queue->taskCount(COMMAND_RESTORE), 1);
        QCOMPARE(reads, 0);
        QCOMPARE(entries(xplane->getButton(2)->menu()), (QStringList{entryText(m_xplane[1]), entryText(m_xplane[0])}));
        QCOMPARE(cvgui::state(xplane, "m_busyButton"), QStringLiteral("shown"));
        QCOMPARE(cvgui::state(jet, "m_busyButton"), QStringLiteral("missing"));
        QCOMPARE(list->findChildren<QMenu*>("backupMenu").size(), 3);

        cvgui::find<QAction>(xplane, "m_cancelAction")->trigger();
        QCOMPARE(queue->taskCount(COMMAND_RESTORE), 0);
        blocker->release();
    }

    // Held down, the Restore button of a freshly filled row opens its menu before it is
    // let go: the backups the fill read for it, or "No backup found", with no read of
    // its own; letting go runs no handler. A click still reads the backups anew and
    // opens their menu.
    void pressAndHold_data() {
        QTest::addColumn<int>("mapping");  // 0, 1: the add-on's; 2: a mapping without backups
        QTest::newRow("two backups") << 0;
        QTest::newRow("one backup") << 1;
        QTest::newRow("no backup") << 2;
    }
    void pressAndHold() {
        QFETCH(int, mapping);
        CMainWindow& w = *m_window;
        const cvgui::AddonFixture bare =
            cvgui::addSupportedAddon("Jetliner 737", {{2, cvtest::temporaryHome() + "/sims/FSX/737"}});
        cvgui::addInstalledAddon(bare, 1805, 2);
        int reads = 0;
        CBackupConfigSerializer::setReadHook([&reads] { ++reads; });
        w.model()->addMappedAddons(true);
        QCOMPARE(reads, 1);
        const QUuid addon = mapping < 2 ? m_addon.addonGuid : bare.addonGuid;
        const QUuid mappingGuid = mapping < 2 ? m_addon.mappingGuids[mapping] : bare.mappingGuids[0];
        CAddonListItem* row = w.normalView()->itemAt(addon, mappingGuid);
        QVERIFY(row);
        QToolButton* restore = row->getButton(2);
        QVERIFY(!restore->menu());
        const QString listed = QStringList{"menu: " + entryText(m_xplane[1]) + "|" + entryText(m_xplane[0]),
                                           "menu: " + entryText(m_fsx[0]), QStringLiteral("menu: No backup found")}
                                   .value(mapping);

        const int delay = restore->style()->styleHint(QStyle::SH_ToolButton_PopupDelay, nullptr, restore);
        QVERIFY(delay > 0);
        {
            ModalAnswer answer(ModalAnswer::cancel);
            QTest::mousePress(restore, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(answer.done(), delay + 10000);
            QCOMPARE(answer.seen(), QStringList{listed});
        }
        {
            cvgui::NoModalExpected nothing;
            QTest::mouseRelease(restore, Qt::LeftButton);
            QTest::qWait(50);  // a fixed wait: the release may open no second listing
        }
        QCOMPARE(reads, 1);
        QVERIFY(!restore->isDown());

        ModalAnswer answer(ModalAnswer::cancel);
        QTest::mouseClick(restore, Qt::LeftButton);
        QCOMPARE(answer.seen(), QStringList{listed});
        QCOMPARE(reads, 2);
    }

    // Screen readers hear the Restore button as Qt tells a tool button that carries a
    // menu, before its menu is made and after; opening it through them opens the menu
    // of the backups as they are then.
    void toldAsAMenuButton() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);
        QToolButton* restore = row->getButton(2);
        QWidget beside;
        auto* reference = new QToolButton(&beside);
        reference->setAccessibleName(restore->accessibleName());
        reference->setToolTip(restore->toolTip());
        reference->setAutoRaise(true);
        reference->setMenu(new QMenu(reference));
        auto told = [](QWidget* button) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            if (!face || !face->actionInterface()) return QStringList{"none"};
            const QAccessible::State state = face->state();
            return QStringList{QString::number(face->role()), face->text(QAccessible::Name),
                               face->text(QAccessible::Description),
                               face->actionInterface()->actionNames().join(QLatin1Char(',')),
                               QStringLiteral("popup=%1 hot=%2 focusable=%3 pressed=%4 disabled=%5")
                                   .arg(state.hasPopup)
                                   .arg(state.hotTracked)
                                   .arg(state.focusable)
                                   .arg(state.pressed)
                                   .arg(state.disabled)};
        };
        QVERIFY(!restore->menu());
        QCOMPARE(told(restore), told(reference));
        QCOMPARE(told(restore).value(3), QStringLiteral("ShowMenu,Press,SetFocus"));
        rowfixture::openRestoreMenu(row);
        QCOMPARE(told(restore), told(reference));
        restore->setEnabled(false);
        reference->setEnabled(false);
        QCOMPARE(told(restore), told(reference));
        restore->setEnabled(true);

        ModalAnswer answer(ModalAnswer::cancel);
        QAccessible::queryAccessibleInterface(restore)->actionInterface()->doAction(
            QAccessibleActionInterface::showMenuAction());
        // The action returns at once; the menu opens after it.
        QTRY_VERIFY(answer.done());
        QCOMPARE(answer.seen(), QStringList{"menu: " + entryText(m_xplane[1]) + "|" + entryText(m_xplane[0])});
    }

    // "&Restore" asks the model for a restore into the folder: the task it queues
    // runs (and, offline, stops at once) in restore mode 1.
    void restoreReachesTheModel() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);
        StartedRestores restores;
        {
            ModalAnswer answer({entryText(m_xplane[0]), "Restore"});
            cvgui::click(row, "rowRestoreButton");
        }
        QTRY_COMPARE(restores.started.size(), 1);
        QCOMPARE(restores.started[0], qMakePair(m_addon.mappingGuids[0], int(RESTORE_INTO_FOLDER)));
        QVERIFY(rowfixture::queueIdle());
        // "&View", shown by nobody, asks for mode 2.
        QAction* view = entryAction(row->getButton(2)->menu(), 0, "backupViewAction");
        QVERIFY(view);
        view->trigger();
        QTRY_COMPARE(restores.started.size(), 2);
        QCOMPARE(restores.started[1].second, int(RESTORE_VIEW));
        QVERIFY(rowfixture::queueIdle());
    }

    // Delete asks first ("No" leaves the archive), then removes only that archive;
    // an archive already gone is "Backup not removed".
    void deleteArchive() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);
        const QString older = m_xplane[0].path;
        const QString question = "box: Remove backup: You are about to remove the backup from " +
                                 QLocale::system().toString(m_xplane[0].date, QLocale::ShortFormat) +
                                 ", cycle 1804 rev 1.\n\nThis operation cannot be undone. Would you like to proceed?";
        {
            ModalAnswer answer({entryText(m_xplane[0]), "Delete", "No"});
            cvgui::click(row, "rowRestoreButton");
            QTRY_VERIFY(answer.done());  // the question comes once the menu has gone
            QCOMPARE(answer.seen().value(2), question);
        }
        QVERIFY(QFile::exists(older));
        {
            ModalAnswer answer({entryText(m_xplane[0]), "Delete", "Yes", "OK"});
            cvgui::click(row, "rowRestoreButton");
            QTRY_VERIFY(answer.done());
            QCOMPARE(answer.seen().value(3),
                     QStringLiteral("box: Backup removed: Your selected backup has been removed."));
        }
        QVERIFY(!QFile::exists(older));
        QVERIFY(QFile::exists(m_xplane[1].path));
        QVERIFY(QFile::exists(m_fsx[0].path));

        // The menu the button holds still lists it; the next one does not.
        QMenu* held = row->getButton(2)->menu();
        QCOMPARE(held->actions().size(), 2);
        {
            ModalAnswer answer({"Yes", "OK"});
            entryAction(held, 1, "backupDeleteAction")->trigger();
            QTRY_VERIFY(answer.done());  // the question comes once the trigger is over
            QCOMPARE(answer.seen().value(1),
                     QStringLiteral("box: Backup not removed: Your selected backup could not be removed. Please try "
                                    "again later."));
        }
        ModalAnswer answer(ModalAnswer::cancel);
        cvgui::click(row, "rowRestoreButton");
        QCOMPARE(answer.seen(), QStringList{"menu: " + entryText(m_xplane[1])});
    }

    // Only a plain name inside the backup folder is ever removed.
    void archiveToRemove_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        const QString folder = CIOUtils::Path::defaultBackupDirectory();
        QTest::newRow("archive") << "c0ffee_20180524120000"
                                 << CIOUtils::Path::appendPath(folder, "c0ffee_20180524120000.bak");
        QTest::newRow("dots") << ".." << CIOUtils::Path::appendPath(folder, "...bak");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("parent folder") << "../settings"
                                       << "";
        QTest::newRow("sub-folder") << "old/x"
                                    << "";
        QTest::newRow("backslash") << "..\\x"
                                   << "";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "";
    }

    void archiveToRemove() {
        QFETCH(QString, name);
        QTEST(CMainWindow::backupArchivePath(name), "path");
    }

    // The toolbar's Restore: the newest backup of every ticked row that has one, from
    // the menu the row holds, or the backups it kept when built while none was opened
    // (a backup made since is not in them).
    void toolbarRestore() {
        CMainWindow& w = *m_window;
        const cvgui::AddonFixture bare = cvgui::addSupportedAddon("Jetliner 737", {{2, "/sims/FSX/737"}});
        CAddonListItem* xplane = addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);
        CAddonListItem* fsx = addRow(w, m_addon, 1, 1805, 2, STATUS_CURRENT);
        CAddonListItem* none = addRow(w, bare, 0, 1805, 2, STATUS_CURRENT);
        CAddonListItem* unticked = addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);
        for (CAddonListItem* row : {xplane, fsx, none}) cvgui::click(row, "rowCheckBox");
        cvgui::writeBackups(m_addon.addonGuid, m_addon.mappingGuids[0], "XP11", m_addon.folders[0],
                            {{QDateTime(QDate(2018, 6, 1), QTime(9, 0)), 1806, 1}});

        auto* blocker = new rowfixture::QueueBlocker;
        QVERIFY(blocker->block());
        w.setOperationButtonEnabled(true);
        {
            cvgui::NoModalExpected quiet;
            cvgui::click(&w, "restoreButton");
        }
        CProgramCommandQueue* queue = CProgramCommandQueue::instance();
        QCOMPARE(queue->taskCount(COMMAND_RESTORE), 2);
        // Through menus made of what the rows kept: none for the row without backups
        // and the unticked one.
        QCOMPARE(entries(xplane->getButton(2)->menu()), (QStringList{entryText(m_xplane[1]), entryText(m_xplane[0])}));
        QCOMPARE(entries(fsx->getButton(2)->menu()), QStringList{entryText(m_fsx[0])});
        QVERIFY(!none->getButton(2)->menu());
        QVERIFY(!unticked->getButton(2)->menu());
        QCOMPARE(cvgui::state(xplane, "m_busyButton"), QStringLiteral("shown"));
        QCOMPARE(cvgui::state(fsx, "m_busyButton"), QStringLiteral("shown"));
        QCOMPARE(cvgui::state(none, "m_busyButton"), QStringLiteral("missing"));

        // Restores started: no notice of missing backups.
        QVERIFY(!w.hasErrorMessage(CMainWindow::noBackupToRestoreText()));

        // The waiting restores cancelled from their rows.
        cvgui::find<QAction>(xplane, "m_cancelAction")->trigger();
        cvgui::find<QAction>(fsx, "m_cancelAction")->trigger();
        QCOMPARE(queue->taskCount(COMMAND_RESTORE), 0);
        blocker->release();
    }

    // No ticked row has a backup: nothing is queued, and a notice says so rather than
    // leaving the click without an answer.
    void toolbarRestoreWithoutBackups() {
        CMainWindow& w = *m_window;
        const cvgui::AddonFixture bare = cvgui::addSupportedAddon("Jetliner 737", {{2, "/sims/FSX/737"}});
        CAddonListItem* none = addRow(w, bare, 0, 1805, 2, STATUS_CURRENT);
        addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);  // has backups, but is not ticked
        cvgui::click(none, "rowCheckBox");
        w.setOperationButtonEnabled(true);
        {
            cvgui::NoModalExpected quiet;
            cvgui::click(&w, "restoreButton");
        }
        QCOMPARE(CProgramCommandQueue::instance()->taskCount(COMMAND_RESTORE), 0);
        QVERIFY(w.hasErrorMessage(CMainWindow::noBackupToRestoreText()));
    }

    // A refill while a row's menu is open: the menu goes with its row, in the menu's
    // own loop, and nothing touches the row afterwards.
    void rowRemovedWhileItsMenuIsOpen() {
        CMainWindow& w = *m_window;
        QPointer<CAddonListItem> row = addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);
        bool refilled = false;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            if (popup && !refilled) {
                refilled = true;
                w.normalView()->clearList();
            } else if (popup && clock.elapsed() > 5000) {
                popup->close();  // the menu outlived its row: fail, but do not hang
            }
        });
        poll.start(0);
        cvgui::click(row, "rowRestoreButton");
        poll.stop();
        QVERIFY(refilled);
        QVERIFY(row.isNull());
        QCOMPARE(w.normalView()->itemCount(), 0);
    }

    // A refill while a row's delete question is open: the row goes in the question's
    // loop; the answer still removes the archive it was about.
    void rowRemovedWhileTheQuestionIsOpen() {
        CMainWindow& w = *m_window;
        QPointer<CAddonListItem> row = addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);
        QPointer<QMenu> menu = rowfixture::openRestoreMenu(row);
        {
            ModalAnswer answer({"Yes", "OK"}, [&] { w.normalView()->clearList(); });
            entryAction(menu, 0, "backupDeleteAction")->trigger();
            QTRY_VERIFY(answer.done());
        }
        QVERIFY(row.isNull());
        QVERIFY(menu.isNull());
        QVERIFY(!QFile::exists(m_xplane[1].path));
        QVERIFY(QFile::exists(m_xplane[0].path));
    }

    // Each menu holds its own records and frees them with itself (the leak check of a
    // sanitizer build sees every click).
    void oldMenuGoesAfterAClick() {
        CMainWindow& w = *m_window;
        CAddonListItem* row = addRow(w, m_addon, 0, 1805, 2, STATUS_CURRENT);
        QPointer<QMenu> first = rowfixture::openRestoreMenu(row);
        QVERIFY(first);
        for (int i = 0; i < 3; ++i) {
            ModalAnswer answer(ModalAnswer::cancel);
            cvgui::click(row, "rowRestoreButton");
        }
        QTRY_VERIFY(first.isNull());
        QCOMPARE(row->getButton(2)->findChildren<QMenu*>("backupMenu").size(), 1);
    }

    // A restore of an archive damaged on the disk fails and says why; the row is in
    // error (badge, name, tooltip with the cause, description) and stays so through a
    // refill (as a Refresh or a page's save ends), a Backup of the row and a refill
    // again; "Select Erroneous" ticks it, and only it, each time.
    void failedRestoreStaysInError() {
        CMainWindow& w = *m_window;
        // Online, or the restore would stop at once without trying.
        QVERIFY(cvgui::answerProbe(QNetworkReply::NoError));
        w.model()->addMappedAddons(true);
        QCOMPARE(w.normalView()->itemCount(), 2);
        const QUuid mapping = m_addon.mappingGuids[0];
        auto row = [&] { return w.normalView()->itemAt(m_addon.addonGuid, mapping); };
        // What every road to the row tells of its status, and whom Select Erroneous ticks.
        auto told = [&] {
            CAddonListItem* r = row();
            cvgui::trigger(&w, QStringLiteral("selectErroneousAction"));
            QStringList ticked;
            for (int i = 0; i < w.normalView()->itemCount(); ++i)
                if (w.normalView()->itemAt(i)->checked(0))
                    ticked << (w.normalView()->itemAt(i) == r ? QStringLiteral("the row") : QStringLiteral("another"));
            cvgui::trigger(&w, QStringLiteral("selectNoneAction"));
            return QStringList{r->getPlatofrmLabel()->text(), r->accessibleName(),
                               r->getPlatofrmLabel()->toolTip().replace(r->failure(), QStringLiteral("<cause>")),
                               r->accessibleDescription().replace(r->failure(), QStringLiteral("<cause>")),
                               QStringLiteral("Select Erroneous: ") + ticked.join(QLatin1Char(','))};
        };
        const QStringList inError{"Error", "Aerovanta A320, XP11, error",
                                  "An error occurred. Please try to re-update this addon\n<cause>", "<cause>",
                                  "Select Erroneous: the row"};

        // The newer archive damaged after its fingerprint (its first 1024 bytes), at its
        // size: still listed, no longer readable.
        QFile archive(m_xplane[1].path);
        QVERIFY(archive.open(QIODevice::ReadWrite));
        QVERIFY(archive.size() > 1024 && archive.seek(1024));
        archive.write(QByteArray(int(archive.size()) - 1024, 'x'));
        archive.close();
        const auto before = cvtest::snapshot(m_addon.folders[0]);
        {
            ModalAnswer answer({entryText(m_xplane[1]), "Restore"});
            cvgui::click(row(), "rowRestoreButton");
        }
        QVERIFY(rowfixture::queueIdle());
        QTRY_COMPARE(row()->getPlatofrmLabel()->text(), QStringLiteral("Error"));
        QCOMPARE(cvtest::snapshot(m_addon.folders[0]), before);
        const QString cause = row()->failure();
        QVERIFY(!cause.isEmpty());
        QVERIFY2(w.hasErrorMessage(cause), qPrintable(cause));
        QCOMPARE(told(), inError);

        const QString folder = row()->mappingPath();
        w.model()->addMappedAddons(true);
        QCOMPARE(row()->failure(), cause);
        QCOMPARE(told(), inError);
        // Built in error, with its folder all the same.
        QCOMPARE(row()->mappingPath(), folder);

        cvgui::click(row(), QStringLiteral("rowBackupButton"));
        QCOMPARE(row()->failure(), cause);
        QVERIFY(rowfixture::queueIdle());
        QTRY_VERIFY(!row()->findChild<QWidget*>(QStringLiteral("m_busyButton"))->isVisibleTo(row()));
        QCOMPARE(row()->failure(), cause);
        QCOMPARE(told(), inError);
        w.model()->addMappedAddons(true);
        QCOMPARE(row()->failure(), cause);
        QCOMPARE(told(), inError);
        QVERIFY(cvgui::answerProbe(QNetworkReply::HostNotFoundError));
    }
};

CV_GUI_TEST_MAIN(TestBackupMenu)
#include "tst_backupmenu.moc"
