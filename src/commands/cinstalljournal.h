#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "foundation/cpathlock.h"

// Puts a set of new files in place all at once, so that an update, a restore or a
// package installation leaves its folder wholly old or wholly new, also after a kill
// and also when one of the files cannot be replaced (a locked file).
//
// The caller plans every file (addFile gives the temporary file beside its destination)
// and every folder, open()s the journal, writes and checks every temporary file (and
// tells its size and CRC-32, setContent), then commit()s: the journal is marked
// committed with what it is about to replace (for each destination whether a file is
// there and that file's identity; for each new file its size and CRC-32) and, in plan
// order, each installed file is kept under a second name beside it (a hard link, where
// the disk has them; else it is renamed) and the temporary renamed over it. When one
// cannot be put in place, every file done so far is put back (the new one back to its
// temporary, the kept one back to its name) and the folder is as it was. Until the
// mark, a failure or a kill changes nothing: rollback() (or the next start) removes
// the temporaries and the folders that were made. After the mark, the next start
// finishes the renames, or undoes them when a file still cannot be replaced. Neither
// ever moves away or removes a file it cannot show to be the installation's own or the
// one it replaced: a file changed since (the folder put back from a copy, a file
// rewritten, the leftovers removed) is left as found, and so is every kept old file
// whose content is not in place; the start says so. The journal lives in the data
// folder, one file per installation, and is held by its process (CPathLock) while it
// runs.
class CInstallJournal : public QObject {
    Q_OBJECT
public:
    // folder: the add-on folder the installation goes into (absolute), as the journal
    // names it for whoever recovers it. The journal lists its files below it.
    explicit CInstallJournal(QString const& folder);
    ~CInstallJournal() override;  // rolls back what was opened and not committed

    // Plans a file; returns the temporary file (in the destination's folder, not made
    // yet) that commit() renames over destination. fileMapping marks the add-on's file
    // mapping, which must not stay new where the data files do not.
    QString addFile(QString const& destination, bool fileMapping = false);
    // The new content of the file planned as number `file` (in addFile order): its size
    // and CRC-32, known to the caller as it wrote the temporary. A file left without
    // them is read once more at commit().
    void setContent(int file, qint64 size, quint32 crc32);
    // Plans a folder, made with its missing parents by open().
    void addFolder(QString const& folder);
    // Writes the journal, then makes the planned folders. On failure nothing is left
    // behind and error says why.
    bool open(QString* error);
    // Every temporary file is complete. Puts them all in place, or none: true when every
    // destination holds its new file. Otherwise error names the file that could not be
    // replaced ("Cannot replace '…'."), and the folder is as before; when a replaced
    // file could not be put back either, the error says so and the journal stays for
    // the next start.
    bool commit(QString* error);
    // Removes the temporary files, the folders that open() made (when empty) and the
    // journal.
    void rollback();

    // The journals' folder in the data folder.
    static QString journalFolder();
    // Finishes every committed installation whose process is gone (or undoes it when a
    // file still cannot be replaced), and undoes every uncommitted one. Run once at
    // start, before anything installs. Returns how many journals it handled; failures
    // gets a text for each installation that could not be put wholly back and stays for
    // the next start, and for each one whose folder was left as found.
    static int recoverInterrupted(QStringList* failures = nullptr);
    // The same for one journal file (journalFolder()/<id>.journal): true when it was
    // finished or undone, false when it is left (running, or still not recoverable).
    static bool recoverJournal(QString const& journalPath, QStringList* failures = nullptr);
    // The add-on folder a journal file names; empty when it names none (earlier
    // journals) or cannot be read.
    static QString journalFolderOf(QString const& journalPath);

    // Tests: the moments at which the step hook is asked.
    enum class Moment {
        Mark,     // before the commit mark (count 0)
        Placed,   // after a file was put in place (count: files placed so far)
        PutBack,  // after a file was put back by an undo (count: files put back so far)
        Undone    // after an undo put every file back, before the temporaries go (count 0)
    };
    // Tests: false from the hook stops there as a kill would, leaving journal and files
    // for recovery. Asked by commit() and, for PutBack and Undone, by
    // recoverInterrupted() too.
    static void setStepHook(std::function<bool(Moment moment, int count)> hook);
    // Tests: asked before each rename or link that puts a file in place or back; false
    // makes it fail as it does for a locked file.
    static void setRenameHook(std::function<bool(QString const& from, QString const& to)> hook);

    // One planned file, as the journal lists it.
    struct Entry {
        QString temporary;
        QString destination;
        QString kept;  // the replaced file's name while the installation runs; empty in
                       // the journals of earlier versions, which kept nothing
        bool fileMapping = false;
        // What the commit mark records (journals of earlier versions have none).
        bool marked = false;
        qint64 newSize = -1;  // -1: not told (setContent)
        quint32 newCrc = 0;
        bool oldExists = false;
        bool oldLink = false;  // not recorded: the mark's own view, for commit()
        quint64 oldDevice = 0;
        quint64 oldInode = 0;
        qint64 oldSize = 0;
        qint64 oldSeconds = 0;
        qint64 oldNanoseconds = 0;
    };

private:
    bool appendState(QString const& state, QString* error);
    void abandon();

    QString m_folder;
    QString m_id;
    QList<Entry> m_files;
    QStringList m_plannedFolders;
    QStringList m_madeFolders;
    CPathLock m_lock;
    bool m_open = false;
};
