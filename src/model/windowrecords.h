#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "dataindex/serializertypes.h"  // AddonBackupInfo
#include "foundation/ctranslator.h"     // EAddonStatus, the status of a mapping

// Records and codes that the main window and its model hand each other. A record
// passed by pointer stays its maker's: the receiver copies what it needs during the
// call and keeps no pointer.

// The kind of work a row's busy ring shows.
enum ETaskType {
    TASK_TYPE_BACKUP = 0,
    TASK_TYPE_RESTORE = 1,
    TASK_TYPE_DOWNLOAD = 2,
    TASK_TYPE_INSTALL = 3,  // decompress
    TASK_TYPE_COPY = 4,
    TASK_TYPE_NONE = 5,  // no image
    // Added to the kind while the task waits in the queue: the fainter image.
    TASK_TYPE_WAITING = 0x400,
};

// The pages of the main window, as CMainWindowView::switchView and the display chain
// take them.
enum EDisplayMode {
    DISPLAY_MODE_CHAIN_HEAD = 0,
    DISPLAY_MODE_ADDON_LIST = 1,
    DISPLAY_MODE_ADDON_MAPPING = 2,
    DISPLAY_MODE_SETTINGS = 3,
    DISPLAY_MODE_LOGIN = 4,
    DISPLAY_MODE_AFTER_LOGIN = 5,  // the view after a password login
};

// The sorting of the add-on list as one int (SETTING_SORT_BY): the order in bit 0,
// the key in the other bits.
enum ESortKey {
    SORT_ASCENDING = 0,
    SORT_DESCENDING = 1,
    SORT_ORDER_MASK = 1,
    SORT_BY_NAME = 4,
    SORT_BY_SIMULATOR = 8,  // by the simulator's code text
    SORT_BY_STATUS = 16,    // by installed cycle x 100 + revision
};

// A request of the window for one mapping: a row button (update, backup, change of
// folder, removal), a bulk button or the backup menu.
struct CommandButtonClickedInfo {
    QUuid addonGuid;
    QUuid mappingGuid;
    int command = 0;      // ECommandType
    int restoreMode = 0;  // ERestoreMode; read for restores only
    QVariant data;        // the chosen AddonBackupInfo* for restores, else null
};

// One row of the add-on list, made by the model for each installed mapping and for a
// mapping made by hand: everything the row shows, so that the window builds the row
// from it alone.
struct ListItemMappingInfo {
    QString name;
    QString simulatorName;  // the simulator's code text ("FS9" ... "XP11", "TOOL", "USER")
    QString installedPath;
    QUuid addonGuid;
    QUuid mappingGuid;
    int cycle = 0;  // installed data
    int revision = 0;
    int color = STATUS_NOT_UPDATED;  // EAddonStatus
    bool specified = false;          // mapped by hand
    bool backup = false;             // the installed data is a restored backup
    QDateTime backupDate;
    int latestCycle = 0;  // the newest data the data index offers for the add-on
    int latestRevision = 0;
    QList<AddonBackupInfo> backups;  // the mapping's backups, newest first
    // Why the mapping's last update or restore failed, kept in memory for this run;
    // empty when it did not fail or a task ran since.
    QString failure;
};

// The state of one row's busy ring, for CMainWindowView::setLoadingIconVisible (reads
// the guids, visible and taskType) and updateLoadingIconStatus (reads the guids,
// taskType, percent and text).
struct AddonUIUpdateInfo {
    QUuid addonGuid;
    QUuid mappingGuid;
    QString text;                   // the ring's tooltip
    bool visible = false;           // true: ring shown, row buttons disabled; false: the reverse
    int taskType = TASK_TYPE_NONE;  // ETaskType, plus TASK_TYPE_WAITING while queued
    float percent = 0;              // 0 to 100; the ring shows it truncated
};

// The installed state of one mapping, applied to its row.
struct AddonInstallationInfo {
    int cycle = 0;  // installed data; below 1 when nothing is installed yet
    int revision = 0;
    int color = STATUS_NOT_UPDATED;  // EAddonStatus
    int latestCycle = 0;             // the newest data the data index offers
    int latestRevision = 0;
    bool backup = false;
    QDateTime backupDate;
    QString installedPath;
    bool specified = false;  // mapped by hand
    QString failure;         // why the task failed (status error); empty otherwise
};

Q_DECLARE_METATYPE(CommandButtonClickedInfo)
Q_DECLARE_METATYPE(AddonInstallationInfo)

// Registers the records that travel in queued signals and QVariants under their own
// names (and the command and data-index types they carry); safe to call repeatedly.
void registerModelMetaTypes();
