#include "commands/cbackupcommand.h"

#include <QCoreApplication>
#include <QDateTime>

#include "commands/cpathguard.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "session/cuser.h"

CBackupCommand::CBackupCommand(QObject* parent, CommandInfo* info)
    : CQueueable(parent, info),
      m_addonGuid(commandIdentifier()->addonGuid),
      m_mappingGuid(commandIdentifier()->mappingGuid),
      m_mapping(CBackupArchive::lookup(m_addonGuid, m_mappingGuid)),
      m_userId(CUser::instance()->userid()) {}

CBackupCommand::~CBackupCommand() = default;

QString CBackupCommand::createBackupPackage(QString const& addonFolder, QString const& archivePath) {
    CBackupArchive::Request request;
    request.addonGuid = m_addonGuid;
    request.mappingGuid = m_mappingGuid;
    request.simulator = m_mapping.simulator;
    request.addonFolder = addonFolder;
    request.archivePath = archivePath;
    request.when = m_when.isValid() ? m_when : QDateTime::currentDateTime();
    request.userId = m_userId;
    request.cycle = m_mapping.cycle;
    request.revision = m_mapping.revision;
    return CBackupArchive::write(
        this, [this]() { return m_canceled.load(); }, request, CBackupArchive::REPORT_BACKUP_COMMAND, &m_written);
}

void CBackupCommand::run() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Backup command started modified"));
    emit taskStarted(this);

    // Archives are encrypted for the session's user; without one they would never open.
    if (m_userId <= 0) {
        failTask(CV_EXCEPTION(TASK_ERROR_NO_SESSION, LEVEL_ERROR, tr("No user session; log in first.")));
        return;
    }

    const QString folder = CBackupArchive::backupFolder();
    m_when = QDateTime::currentDateTime();
    const QString archivePath = CBackupArchive::archivePath(folder, m_mappingGuid, m_when);

    QString hash;
    if (m_mapping.found && !CPathGuard::usableFolder(m_mapping.folder).isEmpty()) {
        hash = createBackupPackage(m_mapping.folder, archivePath);
    } else {
        // Nothing is written for a mapping that is not installed or has no usable folder.
        Exception missing =
            CV_EXCEPTION(TASK_ERROR_NO_SIMULATOR, LEVEL_NOTICE, tr("No mapping found for file '%0'").arg(archivePath));
        missing.function = QStringLiteral("createBackupPackage");
        m_written.failure = missing.message;
        failTask(missing);
    }

    if (hash.isEmpty()) {
        // The cause goes with it: the user sees this one message.
        const QString notCreated =
            tr("Backup failed. '%0' not created.").arg(CIOUtils::Path::toNativePath(archivePath));
        Exception failed =
            CV_EXCEPTION(TASK_ERROR_BACKUP_NOT_CREATED, LEVEL_ERROR,
                         m_written.failure.isEmpty() ? notCreated : notCreated + QLatin1Char(' ') + m_written.failure);
        // Once completed, the receiver may be reading the last error on its thread: the
        // failure that ended the task stays the stored one.
        if (!isCompleted()) setLastError(failed);
        emit taskError(failed);
        CLogger::Log(failed);
        completeTask();
        return;
    }

    CV_LOG(LEVEL_TRACE, QStringLiteral("Backup completed"));
    completeTask();
}

void CBackupCommand::stop() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Stop backup command received"));
    m_canceled = true;
}
