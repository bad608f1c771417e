#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <atomic>
#include <functional>

#include "commands/cbackuparchive.h"
#include "commands/cfolderclaim.h"
#include "commands/cqueueable.h"

class CZipReader;
struct AddonBackupInfo;
struct CopyFileInfo;

// Brings a backup archive back: into the mapping's folder (RESTORE_INTO_FOLDER), or
// unpacked into a new view folder in the scratch folder, which is then revealed
// (RESTORE_VIEW).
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
    // The archive entry of a file of the file list.
    using EntryFor = std::function<QString(CopyFileInfo const&)>;

    void end(int code, int level, QString const& message);
    // Unpacks the archive's file mapping into workFolder as unpackedIndex; the reader's
    // code, entryName the entry tried.
    int unpackFileMapping(CZipReader& reader, QStringList const& names, QString const& workFolder,
                          QString const& unpackedIndex, QString* entryName);
    QString noDataText() const;
    // The two ways of restoring, once the archive is open and its file list read; each
    // ends the task.
    void restoreIntoFolder(CZipReader& reader, QList<CopyFileInfo> const& files, EntryFor const& entryFor,
                           QString const& addonFolder, QString const& unpackedIndex);
    void restoreForView(CZipReader& reader, QList<CopyFileInfo> const& files, EntryFor const& entryFor,
                        QString const& scratch, QString const& unpackedIndex);

    std::atomic_bool m_canceled{false};
    int m_restoreMode;
    QUuid m_addonGuid;
    QUuid m_mappingGuid;
    AddonBackupInfo* m_backupInfo = nullptr;
    QString m_archivePath;
    InstalledMappingInfo m_mapping;
    int m_userId = -1;
    // The add-on folder of a restore into it, from before it is read until the task ends.
    CFolderClaim m_folderClaim;
};
