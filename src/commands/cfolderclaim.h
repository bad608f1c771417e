#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "foundation/cpathlock.h"

// One installation at a time per add-on folder: an update, a restore or a package
// installation claims its folder before it first reads it and holds the claim until its
// journal has ended. The claim is a lock file in the journals' folder of the data
// folder, so it keeps apart the window and every cvtool of the account; it is named by
// the folder's device and inode, not by its path, which differs by letter case (macOS
// volumes) and through links and mounts. Nothing waits for a claim: a second
// installation into a claimed folder is refused at once. A claim whose process is gone
// is taken over, as a journal's lock is.
class CFolderClaim {
    Q_DECLARE_TR_FUNCTIONS(CFolderClaim)
public:
    CFolderClaim();
    ~CFolderClaim();  // releases the claim
    CFolderClaim(CFolderClaim const&) = delete;
    CFolderClaim& operator=(CFolderClaim const&) = delete;

    // Claims folder (made first, with its parents, when missing) with a single try.
    // False when another installation holds it (error gets busyText) or the folder
    // cannot be made or claimed (error says why).
    bool claim(QString const& folder, QString* error);
    // The same for the start's recovery: an existing folder only, never made; no text.
    bool claimExisting(QString const& folder);
    // Finishes or undoes the journals that interrupted installations into the claimed
    // folder left, as the start does (each journal's lock is tried once). False, with
    // error naming the journals and why, when one of them cannot be handled yet. notes
    // gets what the user must hear of the journals that were ended (a folder left as
    // found, with the old files kept).
    bool recoverLeftJournals(QString* error, QStringList* notes);
    // What an update, a restore or an install does first: claim() and then
    // recoverLeftJournals(). On failure busy() tells whether another installation (a
    // running one, or a waiting journal) stands in the way; notes are filled either way.
    bool claimForInstallation(QString const& folder, QString* error, QStringList* notes);
    // Releases the claim; a folder that claim() made goes again while it is empty.
    void release();
    bool isClaimed() const { return m_lock.isLocked(); }
    // Whether the last claim failed because another installation holds the folder.
    bool busy() const { return m_busy; }
    QString folder() const { return m_folder; }

    // "Another installation into '<folder>' is running; …"
    static QString busyText(QString const& folder);
    // Whether two paths name the same existing folder (by device and inode).
    static bool sameFolder(QString const& a, QString const& b);
    // Removes the lock files of claims whose process is gone.
    static void sweepLeftClaims();

private:
    bool take(QString const& folder, QString* error);

    QString m_folder;
    QString m_identity;
    QStringList m_madeFolders;
    CPathLock m_lock;
    bool m_busy = false;
};
