#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <functional>

#include "dataindex/cserializerbase.h"
#include "dataindex/serializertypes.h"

class CPathLock;

// "backup.index" in the backup folder: the record of every backup archive, grouped
// by add-on. An archive is recognised by its fingerprint (CIOUtils::hashFile); an
// entry whose archive is missing, changed, or named by anything but a plain file
// name counts as absent: it is never listed, opened or deleted, and the next read or
// write drops it (and logs that). An instance loads the file once and is made for
// one use.
//
// A new archive is recorded before it takes its name (recordAndName), so a kill at
// any moment leaves no archive under a record's name without its record; a record
// whose archive never came is what the next read drops.
//
// The program and cvtool may record archives at the same time: every read and every
// read-change-write of the file holds its lock ("backup.index.lock", CPathLock). A
// file that is refused (too large, cut short, not a backup index) or is no file at all
// (a folder, a FIFO, a socket, a device, a link to nothing: told by its type, never
// opened) is never overwritten, and its archives are not given up: a change first
// takes every archive of the backup folder back into a new index from what the
// archive itself says (an ArchiveReader, which the caller gives, since only it has
// the archives' password), then keeps the refused one aside under a name with the
// time, and logs both. A regular file that cannot be read is left as it is and no
// change is made: nothing shows that it is damaged, and whoever can read it needs it.
//
// Every change with a reader also takes back the archives of the backup folder that
// the index does not list but the reader can read (those of a second account that
// shares the folder, left unlisted when the first replaced a refused index): only
// names of the archive pattern that no record holds are read, once per change.
class CBackupConfigSerializer : public CSerializerBase {
    Q_OBJECT
public:
    explicit CBackupConfigSerializer(QObject* parent = nullptr);
    ~CBackupConfigSerializer() override;

    // Reads what the archive at path, named for mappingGuid, says of itself: fills
    // info's addonGuid, cycle and revision. False, with why (the end of a sentence about
    // the archive), when it cannot be read.
    using ArchiveReader =
        std::function<bool(QString const& path, QUuid const& mappingGuid, AddonBackupInfo* info, QString* why)>;
    // The reader for a change that meets a refused file. Without one, a refused file
    // stays as it is and the change is not made: a new index would hide every archive
    // that the refused one recorded.
    void setArchiveReader(ArchiveReader reader) { m_archiveReader = std::move(reader); }

    // Whether the last serialize() wrote "backup.index".
    bool lastSaveSucceeded() const { return m_saved; }
    // Why the last change (serialize, recordAndName) was not made, as a sentence for
    // the user; empty when it was.
    QString lastFailure() const { return m_failure; }
    // Why "backup.index" was refused when this instance loaded it (it is there but cannot
    // be read, or is not a backup index); empty when it was read or is missing.
    QString refusal() const { return m_refusal; }
    // What a listing tells of a refused file, and what brings its archives back; empty
    // when the file was not refused.
    QString refusalText() const;

    // The intact archives recorded for every add-on, by add-on GUID, each in file
    // order (the caller owns the records): a whole list's backups from one read.
    QHash<QUuid, QList<AddonBackupInfo*>> deserializeAll();

    // Tests: called whenever "backup.index" is parsed.
    static void setReadHook(std::function<void()> hook);

    // How long a write waits for another writer's lock.
    static constexpr int kLockTimeoutMs = 30000;

    // How a claim of an archive's name ended (see recordAndName).
    enum EClaim { CLAIMED, TAKEN, FAILED };
    // Records an archive that still lies under a temporary name, then has it named, both
    // under the lock: the record, dated by info->date or by the first of the next
    // `seconds` seconds whose name is free, is saved first; only then does claim give
    // the archive that name (the path of "<mapping guid>_<yyyyMMddHHmmss>.bak"). When
    // claim finds the name taken after all, the record goes and the next second is
    // tried. info->date ends as the date of the name. Old archives are pruned (when
    // configured) once the new one has its name. False when nothing was named; the
    // record is then taken out again (or dropped by the next read after a kill).
    bool recordAndName(AddonBackupInfo* info, int seconds, std::function<EClaim(QString const& path)> const& claim);

public slots:
    // Payload AddonBackupInfo* (stays the caller's) of an archive already written to
    // the backup folder: records it, prunes old archives of its mapping when
    // SETTING_REMOVE_OLD_BACKUP is set, drops broken entries and writes the file.
    void serialize(QVariant data) override;
    // Payload MappingGuid* (taken over and freed): the intact archives recorded for
    // its add-on as QList<AddonBackupInfo*> (the caller owns the records), in file
    // order, then taskCompleted; taskError and no list when the add-on has no entry or
    // the file was refused (the error then says why).
    QVariant deserialize(QVariant data) override;

private:
    QDomDocument* documentFromFile();
    // Takes the lock and reads the file afresh for a change; false (logged) when the
    // file cannot be changed now.
    bool beginChange(CPathLock& lock);
    QDomElement appendRecord(AddonBackupInfo* info, QString const& name);
    // Reads the file into a new document; state tells what was found.
    enum ELoadState { LOADED, MISSING, BROKEN, NOT_A_FILE, UNREADABLE };
    QDomDocument* readDocument(ELoadState* state, QString* reason);
    // Starts a new index in place of a refused "backup.index": takes the archives of
    // the backup folder back into the document, then keeps the file aside; false when
    // it cannot (no reader, or no name aside), the file then left as it is.
    bool replaceRefused(QString const& reason, ELoadState state);
    // Appends a record for every archive of the backup folder that no record names and
    // the reader can read, oldest first; counts the archives taken back and those left
    // unlisted. Each one left is logged when report is set, else traced.
    void takeBackArchives(int* taken, int* unlisted, bool report);
    // Keeps a refused "backup.index" under "backup.index.<time>.broken": for a regular
    // file a second name where the file system allows one (the file itself stays until
    // the new index replaces it), else the entry itself renamed (a link stays a link).
    // The name used, or empty.
    QString keepAside(ELoadState state);
    // Fails the change: m_failure says why; false.
    bool failChange(QString const& why);
    // Takes out every record of the archive name.
    void removeRecords(QString const& name);
    QDomElement* addonChild(QUuid const& addonGuid);
    QDomElement addonChild(AddonBackupInfo* info);
    AddonBackupInfo* addonInfo(QDomElement const& file);
    void searchForOldBackups(QString const& prefix);
    // Drops the entries whose archives are not intact (all but keep), then saves.
    bool saveXml(QDomNode const& keep = QDomNode());
    // Drops the entries whose archives are not intact; whether any went.
    bool dropBrokenEntries(QDomDocument* document, QDomNode const& keep);
    bool fileHashValid(QDomElement const& file);

    QDomDocument* m_document = nullptr;
    bool m_saved = false;
    QString m_failure;
    QString m_refusal;
    ELoadState m_refusalState = LOADED;
    ArchiveReader m_archiveReader;
};
