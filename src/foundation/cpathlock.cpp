#include "foundation/cpathlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>
#include <QUuid>

namespace {
const QString kLockSuffix = QStringLiteral(".lock");
}  // namespace

CPathLock::CPathLock() = default;

CPathLock::~CPathLock() {
    unlock();
}

namespace {
// A lock file that nobody holds: QLockFile keeps an flock(2) on its file for as long
// as it holds it, and a process that is gone holds nothing. Such a file is only
// judged once it is a few seconds old, past the moment between its creation and the
// flock of a holder that is just taking it. QLockFile itself recognises a file of a
// process that is gone by its content; this also clears a file that a kill cut short
// before the content was written.
bool isOrphaned(QString const& path) {
    const QFileInfo info(path + kLockSuffix);
    return info.isFile() && info.lastModified().msecsTo(QDateTime::currentDateTime()) >= 10000 &&
           CPathLock::nobodyHolds(path);
}
}  // namespace

bool CPathLock::nobodyHolds(QString const& path) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path + kLockSuffix).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
#else
    Q_UNUSED(path);
    return false;
#endif
}

bool CPathLock::lock(QString const& path, int timeoutMs) {
    unlock();
    const QString lockPath = path + kLockSuffix;
    auto lockFile = std::make_unique<QLockFile>(lockPath);
    // A claim is held as long as its process runs, however long that is; only a lock
    // whose process is gone is taken over.
    lockFile->setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    for (int pause = 5;; pause = qMin(pause * 2, 100)) {
        if (lockFile->tryLock(0)) break;
        if (lockFile->error() != QLockFile::LockFailedError) return false;
        if (isOrphaned(path) && QFile::remove(lockPath)) continue;
        if (waited.elapsed() >= timeoutMs) return false;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(pause, timeoutMs - waited.elapsed())));
    }
    m_lock = std::move(lockFile);
    m_path = path;
    return true;
}

bool CPathLock::lockFresh(QString const& folder, QString const& prefix, QString const& suffix) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = prefix + QUuid::createUuid().toString(QUuid::Id128).left(12) + suffix;
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) continue;
        if (!lock(path)) continue;
        // Made by someone else between the test and the claim: try another name.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            unlock();
            continue;
        }
        return true;
    }
    return false;
}

bool CPathLock::isLocked() const {
    return m_lock != nullptr;
}

void CPathLock::unlock() {
    if (m_lock) m_lock->unlock();
    m_lock.reset();
    m_path.clear();
}

void CPathLock::discard() {
    if (m_lock) removePath(m_path);
    unlock();
}

bool CPathLock::removePath(QString const& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir())) return QFile::remove(path);
    if (!info.exists()) return true;
    // Links inside are removed themselves, never followed.
    return QDir(path).removeRecursively();
}

int CPathLock::sweep(QString const& folder, std::function<bool(QString const& name)> const& matches) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return 0;
    int removed = 0;
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (QString const& name : names) {
        QString artefact = name;
        const bool lockFile = name.endsWith(kLockSuffix);
        if (lockFile) {
            artefact.chop(kLockSuffix.size());
            // A lock file whose entry exists is handled with that entry.
            if (names.contains(artefact)) continue;
        }
        if (artefact.isEmpty() || !matches(artefact)) continue;
        CPathLock claim;
        if (!claim.lock(dir.filePath(artefact))) continue;  // a live operation's
        if (!lockFile && removePath(dir.filePath(artefact))) ++removed;
        claim.unlock();
    }
    return removed;
}
