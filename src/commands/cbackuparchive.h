#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>

#include "dataindex/cbackupconfigserializer.h"

class CQueueable;
struct CopyFileInfo;

// What a command needs of one installed mapping, copied from the installed catalogue on
// the GUI thread when the command is made, so that the task thread never reads the
// catalogue.
struct InstalledMappingInfo {
    bool found = false;  // the add-on and the mapping are installed
    QString folder;      // the add-on folder, native separators
    QString simulator;   // code text of the mapping's simulator ("USER" for a user folder)
    int cycle = 0;       // installed data
    int revision = 0;
};

// The backup archive of one add-on mapping: its installed files and a copy of the
// add-on's file mapping marked as a backup, in a ZIP encrypted with the user's archive
// password. Written by the backup command and by the update's automatic backup.
//
// An archive is written and checked under a temporary name in the backup folder
// (".cvbackup-..." with a lock held while it is written; the next backup removes what
// a killed one left), then recorded in "backup.index", and only then takes its name
// "<mapping guid>_<yyyyMMddHHmmss>.bak" (CBackupConfigSerializer::recordAndName): a
// kill at any moment leaves no named archive without its record. The name is claimed
// without replacing anything: when the second is taken (by an update's backup, or by
// another process), the next free second names the archive, and that second is the
// date of its record.
class CBackupArchive : public QObject {
    Q_OBJECT
public:
    // Who writes the archive decides how failures are reported: the backup command
    // signals them, the update's automatic backup mostly only logs them.
    enum EReporting { REPORT_BACKUP_COMMAND = 0, REPORT_UPDATE_COMMAND = 1 };

    struct Request {
        QUuid addonGuid;
        QUuid mappingGuid;
        QString simulator;    // code text of the mapping's simulator
        QString addonFolder;  // the mapping's folder
        QString archivePath;  // the archive's wanted name (for reports; see `when`)
        QDateTime when;       // the second the archive is first tried under
        int userId = -1;      // the archive password is derived from it
        int cycle = 0;        // of the data archived, for the record
        int revision = 0;
        // Fewer entries than this (the installed files an update is about to replace)
        // make the archive unusable: it is neither recorded nor kept.
        int minimumEntries = 0;
    };

    // What was written: the archive's final path, the second that names it (the
    // record's date) and the number of entries it holds; or, when no usable archive was
    // recorded, why not (a sentence for the user; empty when not known).
    struct Written {
        QString path;
        QDateTime date;
        int entries = 0;
        QString failure;
    };

    // Looks the mapping up in the installed catalogue; call on the GUI thread.
    static InstalledMappingInfo lookup(QUuid const& addonGuid, QUuid const& mappingGuid);
    // Tests: when set, lookup() asks the hook instead of the catalogue.
    static void setLookupHook(std::function<InstalledMappingInfo(QUuid const&, QUuid const&)> hook);

    // SETTING_BACKUP_PATH when it is not blank (as stored; a relative one in the data
    // folder), else the default backup folder.
    static QString backupFolder();
    // folder joined with "<mapping guid>_<yyyyMMddHHmmss>.bak".
    static QString archivePath(QString const& folder, QUuid const& mappingGuid, QDateTime const& when);
    // The password of the user's archives; never stored, logged or shown.
    static QString archivePassword(int userId);

    // The key of a mapped file: its source path below the add-on folder, cleaned; empty
    // when it would climb out of the folder.
    static QString sourceKey(CopyFileInfo const& file);
    // The archive entry name of every key of a file list (and of the file mapping's
    // copy, under its own key): the key's file name, or, when an earlier key (in key
    // order) has that name already, the key itself, then the key with "~2", "~3", ...
    // The writer names entries so; the restore finds them again the same way.
    static QMap<QString, QString> entryNames(QList<CopyFileInfo> const& files, QUuid const& addonGuid);
    // The name of the file mapping's copy in the archive: "<guid text>.index.mapping".
    static QString mappingEntryName(QUuid const& addonGuid);

    // Writes, records and names the archive in the calling (task) thread, reporting
    // through task's signals. Returns the archive's fingerprint, or an empty text when
    // no usable archive was recorded (then no file of it is left). isCanceled is asked
    // after every entry.
    static QString write(CQueueable* task, std::function<bool()> const& isCanceled, Request const& request,
                         EReporting reporting, Written* written = nullptr);

    // Reads back what an archive of the backup folder says of itself, for a
    // "backup.index" that was refused and is replaced: the add-on by the name of the
    // archive's copy of its file mapping ("<add-on guid>.index.mapping"; for an archive
    // without one, by the mapping's add-on in "mapping.index"), cycle and revision from
    // that copy. It opens the archives with the user's password; whatever it unpacks
    // goes into workFolder and is removed again. Empty for a user without a session:
    // no archive would open, and a new index would leave them all unlisted.
    static CBackupConfigSerializer::ArchiveReader archiveReader(int userId, QString const& workFolder);

    // Adds an archive already in the backup folder under its name to "backup.index"
    // (pruning old archives when configured); false when the record could not be
    // written. The commands' own archives are recorded by write().
    static bool record(QObject* parent, QUuid const& addonGuid, QUuid const& mappingGuid, QString const& hash,
                       QDateTime const& date, int cycle, int revision);

private:
    CBackupArchive() = default;
};
