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

#include "foundation/cioutils.h"
#include "foundation/clogger.h"

namespace {

const QString kTemporaryPrefix = QStringLiteral(".cvinstall-");
const QString kJournalSuffix = QStringLiteral(".journal");
// A journal lists paths only; anything larger is not one of ours.
constexpr qint64 kMaxJournalSize = 64 * 1024 * 1024;

QMutex& hookMutex() {
    static QMutex mutex;
    return mutex;
}

std::function<bool(int)>& stepHook() {
    static std::function<bool(int)> hook;
    return hook;
}

bool askHook(int step) {
    std::function<bool(int)> hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = stepHook();
    }
    return !hook || hook(step);
}

bool existsOrLink(QString const& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool renameOver(QString const& from, QString const& to) {
    // rename(2) replaces the destination (a link itself, never what it points to).
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Deepest first, so that a parent is only tried once its children are gone.
void removeEmptyFolders(QStringList folders) {
    std::sort(folders.begin(), folders.end(), [](QString const& a, QString const& b) { return a.size() > b.size(); });
    for (QString const& folder : folders) QDir().rmdir(folder);
}

// A temporary of journal id: named by it and beside its destination.
bool isOwnTemporary(QString const& id, QString const& temporary, QString const& destination) {
    const QFileInfo info(temporary);
    return info.fileName().startsWith(kTemporaryPrefix + id + QLatin1Char('-')) && QDir::isAbsolutePath(temporary) &&
           QDir::isAbsolutePath(destination) && info.absolutePath() == QFileInfo(destination).absolutePath();
}

}  // namespace

CInstallJournal::CInstallJournal() : m_id(QUuid::createUuid().toString(QUuid::Id128).left(12)) {}

CInstallJournal::~CInstallJournal() {
    if (m_open) rollback();
}

QString CInstallJournal::journalFolder() {
    return CIOUtils::Path::appendPath(CIOUtils::Path::defaultDataPath(), QStringLiteral("journal"));
}

void CInstallJournal::setStepHook(std::function<bool(int step)> hook) {
    QMutexLocker lock(&hookMutex());
    stepHook() = std::move(hook);
}

QString CInstallJournal::addFile(QString const& destination) {
    const QFileInfo info(destination);
    Planned planned;
    planned.destination = QDir::cleanPath(destination);
    planned.temporary = QDir(info.absolutePath())
                            .filePath(kTemporaryPrefix + m_id + QLatin1Char('-') + QString::number(m_files.size()));
    m_files.append(planned);
    return planned.temporary;
}

void CInstallJournal::addFolder(QString const& folder) {
    const QString cleaned = QDir::cleanPath(folder);
    if (!m_plannedFolders.contains(cleaned)) m_plannedFolders.append(cleaned);
}

bool CInstallJournal::writeJournal(bool committed, QString* error) {
    QJsonArray files;
    for (Planned const& planned : qAsConst(m_files)) files.append(QJsonArray{planned.temporary, planned.destination});
    QJsonObject journal;
    journal.insert(QStringLiteral("state"), committed ? QStringLiteral("commit") : QStringLiteral("staging"));
    journal.insert(QStringLiteral("folders"), QJsonArray::fromStringList(m_madeFolders));
    journal.insert(QStringLiteral("files"), files);
    QSaveFile file(m_lock.path());
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(journal).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        if (error) *error = QStringLiteral("Cannot write the journal '%0': %1").arg(m_lock.path(), file.errorString());
        return false;
    }
    return true;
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
    for (Planned const& planned : qAsConst(m_files)) wanted.append(QFileInfo(planned.temporary).absolutePath());
    m_madeFolders.clear();
    for (QString const& folderPath : qAsConst(wanted)) {
        for (QString probe = QDir::cleanPath(folderPath); !existsOrLink(probe);) {
            if (!m_madeFolders.contains(probe)) m_madeFolders.append(probe);
            const QString parent = QFileInfo(probe).absolutePath();
            if (parent == probe) break;
            probe = parent;
        }
    }
    if (!writeJournal(false, error)) {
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
    if (!askHook(0)) {
        abandon();
        return false;
    }
    if (!writeJournal(true, error)) {
        rollback();
        return false;
    }
    // From here on the new files go in, now or at the next start.
    m_open = false;
    bool complete = true;
    int step = 0;
    for (Planned const& planned : qAsConst(m_files)) {
        if (!renameOver(planned.temporary, planned.destination)) {
            complete = false;
            if (error && error->isEmpty())
                *error = QStringLiteral("Cannot replace '%0'.").arg(QDir::toNativeSeparators(planned.destination));
            CV_LOG(LEVEL_WARNING,
                   QStringLiteral("Cannot replace '%0' by '%1'.").arg(planned.destination, planned.temporary));
            QFile::remove(planned.temporary);
        }
        if (!askHook(++step)) {
            abandon();
            return false;
        }
    }
    m_lock.discard();
    return complete;
}

void CInstallJournal::rollback() {
    if (!m_lock.isLocked()) return;
    for (Planned const& planned : qAsConst(m_files)) QFile::remove(planned.temporary);
    removeEmptyFolders(m_madeFolders);
    m_lock.discard();
    m_open = false;
}

int CInstallJournal::recoverInterrupted() {
    const QString folder = journalFolder();
    const QDir dir(folder);
    if (!dir.exists()) return 0;
    int handled = 0;
    const QStringList journals = dir.entryList({QLatin1Char('*') + kJournalSuffix}, QDir::Files | QDir::Hidden);
    for (QString const& name : journals) {
        const QString path = dir.filePath(name);
        CPathLock lock;
        if (!lock.lock(path)) continue;  // a running installation's
        const QString id = name.left(name.size() - kJournalSuffix.size());

        QFile file(path);
        QJsonObject journal;
        if (file.size() <= kMaxJournalSize && file.open(QIODevice::ReadOnly))
            journal = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        const bool committed = journal.value(QStringLiteral("state")).toString() == QLatin1String("commit");
        const QJsonArray files = journal.value(QStringLiteral("files")).toArray();
        int renamed = 0;
        for (QJsonValue const& value : files) {
            const QJsonArray pair = value.toArray();
            const QString temporary = pair.at(0).toString();
            const QString destination = pair.at(1).toString();
            if (!isOwnTemporary(id, temporary, destination) || !existsOrLink(temporary)) continue;
            if (committed && renameOver(temporary, destination)) {
                ++renamed;
                continue;
            }
            QFile::remove(temporary);
        }
        if (!committed) {
            QStringList folders;
            for (QJsonValue const& value : journal.value(QStringLiteral("folders")).toArray())
                if (QDir::isAbsolutePath(value.toString())) folders.append(value.toString());
            removeEmptyFolders(folders);
        }
        CV_LOG(LEVEL_WARNING,
               committed
                   ? QStringLiteral("An interrupted installation was finished: %0 files put in place.").arg(renamed)
                   : QStringLiteral("An interrupted installation was undone; nothing of it was kept."));
        lock.discard();
        ++handled;
    }
    // Lock files whose journal is gone.
    CPathLock::sweep(folder, [&dir](QString const& name) {
        return name.endsWith(kJournalSuffix) && !existsOrLink(dir.filePath(name));
    });
    return handled;
}
