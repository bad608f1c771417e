// The add-on list: a row of every status, the mapping look, the busy rings and an open
// backup menu.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <memory>

#include "commands/cbackuparchive.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "model/windowrecords.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"
#include "ui/pages/cloginview.h"
#include "ui/window/cmainwindow.h"
#include "viewshots.h"

namespace {

struct Row {
    QString name;
    int simulator;  // ESimulator bit
    QString folder;
    int cycle;
    int revision;
    int status;
    bool byHand;
};

// The rows of the pictures: one per status (5 twice: nothing installed yet, and
// installed by someone else), the newest data of every add-on 1806 rev 1.
QList<Row> const& statusRows() {
    static const QList<Row> rows{
        {"Brantel 737-800", 2, "/Volumes/Sims/FSX/SimObjects/Airplanes/B738/FMC", 1805, 3, STATUS_ERROR, false},
        {"Aerovanta Skyliner A320", 4096, "/Applications/X-Plane 11/Aircraft/Skyliner A320/plugins/navdata", 1804, 2,
         STATUS_OUTDATED, true},
        {"Halcyon 650 Bizjet", 256, "/Users/pilot/Prepar3D v4 Add-ons/Halcyon 650/Navdata", 1805, 1, STATUS_BACKUP,
         false},
        {"Vireo CRJ-700", 4096, "/Applications/X-Plane 11/Aircraft/CRJ/plugins/navdata", 1806, 1, STATUS_CURRENT,
         false},
        {"Kestrel E175", 32, "/Users/pilot/Prepar3D/SimObjects/Airplanes/Kestrel E175/nav", 1805, 2, STATUS_UPDATING,
         true},
        {"Corvid DC-10", 1, "/Volumes/Sims/FS9/Aircraft/DC-10/FMC", -1, -1, STATUS_NOT_UPDATED, true},
        {"Solenne 72-600", 2048, "/Applications/X-Plane 10/Aircraft/Solenne 72/navdata", 1805, 2, STATUS_NOT_UPDATED,
         false},
    };
    return rows;
}

// The data index of this run has finished its own start before rows are added.
void settleDataIndex() {
    QElapsedTimer clock;
    clock.start();
    while (CDataIndex::instance()->isRunning() && clock.elapsed() < 10000) viewshots::Context::settle(20);
}

// The add-on supported (one mapping, newest data 1806 rev 1) and its row in the list.
CAddonListItem* addRow(CMainWindow& window, Row const& row) {
    auto* addon = new IndexInfo;
    addon->guid = QUuid::createUuid();
    addon->name = row.name;
    addon->cycle = 1806;
    addon->revision = 1;
    auto* mapping = new IndexPathInfo;
    mapping->platform = 1;
    mapping->simulator = row.simulator;
    mapping->path = row.folder;
    mapping->cycle = 1806;
    mapping->revision = 1;
    mapping->mappingGuid = QUuid::createUuid();
    addon->paths.insert(mapping->mappingGuid, mapping);
    CDataIndex::instance()->addSupportedAddons(addon);

    ListItemMappingInfo info;
    info.name = row.name;
    info.simulatorName = CTranslator::translateSimulator(row.simulator);
    info.installedPath = row.folder;
    info.addonGuid = addon->guid;
    info.mappingGuid = mapping->mappingGuid;
    info.cycle = row.cycle;
    info.revision = row.revision;
    // In error as a refill after a failed update makes the row: with the failure's cause.
    info.color = row.status;
    if (row.status == STATUS_ERROR)
        info.failure = QStringLiteral(
            "The data package cannot be downloaded. The server answered 500 (Internal "
            "Server Error) when asked for the size of the package.");
    info.specified = row.byHand;
    info.backup = row.status == STATUS_BACKUP;
    if (info.backup) info.backupDate = QDateTime(QDate(2018, 5, 24), QTime(14, 30));
    window.addMappedAddons(&info, true);
    CNormalView* list = window.normalView();
    return list->itemCount() > 0 ? list->itemAt(list->itemCount() - 1) : nullptr;
}

QList<CAddonListItem*> addStatusRows(CMainWindow& window) {
    settleDataIndex();
    QList<CAddonListItem*> rows;
    for (Row const& row : statusRows()) rows << addRow(window, row);
    return rows;
}

// The ring of a row as the model reports a task: shown, then its progress.
void showRing(CMainWindow& window, CAddonListItem* row, int taskType, float percent, QString const& text) {
    if (!row) return;
    AddonUIUpdateInfo info;
    info.addonGuid = row->simGuid();
    info.mappingGuid = row->mappingGuid();
    info.visible = true;
    info.taskType = taskType;
    info.percent = percent;
    info.text = text;
    window.setLoadingIconVisible(&info);
    window.updateLoadingIconStatus(&info);
}

// Archives of the mapping in the backup folder, recorded in "backup.index" as the
// backup command records them (the pictures need their records, not their contents).
void recordBackups(CAddonListItem* row, QList<QPair<QDateTime, QPair<int, int>>> const& backups) {
    const QString folder = CBackupArchive::backupFolder();
    QDir().mkpath(folder);
    for (auto const& backup : backups) {
        const QString path = CBackupArchive::archivePath(folder, row->mappingGuid(), backup.first);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) continue;
        QByteArray content;
        for (int i = 0; i < 512; ++i) content += QByteArray::number(i * 7919 % 10007) + ' ';
        file.write(content);
        file.close();
        CBackupArchive::record(nullptr, row->simGuid(), row->mappingGuid(), CIOUtils::hashFile(path), backup.first,
                               backup.second.first, backup.second.second);
    }
}

// The row's Restore menu as a click builds it, opened without its loop so the picture
// can be taken.
QMenu* popupBackupMenu(CMainWindow& window, CAddonListItem* row, viewshots::Context& context) {
    QToolButton* restore = row->getButton(2);
    if (QMenu* old = restore->menu()) old->deleteLater();
    QMenu* menu = window.generateBackupMenu(row->simGuid(), row->mappingGuid(), restore);
    restore->setMenu(menu);
    menu->popup(restore->mapToGlobal(QPoint(0, restore->height())));
    context.overlays << menu;
    return menu;
}

const bool registered = viewshots::add({
    {"list-statuses",
     "The add-on list with a row of every status: error, outdated, restored backup, current, being updated, "
     "not yet updated (nothing installed, and installed elsewhere)",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         addStatusRows(w);
     }},
    {"list-focus-row-button",
     "The same rows with the keyboard on the first row's Update (Tab from its tick box): its focus frame",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         addStatusRows(w);
         // Once the list shows its rows: a hidden button takes no focus.
         viewshots::Context::settle(100);
         w.activateWindow();
         QApplication::setActiveWindow(&w);
         // Tab from the first shown row's tick box, as the keyboard moves: a key brings the frame.
         for (auto* box : w.findChildren<QCheckBox*>(QStringLiteral("rowCheckBox")))
             if (box->isVisible()) {
                 box->setFocus(Qt::TabFocusReason);
                 QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                 QCoreApplication::sendEvent(box, &tab);
                 break;
             }
     }},
    {"list-focus-after-login",
     "Enter on the login page, the list then filled behind the overlay: the keyboard on the first row's tick box",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         w.switchView(DISPLAY_MODE_LOGIN);
         w.activateWindow();
         QApplication::setActiveWindow(&w);
         // Tab from the user name into the password, as the keyboard moves: a key brings the frame.
         if (auto* user = w.findChild<QLineEdit*>(QStringLiteral("usernameEdit"))) {
             user->setFocus(Qt::TabFocusReason);
             QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
             QCoreApplication::sendEvent(user, &tab);
         }
         // The page sends the login; once it holds, the model shows the list and the
         // data index fills it behind the overlay.
         if (auto* login = w.findChild<CLoginView*>(QStringLiteral("loginView"))) emit login->validatingUser();
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         w.displayWaitingWidget();
         {
             const std::unique_ptr<CListFill> fill = w.beginListFill();
             addStatusRows(w);
         }
         w.hideWaitingWidget();
     }},
    {"list-mapping-look",
     "The mapping view of the same rows: folders, Manual and Automatic badges, the folder buttons; two rows ticked",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         // Filled on the list, then opened as the user opens it.
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         const QList<CAddonListItem*> rows = addStatusRows(w);
         w.switchView(DISPLAY_MODE_ADDON_MAPPING);
         rows.value(1)->pressCheckBox(0);
         rows.value(3)->pressCheckBox(0);
     }},
    {"list-rings",
     "Busy rings: waiting (0 %), downloading 25 %, decompressing 50 %, copying 99.9 % (shows 99) and a backup at "
     "100 %; their buttons disabled",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         const QList<CAddonListItem*> rows = addStatusRows(w);
         showRing(w, rows.value(0), TASK_TYPE_DOWNLOAD | TASK_TYPE_WAITING, 0, "Waiting for download.");
         showRing(w, rows.value(1), TASK_TYPE_DOWNLOAD, 25, "Downloading (25%)");
         showRing(w, rows.value(2), TASK_TYPE_INSTALL, 50, "Installing (50%)");
         showRing(w, rows.value(3), TASK_TYPE_COPY, 99.9f, "Copying file (99%)");
         showRing(w, rows.value(4), TASK_TYPE_BACKUP, 100, "Backup file (100%)");
     }},
    {"list-backup-menu",
     "A row's Restore menu open: its backups newest first, the newest one's Restore and Delete",
     {},
     [](CMainWindow& w, viewshots::Context& c) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         const QList<CAddonListItem*> rows = addStatusRows(w);
         CAddonListItem* row = rows.value(1);
         if (!row) return;
         const QDate day(2018, 5, 24);
         recordBackups(row, {{QDateTime(day, QTime(9, 15)), {1804, 1}},
                             {QDateTime(day, QTime(18, 40)), {1804, 2}},
                             {QDateTime(day.addDays(28), QTime(8, 5)), {1805, 1}}});
         QMenu* menu = popupBackupMenu(w, row, c);
         QAction* newest = menu->actions().value(0);
         if (newest && newest->menu()) {
             // Opened as the keyboard opens it, where the menu puts it.
             menu->setActiveAction(newest);
             QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
             QCoreApplication::sendEvent(menu, &right);
             c.overlays << newest->menu();
         }
     }},
    {"list-no-backup-menu",
     "The Restore menu of a row without backups, opened from the keyboard: on its one entry, No backup found",
     {},
     [](CMainWindow& w, viewshots::Context& c) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         const QList<CAddonListItem*> rows = addStatusRows(w);
         CAddonListItem* row = rows.value(1);
         if (!row) return;
         QMenu* menu = popupBackupMenu(w, row, c);
         // Where a menu opened from the keyboard starts.
         QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
         QCoreApplication::sendEvent(menu, &down);
     }},
});

}  // namespace
