
/*
 * Turns a click on a row's command button into a queued task and shows its course on the row, in
 * the status bar and in messages. The click handler builds the task, connects its signals and only
 * then hands it to the command queue; the signals come back through the event loop as start,
 * pulse, error and completion. Errors only produce messages, while completion refreshes the row's
 * status, hides its ring and returns the task to the queue for deletion, so the task must not be
 * used afterwards. An update changes its kind as its phase moves on, so the kind is worked out
 * anew at each signal. Failures are kept per row in m_rowFailures, and checkRunGate() is called
 * whenever a task leaves the queue.
 */
#include "commands/cbackupcommand.h"
#include "commands/cprogramcommandqueue.h"
#include "commands/crestorecommand.h"
#include "commands/cupdatecommand.h"
#include "dataindex/cdataindex.h"
#include "dataindex/cfilemappingserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/ctranslator.h"
#include "model/cmainwindowmodel.h"
#include "session/cuser.h"

namespace {

// Only the download line uses this: downloads count bytes, the other kinds count files.
const qlonglong kBytesPerMegabyte = 1048576;

// The percent of a pulse in whole numbers, truncated; the caller has checked total.
QString wholePercent(qlonglong current, qlonglong total) {
    // Multiplies before dividing, since whole-number division would otherwise lose the fraction: 2
    // of 3 gives 200 / 3 = 66, where 2 / 3 * 100 would give 0.
    return QString::number(static_cast<int>(current * 100 / total));
}

}  // namespace

// ---------------------------------------------------------------- the rings

namespace {

// Fills the record that the three ring helpers below pass to the window. The defaults suit hiding,
// which needs just the two GUIDs and visible = false.
AddonUIUpdateInfo ringRecord(QUuid const& addonGuid, QUuid const& mappingGuid, bool visible,
                             int taskType = TASK_TYPE_NONE, QString const& text = QString(), float percent = 0) {
    AddonUIUpdateInfo info;
    info.addonGuid = addonGuid;
    info.mappingGuid = mappingGuid;
    info.text = text;
    info.visible = visible;
    info.taskType = taskType;
    info.percent = percent;
    return info;
}

}  // namespace

void CMainWindowModel::showTaskIcon(QUuid const& addonGuid, QUuid const& mappingGuid, int taskType,
                                    QString const& text) {
    if (!m_window) return;
    AddonUIUpdateInfo info = ringRecord(addonGuid, mappingGuid, true, taskType, text);
    // The record is a local variable, so the pointer is good only for the length of this call.
    m_window->setLoadingIconVisible(&info);
}

// Sends its record through updateLoadingIconStatus(), where showing and hiding go through
// setLoadingIconVisible(); the percent is a float from 0 to 100.
void CMainWindowModel::setTaskIconProgress(QUuid const& addonGuid, QUuid const& mappingGuid, int taskType,
                                           QString const& text, float percent) {
    if (!m_window) return;
    AddonUIUpdateInfo info = ringRecord(addonGuid, mappingGuid, true, taskType, text, percent);
    m_window->updateLoadingIconStatus(&info);
}

void CMainWindowModel::hideTaskIcon(QUuid const& addonGuid, QUuid const& mappingGuid) {
    if (!m_window) return;
    AddonUIUpdateInfo info = ringRecord(addonGuid, mappingGuid, false);
    m_window->setLoadingIconVisible(&info);
}

// ---------------------------------------------------------------- dispatch and cancellation

void CMainWindowModel::onCommandButtonClicked(CommandButtonClickedInfo const& clickInfo) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Command button clicked: addonguid = %0, mappingguid = %1")
                            .arg(clickInfo.addonGuid.toString(), clickInfo.mappingGuid.toString()));
    // Changing the folder and removing a row are handled at once and never reach the queue.
    // Update, backup and restore go on below, and an unknown command is ignored before anything is
    // allocated.
    switch (clickInfo.command) {
        case COMMAND_CHANGE_FOLDER:
            modifyMappedAddon(clickInfo);
            return;
        case COMMAND_REMOVE:
            removeMappedAddonFromInterface(clickInfo);
            return;
        case COMMAND_UPDATE:
        case COMMAND_BACKUP:
        case COMMAND_RESTORE:
            break;
        default:
            return;
    }

    // The task owns its record from here on.
    auto* info = new CommandInfo{clickInfo.addonGuid, clickInfo.mappingGuid, clickInfo.command};
    // The tasks are built without a parent, so until the queue accepts one it has to be released
    // here.
    CQueueable* task = nullptr;
    if (clickInfo.command == COMMAND_UPDATE)
        task = new CUpdateCommand(nullptr, info);
    else if (clickInfo.command == COMMAND_BACKUP)
        task = new CBackupCommand(nullptr, info);
    else
        task = new CRestoreCommand(nullptr, info, clickInfo.data, clickInfo.restoreMode);
    CV_LOG(LEVEL_TRACE, QStringLiteral("command button pressed: addon guid = %0, mapping guid = %1")
                            .arg(clickInfo.addonGuid.toString(), clickInfo.mappingGuid.toString()));

    // Connected before the queue sees the task: it may start, and even finish, inside
    // appendCommand, and a lost completion would leave the queue blocked for good.
    CV_LOG(LEVEL_TRACE, QStringLiteral("Connect command: addonGuid=%0, amppingGuid=%1")
                            .arg(clickInfo.addonGuid.toString(), clickInfo.mappingGuid.toString()));
    // The queued connections run the slots from the model's event loop, after this method has
    // returned. Even a task that finishes inside appendCommand() therefore has its ring shown
    // below first and hidden by onTaskCompleted() afterwards, never the other way round.
    connect(task, &CQueueable::taskCompleted, this, &CMainWindowModel::onTaskCompleted, Qt::QueuedConnection);
    connect(task, &CQueueable::taskStarted, this, &CMainWindowModel::onTaskStarted, Qt::QueuedConnection);
    connect(task, &CQueueable::taskPulse, this, &CMainWindowModel::onTaskPulse, Qt::QueuedConnection);
    connect(task, &CQueueable::taskError, this, &CMainWindowModel::onTaskError, Qt::QueuedConnection);

    // The kind of a task that has not started yet (an update shows as a download);
    // once accepted, the task's thread may already have moved on.
    const int waitingType = getTaskType(clickInfo.command, task) | TASK_TYPE_WAITING;

    // The queue refuses a task that it already holds or runs. Nothing on the row has been changed
    // at this point, so the ring and the kept failure of the earlier task stand.
    if (!CProgramCommandQueue::instance()->appendCommand(task)) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("task add failed. Already in the queue or running."));
        task->deleteLater();
        return;
    }

    // The row's next update or restore replaces its data: the last failure no longer
    // stands (the row forgets it as the task shows on it). A backup leaves the data,
    // and the failure, as they are.
    if (clickInfo.command != COMMAND_BACKUP)
        m_rowFailures.remove(backupKey(clickInfo.addonGuid, clickInfo.mappingGuid));
    // The ring gets the kind with its waiting bit, but translateIcon() compares whole values and
    // needs the bit removed. A waiting update is TASK_TYPE_DOWNLOAD | TASK_TYPE_WAITING for the
    // ring, and the text becomes "Waiting for download.".
    showTaskIcon(clickInfo.addonGuid, clickInfo.mappingGuid, waitingType,
                 translateIcon(waitingType & ~TASK_TYPE_WAITING, true));
    CV_LOG(LEVEL_TRACE, QStringLiteral("task [addon guid =%0, mapping guid = %1] started")
                            .arg(clickInfo.addonGuid.toString(), clickInfo.mappingGuid.toString()));
    // The button stays disabled until onTaskCompleted() enables it; onTaskStarted() disables it
    // again for the next task in the queue.
    if (m_window) m_window->disableSettingsButton();
}

// Takes a command out of the queue by its identifier. When the queue cannot remove it, the ring
// stays, because the task is still to be followed to its normal completion.
void CMainWindowModel::removeCommand(CommandInfo const& info) {
    if (!CProgramCommandQueue::instance()->removeCommand(info)) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Command removal returns a failure. addon guid= %0, mapping guid = %1")
                                  .arg(info.addonGuid.toString(), info.mappingGuid.toString()));
        return;
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Command removed. addon guid= %0, mapping guid = %1")
                            .arg(info.addonGuid.toString(), info.mappingGuid.toString()));
    removeTaskIcon(info);
    // A dropped waiting task never completes: nothing else would open the gate.
    checkRunGate();
}

void CMainWindowModel::removeTaskIcon(CommandInfo const& info) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("task for addon %0, mapping %1 is removed")
                            .arg(info.addonGuid.toString(), info.mappingGuid.toString()));
    hideTaskIcon(info.addonGuid, info.mappingGuid);
}

// ---------------------------------------------------------------- progress and status

void CMainWindowModel::onTaskStarted(CQueueable* task) {
    if (!task) return;
    // A copy, so the rest of the method does not depend on the record that the task owns.
    const CommandInfo info = *task->commandIdentifier();
    if (m_window) {
        m_window->disableSettingsButton();
        switchViewAutomatically(DISPLAY_MODE_ADDON_LIST);
    }
    // Carries no waiting bit, so the ring set below changes from waiting to running.
    const int kind = getTaskType(info.command, task);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Prepare to start task for addon %0, mapping %1. Task is %2.")
                            .arg(info.addonGuid.toString(), info.mappingGuid.toString())
                            .arg(info.command));

    QString running;
    CDataIndex* index = CDataIndex::instance();
    // The catalogue may have lost the mapping while the task waited. The text then stays empty,
    // but the ring is still shown, as the task does run.
    if (IndexPathInfo const* mapping = index->addonMappingInfo(info.addonGuid, info.mappingGuid)) {
        running = translateIcon(kind, false) + QStringLiteral(" (");
        const QString name = index->addonName(info.addonGuid);
        const QString simulator = CTranslator::translateSimulatorFull(mapping->simulator);
        if (!name.isEmpty() && !simulator.isEmpty()) running += name + QStringLiteral(", ") + simulator;
    }
    showTaskIcon(info.addonGuid, info.mappingGuid, kind, running);

    CV_LOG(LEVEL_TRACE, QStringLiteral("Task for addon %0, mapping %1 started. Task is %2.")
                            .arg(info.addonGuid.toString(), info.mappingGuid.toString())
                            .arg(info.command));
    if (m_window) m_window->updateStatusBarMessage(running);
}

void CMainWindowModel::onTaskPulse(CQueueable* task, qlonglong const& current, qlonglong const& total) {
    if (!task) return;
    const CommandInfo info = *task->commandIdentifier();
    // The phase is read when the pulse is delivered, not when it was sent. This is how an update's
    // ring passes from download to install without a signal of its own.
    const int kind = getTaskType(info.command, task);
    // The preparing pulses, and a pulse without a usable total, show 0 %.
    float percent = 0;
    // The ring keeps the fraction that the texts drop: 1 of 3 gives about 33.33 here and "33" in
    // the tooltip and the status bar.
    if (current > 0 && total > 0) percent = static_cast<float>(current * 100.0 / total);
    const QString toolTip = translateToolTip(kind, current, total);
    const QString name = CDataIndex::instance()->addonName(info.addonGuid);
    // During the preparing pulses the tooltip is empty, and this line alone tells the user what is
    // going on.
    const QString line = translateStatusBar(kind, name, current, total);
    setTaskIconProgress(info.addonGuid, info.mappingGuid, kind, toolTip, percent);
    if (m_window) m_window->updateStatusBarMessage(line);
}

// Only logs and informs. The row's status, the ring and the queue are left to onTaskCompleted(),
// which reads the error again from the task itself.
void CMainWindowModel::onTaskError(Exception const& error) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Task error received. See line below for information"));
    CLogger::Log(error);
    // The user asked for the cancellation, so it goes to the log without a message.
    if (error.code == TASK_ERROR_CANCELED) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Task error: user canceled"));
        return;
    }
    // A failure to get the download address has three outcomes: a refused session goes to
    // onSessionRefused(), an empty token gives the session-expired text, and with a token the
    // task's own message is shown as a warning, whatever level it carried.
    if (error.code == TASK_ERROR_DOWNLOAD_URL) {
        // Without a session the address cannot be had; with one, the failure is the
        // task's own and must not pass unseen.
        if (error.failure.kind == RequestFailure::SessionRefused) {
            onSessionRefused();
        } else if (CUser::instance()->token().isEmpty()) {
            if (m_window) {
                rememberLoginMessage(sessionExpiredText());
                m_window->addMessage(LEVEL_ERROR, sessionExpiredText());
            }
        } else {
            displayMessage(LEVEL_WARNING, CTranslator::translateErrorLevel(LEVEL_WARNING), error.message);
        }
        // Leaves here so that the level test below does not show a second message for the same
        // failure.
        return;
    }
    // Errors of other levels end in the log only.
    if (error.level == LEVEL_MINOR_WARNING || error.level == LEVEL_ERROR || error.level == LEVEL_CRITICAL) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Task error received"));
        displayMessage(error.level, CTranslator::translateErrorLevel(error.level), error.message);
    }
}

void CMainWindowModel::onTaskCompleted(CQueueable* task) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Task completed. Prepare to cleanup..."));
    // Done before the null check, so the button comes back even when no task was passed.
    if (m_window) m_window->enableSettingsButton();
    if (!task) return;
    const CommandInfo info = *task->commandIdentifier();
    const int kind = getTaskType(info.command, task);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Task for addon %0, mapping %1 finished. Task is %2.")
                            .arg(info.addonGuid.toString(), info.mappingGuid.toString())
                            .arg(kind));
    CV_LOG(LEVEL_TRACE, QStringLiteral("Set status for interface."));
    // A refused session is no fault of the add-on: its row keeps the status it showed.
    const Exception last = task->error();
    // Both conditions are needed: a download address that failed for another reason still marks
    // the row.
    const bool sessionRefused =
        last.code == TASK_ERROR_DOWNLOAD_URL && last.failure.kind == RequestFailure::SessionRefused;
    // Has to come before deleteTask(), as it reads the command and the error from the task. A
    // backup does not change the installed data, so its row needs no new status.
    if ((info.command == COMMAND_UPDATE || info.command == COMMAND_RESTORE) && !sessionRefused) updateAddonStatus(task);

    hideTaskIcon(info.addonGuid, info.mappingGuid);
    CV_LOG(LEVEL_TRACE, QStringLiteral("User interface set."));
    CV_LOG(LEVEL_TRACE, QStringLiteral("task for [addon guid =%0, mapping guid = %1] finished.")
                            .arg(info.addonGuid.toString(), info.mappingGuid.toString()));

    // Frees the queue for its next task; the task is not touched after this.
    CProgramCommandQueue::instance()->deleteTask(task);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Cleanup completed."));
    if (m_window) m_window->clearStatusBarMessage();
    // A data-index run deferred for the task may go now that the queue may be idle.
    checkRunGate();
}

// Reads the version the task left in the folder, stores it in the installed record, derives a
// status from it and from the task's error, and passes both to the row. A viewed backup or a
// mapping that has left the catalogue ends it before anything is changed.
void CMainWindowModel::updateAddonStatus(CQueueable* task) {
    if (!task) return;
    // Points into the task, so it is valid only while the task lives; onTaskCompleted() deletes
    // the task after this method.
    CommandInfo* info = task->commandIdentifier();
    CV_LOG(LEVEL_WARNING, QStringLiteral("Updating addon status for addon %0, mapping %1")
                              .arg(info->addonGuid.toString(), info->mappingGuid.toString()));
    // A view unpacks the backup elsewhere; the folder's data is what it was.
    if (info->command == COMMAND_RESTORE) {
        // The cast gives null if the task is not a CRestoreCommand, and the method then goes on as
        // for a restore into the folder.
        auto const* restore = qobject_cast<CRestoreCommand const*>(task);
        if (restore && restore->restoreMode() == RESTORE_VIEW) {
            CV_LOG(LEVEL_TRACE, QStringLiteral("Backup viewed; status unchanged"));
            return;
        }
    }

    CDataIndex* index = CDataIndex::instance();
    // value() with a null default looks up without inserting, so an unknown GUID adds no empty
    // entry to the catalogue.
    IndexInfo const* installed = index->installedAddons()->value(info->addonGuid, nullptr);
    // The pointer leads to the catalogue's own record, so the assignments further down change the
    // catalogue and not a copy.
    IndexPathInfo* mapping = installed ? installed->paths.value(info->mappingGuid, nullptr) : nullptr;
    IndexInfo const* supported = index->supportedAddons()->value(info->addonGuid, nullptr);
    if (!mapping || !supported) {
        // The catalogues were rebuilt while the task ran; its row went with them or
        // shows the state the rebuild found.
        CV_LOG(LEVEL_WARNING, QStringLiteral("The addon %0, mapping %1 has left the catalogue; status unchanged")
                                  .arg(info->addonGuid.toString(), info->mappingGuid.toString()));
        return;
    }

    const QString folder = rowFolder(mapping->path);
    // The version comes from the mapping file on disk and not from what the task meant to install,
    // so a task that stopped halfway is shown with what is really recorded there.
    const FileMappingVersion version =
        CFileMappingSerializer().deserializeToVersion(CIOUtils::Path::xmlFilenameByGuid(folder, info->addonGuid));
    // The installed record follows what the task left in the folder, as a read of the
    // mapping file would find it: every later refill (a scan's, a save's) shows it.
    mapping->cycle = version.cycle;
    mapping->revision = version.revision;
    mapping->backup = version.backup;
    mapping->date = version.backupDate;

    const Exception last = task->error();
    int status = STATUS_ERROR;
    // Code 0 means the task ended without an error; only then is the version compared with the
    // catalogue.
    if (last.code == 0) {
        if (info->command == COMMAND_RESTORE) {
            CV_LOG(LEVEL_TRACE, QStringLiteral("Set cycle span to restore"));
            // A restored folder is marked as a backup even if its version equals the newest one.
            status = STATUS_BACKUP;
        } else if (version.cycle == supported->cycle && version.revision == supported->revision) {
            CV_LOG(LEVEL_TRACE, QStringLiteral("Set cycle span to updated"));
            status = STATUS_CURRENT;
        } else {
            CV_LOG(LEVEL_TRACE, QStringLiteral("Set cycle span to outdated"));
            // Cycle and revision must both match to count as current. With cycle 2401 on both
            // sides, revision 1 in the folder against revision 2 in the catalogue is outdated.
            status = STATUS_OUTDATED;
        }
    } else if (last.code == TASK_ERROR_CANCELED) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Task error: Canceled"));
        // The installed record has already been refreshed above, but the row and its kept failure
        // stay as they were.
        return;
    } else if (last.code == TASK_ERROR_NO_CONNECTION) {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Task error: No Internet Connection"));
        // A missing connection gets a status of its own and is not kept as a failure; an older
        // failure kept for the row is removed below.
        status = STATUS_NOT_UPDATED;
    } else {
        CV_LOG(LEVEL_WARNING, QStringLiteral("Task error: %0").arg(last.code));
        status = STATUS_ERROR;
    }

    // Pairs what the folder holds with the newest version the catalogue offers, so the row can
    // show both.
    AddonInstallationInfo state;
    state.cycle = version.cycle;
    state.revision = version.revision;
    state.color = status;
    state.latestCycle = supported->cycle;
    state.latestRevision = supported->revision;
    state.backup = version.backup;
    state.backupDate = version.backupDate;
    state.installedPath = folder;
    state.specified = mapping->manual;
    // The message strip closes after a while; the row keeps saying why.
    const QString key = backupKey(info->addonGuid, info->mappingGuid);
    // The message is kept with the version found at the time of the failure. Any other status that
    // gets this far clears the entry, so m_rowFailures holds no failure for a row whose last
    // result was not an error.
    if (status == STATUS_ERROR) {
        state.failure = last.message;
        m_rowFailures.insert(key, KeptFailure{last.message, version.cycle, version.revision, version.backup});
    } else {
        m_rowFailures.remove(key);
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to update addon status"));
    // Without a window only this step is skipped; the catalogue record and the kept failure are up
    // to date all the same.
    if (m_window) m_window->updateAddonStatus(info, state);
}

// Backup and restore have one fixed kind each, while the kind of an update depends on the phase it
// is in.
int CMainWindowModel::getTaskType(int command, CQueueable* task) {
    switch (command) {
        case COMMAND_RESTORE:
            return TASK_TYPE_RESTORE;
        case COMMAND_BACKUP:
            return TASK_TYPE_BACKUP;
        case COMMAND_UPDATE: {
            // A null task, or one that is not a CUpdateCommand, gives null here and counts as
            // PHASE_NONE, which is shown as a download.
            auto const* update = qobject_cast<CUpdateCommand const*>(task);
            return taskTypeForPhase(update ? update->getPhase() : CUpdateCommand::PHASE_NONE);
        }
        default:
            return TASK_TYPE_NONE;
    }
}

// An update that has not begun maps to the download kind, its first visible step. The backup made
// within an update shares its kind with a backup command, and so its texts as well.
int CMainWindowModel::taskTypeForPhase(int phase) {
    switch (phase) {
        case CUpdateCommand::PHASE_NONE:
        case CUpdateCommand::PHASE_DOWNLOAD:
            return TASK_TYPE_DOWNLOAD;
        case CUpdateCommand::PHASE_BACKUP:
            return TASK_TYPE_BACKUP;
        case CUpdateCommand::PHASE_INSTALL:
            return TASK_TYPE_INSTALL;
        case CUpdateCommand::PHASE_COPY:
            return TASK_TYPE_COPY;
        default:
            return TASK_TYPE_NONE;
    }
}

// Expects a bare kind: with the waiting bit still set no case matches and the text is empty. The
// flag waiting picks the wording instead.
QString CMainWindowModel::translateIcon(int kind, bool waiting) {
    switch (kind) {
        case TASK_TYPE_BACKUP:
            return waiting ? tr("Waiting for backup. ") : tr("Performing backup. ");
        case TASK_TYPE_RESTORE:
            return waiting ? tr("Waiting for restore.") : tr("Restoring.");
        case TASK_TYPE_DOWNLOAD:
            return waiting ? tr("Waiting for download.") : tr("Downloading.");
        case TASK_TYPE_INSTALL:
            return waiting ? tr("Waiting for decompress.") : tr("Installing.");
        case TASK_TYPE_COPY:
            return waiting ? tr("Waiting for copy.") : tr("Copying.");
        default:
            return QString();
    }
}

QString CMainWindowModel::translateToolTip(int kind, qlonglong const& current, qlonglong const& total) {
    // No total, and the preparing pulses (negative sentinels), have no percent to tell.
    if (total <= 0) return QString();
    // The total is positive here, so the division is sound. With 3 of 8 files, 300 / 8 gives 37
    // and an install shows "Installing (37%)".
    const QString percent = wholePercent(current, total);
    switch (kind) {
        case TASK_TYPE_BACKUP:
            return tr("Backup file (%0%)").arg(percent);
        case TASK_TYPE_RESTORE:
            return tr("Restoring file (%0%)").arg(percent);
        case TASK_TYPE_DOWNLOAD:
            return tr("Downloading (%0%)").arg(percent);
        case TASK_TYPE_INSTALL:
            return tr("Installing (%0%)").arg(percent);
        case TASK_TYPE_COPY:
            return tr("Copying file (%0%)").arg(percent);
        default:
            return QString();
    }
}

QString CMainWindowModel::translateStatusBar(int kind, QString const& name, qlonglong const& current,
                                             qlonglong const& total) {
    // Leaves before any percent is worked out, which would divide by zero.
    if (total == 0) return QString();
    // A name of 20 characters is shown whole; one of 21 or more is cut to its first 20 and gets
    // "...".
    const QString shown = name.size() >= 21 ? name.left(20) + QStringLiteral("...") : name;
    // The preparing pulses carry the same special value in both numbers. They are tested before
    // the check for a negative total, which would otherwise turn them into an empty text.
    if (current == CUpdateCommand::PULSE_DOWNLOAD_PREPARING && total == CUpdateCommand::PULSE_DOWNLOAD_PREPARING)
        return tr("Preparing for download...");
    if (current == CUpdateCommand::PULSE_INSTALL_PREPARING && total == CUpdateCommand::PULSE_INSTALL_PREPARING)
        return tr("Preparing for installation... ");
    // Any other negative total has no percent to tell.
    if (total < 0) return QString();

    // From here on the total is positive, as wholePercent() requires.
    const QString percent = wholePercent(current, total);
    const QString done = QString::number(current);
    const QString all = QString::number(total);
    // One pass over the placeholders: a "%1" inside the name stays as it is.
    switch (kind) {
        case TASK_TYPE_BACKUP:
            return tr("Backing up %0 - %1/%2 files processed (%3%)").arg(shown, done, all, percent);
        case TASK_TYPE_RESTORE:
            return tr("Restoring %0 - %1/%2 files processed (%3%)").arg(shown, done, all, percent);
        case TASK_TYPE_DOWNLOAD:
            // The two sizes are shown in megabytes with two decimals, while the percent comes from
            // the byte counts: 1572864 of 3145728 bytes reads "1.50 MB/3.00 MB downloaded (50%)".
            return tr("Downloading %0 - %1 MB/%2 MB downloaded (%3%)")
                .arg(shown, QString::number(static_cast<double>(current) / kBytesPerMegabyte, 'f', 2),
                     QString::number(static_cast<double>(total) / kBytesPerMegabyte, 'f', 2), percent);
        case TASK_TYPE_INSTALL:
            return tr("Installing %0 - %1/%2 files processed (%3%)").arg(shown, done, all, percent);
        case TASK_TYPE_COPY:
            return tr("Copying %0 - %1/%2 files processed (%3%)").arg(shown, done, all, percent);
        default:
            return QString();
    }
}

// The data index decides; the model keeps no answer of its own, so each call asks again.
bool CMainWindowModel::isDataCurrent(QUuid addonGuid, QString const& simulator, QString const& platform) {
    return CDataIndex::instance()->isDataRecent(addonGuid, simulator, platform);
}
