#include "model/cmainwindowmodel.h"

// ---------------------------------------------------------------- dispatch and cancellation

void CMainWindowModel::onCommandButtonClicked(CommandButtonClickedInfo const& clickInfo) {
    // Commands 0-2 become queued tasks with a waiting ring; 3 and 4 go to the mapping
    // edits; any other command is ignored.
    Q_UNUSED(clickInfo);
}

void CMainWindowModel::removeCommand(CommandInfo const& info) {
    // Asks the queue to stop or drop the task; hides the ring when it did.
    Q_UNUSED(info);
}

void CMainWindowModel::removeTaskIcon(CommandInfo const& info) {
    // Hides the ring of the info's row.
    Q_UNUSED(info);
}

// ---------------------------------------------------------------- progress and status

void CMainWindowModel::onTaskStarted(CQueueable* task) {
    // The running ring, the add-on list to the front, the status-bar text.
    Q_UNUSED(task);
}

void CMainWindowModel::onTaskPulse(CQueueable* task, qlonglong const& current, qlonglong const& total) {
    // Ring percent and tooltip, status-bar line.
    Q_UNUSED(task);
    Q_UNUSED(current);
    Q_UNUSED(total);
}

void CMainWindowModel::onTaskError(Exception const& error) {
    // A message by the error's level and code; a cancellation shows nothing.
    Q_UNUSED(error);
}

void CMainWindowModel::onTaskCompleted(CQueueable* task) {
    // The row's new status, the ring hidden, the task handed back to the queue, then
    // the run gate checked.
    Q_UNUSED(task);
}

void CMainWindowModel::updateAddonStatus(CQueueable* task) {
    // Reads the folder's file mapping and applies the status the task's outcome gives.
    Q_UNUSED(task);
}

int CMainWindowModel::getTaskType(int command, CQueueable* task) {
    // Restore 1, backup 0, an update by its phase, anything else 5.
    Q_UNUSED(command);
    Q_UNUSED(task);
    return TASK_TYPE_NONE;
}

int CMainWindowModel::taskTypeForPhase(int phase) {
    // Phases 0-4 give 2, 0, 2, 3, 4; phase 5 and above give 5.
    Q_UNUSED(phase);
    return TASK_TYPE_NONE;
}

QString CMainWindowModel::translateIcon(int kind, bool waiting) {
    // The ring text of the kind.
    Q_UNUSED(kind);
    Q_UNUSED(waiting);
    return QString();
}

QString CMainWindowModel::translateToolTip(int kind, qlonglong const& current, qlonglong const& total) {
    // "Downloading (n%)" and the like.
    Q_UNUSED(kind);
    Q_UNUSED(current);
    Q_UNUSED(total);
    return QString();
}

QString CMainWindowModel::translateStatusBar(int kind, QString const& name, qlonglong const& current,
                                             qlonglong const& total) {
    // "Downloading <name> - x.xx MB/y.yy MB downloaded (n%)" and the like.
    Q_UNUSED(kind);
    Q_UNUSED(name);
    Q_UNUSED(current);
    Q_UNUSED(total);
    return QString();
}

bool CMainWindowModel::isDataCurrent(QUuid addonGuid, QString const& simulator, QString const& platform) {
    // CDataIndex::isDataRecent.
    Q_UNUSED(addonGuid);
    Q_UNUSED(simulator);
    Q_UNUSED(platform);
    return false;
}
