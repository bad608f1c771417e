#include "commands/cfolderclaim.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include "commands/cinstalljournal.h"
#include "commands/cstagedinstall.h"
#include "foundation/clogger.h"

namespace {

const QString kClaimPrefix = QStringLiteral("folder-");
// Longer than CPathLock waits before it takes over a lock file that nobody holds.
constexpr int kOrphanWaitMs = 15000;

// The folder's identity as a lock name: its device and inode (links followed), or an
// empty text when it is not an existing folder.
QString identityOf(QString const& folder) {
    struct stat status {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QString();
    return kClaimPrefix + QString::number(static_cast<qulonglong>(status.st_dev), 16) + QLatin1Char('-') +
           QString::number(static_cast<qulonglong>(status.st_ino), 16);
}

bool existsOrLink(QString const& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Deepest first, so that a parent is only tried once its children are gone.
void removeEmptyFolders(QStringList folders) {
    std::sort(folders.begin(), folders.end(), [](QString const& a, QString const& b) { return a.size() > b.size(); });
    for (QString const& folder : folders) QDir().rmdir(folder);
}

}  // namespace

CFolderClaim::CFolderClaim() = default;

CFolderClaim::~CFolderClaim() {
    release();
}

QString CFolderClaim::busyText(QString const& folder) {
    return tr("Another installation into '%0' is running; nothing was changed. Try again when it has ended.")
        .arg(QDir::toNativeSeparators(folder));
}

bool CFolderClaim::sameFolder(QString const& a, QString const& b) {
    const QString identity = identityOf(a);
    return !identity.isEmpty() && identity == identityOf(b);
}

bool CFolderClaim::claim(QString const& folder, QString* error) {
    release();
    m_busy = false;
    const QString cleaned = QDir::cleanPath(folder);
    QStringList made;
    if (!QFileInfo(cleaned).isDir()) {
        for (QString probe = cleaned; !existsOrLink(probe);) {
            made.append(probe);
            const QString parent = QFileInfo(probe).absolutePath();
            if (parent == probe) break;
            probe = parent;
        }
        if (!QDir().mkpath(cleaned)) {
            const QString why = qt_error_string(errno);
            removeEmptyFolders(made);
            // Named by the folder that refused the new one: the deepest one that exists.
            QString refusing = cleaned;
            while (!existsOrLink(refusing) && QFileInfo(refusing).absolutePath() != refusing)
                refusing = QFileInfo(refusing).absolutePath();
            if (error) *error = CStagedInstall::unwritableText(refusing, why);
            return false;
        }
    }
    if (!take(cleaned, error)) {
        removeEmptyFolders(made);
        return false;
    }
    m_madeFolders = made;
    return true;
}

bool CFolderClaim::claimExisting(QString const& folder) {
    release();
    return QFileInfo(folder).isDir() && take(QDir::cleanPath(folder), nullptr);
}

bool CFolderClaim::take(QString const& folder, QString* error) {
    const QString journals = CInstallJournal::journalFolder();
    if (!QDir().mkpath(journals)) {
        if (error) *error = tr("Cannot make the folder '%0'.").arg(QDir::toNativeSeparators(journals));
        return false;
    }
    QFile::setPermissions(journals, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A folder replaced between the look at its identity and the claim (removed and
    // made again, renamed) is looked at again: the claim names the folder now there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString identity = identityOf(folder);
        if (identity.isEmpty()) break;
        const QString claimPath = QDir(journals).filePath(identity);
        // A live claim is refused at once. A lock file that nobody holds was cut short by
        // a kill while the claim was being made: it is taken over once judged orphaned, a
        // few seconds after it was made, as a journal's lock is.
        if (!m_lock.lock(claimPath) && !(CPathLock::nobodyHolds(claimPath) && m_lock.lock(claimPath, kOrphanWaitMs))) {
            m_busy = existsOrLink(claimPath + QStringLiteral(".lock"));
            if (error)
                *error = m_busy ? busyText(folder)
                                : tr("Cannot claim '%0' in '%1'.")
                                      .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(journals));
            return false;
        }
        if (identityOf(folder) == identity) {
            m_folder = folder;
            m_identity = identity;
            return true;
        }
        m_lock.unlock();
    }
    if (error) *error = tr("Cannot claim '%0': it keeps changing.").arg(QDir::toNativeSeparators(folder));
    return false;
}

void CFolderClaim::release() {
    if (m_lock.isLocked()) {
        // Only while still held: no other installation can have begun to fill it.
        removeEmptyFolders(m_madeFolders);
        m_lock.unlock();
    }
    m_madeFolders.clear();
    m_folder.clear();
    m_identity.clear();
}

void CFolderClaim::sweepLeftClaims() {
    CPathLock::sweep(CInstallJournal::journalFolder(), [](QString const& name) {
        return name.startsWith(kClaimPrefix) && !name.contains(QLatin1Char('.'));
    });
}

bool CFolderClaim::claimForInstallation(QString const& folder, QString* error, QStringList* notes) {
    if (!claim(folder, error)) return false;
    if (recoverLeftJournals(error, notes)) return true;
    m_busy = true;
    return false;
}

bool CFolderClaim::recoverLeftJournals(QString* error, QStringList* notes) {
    if (!isClaimed()) return false;
    const QDir journals(CInstallJournal::journalFolder());
    QStringList left;
    for (QString const& name : journals.entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden)) {
        const QString path = journals.filePath(name);
        if (!sameFolder(CInstallJournal::journalFolderOf(path), m_folder)) continue;
        // Its lock is tried once: nothing waits while it holds the folder.
        CPathLock probe;
        QStringList failures;
        if (probe.lock(path)) {
            probe.unlock();
            if (CInstallJournal::recoverJournal(path, &failures) || !existsOrLink(path)) {
                if (notes) notes->append(failures);
                continue;
            }
        }
        QString entry = QDir::toNativeSeparators(path);
        if (!failures.isEmpty()) entry += QStringLiteral(": ") + failures.join(QLatin1Char(' '));
        left.append(entry);
    }
    if (left.isEmpty()) return true;
    const QString text = tr("An interrupted installation into '%0' could not be finished or undone yet (%1); the "
                            "new one was not begun.")
                             .arg(QDir::toNativeSeparators(m_folder), left.join(QStringLiteral("; ")));
    CV_LOG(LEVEL_ERROR, text);
    if (error) *error = text;
    return false;
}
