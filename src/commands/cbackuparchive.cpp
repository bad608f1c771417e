#include "commands/cbackuparchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStorageInfo>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "commands/cpathguard.h"
#include "commands/cqueueable.h"
#include "commands/cstagedinstall.h"
#include "commands/czipreader.h"
#include "commands/czipwriter.h"
#include "dataindex/cbackupconfigserializer.h"
#include "dataindex/cdataindex.h"
#include "dataindex/cdataindexserializer.h"
#include "dataindex/cfilemappingserializer.h"
#include "dataindex/indexinfo.h"
#include "dataindex/serializertypes.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cpathlock.h"
#include "foundation/cstringutils.h"
#include "foundation/cxmlreader.h"

namespace {

const char* kContextBackup = "CBackupCommand";
const char* kContextUpdate = "CUpdateCommand";
const QString kWorkPrefix = QStringLiteral(".cvbackup-");
// How many seconds past the wanted one an archive name is looked for.
constexpr int kNameSeconds = 3600;

QString flatName(QString const& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Gives the finished archive its name without replacing anything: link(2) fails when
// the name is taken. Where the file system has no links, the name is made exclusively
// and the archive renamed onto it.
using EClaim = CBackupConfigSerializer::EClaim;
constexpr EClaim CLAIMED = CBackupConfigSerializer::CLAIMED;
constexpr EClaim TAKEN = CBackupConfigSerializer::TAKEN;
constexpr EClaim FAILED = CBackupConfigSerializer::FAILED;
EClaim claimName(QString const& archive, QString const& name) {
    const QByteArray from = QFile::encodeName(archive);
    const QByteArray to = QFile::encodeName(name);
    if (::link(from.constData(), to.constData()) == 0) return CLAIMED;
    if (errno == EEXIST) return TAKEN;
        // No links here (FAT and the like): a rename that refuses to replace, where the
        // system has one.
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return CLAIMED;
    if (errno == EEXIST) return TAKEN;
#elif defined(Q_OS_MACOS)
    if (::renamex_np(from.constData(), to.constData(), RENAME_EXCL) == 0) return CLAIMED;
    if (errno == EEXIST) return TAKEN;
#endif
    QFile placeholder(name);
    if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QFileInfo::exists(name) ? TAKEN : FAILED;
    placeholder.close();
    if (std::rename(from.constData(), to.constData()) == 0) return CLAIMED;
    placeholder.remove();
    return FAILED;
}

}  // namespace

namespace {
std::function<InstalledMappingInfo(QUuid const&, QUuid const&)>& lookupHook() {
    static std::function<InstalledMappingInfo(QUuid const&, QUuid const&)> hook;
    return hook;
}
}  // namespace

void CBackupArchive::setLookupHook(std::function<InstalledMappingInfo(QUuid const&, QUuid const&)> hook) {
    lookupHook() = std::move(hook);
}

InstalledMappingInfo CBackupArchive::lookup(QUuid const& addonGuid, QUuid const& mappingGuid) {
    if (lookupHook()) return lookupHook()(addonGuid, mappingGuid);
    InstalledMappingInfo result;
    CDataIndex* index = CDataIndex::instance();
    IndexInfo* addon = index->installedAddons()->value(addonGuid, nullptr);
    if (!addon) return result;
    IndexPathInfo* mapping = addon->paths.value(mappingGuid, nullptr);
    if (!mapping) return result;
    result.found = true;
    result.folder = CIOUtils::Path::toNativePath(mapping->path);
    result.simulator = index->addonSimulator(addonGuid, mappingGuid);
    result.cycle = mapping->cycle;
    result.revision = mapping->revision;
    return result;
}

QString CBackupArchive::backupFolder() {
    return CIOUtils::Path::defaultBackupDirectory();
}

QString CBackupArchive::archivePath(QString const& folder, QUuid const& mappingGuid, QDateTime const& when) {
    return CIOUtils::Path::appendPath(
        folder, CStringUtils::guidToString(mappingGuid) +
                    QStringLiteral("_%0.bak").arg(when.toString(QStringLiteral("yyyyMMddHHmmss"))));
}

QString CBackupArchive::archivePassword(int userId) {
    return CStringUtils::filePassword(QString::number(userId));
}

QString CBackupArchive::mappingEntryName(QUuid const& addonGuid) {
    return CIOUtils::Path::addonGuidToFilename(addonGuid) + QStringLiteral(".mapping");
}

QString CBackupArchive::sourceKey(CopyFileInfo const& file) {
    // Joined below a stand-in root, so that ".." parts cannot climb past it unseen.
    const QString root = QStringLiteral("/r");
    const QString joined = QDir::cleanPath(root + QLatin1Char('/') + file.relativeDir + QLatin1Char('/') + file.source);
    if (!joined.startsWith(root + QLatin1Char('/'))) return QString();
    return joined.mid(root.size() + 1);
}

QMap<QString, QString> CBackupArchive::entryNames(QList<CopyFileInfo> const& files, QUuid const& addonGuid) {
    QMap<QString, QString> names;
    const QString mappingName = mappingEntryName(addonGuid);
    names.insert(mappingName, mappingName);
    for (CopyFileInfo const& file : files) {
        if (file.isDirectory == 1) continue;
        const QString key = sourceKey(file);
        if (!key.isEmpty() && !names.contains(key)) names.insert(key, QString());
    }
    QSet<QString> taken{mappingName};
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (it.key() == mappingName) continue;
        QString name = flatName(it.key());
        if (taken.contains(name)) name = it.key();
        for (int n = 2; taken.contains(name); ++n) name = it.key() + QStringLiteral("~%1").arg(n);
        taken.insert(name);
        it.value() = name;
    }
    return names;
}

namespace {

// Who writes the archive decides how it is reported: the backup command signals its
// failures and ends its task with them, in its own words; the update's automatic
// backup logs them (its update tells the user), with trace lines of its own.
class Report {
public:
    Report(CQueueable* task, QString const& archivePath, CBackupArchive::EReporting reporting)
        : m_task(task),
          m_archivePath(archivePath),
          m_backupCommand(reporting == CBackupArchive::REPORT_BACKUP_COMMAND) {}

    // Why no archive was made, for the caller's "Backup failed." message: the first
    // cause told, the one the others followed from.
    QString const& cause() const { return m_cause; }
    void because(QString const& cause) const {
        if (m_cause.isEmpty()) m_cause = cause;
    }

    // An update that failed or was stopped keeps no backup.
    bool updateEnded() const { return !m_backupCommand && m_task->haveError(); }

    QString text(const char* source) const {
        return QCoreApplication::translate(m_backupCommand ? kContextBackup : kContextUpdate, source);
    }
    static Exception exception(int code, int level, QString const& message) {
        return Exception{code, level, message, __LINE__, QStringLiteral("createBackupPackage"), CV_SOURCE_FILE};
    }

    // A trace line, the backup command's or the update's (none when null).
    void step(const char* backupLine, const char* updateLine) const {
        const char* line = m_backupCommand ? backupLine : updateLine;
        if (line) trace(QString::fromLatin1(line));
    }
    // A trace line of the update's backup only.
    void updateStep(QString const& line) const {
        if (!m_backupCommand) trace(line);
    }

    // Nothing can be backed up.
    void fail(Exception const& failure) const {
        because(failure.message);
        if (m_backupCommand)
            m_task->failTask(failure);
        else
            CLogger::Log(failure);
    }
    void canceled() const {
        because(text("User canceled."));
        m_task->failTask(exception(TASK_ERROR_CANCELED, LEVEL_WARNING, text("User canceled.")));
    }
    // The archive cannot be made (a writer code); cause says why, for the caller.
    void creationFailure(int writerCode, QString const& cause) const {
        because(cause);
        CLogger::Log(exception(
            CStagedInstall::taskCode(CZipWriter::EResult(writerCode)), m_backupCommand ? LEVEL_ERROR : LEVEL_NOTICE,
            text("Unable to create file '%0'. Backup failed.").arg(CIOUtils::Path::toNativePath(m_archivePath))));
    }
    // A file cannot be added (a writer code); the others still are.
    void entryFailure(int writerCode, QString const& path) const {
        if (m_firstEntryFailure.isEmpty()) m_firstEntryFailure = path;
        if (writerCode == CZipWriter::WriteFailed || writerCode == CZipWriter::SeekFailed) m_writeFailed = true;
        const Exception failure = exception(CStagedInstall::taskCode(CZipWriter::EResult(writerCode)),
                                            LEVEL_MINOR_WARNING, text("Unable to compress file %0").arg(path));
        if (m_backupCommand)
            m_task->signalError(failure);
        else
            CLogger::Log(failure);
    }

    // The first file that could not be added, or empty.
    QString const& firstEntryFailure() const { return m_firstEntryFailure; }
    // Whether the archive itself could not be written while a file was added.
    bool writeFailed() const { return m_writeFailed; }

private:
    static void trace(QString const& line) {
        CLogger::Log(LEVEL_TRACE, QStringLiteral("createBackupPackage"), CV_SOURCE_FILE, __LINE__, line);
    }

    CQueueable* m_task;
    QString m_archivePath;
    bool m_backupCommand;
    mutable QString m_cause;
    mutable QString m_firstEntryFailure;
    mutable bool m_writeFailed = false;
};

// Why nothing can be written into the backup folder.
QString folderCause(QString const& folder) {
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QCoreApplication::translate(kContextBackup, "The backup folder '%0' is a file, not a folder.")
            .arg(CIOUtils::Path::toNativePath(folder));
    if (!info.exists())
        return QCoreApplication::translate(kContextBackup, "The backup folder '%0' cannot be made.")
            .arg(CIOUtils::Path::toNativePath(folder));
    return QCoreApplication::translate(kContextBackup, "Nothing can be written into the backup folder '%0'.")
        .arg(CIOUtils::Path::toNativePath(folder));
}

// Why the archive could not be written in full: the room left tells a full disk.
QString writeCause(QString const& folder) {
    return QCoreApplication::translate(kContextBackup,
                                       "The archive could not be written into the backup folder '%0' (%1 bytes free "
                                       "there).")
        .arg(CIOUtils::Path::toNativePath(folder))
        .arg(QStorageInfo(folder).bytesAvailable());
}

// A fresh work folder in the backup folder, locked, after those that killed backups
// left are gone; false when none can be made.
bool makeWorkFolder(QString const& backupFolder, CPathLock* work) {
    QDir().mkpath(backupFolder);
    CPathLock::sweep(backupFolder, [](QString const& name) { return name.startsWith(kWorkPrefix); });
    if (!work->lockFresh(backupFolder, kWorkPrefix) || !QDir().mkdir(work->path())) {
        work->discard();
        return false;
    }
    QFile::setPermissions(work->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// What the archive holds, key -> file: the marked copy of the file mapping under its
// own key, then every mapped file in the order of their sources, a later equal source
// replacing the earlier. Paths that leave the add-on folder, also through a link, go
// to refused instead.
QMap<QString, QString> archiveContents(QList<CopyFileInfo> const& files, QString const& folder,
                                       QString const& mappingName, QString const& markedCopy, QStringList* refused) {
    QMap<QString, QString> contents;
    contents.insert(mappingName, markedCopy);
    for (CopyFileInfo const& file : files) {
        if (file.isDirectory == 1) continue;
        const QString key = CBackupArchive::sourceKey(file);
        const QString content = CPathGuard::inside(folder, file.relativeDir + QLatin1Char('/') + file.destination);
        if (key.isEmpty() || key == mappingName || content.isEmpty() || !CPathGuard::staysInside(folder, content)) {
            *refused << CIOUtils::Path::appendPath(CIOUtils::Path::appendPath(folder, file.relativeDir),
                                                   file.destination);
            continue;
        }
        contents.insert(key, content);
    }
    return contents;
}

// Writes the contents into a new archive at path, each under its entry name; the
// number of entries added, or -1 when the backup has ended (no archive could be made,
// or it was canceled).
int writeArchive(QString const& path, QString const& password, QMap<QString, QString> const& contents,
                 QMap<QString, QString> const& names, QStringList const& refused, CQueueable* task,
                 std::function<bool()> const& isCanceled, Report const& report) {
    CZipWriter writer;
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).absolutePath();
    const int created = writer.createArchive(path);
    if (created != CZipWriter::Ok) {
        report.creationFailure(created, folderCause(folder));
        return -1;
    }
    writer.setPassword(password);
    for (QString const& file : refused) report.entryFailure(CZipWriter::OpenFailed, file);

    report.step("Compress files by mapping", "Adding files to archive.");
    const qlonglong total = contents.size();
    qlonglong done = 0;
    int added = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const int code = writer.addFile(it.value(), names.value(it.key()));
        if (code == CZipWriter::Ok) ++added;
        ++done;
        if (isCanceled && isCanceled()) {
            writer.closeArchive();
            report.canceled();
            return -1;
        }
        if (code != CZipWriter::Ok) report.entryFailure(code, it.value());
        if (clock.elapsed() > 200) {
            task->pulse(done, total);
            clock.restart();
        }
    }
    report.step(nullptr, "All files have been added to archve successfully.");
    const int closed = writer.closeArchive();
    if (closed != CZipWriter::Ok) {
        // An archive without its directory is no archive.
        report.creationFailure(closed, writeCause(folder));
        return -1;
    }
    return added;
}

// Whether the archive reads as the restore will read it: it opens with the password,
// holds `entries` entries, and every one of them unpacks and checks.
bool archiveReadsBack(QString const& path, QString const& password, int entries) {
    CZipReader check;
    check.setPassword(password);
    int checked = check.openArchive(path);
    if (checked == CZipReader::Ok && check.entryNames().size() != entries) checked = CZipReader::InconsistentHeaders;
    if (checked == CZipReader::Ok) checked = check.verify();
    check.closeArchive();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Backup verification result: %0").arg(checked));
    return checked == CZipReader::Ok;
}

// Records the archive at path in "backup.index", then gives it its name, under the
// lock of "backup.index"; the name it took, or an empty text. date gets the second
// that names it.
QString recordAndName(QString const& path, CBackupArchive::Request const& request, QString const& hash,
                      QString const& workFolder, QDateTime* date, QString* why) {
    AddonBackupInfo info;
    info.addonGuid = request.addonGuid;
    info.mappingGuid = request.mappingGuid;
    info.hash = hash;
    info.date = request.when;
    info.cycle = request.cycle;
    info.revision = request.revision;
    CBackupConfigSerializer index;
    // A refused index is replaced by one of the archives this user's password opens.
    index.setArchiveReader(CBackupArchive::archiveReader(request.userId, workFolder));
    QString name;
    const bool named = index.recordAndName(&info, kNameSeconds, [&path, &name](QString const& candidate) {
        const EClaim claim = claimName(path, candidate);
        if (claim == CLAIMED) name = candidate;
        return claim;
    });
    *date = info.date;
    if (!named) *why = index.lastFailure();
    return named ? name : QString();
}

}  // namespace

QString CBackupArchive::write(CQueueable* task, std::function<bool()> const& isCanceled, Request const& request,
                              EReporting reporting, Written* written) {
    const Report report(task, request.archivePath, reporting);
    // Every road out tells the caller why no archive was made.
    struct TellCause {
        Report const& report;
        Written* written;
        ~TellCause() {
            if (written) written->failure = written->path.isEmpty() ? report.cause() : QString();
        }
    } tellCause{report, written};
    report.step("Creating backup package", "Creating backup package.");
    if (report.updateEnded()) return QString();

    const QString folder = CPathGuard::usableFolder(CIOUtils::Path::toNativePath(request.addonFolder));
    const QString guidText = CStringUtils::guidToString(request.addonGuid);
    const QString mappingFile = folder.isEmpty() ? QString() : CIOUtils::Path::appendPath(folder, guidText + ".index");
    report.updateStep(QStringLiteral("Backup index file: '%0'.").arg(mappingFile));
    report.step(nullptr, "Initialize index parser.");
    auto* serializer = new CFileMappingSerializer(task);

    // A mapping the catalogue does not know, or whose folder is no usable folder.
    if (request.simulator.isEmpty() || folder.isEmpty()) {
        report.fail(report.exception(TASK_ERROR_NO_SIMULATOR, LEVEL_NOTICE,
                                     report.text("No mapping found for file '%0'").arg(request.archivePath)));
        return QString();
    }
    report.step(nullptr, "Simulator information phased.");
    report.step(nullptr, "Building file list...");

    const std::optional<QList<CopyFileInfo>> files = serializer->deserialize(mappingFile, request.simulator);
    report.updateStep(QStringLiteral("File list built. Files: %0").arg(files ? files->size() : 0));
    if (!files || files->isEmpty()) {
        report.fail(report.exception(TASK_ERROR_NO_MAPPED_FILE, LEVEL_NOTICE,
                                     report.text("No mapped file for file '%0'").arg(request.archivePath)));
        return QString();
    }

    // The work folder beside the archives: the archive under a temporary name and the
    // marked copy of the file mapping. Nothing is written into the add-on folder.
    CPathLock work;
    const QString backupFolder = QFileInfo(request.archivePath).absolutePath();
    if (!makeWorkFolder(backupFolder, &work)) {
        report.creationFailure(CZipWriter::OpenFailed, folderCause(backupFolder));
        return QString();
    }
    struct DiscardWork {
        CPathLock& lock;
        ~DiscardWork() { lock.discard(); }
    } discardWork{work};

    report.step(nullptr, "Adding current backup config to backup index file.");
    const QString mappingName = mappingEntryName(request.addonGuid);
    const QString markedCopy = QDir(work.path()).filePath(mappingName);
    QFile::copy(mappingFile, markedCopy);
    report.step(nullptr, "Saving backup index file...");
    serializer->serialize(QVariant(markedCopy));
    report.updateStep(QStringLiteral("Backup index file saved as '%0'.").arg(markedCopy));

    QStringList refused;
    const QMap<QString, QString> contents = archiveContents(*files, folder, mappingName, markedCopy, &refused);
    const QString password = archivePassword(request.userId);
    const QString temporary = QDir(work.path()).filePath(QStringLiteral("archive.part"));
    report.updateStep(QStringLiteral("Creating archive. Filename: %0.").arg(request.archivePath));
    const int added = writeArchive(temporary, password, contents, entryNames(*files, request.addonGuid), refused, task,
                                   isCanceled, report);
    if (added < 0) return QString();

    // Checked as the restore will read it before it takes a name.
    // An archive that could not be written in full reads back broken: that is the cause.
    const QString unreadable = report.writeFailed()
                                   ? writeCause(backupFolder)
                                   : report.text("The archive written into the backup folder '%0' does not read back.")
                                         .arg(CIOUtils::Path::toNativePath(backupFolder));
    if (!archiveReadsBack(temporary, password, added)) {
        report.creationFailure(CZipWriter::WriteFailed, unreadable);
        return QString();
    }
    report.step(nullptr, "Generating file hash.");
    const QString hash = CIOUtils::hashFile(temporary);
    if (hash.isEmpty()) {
        report.creationFailure(CZipWriter::ReadFailed, unreadable);
        return QString();
    }
    if (written) written->entries = added;
    // An update stopped meanwhile keeps nothing; an archive short of the installed
    // files is no backup of them.
    if (report.updateEnded()) return QString();
    if (added < request.minimumEntries) {
        CV_LOG(LEVEL_TRACE,
               QStringLiteral("Backup holds %0 of %1 entries; not kept.").arg(added).arg(request.minimumEntries));
        const QString holds =
            report.text("It would hold %0 of the %1 files to keep.").arg(added).arg(request.minimumEntries);
        report.because(report.firstEntryFailure().isEmpty()
                           ? holds
                           : holds + QLatin1Char(' ') +
                                 report.text("'%0' could not be added to it.").arg(report.firstEntryFailure()));
        return QString();
    }

    // Recorded first, named second.
    QDateTime date;
    QString unrecorded;
    const QString name = recordAndName(temporary, request, hash, work.path(), &date, &unrecorded);
    if (name.isEmpty()) {
        report.creationFailure(
            CZipWriter::FileExists,
            unrecorded.isEmpty() ? report.text("The archive cannot be recorded in the backup index.") : unrecorded);
        return QString();
    }
    if (written) {
        written->path = name;
        written->date = date;
    }
    report.step("File backup completed and hash generated.", "Backup created.");
    return hash;
}

namespace {

// The add-on of every mapping in "mapping.index", by mapping GUID; empty when there is
// no such file (after Unregister) or it cannot be read.
QHash<QUuid, QUuid> mappingOwners() {
    QHash<QUuid, QUuid> owners;
    const QString path = CIOUtils::Path::defaultMappingFilePath();
    if (!QFileInfo::exists(path)) return owners;
    // Read without its lock, which is not waited for under the lock of "backup.index":
    // the file is replaced in one step, so the read still sees a whole file.
    CDataIndexSerializer catalogue;
    QObject::connect(&catalogue, &CDataIndexSerializer::addonFound, [&owners](IndexInfo* addon) {
        for (auto it = addon->paths.cbegin(); it != addon->paths.cend(); ++it) owners.insert(it.key(), addon->guid);
        delete addon;
    });
    catalogue.deserialize(QVariant(path));
    return owners;
}

// What one archive says of itself (see CBackupArchive::archiveReader).
bool readArchive(QString const& path, QString const& password, QUuid const& mappingGuid, QString const& workFolder,
                 std::function<QUuid(QUuid const&)> const& ownerOf, AddonBackupInfo* info, QString* why) {
    CZipReader reader;
    reader.setPassword(password);
    const int opened = reader.openArchive(path);
    if (opened != CZipReader::Ok) {
        *why = QStringLiteral("it does not open as an archive, code %1").arg(opened);
        return false;
    }
    const QStringList names = reader.entryNames();
    // The copy of the file mapping is named by its add-on.
    const QString copySuffix = QStringLiteral(".index.mapping");
    QList<QUuid> named;
    for (QString const& name : names) {
        if (!name.endsWith(copySuffix)) continue;
        const QString text = name.left(name.size() - copySuffix.size());
        const QUuid guid(text);
        if (!guid.isNull() && CStringUtils::guidToString(guid) == text && !named.contains(guid)) named.append(guid);
    }
    QUuid addon = named.size() == 1 ? named.first() : QUuid();
    if (addon.isNull()) {
        // An archive without that copy: the add-on its mapping belongs to.
        const QUuid owner = ownerOf(mappingGuid);
        if (!owner.isNull() && (named.isEmpty() || named.contains(owner))) addon = owner;
    }
    if (addon.isNull()) {
        *why = named.isEmpty() ? QStringLiteral(
                                     "it holds no copy of a file mapping, and \"mapping.index\" does not "
                                     "map its mapping")
                               : QStringLiteral("it holds copies of the file mappings of several add-ons");
        return false;
    }
    // The file mapping that a restore of it puts in place.
    const QString indexName = CIOUtils::Path::addonGuidToFilename(addon);
    const QString entry = names.contains(indexName) ? indexName : CBackupArchive::mappingEntryName(addon);
    const qint64 size = reader.uncompressedSize(entry);
    if (size < 0) {
        *why = QStringLiteral("it holds no file mapping of add-on %1").arg(addon.toString());
        return false;
    }
    if (size > CXmlReader::kMaxFileListBytes) {
        *why = QStringLiteral("its file mapping declares %1 bytes").arg(size);
        return false;
    }
    const QString unpacked = QDir(workFolder).filePath(QStringLiteral("taken-back.index"));
    CPathLock::removePath(unpacked);
    const int extracted = reader.extractToNewFile(entry, unpacked);
    if (extracted != CZipReader::Ok) {
        *why = extracted == CZipReader::WrongPassword
                   ? QStringLiteral("it does not open with this user's password")
                   : QStringLiteral("its file mapping cannot be unpacked, code %1").arg(extracted);
        return false;
    }
    QString cause;
    const FileMappingVersion version = CFileMappingSerializer().deserializeToVersion(unpacked, &cause);
    QFile::remove(unpacked);
    if (!cause.isEmpty()) {
        *why = QStringLiteral("its file mapping %1").arg(cause);
        return false;
    }
    info->addonGuid = addon;
    info->cycle = version.cycle;
    info->revision = version.revision;
    return true;
}

}  // namespace

CBackupConfigSerializer::ArchiveReader CBackupArchive::archiveReader(int userId, QString const& workFolder) {
    if (userId <= 0 || workFolder.isEmpty()) return {};
    const QString password = archivePassword(userId);
    // "mapping.index" is read once, and only when an archive needs it.
    auto owners = std::make_shared<std::optional<QHash<QUuid, QUuid>>>();
    auto ownerOf = [owners](QUuid const& mappingGuid) {
        if (!*owners) *owners = mappingOwners();
        return (*owners)->value(mappingGuid);
    };
    return [password, workFolder, ownerOf](QString const& path, QUuid const& mappingGuid, AddonBackupInfo* info,
                                           QString* why) {
        return readArchive(path, password, mappingGuid, workFolder, ownerOf, info, why);
    };
}

bool CBackupArchive::record(QObject* parent, QUuid const& addonGuid, QUuid const& mappingGuid, QString const& hash,
                            QDateTime const& date, int cycle, int revision) {
    auto* info = new AddonBackupInfo;
    info->addonGuid = addonGuid;
    info->mappingGuid = mappingGuid;
    info->hash = hash;
    info->date = date;
    info->cycle = cycle;
    info->revision = revision;
    auto* serializer = new CBackupConfigSerializer(parent);
    serializer->serialize(QVariant::fromValue(info));
    const bool saved = serializer->lastSaveSucceeded();
    delete serializer;
    delete info;
    return saved;
}
