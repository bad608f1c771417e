#pragma once

#include <QString>
#include <QUuid>
#include <QVariant>
#include <atomic>

#include "commands/cbackuparchive.h"
#include "commands/cqueueable.h"

struct AddonBackupInfo;

// Brings a backup archive back: into the mapping's folder (mode 1), or unpacked into a
// new view folder in the scratch folder, which is then revealed (mode 2).
class CRestoreCommand : public CQueueable {
    Q_OBJECT
public:
    // Takes ownership of info; backup holds the chosen AddonBackupInfo* (not owned; only
    // its archive path is read, here). Copies what it needs of the installed catalogue
    // now, so make it on the GUI thread.
    CRestoreCommand(QObject* parent, CommandInfo* info, QVariant backup, int mode);
    ~CRestoreCommand() override;

    // RESTORE_INTO_FOLDER or RESTORE_VIEW, as the command was made.
    int restoreMode() const { return m_restoreMode; }

    // Decompresses every entry and checks it; writes nothing.
    bool verifyArchive(QString const& path, QString const& password);

public slots:
    void run() override;
    void stop() override;

private:
    void end(int code, int level, QString const& message);

    std::atomic_bool m_canceled{false};
    int m_restoreMode;
    QUuid m_addonGuid;
    QUuid m_mappingGuid;
    AddonBackupInfo* m_backupInfo = nullptr;
    QString m_archivePath;
    InstalledMappingInfo m_mapping;
    int m_userId = -1;
};
