#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtGlobal>

#include "commands/commandinfo.h"
#include "commands/cqueueable.h"
#include "dataindex/indexinfo.h"
#include "dataindex/serializertypes.h"
#include "foundation/exception.h"
#include "model/cmainwindowview.h"
#include "model/windowrecords.h"

class QTimer;

// Why a data-index run is asked for through the model's run gate. Every run waits
// while a task runs or waits in the queue, while a disk scan runs and while another
// data-index run is under way; the runs from RUN_FOR_RECONNECT on also wait while the
// add-on list holds edits the user has not saved (rows that a failed data-index
// request refilled unsaved are no such edits), unless a run of an earlier reason was
// asked for too: that run replaces the list anyway.
enum EDataIndexRunReason {
    RUN_FOR_STARTUP = 0,  // the first run once the session is known
    RUN_FOR_SAVE = 1,     // read a saved mapping back
    RUN_FOR_REVERT = 2,   // read the mapping file back after a discard
    RUN_FOR_IMPORT = 3,   // read an imported mapping file (the mapping read alone)
    RUN_FOR_RECONNECT = 4,
    RUN_FOR_REFRESH = 5,     // the toolbar's Refresh
    RUN_FOR_REDOWNLOAD = 6,  // the settings page's re-download of the data index
};

// The controller between the main window and the program's services: start-up and
// connectivity, the add-on list's rows and statuses, task dispatch and progress,
// mapping edits, save, revert, import and export, the disk scan, backup lists,
// messages and the window's stored preferences. Exactly one exists, a child of the
// main window; everything runs on the GUI thread.
//
// The model talks to the window only through CMainWindowView (and the list and row
// views it hands out). Without an attached view every window call is skipped.
//
// Sources by concern: cmainwindowmodel.cpp (construction, start-up, connectivity,
// data-index reactions, run gate, messages), cmainwindowmodel_preferences.cpp
// (backup list, stored preferences), cmainwindowmodel_list.cpp (list filling),
// cmainwindowmodel_tasks.cpp (dispatch, cancellation, task progress),
// cmainwindowmodel_mapping.cpp (mapping edits, save, revert, import, export),
// cmainwindowmodel_scan.cpp (disk scan).
class CMainWindowModel : public QObject {
    Q_OBJECT
public:
    // `parent` is the main window: it becomes the view (when it implements
    // CMainWindowView) and the parent of the model's dialogs. Starts the 10 s
    // connectivity probe, the start-up sequencer, the queue's removal requests and a
    // first probe, and prunes the log folder to its five newest ".log" files.
    explicit CMainWindowModel(QObject* parent);
    ~CMainWindowModel() override;

    // Tests: models built while this is on start passively: no probe timer, no
    // sequencer, no queue connection and no probe (the log folder is still pruned).
    static void setPassiveStart(bool passive);
    static bool passiveStart();

    // ---- the window
    // Attaches the window (or detaches it with null); view() follows when the view
    // is a QObject.
    void setView(CMainWindowView* view);
    CMainWindowView* windowView() const;
    // The main window as parent of dialogs.
    QObject* view() const;

    // ---- start-up, connectivity, data index, messages (cmainwindowmodel.cpp)
    // After the sequencer completed: the banner, then updateSupportedItemList().
    void setUserStatus(bool ok);
    // Once a user id is known: connects to the data index and starts its first run, or
    // joins the run that it is making already.
    void updateSupportedItemList();
    // Lists "<b>title</b>: text" at that level; an empty text shows nothing.
    void displayMessage(int level, QString const& title, QString const& text);
    void displayMessage(int level, QString const& text);
    void removeMessage(QString const& text);
    // A message about logging in (a failed start or login, a login that could not be
    // sent, a refused or missing session): listed as displayMessage(level, text) does,
    // and taken away as soon as a session holds again.
    void displayLoginMessage(int level, QString const& text);
    // The no-connection message, with its "retry" link.
    static QString noConnectionText();
    // What a task that needs the session says when none is left.
    static QString sessionExpiredText();
    // The model's own offline flag: set by a probe answer without a connection,
    // cleared by the next answer with one. Starts online.
    bool isOffline() const;

    // ---- run gate (cmainwindowmodel.cpp)
    // Asks for a data-index run; it starts at once when nothing blocks it, else when
    // checkRunGate() finds the way clear. Requests made while one waits are one run.
    void requestDataIndexRun(EDataIndexRunReason reason);
    // Starts the waiting run when nothing blocks it any more. Called after a task was
    // handed back to the queue, at the end of a scan and after a save.
    void checkRunGate();
    // A run was asked for and has not started yet.
    bool isDataIndexRunPending() const;

    // ---- list filling (cmainwindowmodel_list.cpp)
    // Rebuilds the add-on list from the installed catalogue, one row per mapping with
    // its status, as one refill of the window; `saved` false marks every row an
    // unsaved change. Each row's record holds all the row shows: the newest data
    // offered and the mapping's backups, read once for the whole fill.
    void addMappedAddons(bool saved);
    // A mapping made by hand: a new row for it, an unsaved change, with the same kind
    // of record as a fill's. Returns the new mapping's GUID, null when the add-on is
    // not supported (no row then).
    QUuid addMappingByHand(QUuid const& addonGuid, int simulator, QString const& folder, bool specified);

    // ---- task dispatch and progress (cmainwindowmodel_tasks.cpp)
    // Hides the ring of the info's row (after a removal from the queue).
    void removeTaskIcon(CommandInfo const& info);
    // The row's new status after an update or restore task.
    void updateAddonStatus(CQueueable* task);
    // The ETaskType of a task: restore 1, backup 0, an update by its phase.
    int getTaskType(int command, CQueueable* task);
    // The ETaskType of an update phase (EUpdatePhase).
    static int taskTypeForPhase(int phase);
    // Ring text of a kind, waiting or running.
    static QString translateIcon(int kind, bool waiting);
    // Ring tooltip of a pulse.
    static QString translateToolTip(int kind, qlonglong const& current, qlonglong const& total);
    // Status-bar line of a pulse.
    static QString translateStatusBar(int kind, QString const& name, qlonglong const& current, qlonglong const& total);
    // CDataIndex::isDataRecent.
    bool isDataCurrent(QUuid addonGuid, QString const& simulator, QString const& platform);

    // ---- mapping edits (cmainwindowmodel_mapping.cpp)
    // Command 3: asks for a new folder for the mapping and applies it to the row and
    // the installed catalogue.
    void modifyMappedAddon(CommandButtonClickedInfo const& info);
    // Command 4: removes the mapping's row from the list.
    void removeMappedAddonFromInterface(CommandButtonClickedInfo const& info);
    // Removes the mapping from the installed catalogue (and the add-on when it has no
    // mapping left).
    void removeMappedAddon(QUuid const& addonGuid, QUuid const& mappingGuid);
    // Rebuilds the installed catalogue from the rows, writes "mapping.index" and reads
    // it back (not when the program is about to end: `readBack` false); true when the
    // file was written.
    bool saveMapping(bool readBack = true);
    // Replaces the snapshot by a deep copy of the installed catalogue (taken after a
    // running data-index run has ended).
    void createAddonSnapshot();
    // The last snapshot (null before the mapping view first opened).
    QMap<QUuid, IndexInfo*> const* mappingSnapshot() const;
    // A new map with copies of every entry; the caller owns the map and its entries.
    static QMap<QUuid, IndexInfo*>* deepCopy(QMap<QUuid, IndexInfo*>* map);
    // Puts the snapshot back and reads the mapping file again.
    void revertMapping();
    // Copies "mapping.index" to the file; true when it was written.
    bool exportMapping(QString const& fileName);
    // Backs "mapping.index" up and puts the chosen mapping file in its place, then
    // reads it; true when the new file is in place.
    bool importMapping(QString const& fileName);

    // ---- disk scan (cmainwindowmodel_scan.cpp)
    // A scan has started and not ended yet.
    bool isScanRunning() const;

    // ---- backup list and stored preferences (cmainwindowmodel_preferences.cpp)
    // The backups of that mapping, newest first; the caller owns the list's records. A
    // refused "backup.index" lists none, and a message says why.
    QList<AddonBackupInfo*> queryBackupItems(QUuid addonGuid, QUuid mappingGuid);
    // The backups of every mapping from one read of "backup.index", each newest first,
    // by backupKey(add-on, mapping). A refused file lists none, and a message says why
    // the first time.
    QHash<QString, QList<AddonBackupInfo>> queryAllBackupItems();
    static QString backupKey(QUuid const& addonGuid, QUuid const& mappingGuid);
    // SETTING_ASK_SCAN, default true.
    bool canAskForScanning() const;
    void setCanAskForScanning(bool canAsk);
    // SETTING_REMEMBER_SORTING, default false (the name is spelled so).
    bool isRemeberSorting() const;
    // SETTING_SORT_BY (ESortKey, default 4): its order bit, and its key.
    int sortingOrder() const;
    int sortBy() const;
    void saveSorting(int sorting);
    // SETTING_WINDOW_GEOMETRY, default x 0, y 0, 960 x 700.
    QRect windowGeometry() const;
    void saveWindowGeometry(QRect const& geometry);
    // SETTING_WINDOW_STATE as an int, default 0.
    int windowState() const;
    void saveWindowState(QFlags<Qt::WindowState> state);
    // SETTING_USE_THEME, default true.
    bool backgroundEnabled() const;
    // Stores true under "mapping/<guid text>" for every ticked row.
    void saveCheckedGroup();
    // Removes the settings group of ticked rows (CProgramConfig::checkedRowsGroup).
    void removeCheckedGroup();
    bool isItemChecked(QUuid const& mappingGuid) const;
    void setItemUnchecked(QUuid const& mappingGuid);
    // A number from low to high, both included.
    static int randInt(int low, int high);

public slots:
    // A window request for one mapping: commands 0-2 become queued tasks, 3 and 4
    // mapping edits (cmainwindowmodel_tasks.cpp).
    void onCommandButtonClicked(CommandButtonClickedInfo const& clickInfo);
    // Task signals, connected queued (cmainwindowmodel_tasks.cpp).
    void onTaskCompleted(CQueueable* task);
    void onTaskStarted(CQueueable* task);
    void onTaskPulse(CQueueable* task, qlonglong const& current, qlonglong const& total);
    void onTaskError(Exception const& error);
    // The Scan button, and the searcher's signals (cmainwindowmodel_scan.cpp).
    void onScanAddonClicked(bool clicked);
    void onSearchStarted(QString addonName, QString simulator);
    void onAddonFound(IndexInfo* addon, int path);
    void onSearchFinished();
    // Stops the running task of the info's mapping or drops its waiting one
    // (cmainwindowmodel_tasks.cpp).
    void removeCommand(CommandInfo const& info);

private:
    // ---- cmainwindowmodel.cpp
    void initialize(QObject* parent);
    void clearLog();
    void onNetworkCheckTimeout();
    void onConnectionChanged(bool connected);
    void onInitializerError(Exception ex);
    void onPasswordAuthCompleted(QString token);
    // The server refused the session's token (on a start, a Refresh or an update):
    // the login page with the message, once, and the session of this run forgotten.
    void onSessionRefused();
    void rememberLoginMessage(QString const& text);
    // Once a session holds again: the messages about logging in go.
    void removeLoginMessages();
    void onInitializerCompleted(bool ok);
    void onInitializeDataIndex();
    void onBeginAddonSearch();
    void onDataIndexCompleted(bool succeed);
    void onDataIndexError(int webServiceId, int errorNumber, QString message);
    void onDataIndexSearchError(Exception ex);
    void onEndAddonSearch();
    // After the last signal of every data-index run: takes a snapshot or starts a
    // scan that waited for the run, then checks the gate.
    void onDataIndexRunEnded();
    // Connects the data index's end of run to onDataIndexRunEnded, once. Whoever waits
    // for a running run (the mapping view's snapshot, a scan) calls it first.
    void watchDataIndexRuns();
    // Greys every row not at status 5: not checkable without a connection.
    void greyRowsOffline();
    // Whether a failure is kept for the mapping while the catalogue's record of its
    // folder holds the data it held then (its cause into `cause`); forgotten once the
    // data differs.
    bool keptFailure(QUuid const& addonGuid, IndexPathInfo const& mapping, QString* cause);
    // A switch the model makes on its own: none away from a page with unsaved edits
    // (nothing asked, nothing kept for later).
    void switchViewAutomatically(int mode);
    // Whether something blocks a run asked for with that reason.
    bool runGateBlocks(int reasons) const;
    // The list holds edits the user has not saved.
    bool hasUnsavedUserEdits() const;
    // Remembers the rows a failed data-index request refilled unsaved.
    void recordRowsFilledAfterError();
    void startDataIndexRun(int reasons);

    // ---- cmainwindowmodel_scan.cpp
    // Starts the searcher thread (the question before it is asked).
    void startScan();

    // ---- cmainwindowmodel_list.cpp
    // A catalogue folder as rows hold it: cleaned, native separators.
    static QString rowFolder(QString const& catalogueFolder);

    // ---- cmainwindowmodel_tasks.cpp
    // Shows, changes or hides the ring of a row through the window.
    void showTaskIcon(QUuid const& addonGuid, QUuid const& mappingGuid, int taskType, QString const& text);
    void setTaskIconProgress(QUuid const& addonGuid, QUuid const& mappingGuid, int taskType, QString const& text,
                             float percent);
    void hideTaskIcon(QUuid const& addonGuid, QUuid const& mappingGuid);

    static bool s_passiveStart;

    // Start-up and the window.
    QTimer* m_networkCheckTimer = nullptr;
    QObject* m_view = nullptr;
    CMainWindowView* m_window = nullptr;
    QMetaObject::Connection m_operationButtonConnection;
    bool m_dataIndexHooked = false;
    bool m_askedForScanning = false;
    QMetaObject::Connection m_runEndedConnection;
    // The start-up found the data index's own first run under way and waits for its end.
    bool m_startupJoinedRun = false;

    // Why "backup.index" was refused, as told after the last fill of the list; empty
    // while it reads.
    QString m_toldBackupRefusal;

    // Connectivity.
    bool m_offline = false;
    // The session was refused and the user told so; cleared when a session holds again.
    bool m_sessionRefused = false;
    // The messages about logging in listed since a session last held.
    QStringList m_loginMessages;

    // Run gate: the reasons (bits 1 << EDataIndexRunReason) of the run that waits.
    int m_pendingRunReasons = 0;
    // Rows a failed data-index request refilled unsaved, "addon/mapping" GUID text
    // to folder; they are no user edits while they stay as filled.
    QHash<QString, QString> m_rowsFilledAfterError;
    // A mapping's failed update or restore, by backupKey: why, and the data its folder
    // held then. Its row shows the error (also after a refill) until the mapping's next
    // update or restore is queued or the folder holds other data. Memory only: a new
    // start forgets it.
    struct KeptFailure {
        QString cause;
        int cycle = 0;
        int revision = 0;
        bool backup = false;
    };
    QHash<QString, KeptFailure> m_rowFailures;
    // The user changed the mapping through the model (folder, removal, scan finds)
    // since the list was last filled saved.
    bool m_userMappingEdits = false;

    // Mapping view.
    QMap<QUuid, IndexInfo*>* m_mappingSnapshot = nullptr;
    bool m_snapshotWaitsForRun = false;

    // Disk scan.
    bool m_scanRunning = false;
    bool m_scanWaitsForRun = false;
};
