#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <atomic>

#include "commands/cbackuparchive.h"
#include "commands/cqueueable.h"

// The user's backup of one add-on mapping: writes one password-protected archive of
// the mapping's installed files into the backup folder and records it in
// "backup.index". Needs no connection.
class CBackupCommand : public CQueueable {
    Q_OBJECT
public:
    // Takes ownership of info; copies what it needs of the installed catalogue now, so
    // make it on the GUI thread.
    CBackupCommand(QObject* parent, CommandInfo* info);
    ~CBackupCommand() override;

    // The archive operation: the archive's fingerprint, or an empty text when no usable
    // archive was written.
    QString createBackupPackage(QString const& addonFolder, QString const& archivePath);

public slots:
    void run() override;
    void stop() override;

private:
    std::atomic_bool m_canceled{false};
    QUuid m_addonGuid;
    QUuid m_mappingGuid;
    InstalledMappingInfo m_mapping;
    int m_userId = -1;
    QDateTime m_when;                   // when the backup began: the archive's wanted second
    CBackupArchive::Written m_written;  // the archive as named
};
