#include "commands/cinstalljournal.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <QVector>
#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif
#include <zlib.h>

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
// A journal lists paths and a few numbers a file; anything larger is not one of ours.
constexpr qint64 kMaxJournalSize = 64 * 1024 * 1024;
// The journals of this version: the plan's line, then one line a change of state.
constexpr int kLinesVersion = 2;
constexpr qint64 kBlockSize = 1 << 20;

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

#if defined(Q_OS_LINUX)
// Whether the file's flags (chattr +i, +a) forbid replacing it, asked of the file itself.
bool flagsForbid(QByteArray const& name) {
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}
#endif

// What is at a name (never followed when it is a link): enough to tell one file from
// another as a rename and a hard link keep it (device, inode, size, modification time).
struct Status {
    bool exists = false;
    bool link = false;
    bool regular = false;
    // Only asked with withFlags: its flags forbid renaming or replacing it (the
    // Finder's "Locked", chattr +i, append-only). A hint; the renames decide.
    bool locked = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;

    bool sameFile(Status const& other) const {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
};

Status statusOf(QString const& path, bool withFlags = false) {
    Status status;
    const QByteArray name = QFile::encodeName(path);
#if defined(Q_OS_LINUX)
    // One call tells the identity and, on most file systems, the flags as well.
    struct statx info {};
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return status;
    status.exists = true;
    status.link = S_ISLNK(info.stx_mode);
    status.regular = S_ISREG(info.stx_mode);
    status.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    status.inode = info.stx_ino;
    status.size = qint64(info.stx_size);
    status.seconds = info.stx_mtime.tv_sec;
    status.nanoseconds = info.stx_mtime.tv_nsec;
    if (withFlags && status.regular) {
        const quint64 forbidding = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
        status.locked = (info.stx_attributes_mask & forbidding) == forbidding ? (info.stx_attributes & forbidding) != 0
                                                                              : flagsForbid(name);
    }
#else
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) return status;
    status.exists = true;
    status.link = S_ISLNK(info.st_mode);
    status.regular = S_ISREG(info.st_mode);
    status.device = quint64(info.st_dev);
    status.inode = quint64(info.st_ino);
    status.size = qint64(info.st_size);
#if defined(Q_OS_MACOS)
    status.seconds = info.st_mtimespec.tv_sec;
    status.nanoseconds = info.st_mtimespec.tv_nsec;
    if (withFlags && status.regular)
        status.locked = (info.st_flags & (UF_IMMUTABLE | SF_IMMUTABLE | UF_APPEND | SF_APPEND)) != 0;
#else
    status.seconds = info.st_mtime;
    Q_UNUSED(withFlags);
#endif
#endif
    return status;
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
bool keepAs(QString const& from, QString const& to, bool fromIsLink) {
    if (!hookAllows(from, to)) return false;
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    if (!fromIsLink && ::link(fromName.constData(), toName.constData()) == 0) return true;
    return std::rename(fromName.constData(), toName.constData()) == 0;
}

bool removeName(QString const& path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

// The CRC-32 of a whole file; false when it cannot be read.
bool crcOfFile(QString const& path, quint32* crc) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    uLong value = crc32(0L, Z_NULL, 0);
    QByteArray buffer(int(kBlockSize), Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) break;
        value = crc32(value, reinterpret_cast<const Bytef*>(buffer.constData()), uInt(got));
    }
    *crc = quint32(value);
    return true;
}

// Whether two regular files hold the same bytes.
bool sameBytes(QString const& a, QString const& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    for (;;) {
        const QByteArray one = first.read(kBlockSize);
        const QByteArray other = second.read(kBlockSize);
        if (one != other) return false;
        if (one.isEmpty()) return first.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
    }
}

QByteArray linkText(QString const& path) {
    QByteArray target(4096, '\0');
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return size < 0 ? QByteArray() : target.left(int(size));
}

// Whether b holds what a holds: the one file under two names, or the same bytes (the
// same target, for links).
bool sameContent(QString const& a, Status const& first, QString const& b, Status const& second) {
    if (!first.exists || !second.exists) return false;
    if (first.sameFile(second)) return true;
    if (first.link && second.link) {
        const QByteArray target = linkText(a);
        return !target.isEmpty() && target == linkText(b);
    }
    return first.regular && second.regular && first.size == second.size && sameBytes(a, b);
}

// Whether the file at path is the entry's new file: its size and CRC-32 (an inode
// alone proves nothing: a freed number goes to the next file made, a file rewritten in
// place keeps its own).
bool isNewFile(Entry const& entry, QString const& path, Status const& status) {
    quint32 crc = 0;
    return entry.marked && status.exists && status.regular && status.size == entry.newSize && crcOfFile(path, &crc) &&
           crc == entry.newCrc;
}

// Whether status is still the file the mark found at the entry's destination.
bool isMarkedOldFile(Entry const& entry, Status const& status) {
    return entry.marked && entry.oldExists && status.exists && status.device == entry.oldDevice &&
           status.inode == entry.oldInode && status.size == entry.oldSize && status.seconds == entry.oldSeconds &&
           status.nanoseconds == entry.oldNanoseconds;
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

QString temporaryName(QString const& id, QString const& destination, int file) {
    const int slash = destination.lastIndexOf(QLatin1Char('/'));
    return destination.left(slash + 1) + kTemporaryPrefix + id + QLatin1Char('-') + QString::number(file);
}

// What an undo or an ended recovery leaves to be said.
struct Outcome {
    QString notBack;         // the first destination that could not be put back
    QStringList asFound;     // destinations left as they were found
    QStringList keptFiles;   // replaced files kept, their content not in place
    QString mappingLeftNew;  // the file mapping, when it is (or may be) the new one
    bool stopped = false;    // the step hook stopped it, as a kill would

    // mayBeNew: the file there is the installation's new one, or cannot be told from it.
    void leaveAsFound(Entry const& entry, bool keepsOld, bool mayBeNew) {
        asFound.append(entry.destination);
        if (keepsOld) keptFiles.append(entry.kept);
        if (entry.fileMapping && mayBeNew) mappingLeftNew = entry.destination;
    }
};

// Each file goes through three states, so that a kill at any moment leaves a journal
// that can be finished or undone from what is on disk:
//   1. destination old (or missing), temporary new;
//   2. destination and kept both the old file, temporary new (the destination is
//      missing where the old file had to be moved rather than linked);
//   3. destination new, kept old (none when there was no old file).
// Putting back takes a file from 3 (or 2) to 1, and only where what lies at the
// destination is provably the installation's: its new file (size and CRC-32, from the
// mark; a journal without the mark had it linked back to its temporary first) or the
// old file itself. A destination that held a file is never left empty.
// False when a rename failed (errno tells why); a file found changed is left as it is
// and noted in outcome, with the kept old file when its content is not in place.
bool putBack(Entry const& entry, Outcome* outcome) {
    const Status destination = statusOf(entry.destination);
    const Status kept = statusOf(entry.kept);
    if (kept.exists) {
        // A kept file is always the old one: its name is the installation's own.
        if (!destination.exists) return renameOver(entry.kept, entry.destination);
        if (sameContent(entry.kept, kept, entry.destination, destination)) return removeName(entry.kept);
        // Without the mark only the temporary's name proves it: linked back to it.
        const bool isNew = entry.marked ? isNewFile(entry, entry.destination, destination)
                                        : destination.sameFile(statusOf(entry.temporary));
        if (isNew) return renameOver(entry.kept, entry.destination);
        outcome->leaveAsFound(entry, true, !entry.marked);
        return true;
    }
    const Status temporary = statusOf(entry.temporary);
    if (!entry.marked) {
        // Step 1 (or a put back already done): the destination was never replaced. A
        // destination without its temporary may be anyone's: it stays.
        if (temporary.exists && !destination.sameFile(temporary)) return true;
        if (destination.exists) outcome->leaveAsFound(entry, false, true);
        return true;
    }
    if (entry.oldExists) {
        if (isMarkedOldFile(entry, destination)) return true;
        if (!destination.exists) {
            // The old file is gone: the new one rather than nothing.
            if (temporary.exists && !renameOver(entry.temporary, entry.destination)) return false;
            outcome->leaveAsFound(entry, false, temporary.exists);
            return true;
        }
        // The kept old file is gone: whatever is there stays (the folder is mixed).
        outcome->leaveAsFound(entry, false, isNewFile(entry, entry.destination, destination));
        return true;
    }
    // No file was there before: the new one goes again, anything else stays.
    if (!destination.exists) return true;
    if (isNewFile(entry, entry.destination, destination)) return removeName(entry.destination);
    outcome->leaveAsFound(entry, false, false);
    return true;
}

// Puts back every file in reverse plan order (a destination planned twice gets its
// first old file back last). The files that could not be put back are still tried.
void putAllBack(QList<Entry> const& entries, Outcome* outcome) {
    int count = 0;
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (!putBack(entries.at(i), outcome)) {
            CV_LOG(LEVEL_WARNING,
                   QStringLiteral("Cannot put '%0' back: %1").arg(entries.at(i).destination, qt_error_string(errno)));
            if (outcome->notBack.isEmpty()) outcome->notBack = entries.at(i).destination;
        }
        if (!askHook(Moment::PutBack, ++count)) {
            outcome->stopped = true;
            return;
        }
    }
}

void removeTemporaries(QList<Entry> const& entries) {
    for (Entry const& entry : entries) removeName(entry.temporary);
}

// The replaced files once every new one is in place; false when one stays.
bool removeKept(QList<Entry> const& entries) {
    bool all = true;
    for (Entry const& entry : entries) {
        if (entry.kept.isEmpty() || removeName(entry.kept)) continue;
        CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot remove '%0'.").arg(entry.kept));
        all = false;
    }
    return all;
}

// Appends text to the journal and makes it durable before anything goes on.
bool appendToJournal(QString const& path, QByteArray const& text, bool fresh, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : O_APPEND), 0600);
    bool ok = fd >= 0;
    for (qint64 done = 0; ok && done < text.size();) {
        const ssize_t written = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (written < 0 && errno == EINTR) continue;
        ok = written > 0;
        done += written;
    }
#if defined(Q_OS_LINUX)
    ok = ok && ::fdatasync(fd) == 0;
#else
    ok = ok && ::fsync(fd) == 0;
#endif
    const QString why = qt_error_string(errno);
    if (fd >= 0) ::close(fd);
    if (!ok && error) *error = QStringLiteral("Cannot write the journal '%0': %1").arg(path, why);
    return ok;
}

QByteArray stateLine(QString const& state) {
    return QByteArrayLiteral("{\"state\":\"") + state.toLatin1() + QByteArrayLiteral("\"}\n");
}

// The journal of an earlier version: one JSON object, [temporary, destination, kept]
// a file, rewritten as a whole.
bool writeEarlierJournal(QString const& path, QString const& state, QString const& addonFolder,
                         QStringList const& folders, QList<Entry> const& entries) {
    QJsonArray files;
    for (Entry const& entry : entries) files.append(QJsonArray{entry.temporary, entry.destination, entry.kept});
    QJsonObject journal;
    journal.insert(QStringLiteral("state"), state);
    if (!addonFolder.isEmpty()) journal.insert(QStringLiteral("folder"), addonFolder);
    journal.insert(QStringLiteral("folders"), QJsonArray::fromStringList(folders));
    journal.insert(QStringLiteral("files"), files);
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(journal).toJson(QJsonDocument::Compact)) >= 0 &&
           file.commit();
}

// A journal as read back: the plan, the last state it reached and the mark.
struct JournalText {
    QJsonObject plan;
    QString state;
    QJsonArray marks;
    bool lines = false;  // this version's
};

JournalText readJournal(QString const& path) {
    JournalText journal;
    QFile file(path);
    if (file.size() > kMaxJournalSize || !file.open(QIODevice::ReadOnly)) return journal;
    const QByteArray text = file.readAll();
    const QJsonDocument whole = QJsonDocument::fromJson(text);
    if (whole.isObject()) {
        journal.plan = whole.object();
    } else {
        // One line a step; a last line cut short by a crash is a step not taken.
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).isEmpty()) continue;
            const QJsonDocument line = QJsonDocument::fromJson(lines.at(i));
            if (!line.isObject()) break;
            if (journal.plan.isEmpty()) {
                journal.plan = line.object();
                continue;
            }
            const QJsonObject step = line.object();
            if (step.contains(QStringLiteral("state"))) journal.state = step.value(QStringLiteral("state")).toString();
            if (step.contains(QStringLiteral("marks"))) journal.marks = step.value(QStringLiteral("marks")).toArray();
        }
    }
    journal.lines = journal.plan.value(QStringLiteral("version")).toInt() == kLinesVersion;
    if (journal.state.isEmpty()) journal.state = journal.plan.value(QStringLiteral("state")).toString();
    return journal;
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

// The folder the entries lie in (the deepest one all of them share), for journals that
// do not name it.
QString commonFolder(QList<Entry> const& entries) {
    QString folder;
    for (Entry const& entry : entries) {
        const QString own = QFileInfo(entry.destination).absolutePath();
        if (folder.isEmpty()) folder = own;
        while (!folder.isEmpty() && own != folder && !own.startsWith(folder + QLatin1Char('/'))) {
            const QString parent = QFileInfo(folder).absolutePath();
            folder = parent == folder ? QString() : parent;
        }
    }
    return folder;
}

// Said once for an installation whose folder no longer matched it.
QString leftAsFoundText(QString const& folder, Outcome const& outcome) {
    QString text = CInstallJournal::tr(
                       "The interrupted installation into '%0' was ended and its folder left as "
                       "found, old and new files maybe mixed: some of its files were changed or removed since.")
                       .arg(nativePath(folder));
    if (!outcome.keptFiles.isEmpty()) {
        QStringList names;
        for (QString const& kept : outcome.keptFiles) names << QLatin1Char('\'') + nativePath(kept) + QLatin1Char('\'');
        text += QLatin1Char(' ') + CInstallJournal::tr("The files it replaced are kept as %0.").arg(names.join(", "));
    }
    if (!outcome.mappingLeftNew.isEmpty())
        text += QLatin1Char(' ') + CInstallJournal::tr(
                                       "The file mapping '%0' may not match the files there: the "
                                       "cycle shown for the add-on may be wrong.")
                                       .arg(nativePath(outcome.mappingLeftNew));
    return text;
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

QString CInstallJournal::addFile(QString const& destination, bool fileMapping) {
    Entry file;
    file.destination =
        QDir::cleanPath(QDir::isAbsolutePath(destination) ? destination : QFileInfo(destination).absoluteFilePath());
    file.temporary = temporaryName(m_id, file.destination, m_files.size());
    file.kept = file.temporary + kKeptSuffix;
    file.fileMapping = fileMapping;
    m_files.append(file);
    return file.temporary;
}

void CInstallJournal::setContent(int file, qint64 size, quint32 crc32) {
    if (file < 0 || file >= m_files.size()) return;
    m_files[file].newSize = size;
    m_files[file].newCrc = crc32;
}

void CInstallJournal::addFolder(QString const& folder) {
    const QString cleaned = QDir::cleanPath(folder);
    if (!m_plannedFolders.contains(cleaned)) m_plannedFolders.append(cleaned);
}

bool CInstallJournal::appendState(QString const& state, QString* error) {
    return appendToJournal(m_lock.path(), stateLine(state), false, error);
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
    QSet<QString> seen(wanted.cbegin(), wanted.cend());
    for (Entry const& file : qAsConst(m_files)) {
        const int slash = file.destination.lastIndexOf(QLatin1Char('/'));
        const QString own = slash > 0 ? file.destination.left(slash) : QStringLiteral("/");
        if (!seen.contains(own)) {
            seen.insert(own);
            wanted.append(own);
        }
    }
    m_madeFolders.clear();
    for (QString const& folderPath : qAsConst(wanted)) {
        for (QString probe = QDir::cleanPath(folderPath); !existsOrLink(probe);) {
            if (!m_madeFolders.contains(probe)) m_madeFolders.append(probe);
            const QString parent = QFileInfo(probe).absolutePath();
            if (parent == probe) break;
            probe = parent;
        }
    }
    // The plan, written once: the files below the add-on folder (their temporary and
    // kept names follow from the journal's id and their place in the list).
    const QString below = m_folder + QLatin1Char('/');
    QJsonArray files;
    int mapping = -1;
    for (int i = 0; i < m_files.size(); ++i) {
        QString const& destination = m_files.at(i).destination;
        files.append(destination.startsWith(below) ? destination.mid(below.size()) : destination);
        if (m_files.at(i).fileMapping) mapping = i;
    }
    QJsonObject plan;
    plan.insert(QStringLiteral("version"), kLinesVersion);
    plan.insert(QStringLiteral("state"), kStaging);
    plan.insert(QStringLiteral("folder"), m_folder);
    plan.insert(QStringLiteral("folders"), QJsonArray::fromStringList(m_madeFolders));
    plan.insert(QStringLiteral("files"), files);
    if (mapping >= 0) plan.insert(QStringLiteral("mapping"), mapping);
    if (!appendToJournal(m_lock.path(), QJsonDocument(plan).toJson(QJsonDocument::Compact) + '\n', true, error)) {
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
    // The mark: what each destination holds now and what each new file is. A locked
    // file is found here, before anything changes, where its flags show it.
    QByteArray mark = QByteArrayLiteral("{\"state\":\"") + kCommitted.toLatin1() + QByteArrayLiteral("\",\"marks\":[");
    QHash<QString, int> planned;
    for (int i = 0; i < m_files.size(); ++i) {
        Entry& file = m_files[i];
        // A destination planned twice holds the earlier one's new file when this one
        // goes in (a rename keeps its identity).
        const int earlier = planned.value(file.destination, -1);
        planned.insert(file.destination, i);
        const Status old = earlier < 0 ? statusOf(file.destination, true) : statusOf(m_files.at(earlier).temporary);
        if (old.locked) {
            if (error) *error = cannotReplaceText(file.destination);
            CV_LOG(LEVEL_WARNING, QStringLiteral("'%0' is locked; nothing was replaced.").arg(file.destination));
            rollback();
            return false;
        }
        if (file.newSize < 0) {
            const Status made = statusOf(file.temporary);
            if (!made.regular || !crcOfFile(file.temporary, &file.newCrc)) {
                if (error) *error = QStringLiteral("Cannot read '%0'.").arg(nativePath(file.temporary));
                rollback();
                return false;
            }
            file.newSize = made.size;
        }
        file.marked = true;
        file.oldExists = old.exists;
        file.oldLink = old.link;
        file.oldDevice = old.device;
        file.oldInode = old.inode;
        file.oldSize = old.size;
        file.oldSeconds = old.seconds;
        file.oldNanoseconds = old.nanoseconds;
        if (i > 0) mark += ',';
        mark += '[' + QByteArray::number(file.newSize) + ',' + QByteArray::number(file.newCrc);
        if (old.exists) {
            // Device and inode as text: they may exceed what a JSON number holds exactly.
            mark += ",\"" + QByteArray::number(old.device) + "\",\"" + QByteArray::number(old.inode) + "\"," +
                    QByteArray::number(old.size) + ',' + QByteArray::number(old.seconds) + ',' +
                    QByteArray::number(old.nanoseconds);
        }
        mark += ']';
    }
    mark += "]}\n";
    if (!askHook(Moment::Mark, 0)) {
        abandon();
        return false;
    }
    if (!appendToJournal(m_lock.path(), mark, false, error)) {
        rollback();
        return false;
    }
    // From here on the new files go in, now or at the next start, or all go back.
    m_open = false;
    int placed = 0;
    for (Entry const& entry : qAsConst(m_files)) {
        // A destination that is not there (any more) has nothing to keep.
        const bool ok = (!entry.oldExists || keepAs(entry.destination, entry.kept, entry.oldLink) || errno == ENOENT) &&
                        renameOver(entry.temporary, entry.destination);
        if (!ok) {
            const QString why = qt_error_string(errno);
            CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot replace '%0' by '%1': %2; putting back the files replaced.")
                                      .arg(entry.destination, entry.temporary, why));
            QString text = cannotReplaceText(entry.destination);
            // Should the undo be cut short, the next start goes on with it, not on with this.
            appendState(kUndoing, nullptr);
            Outcome outcome;
            putAllBack(m_files.mid(0, placed + 1), &outcome);
            if (outcome.stopped) {
                abandon();
            } else if (outcome.notBack.isEmpty()) {
                if (appendState(kStaging, nullptr) && askHook(Moment::Undone, 0))
                    rollback();
                else
                    abandon();
                if (!outcome.asFound.isEmpty()) {
                    const QString found = leftAsFoundText(m_folder, outcome);
                    CV_LOG(LEVEL_ERROR, found);
                    text += QLatin1Char(' ') + found;
                }
            } else {
                text += QLatin1Char(' ') + notPutBackText(outcome.notBack);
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
    bool all = true;
    for (Entry const& entry : qAsConst(m_files)) {
        if (!entry.oldExists || removeName(entry.kept)) continue;
        CV_LOG(LEVEL_WARNING, QStringLiteral("Cannot remove '%0'.").arg(entry.kept));
        all = false;
    }
    if (all)
        m_lock.discard();
    else
        m_lock.unlock();
    return true;
}

void CInstallJournal::rollback() {
    if (!m_lock.isLocked()) return;
    removeTemporaries(m_files);
    removeEmptyFolders(m_madeFolders);
    m_lock.discard();
    m_open = false;
}

QString CInstallJournal::journalFolderOf(QString const& journalPath) {
    const QString folder = readJournal(journalPath).plan.value(QStringLiteral("folder")).toString();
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
    if (!lock.lock(path) && (!CPathLock::nobodyHolds(path) || !lock.lock(path, kOrphanWaitMs))) return false;
    const QString id = name.left(name.size() - kJournalSuffix.size());

    const JournalText journal = readJournal(path);
    const QString state = journal.state;
    QString addonFolder = journal.plan.value(QStringLiteral("folder")).toString();
    if (!QDir::isAbsolutePath(addonFolder)) addonFolder.clear();
    QList<Entry> entries;
    bool keeps = true;  // written by a version that keeps the replaced files
    const QJsonArray files = journal.plan.value(QStringLiteral("files")).toArray();
    if (journal.lines) {
        const int mapping = journal.plan.value(QStringLiteral("mapping")).toInt(-1);
        for (int i = 0; i < files.size(); ++i) {
            const QString listed = files.at(i).toString();
            if (listed.isEmpty() || (addonFolder.isEmpty() && !QDir::isAbsolutePath(listed))) continue;
            Entry entry;
            entry.destination = QDir::cleanPath(QDir::isAbsolutePath(listed) ? listed : addonFolder + '/' + listed);
            // Never a name above the folder it is listed below.
            if (!QDir::isAbsolutePath(listed) && !entry.destination.startsWith(QDir::cleanPath(addonFolder) + '/'))
                continue;
            entry.temporary = temporaryName(id, entry.destination, i);
            entry.kept = entry.temporary + kKeptSuffix;
            entry.fileMapping = i == mapping;
            const QJsonArray mark = journal.marks.at(i).toArray();
            if (mark.size() >= 2) {
                entry.marked = true;
                entry.newSize = qint64(mark.at(0).toDouble(-1));
                entry.newCrc = quint32(mark.at(1).toDouble());
                entry.oldExists = mark.size() >= 7;
                if (entry.oldExists) {
                    entry.oldDevice = mark.at(2).toString().toULongLong();
                    entry.oldInode = mark.at(3).toString().toULongLong();
                    entry.oldSize = qint64(mark.at(4).toDouble());
                    entry.oldSeconds = qint64(mark.at(5).toDouble());
                    entry.oldNanoseconds = qint64(mark.at(6).toDouble());
                }
            }
            entries.append(entry);
        }
    } else {
        for (QJsonValue const& value : files) {
            const QJsonArray names = value.toArray();
            Entry entry;
            entry.temporary = names.at(0).toString();
            entry.destination = names.at(1).toString();
            entry.kept = names.at(2).toString();
            if (!isOwnTemporary(id, entry.temporary, entry.destination)) continue;
            if (entry.kept.isEmpty())
                keeps = false;
            else if (!isOwnTemporary(id, entry.kept, entry.destination))
                continue;
            entries.append(entry);
        }
        // The file mapping goes in last; these journals do not mark it.
        for (int i = entries.size() - 1; i >= 0; --i) {
            if (entries.at(i).destination.endsWith(QStringLiteral(".index"))) {
                entries[i].fileMapping = true;
                break;
            }
        }
    }
    if (addonFolder.isEmpty()) addonFolder = commonFolder(entries);
    QStringList folders;
    for (QJsonValue const& value : journal.plan.value(QStringLiteral("folders")).toArray())
        if (QDir::isAbsolutePath(value.toString())) folders.append(value.toString());
    // Each change of state is written before what it announces.
    auto setState = [&](QString const& next) {
        return journal.lines ? appendToJournal(path, stateLine(next), false, nullptr)
                             : writeEarlierJournal(path, next, addonFolder, folders, entries);
    };

    if (state == kCommitted && !keeps) {
        // An earlier version's journal: its renames are finished as that version did.
        int renamed = 0;
        for (Entry const& entry : qAsConst(entries)) {
            if (!existsOrLink(entry.temporary)) continue;
            if (renameOver(entry.temporary, entry.destination))
                ++renamed;
            else
                removeName(entry.temporary);
        }
        CV_LOG(LEVEL_WARNING,
               QStringLiteral("An interrupted installation was finished: %0 files put in place.").arg(renamed));
    } else if (state == kCommitted || state == kUndoing) {
        QString unreplaceable;
        bool finishable = state == kCommitted;
        if (finishable) {
            // Finished only when every file is provably where the commit left it: its
            // new file in place (kept by the next file of its destination, where one is
            // planned again), or its temporary beside the old file.
            QVector<int> nextOfDestination(entries.size(), -1);
            QHash<QString, int> later;
            for (int i = entries.size() - 1; i >= 0; --i) {
                nextOfDestination[i] = later.value(entries.at(i).destination, -1);
                later.insert(entries.at(i).destination, i);
            }
            for (int i = 0; i < entries.size(); ++i) {
                Entry const& entry = entries.at(i);
                const Status temporary = statusOf(entry.temporary);
                const Status destination = statusOf(entry.destination);
                if (!temporary.exists) {
                    const int next = nextOfDestination.at(i);
                    const QString holder =
                        next >= 0 && existsOrLink(entries.at(next).kept) ? entries.at(next).kept : entry.destination;
                    if (!isNewFile(entry, holder, statusOf(holder))) finishable = false;
                } else if (existsOrLink(entry.kept)) {
                    if (destination.exists && !destination.sameFile(statusOf(entry.kept))) finishable = false;
                } else if (entry.marked) {
                    if (entry.oldExists ? !isMarkedOldFile(entry, destination) : destination.exists) finishable = false;
                }
                if (!finishable) {
                    CV_LOG(LEVEL_WARNING, QStringLiteral("'%0' is not as the interrupted installation left it; "
                                                         "undoing it.")
                                              .arg(entry.destination));
                    break;
                }
            }
        }
        int renamed = 0;
        if (finishable) {
            for (Entry const& entry : qAsConst(entries)) {
                if (!existsOrLink(entry.temporary)) continue;
                const Status destination = statusOf(entry.destination);
                const bool ok = (!destination.exists || existsOrLink(entry.kept) ||
                                 keepAs(entry.destination, entry.kept, destination.link)) &&
                                renameOver(entry.temporary, entry.destination);
                if (!ok) {
                    unreplaceable = entry.destination;
                    break;
                }
                ++renamed;
            }
        }
        if (finishable && unreplaceable.isEmpty()) {
            if (!removeKept(entries)) {
                lock.unlock();
                return false;
            }
            CV_LOG(LEVEL_WARNING,
                   QStringLiteral("An interrupted installation was finished: %0 files put in place.").arg(renamed));
        } else {
            if (state == kCommitted) setState(kUndoing);
            Outcome outcome;
            putAllBack(entries, &outcome);
            if (outcome.stopped) {
                lock.unlock();
                return false;
            }
            if (!outcome.notBack.isEmpty()) {
                const QString text =
                    tr("An interrupted installation could not be undone: %0").arg(notPutBackText(outcome.notBack));
                CV_LOG(LEVEL_ERROR, text);
                if (failures) failures->append(text);
                lock.unlock();
                return false;
            }
            if (!setState(kStaging) || !askHook(Moment::Undone, 0)) {
                lock.unlock();
                return false;
            }
            removeTemporaries(entries);
            removeEmptyFolders(folders);
            if (!outcome.asFound.isEmpty()) {
                // Nothing looks at the folder again: said once, with the old files kept.
                const QString text = leftAsFoundText(addonFolder, outcome);
                CV_LOG(LEVEL_ERROR, text);
                if (failures) failures->append(text);
            } else {
                CV_LOG(LEVEL_WARNING,
                       unreplaceable.isEmpty()
                           ? QStringLiteral("An interrupted undo was finished; nothing of the installation was kept.")
                           : QStringLiteral("An interrupted installation could not be finished ('%0' cannot be "
                                            "replaced) and was undone; nothing of it was kept.")
                                 .arg(unreplaceable));
            }
        }
    } else {
        removeTemporaries(entries);
        removeEmptyFolders(folders);
        CV_LOG(LEVEL_WARNING, QStringLiteral("An interrupted installation was undone; nothing of it was kept."));
    }
    lock.discard();
    return true;
}
