#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "foundation/cpathlock.h"

// Puts a set of new files in place all at once, so that an update or a restore leaves
// its folder wholly old or wholly new, also after a kill.
//
// The caller plans every file (addFile gives the temporary file beside its destination)
// and every folder, open()s the journal, writes and checks every temporary file, then
// commit()s: the journal is marked committed and the temporaries are renamed over their
// destinations. Until the mark, a failure or a kill changes nothing: rollback() (or the
// next start) removes the temporaries and the folders that were made. After the mark,
// the next start finishes the renames. The journal lives in the data folder, one file
// per installation, and is held by its process (CPathLock) while it runs.
class CInstallJournal : public QObject {
    Q_OBJECT
public:
    CInstallJournal();
    ~CInstallJournal() override;  // rolls back what was opened and not committed

    // Plans a file; returns the temporary file (in the destination's folder, not made
    // yet) that commit() renames over destination.
    QString addFile(QString const& destination);
    // Plans a folder, made with its missing parents by open().
    void addFolder(QString const& folder);
    // Writes the journal, then makes the planned folders. On failure nothing is left
    // behind and error says why.
    bool open(QString* error);
    // Every temporary file is complete. Marks the journal committed and renames every
    // temporary over its destination in plan order, then removes the journal. A rename
    // that fails leaves that destination as it was; the others still go in (false).
    bool commit(QString* error);
    // Removes the temporary files, the folders that open() made (when empty) and the
    // journal.
    void rollback();

    // The journals' folder in the data folder.
    static QString journalFolder();
    // Finishes every committed installation whose process is gone, and undoes every
    // uncommitted one. Run once at start, before anything installs. Returns how many
    // journals it handled.
    static int recoverInterrupted();

    // Tests: asked before the commit mark (step 0) and after each rename (step n);
    // false stops there as a kill would, leaving journal and files for recovery.
    static void setStepHook(std::function<bool(int step)> hook);

private:
    struct Planned {
        QString temporary;
        QString destination;
    };
    bool writeJournal(bool committed, QString* error);
    void abandon();

    QString m_id;
    QList<Planned> m_files;
    QStringList m_plannedFolders;
    QStringList m_madeFolders;
    CPathLock m_lock;
    bool m_open = false;
};
