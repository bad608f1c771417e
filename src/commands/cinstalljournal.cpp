#include "commands/cinstalljournal.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "commands/cfolderclaim.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"

namespace {

const QString kTemporaryPrefix = QStringLiteral(".cvinstall-");
const QString kKeptSuffix = QStringLiteral("-old");
const QString kJournalSuffix = QStringLiteral(".journal");
const QString kStaging = QStringLiteral("staging");
const QString kCommitted = QStringLiteral("commit");
const QString kUndoing = QStringLiteral("undo");
// Longer than CPathLock waits before it takes over a lock file that nobody holds.
constexpr int kOrphanWaitMs = 15000;
// A journal lists paths only; anything larger is not one of ours.
constexpr qint64 kMaxJournalSize = 64 * 1024 * 1024;

using Moment = CInstallJournal::Moment;
using Entry = CInstallJournal::Entry;

QMutex& hookMutex() {
    static QMutex mutex;
    return mutex;
}

std::function<bool(Moment, int)>& stepHook() {
    static std::function<bool(Moment, int)> hook;
    return hook;
}

std::function<bool(QString const&, QString const&)>& renameHook() {
    static std::function<bool(QString const&, QString const&)> hook;
    return hook;
}

bool askHook(Moment moment, int count) {
    std::function<bool(Moment, int)> hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = stepHook();
    }
    return !hook || hook(moment, count);
}

bool existsOrLink(QString const& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool hookAllows(QString const& from, QString const& to) {
    std::function<bool(QString const&, QString const&)> hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = renameHook();
    }
    if (!hook || hook(from, to)) return true;
    errno = EPERM;
    return false;
}

// rename(2) replaces the destination (a link itself, never what it points to). On
// failure errno tells why.
bool renameOver(QString const& from, QString const& to) {
    return hookAllows(from, to) &&
           std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Gives the file at `from` the new name `to` as well (a hard link), so that `from` is
// never missing for a moment; where the file system has no such links, or for a link,
// the file is moved. On failure errno tells why (ENOENT: nothing at `from`).
bool keepAs(QString const& from, QString const& to) {
    if (!hookAllows(from, to)) return false;
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    struct stat status {};
    if (::lstat(fromName.constData(), &status) != 0) return false;
    if (!S_ISLNK(status.st_mode) && ::link(fromName.constData(), toName.constData()) == 0) return true;
    return std::rename(fromName.constData(), toName.constData()) == 0;
}

// Whether both names are links to the one file.
bool sameFile(QString const& a, QString const& b) {
    struct stat first {};
    struct stat second {};
    return ::lstat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::lstat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Whether the file at path may be renamed or replaced: false for a file whose flags
// forbid it (the Finder's "Locked", chattr +i, append-only). Only a hint, asked before
// anything is changed; the renames themselves decide.
bool mayBeReplaced(QString const& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) return true;
#if defined(Q_OS_MACOS)
    return (status.st_flags & (UF_IMMUTABLE | SF_IMMUTABLE | UF_APPEND | SF_APPEND)) == 0;
#elif defined(Q_OS_LINUX)
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return !known || (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0;
#else
    return true;
#endif
}

// Whether no process holds the lock file at path (its flock is free).
bool unheldLockFile(QString const& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Deepest first, so that a parent is only tried once its children are gone.
void removeEmptyFolders(QStringList folders) {
    std::sort(folders.begin(), folders.end(), [](QString const& a, QString const& b) { return a.size() > b.size(); });
    for (QString const& folder : folders) QDir().rmdir(folder);
}

// A temporary or kept file of journal id: named by it and beside its destination.
bool isOwnTemporary(QString const& id, QString const& temporary, QString const& destination) {
    const QFileInfo info(temporary);
    return info.fileName().startsWith(kTemporaryPrefix + id + QLatin1Char('-')) && QDir::isAbsolutePath(temporary) &&
           QDir::isAbsolutePath(destination) && info.absolutePath() == QFileInfo(destination).absolutePath();
}

// Each file goes through three states, so that a kill at any moment leaves a journal
// that can be finished or undone from what is on disk:
//   1. destination old (or missing), temporary new;
//   2. destination and kept both the old file, temporary new (the destination is
//      missing where the old file had to be moved rather than linked);
//   3. destination new, kept old (none when there was no old file).
// Putting in place goes 1-2-3, putting back 3-2-1 (the new file linked back to its
// temporary, then the kept one renamed over it), so that the destination is never
// missing. Both skip the steps already done.
bool putInPlace(Entry const& entry, bool resumed) {
    if (resumed) {
        if (!existsOrLink(entry.temporary)) return true;
        if (existsOrLink(entry.kept)) {
            // A put back cut short after the new file was linked back: it is in place.
            if (sameFile(entry.temporary, entry.destination)) return QFile::remove(entry.temporary);
            return renameOver(entry.temporary, entry.destination);
        }
    }
    // A destination that is not there has nothing to keep.
    if (!keepAs(entry.destination, entry.kept) && errno != ENOENT) return false;
    return renameOver(entry.temporary, entry.destination);
}

bool putBack(Entry const& entry) {
    const bool kept = existsOrLink(entry.kept);
    if (!existsOrLink(entry.temporary) && existsOrLink(entry.destination)) {
        // The new file back to its temporary; it keeps its name until the old one takes it.
        if (!(kept ? keepAs(entry.destination, entry.temporary) : renameOver(entry.destination, entry.temporary)))
            return false;
    }
    if (!kept) return true;
    // Never replaced: only the second name of the old file goes.
    if (sameFile(entry.kept, entry.destination)) return QFile::remove(entry.kept);
    return renameOver(entry.kept, entry.destination);
}

// Puts back every file in reverse plan order (a destination planned twice gets its
// first old file back last). Returns the destination of the first file that could not
// be put back (the others are still tried), or an empty text; *stopped is set when the
// step hook stopped it.
QString putAllBack(QList<Entry> const& entries, bool* stopped) {
    QString failed;
    int count = 0;
    *stopped = false;
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (!putBack(entries.at(i))) {
            CV_LOG(LEVEL_WARNING,
                   QStringLiteral("Cannot put '%0' back: %1").arg(entries.at(i).destination, qt_error_string(errno)));
            if (failed.isEmpty()) failed = entries.at(i).destination;
        }
        if (!askHook(Moment::PutBack, ++count)) {
            *stopped = true;
            return failed;
        }
    }
    return failed;
}

void removeTemporaries(QList<Entry> const& entries) {
    for (Entry const& entry : entries) QFile::remove(entry.temporary);
}

// The replaced files once every new one is in place; false when one stays.
bool removeKept(QList<Entry> const& entries) {
    bool all = true;
    for (Entry const& entry : entries) {
        if (entry.kept.isEmpty() || !existsOrLink(entry.kept)) continue;
        if (!QFile::remove(entry.kept)) {
            CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot remove '%0'.").arg(entry.kept));
            all = false;
        }
    }
    return all;
}

bool writeJournalFile(QString const& path, QString const& state, QString const& addonFolder, QStringList const& folders,
                      QList<Entry> const& entries, QString* error) {
    QJsonArray files;
    for (Entry const& entry : entries) files.append(QJsonArray{entry.temporary, entry.destination, entry.kept});
    QJsonObject journal;
    journal.insert(QStringLiteral("state"), state);
    if (!addonFolder.isEmpty()) journal.insert(QStringLiteral("folder"), addonFolder);
    journal.insert(QStringLiteral("folders"), QJsonArray::fromStringList(folders));
    journal.insert(QStringLiteral("files"), files);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(journal).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        if (error) *error = QStringLiteral("Cannot write the journal '%0': %1").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString nativePath(QString const& path) {
    return QDir::toNativeSeparators(path);
}

QString cannotReplaceText(QString const& destination) {
    return CInstallJournal::tr("Cannot replace '%0'.").arg(nativePath(destination));
}

QString notPutBackText(QString const& destination) {
    return CInstallJournal::tr("'%0' could not be put back; the next start tries again.").arg(nativePath(destination));
}

}  // namespace

CInstallJournal::CInstallJournal(QString const& folder)
    : m_folder(QDir::cleanPath(folder)), m_id(QUuid::createUuid().toString(QUuid::Id128).left(12)) {}

CInstallJournal::~CInstallJournal() {
    if (m_open) rollback();
}

QString CInstallJournal::journalFolder() {
    return CIOUtils::Path::appendPath(CIOUtils::Path::defaultDataPath(), QStringLiteral("journal"));
}

void CInstallJournal::setStepHook(std::function<bool(Moment moment, int count)> hook) {
    QMutexLocker lock(&hookMutex());
    stepHook() = std::move(hook);
}

void CInstallJournal::setRenameHook(std::function<bool(QString const& from, QString const& to)> hook) {
    QMutexLocker lock(&hookMutex());
    renameHook() = std::move(hook);
}

QString CInstallJournal::addFile(QString const& destination) {
    const QFileInfo info(destination);
    Entry file;
    file.destination = QDir::cleanPath(destination);
    file.temporary = QDir(info.absolutePath())
                         .filePath(kTemporaryPrefix + m_id + QLatin1Char('-') + QString::number(m_files.size()));
    file.kept = file.temporary + kKeptSuffix;
    m_files.append(file);
    return file.temporary;
}

void CInstallJournal::addFolder(QString const& folder) {
    const QString cleaned = QDir::cleanPath(folder);
    if (!m_plannedFolders.contains(cleaned)) m_plannedFolders.append(cleaned);
}

bool CInstallJournal::writeJournal(QString const& state, QString* error) {
    return writeJournalFile(m_lock.path(), state, m_folder, m_madeFolders, m_files, error);
}

bool CInstallJournal::open(QString* error) {
    const QString folder = journalFolder();
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("Cannot make the folder '%0'.").arg(folder);
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!m_lock.lock(QDir(folder).filePath(m_id + kJournalSuffix))) {
        if (error) *error = QStringLiteral("Cannot lock the journal in '%0'.").arg(folder);
        return false;
    }

    // The folders that do not exist yet, so that a rollback can take them away again.
    QStringList wanted = m_plannedFolders;
    for (Entry const& file : qAsConst(m_files)) wanted.append(QFileInfo(file.temporary).absolutePath());
    m_madeFolders.clear();
    for (QString const& folderPath : qAsConst(wanted)) {
        for (QString probe = QDir::cleanPath(folderPath); !existsOrLink(probe);) {
            if (!m_madeFolders.contains(probe)) m_madeFolders.append(probe);
            const QString parent = QFileInfo(probe).absolutePath();
            if (parent == probe) break;
            probe = parent;
        }
    }
    if (!writeJournal(kStaging, error)) {
        m_lock.discard();
        return false;
    }
    m_open = true;
    for (QString const& folderPath : qAsConst(wanted)) {
        if (!QDir().mkpath(folderPath)) {
            const QString why = qt_error_string(errno);
            // Named by the folder that refused the new one: the deepest one that exists.
            QString refusing = QDir::cleanPath(folderPath);
            while (!existsOrLink(refusing) && QFileInfo(refusing).absolutePath() != refusing)
                refusing = QFileInfo(refusing).absolutePath();
            if (error)
                *error = QStringLiteral("%0 cannot be written (%1).").arg(QDir::toNativeSeparators(refusing), why);
            rollback();
            return false;
        }
    }
    return true;
}

void CInstallJournal::abandon() {
    // As a kill would: the journal and every file stay for the next start.
    m_open = false;
    m_lock.unlock();
}

bool CInstallJournal::commit(QString* error) {
    if (!m_open) {
        if (error) *error = QStringLiteral("The installation was not prepared.");
        return false;
    }
    // A locked file is found before anything changes, where its flags show it.
    for (Entry const& file : qAsConst(m_files)) {
        if (!mayBeReplaced(file.destination)) {
            if (error) *error = cannotReplaceText(file.destination);
            CV_LOG(LEVEL_WARNING, QStringLiteral("'%0' is locked; nothing was replaced.").arg(file.destination));
            rollback();
            return false;
        }
    }
    if (!askHook(Moment::Mark, 0)) {
        abandon();
        return false;
    }
    if (!writeJournal(kCommitted, error)) {
        rollback();
        return false;
    }
    // From here on the new files go in, now or at the next start, or all go back.
    m_open = false;
    int placed = 0;
    for (Entry const& entry : qAsConst(m_files)) {
        if (!putInPlace(entry, false)) {
            const QString why = qt_error_string(errno);
            CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot replace '%0' by '%1': %2; putting back the files replaced.")
                                      .arg(entry.destination, entry.temporary, why));
            QString text = cannotReplaceText(entry.destination);
            // Should the undo be cut short, the next start goes on with it, not on with this.
            writeJournal(kUndoing, nullptr);
            bool stopped = false;
            const QString notBack = putAllBack(m_files.mid(0, placed + 1), &stopped);
            if (stopped) {
                abandon();
            } else if (notBack.isEmpty()) {
                // The new files are back in their temporaries, as before the mark; a
                // temporary that is gone would read as a file put in place, so the
                // journal says so before they go.
                if (writeJournal(kStaging, nullptr) && askHook(Moment::Undone, 0))
                    rollback();
                else
                    abandon();
            } else {
                text += QLatin1Char(' ') + notPutBackText(notBack);
                abandon();
            }
            if (error) *error = text;
            return false;
        }
        if (!askHook(Moment::Placed, ++placed)) {
            abandon();
            return false;
        }
    }
    // A replaced file that cannot be removed yet is removed by the next start.
    if (removeKept(m_files))
        m_lock.discard();
    else
        m_lock.unlock();
    return true;
}

void CInstallJournal::rollback() {
    if (!m_lock.isLocked()) return;
    for (Entry const& file : qAsConst(m_files)) QFile::remove(file.temporary);
    removeEmptyFolders(m_madeFolders);
    m_lock.discard();
    m_open = false;
}

QString CInstallJournal::journalFolderOf(QString const& journalPath) {
    QFile file(journalPath);
    if (file.size() > kMaxJournalSize || !file.open(QIODevice::ReadOnly)) return QString();
    const QString folder = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("folder")).toString();
    return QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : QString();
}

int CInstallJournal::recoverInterrupted(QStringList* failures) {
    const QString folder = journalFolder();
    const QDir dir(folder);
    if (!dir.exists()) return 0;
    int handled = 0;
    const QStringList journals = dir.entryList({QLatin1Char('*') + kJournalSuffix}, QDir::Files | QDir::Hidden);
    for (QString const& name : journals) {
        const QString path = dir.filePath(name);
        // An installation that holds the journal's folder ends that folder's journals
        // itself before it changes anything; this one is left for later.
        const QString addonFolder = journalFolderOf(path);
        CFolderClaim claim;
        if (QFileInfo(addonFolder).isDir() && !claim.claimExisting(addonFolder)) continue;
        if (recoverJournal(path, failures)) ++handled;
    }
    // Lock files whose journal is gone, and claims whose process is gone.
    CPathLock::sweep(folder, [&dir](QString const& name) {
        return name.endsWith(kJournalSuffix) && !existsOrLink(dir.filePath(name));
    });
    CFolderClaim::sweepLeftClaims();
    return handled;
}

bool CInstallJournal::recoverJournal(QString const& path, QStringList* failures) {
    const QString name = QFileInfo(path).fileName();
    if (!name.endsWith(kJournalSuffix)) return false;
    CPathLock lock;
    // A running installation's is left alone. A claim that nobody holds was cut short
    // by a kill while it was being made; the lock takes it over once it is judged
    // orphaned, a few seconds after it was made.
    if (!lock.lock(path) && (!unheldLockFile(path + QStringLiteral(".lock")) || !lock.lock(path, kOrphanWaitMs)))
        return false;
    const QString id = name.left(name.size() - kJournalSuffix.size());

    QFile file(path);
    QJsonObject journal;
    if (file.size() <= kMaxJournalSize && file.open(QIODevice::ReadOnly))
        journal = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const QString state = journal.value(QStringLiteral("state")).toString();
    QList<Entry> entries;
    bool keeps = true;  // written by a version that keeps the replaced files
    for (QJsonValue const& value : journal.value(QStringLiteral("files")).toArray()) {
        const QJsonArray files = value.toArray();
        Entry entry{files.at(0).toString(), files.at(1).toString(), files.at(2).toString()};
        if (!isOwnTemporary(id, entry.temporary, entry.destination)) continue;
        if (entry.kept.isEmpty())
            keeps = false;
        else if (!isOwnTemporary(id, entry.kept, entry.destination))
            continue;
        entries.append(entry);
    }
    const QString addonFolder = journal.value(QStringLiteral("folder")).toString();
    QStringList folders;
    for (QJsonValue const& value : journal.value(QStringLiteral("folders")).toArray())
        if (QDir::isAbsolutePath(value.toString())) folders.append(value.toString());

    if (state == kCommitted && !keeps) {
        // An earlier version's journal: its renames are finished as that version did.
        int renamed = 0;
        for (Entry const& entry : qAsConst(entries)) {
            if (!existsOrLink(entry.temporary)) continue;
            if (renameOver(entry.temporary, entry.destination))
                ++renamed;
            else
                QFile::remove(entry.temporary);
        }
        CV_LOG(LEVEL_WARNING,
               QStringLiteral("An interrupted installation was finished: %0 files put in place.").arg(renamed));
    } else if (state == kCommitted || state == kUndoing) {
        QString unreplaceable;
        int renamed = 0;
        if (state == kCommitted) {
            for (Entry const& entry : qAsConst(entries)) {
                const bool pending = existsOrLink(entry.temporary);
                if (!putInPlace(entry, true)) {
                    unreplaceable = entry.destination;
                    break;
                }
                if (pending) ++renamed;
            }
        }
        if (state == kCommitted && unreplaceable.isEmpty()) {
            if (!removeKept(entries)) {
                lock.unlock();
                return false;
            }
            CV_LOG(LEVEL_WARNING,
                   QStringLiteral("An interrupted installation was finished: %0 files put in place.").arg(renamed));
        } else {
            if (state == kCommitted) writeJournalFile(path, kUndoing, addonFolder, folders, entries, nullptr);
            bool stopped = false;
            const QString notBack = putAllBack(entries, &stopped);
            if (stopped) {
                lock.unlock();
                return false;
            }
            if (!notBack.isEmpty()) {
                const QString text =
                    tr("An interrupted installation could not be undone: %0").arg(notPutBackText(notBack));
                CV_LOG(LEVEL_ERROR, text);
                if (failures) failures->append(text);
                lock.unlock();
                return false;
            }
            if (!writeJournalFile(path, kStaging, addonFolder, folders, entries, nullptr) ||
                !askHook(Moment::Undone, 0)) {
                lock.unlock();
                return false;
            }
            removeTemporaries(entries);
            removeEmptyFolders(folders);
            CV_LOG(LEVEL_WARNING,
                   unreplaceable.isEmpty()
                       ? QStringLiteral("An interrupted undo was finished; nothing of the installation was kept.")
                       : QStringLiteral("An interrupted installation could not be finished ('%0' cannot be "
                                        "replaced) and was undone; nothing of it was kept.")
                             .arg(unreplaceable));
        }
    } else {
        removeTemporaries(entries);
        removeEmptyFolders(folders);
        CV_LOG(LEVEL_WARNING, QStringLiteral("An interrupted installation was undone; nothing of it was kept."));
    }
    lock.discard();
    return true;
}
