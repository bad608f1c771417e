/*
 * Unpacks the backup of one mapping, either over the installed files or into a new scratch folder
 * for viewing. run() does the shared part in order: it checks connection, session and folder,
 * claims the folder, weighs the archive and reads the file mapping from it. Then restoreIntoFolder
 * or restoreForView takes over the open reader and the file list. Each way out passes through
 * end() or completeTask(), with a claimed folder released first. stop() only sets m_canceled,
 * which the two restore methods act on.
 */
#include "commands/crestorecommand.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "commands/commandinfo.h"
#include "commands/cpathguard.h"
#include "commands/cstagedinstall.h"
#include "commands/czipreader.h"
#include "dataindex/cfilemappingserializer.h"
#include "dataindex/serializertypes.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "session/cuser.h"

namespace {
// Fourteen digits down to the second, so two calls within one second give the same text.
QString timeText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

// The archive entry that holds a mapped file in archives of earlier versions: the whole
// (cleaned) source first, then its flat name.
QString findEntry(QSet<QString> const& names, QString const& source) {
    // For the source "/Data/./a.cfg" the names tried are that text itself, then "Data/a.cfg", then
    // "a.cfg". An empty result means the archive has none of them.
    QString cleaned = QDir::cleanPath(source);
    while (cleaned.startsWith(QLatin1Char('/'))) cleaned.remove(0, 1);
    if (names.contains(source)) return source;
    if (names.contains(cleaned)) return cleaned;
    // Without a slash lastIndexOf gives -1, and mid(0) keeps the whole text.
    const QString flat = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    if (names.contains(flat)) return flat;
    return QString();
}
}  // namespace

// The mapping and the user id are looked up here, in the thread that creates the task, and not
// later in the thread that executes run().
CRestoreCommand::CRestoreCommand(QObject* parent, CommandInfo* info, QVariant backup, int mode)
    : CQueueable(parent, info),
      m_restoreMode(mode),
      m_addonGuid(commandIdentifier()->addonGuid),
      m_mappingGuid(commandIdentifier()->mappingGuid),
      m_mapping(CBackupArchive::lookup(m_addonGuid, m_mappingGuid)),
      m_userId(CUser::instance()->userid()) {
    registerDataIndexMetaTypes();
    if (backup.canConvert<AddonBackupInfo*>()) m_backupInfo = backup.value<AddonBackupInfo*>();
    // run() works from this copy of the path and does not go back to the backup record.
    if (m_backupInfo) m_archivePath = m_backupInfo->path;
}

CRestoreCommand::~CRestoreCommand() = default;

void CRestoreCommand::end(int code, int level, QString const& message) {
    // Whichever method calls end(), the error names run() and this line as its place, so only
    // code, level and message tell one failure from another.
    Exception failure{code, level, message, __LINE__, QStringLiteral("run"), CV_SOURCE_FILE};
    // Free before the task ends: the queue's next task may claim the folder at once.
    m_folderClaim.release();
    failTask(failure);
}

// Opens the archive with a reader of its own, so the reader that run() holds open keeps its state.
// A missing file, a failed opening and a failed check all give false.
bool CRestoreCommand::verifyArchive(QString const& path, QString const& password) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to verify file %0").arg(path));
    if (!QFileInfo::exists(path)) return false;
    CZipReader reader;
    if (!password.isEmpty()) reader.setPassword(password);
    if (reader.openArchive(path) != CZipReader::Ok) return false;
    const int code = reader.verify();
    reader.closeArchive();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Backup verification result: %0").arg(code));
    return code == CZipReader::Ok;
}

void CRestoreCommand::run() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to start restore procedure"));
    emit taskStarted(this);

    if (!CNetworkStatus::instance()->isConnected()) {
        end(TASK_ERROR_NO_CONNECTION, LEVEL_MINOR_WARNING,
            tr("Could not perform restore. Unable to connect to server to verify user identity."));
        return;
    }
    // The archives' password is the session user's.
    if (m_userId <= 0) {
        // The id was read at construction; a login after that does not count for this task.
        end(TASK_ERROR_NO_SESSION, LEVEL_ERROR, tr("No user session; log in first."));
        return;
    }
    // In place, the mapping's folder must be a usable folder; nothing is touched otherwise.
    const QString addonFolder = CPathGuard::usableFolder(m_mapping.folder);
    // Viewing needs a known mapping but not its folder, since it writes to the scratch folder
    // only.
    if (!m_mapping.found || (m_restoreMode != RESTORE_VIEW && addonFolder.isEmpty())) {
        end(TASK_ERROR_NOT_INSTALLED, LEVEL_WARNING,
            QStringLiteral("The addon '") + m_addonGuid.toString() + QStringLiteral("' is not found."));
        return;
    }
    // Nothing reads or changes the folder while another installation runs there.
    if (m_restoreMode != RESTORE_VIEW) {
        QString claimError;
        QStringList notes;
        const bool claimed = m_folderClaim.claimForInstallation(addonFolder, &claimError, &notes);
        // Said once, and the restore goes on.
        for (QString const& note : qAsConst(notes))
            signalError(Exception{TASK_ERROR_FOLDER_BUSY, LEVEL_MINOR_WARNING, note, __LINE__, QStringLiteral("run"),
                                  CV_SOURCE_FILE});
        if (!claimed) {
            // A folder in use has its own code; a claim that failed for another reason is reported
            // as a write failure.
            end(m_folderClaim.busy() ? TASK_ERROR_FOLDER_BUSY : CStagedInstall::taskCode(CZipReader::WriteFailed),
                LEVEL_ERROR, claimError);
            return;
        }
    }
    const QString archive = m_archivePath;
    const QString password = CBackupArchive::archivePassword(m_userId);

    const QString scratch = CIOUtils::Path::scratchFolder();
    // The text before the first dot: "cfg.v2.zip" gives "cfg", and the work folder becomes "cfg_"
    // plus the time. Without a scratch folder the work folder stays empty, which unpackFileMapping
    // refuses.
    const QString baseName = QFileInfo(archive).fileName().section(QLatin1Char('.'), 0, 0);
    const QString workFolder =
        scratch.isEmpty() ? QString() : CPathGuard::inside(scratch, baseName + QLatin1Char('_') + timeText());
    // The work folder holds the archive's file mapping only; it goes on every path.
    struct RemoveWork {
        QString scratch, folder;
        ~RemoveWork() {
            // QDir with an empty path means the current directory, so the first test keeps that
            // from being removed. The second leaves the scratch folder itself alone, as isInside
            // does not accept the folder by default.
            if (!folder.isEmpty() && CPathGuard::isInside(scratch, folder)) QDir(folder).removeRecursively();
        }
    } removeWork{scratch, workFolder};

    CZipReader reader;
    reader.setPassword(password);
    const int opened = reader.openArchive(archive);
    if (opened != CZipReader::Ok) {
        end(CStagedInstall::taskCode(opened), LEVEL_ERROR, tr("Unable to open file '%0'. Backup failed.").arg(archive));
        return;
    }
    // What the entries declare is weighed before anything is unpacked, even to verify.
    const qint64 archiveSize = QFileInfo(archive).size();
    const qint64 declared = reader.totalUncompressedSize();
    if (CStagedInstall::overExpanded(declared, archiveSize)) {
        end(TASK_ERROR_PACKAGE_REFUSED, LEVEL_ERROR,
            tr("The backup '%0' is refused: its entries declare %1 bytes in %2 bytes.")
                .arg(QFileInfo(archive).fileName())
                .arg(declared)
                .arg(archiveSize));
        return;
    }
    CStagedInstall::Failure room;
    // Only viewing is measured here, against the scratch folder. In place, install.check() does it
    // later against the add-on folder.
    if (m_restoreMode == RESTORE_VIEW && !CStagedInstall::hasRoom(scratch, declared, &room)) {
        end(TASK_ERROR_PACKAGE_REFUSED, LEVEL_ERROR,
            tr("Not enough free space to restore into '%0': %1").arg(scratch, room.detail));
        return;
    }
    // The outcome is only logged; it does not decide whether the restore goes on.
    const bool verified = verifyArchive(archive, password);
    CV_LOG(LEVEL_TRACE,
           QStringLiteral("Archive verified: %0").arg(verified ? QStringLiteral("yes") : QStringLiteral("no")));
    const QStringList names = reader.entryNames();

    // The file mapping: under its own name, or as the archive writers store it.
    QString entryName;
    // Whichever entry name the archive uses, the mapping ends up at this one path, so the steps
    // after it need not know the difference.
    const QString unpackedIndex =
        CIOUtils::Path::xmlFilenameByFilename(workFolder, CIOUtils::Path::addonGuidToFilename(m_addonGuid));
    const int code = unpackFileMapping(reader, names, workFolder, unpackedIndex, &entryName);
    if (code != CZipReader::Ok) {
        end(CStagedInstall::taskCode(code), LEVEL_ERROR, tr("Unable to decompress file %0").arg(entryName));
        return;
    }

    CV_LOG(LEVEL_TRACE, QStringLiteral("Deserialize mapping file for restoration"));
    CFileMappingSerializer serializer;
    const std::optional<QList<CopyFileInfo>> files = serializer.deserialize(unpackedIndex, m_mapping.simulator);
    // This tests for a list that could not be read. One that was read but is empty passes; in view
    // mode it then ends as TASK_ERROR_NO_DATA.
    if (!files) {
        const QString cause = serializer.readFailureCause();
        end(TASK_ERROR_INVALID_FILELIST, LEVEL_ERROR,
            cause.isEmpty() ? tr("Invalid filelist.") : tr("Invalid filelist. The backup's file list %0.").arg(cause));
        return;
    }

    // Each mapped file is found under the name the archive writers gave it; archives
    // of earlier versions by its source or the source's file name.
    const QMap<QString, QString> written = CBackupArchive::entryNames(*files, m_addonGuid);
    // A set, because the names are searched again for each mapped file.
    const QSet<QString> archived(names.cbegin(), names.cend());
    // Holds references to locals of run(), so it must not be used after run() returns.
    auto entryFor = [&written, &archived](CopyFileInfo const& file) {
        // An unknown key gives an empty name. A name counts only if the archive really has it;
        // otherwise findEntry tries the older forms.
        const QString name = written.value(CBackupArchive::sourceKey(file));
        return !name.isEmpty() && archived.contains(name) ? name : findEntry(archived, file.source);
    };

    if (m_restoreMode != RESTORE_VIEW)
        restoreIntoFolder(reader, *files, entryFor, addonFolder, unpackedIndex);
    else
        restoreForView(reader, *files, entryFor, scratch, unpackedIndex);
}

// Tries the plain file name first and then the name from mappingEntryName, moving what the second
// gives to unpackedIndex. entryName is set before each attempt, so on failure run() can name the
// entry tried last.
int CRestoreCommand::unpackFileMapping(CZipReader& reader, QStringList const& names, QString const& workFolder,
                                       QString const& unpackedIndex, QString* entryName) {
    const QString indexName = CIOUtils::Path::addonGuidToFilename(m_addonGuid);
    *entryName = indexName;
    if (workFolder.isEmpty()) return CZipReader::OpenFailed;
    if (names.contains(indexName)) return reader.extractFile(indexName, workFolder);
    *entryName = CBackupArchive::mappingEntryName(m_addonGuid);
    const int code = reader.extractFile(*entryName, workFolder);
    const QString unpacked = CIOUtils::Path::xmlFilenameByFilename(workFolder, *entryName);
    // QFile::rename does not overwrite, so a file already at the new name has to go first.
    QFile::remove(unpackedIndex);
    // The reader's own failure (a wrong password) is the one to tell.
    if (code == CZipReader::Ok && !QFile::rename(unpacked, unpackedIndex)) return CZipReader::NotFound;
    return code;
}

QString CRestoreCommand::noDataText() const {
    return tr("The package holds no data for %0.").arg(m_mapping.simulator);
}

// Takes one CStagedInstall through plan, check and install. The first step that returns false
// fills failure, from which the error code and text are chosen, and the task ends there.
void CRestoreCommand::restoreIntoFolder(CZipReader& reader, QList<CopyFileInfo> const& files, EntryFor const& entryFor,
                                        QString const& addonFolder, QString const& unpackedIndex) {
    // Every archived file replaces the installed one, or none does.
    CStagedInstall install(addonFolder);
    CStagedInstall::Failure failure;
    if (!install.plan(files, entryFor, &failure)) {
        end(CStagedInstall::taskCode(failure.code), LEVEL_ERROR,
            failure.outside ? CStagedInstall::outsideText(failure.subject) : CStagedInstall::decompressText(failure));
        return;
    }
    // A plan can succeed with nothing in it. Ending here keeps a backup without data for this
    // simulator from being reported as restored.
    if (install.fileCount() == 0) {
        end(TASK_ERROR_NO_DATA, LEVEL_ERROR, noDataText());
        return;
    }
    // The mapping file's size is passed along because install() is given that file for the add-on
    // folder too.
    if (!install.check(reader, QFileInfo(unpackedIndex).size(), &failure)) {
        if (failure.code == CStagedInstall::NO_ROOM)
            end(TASK_ERROR_PACKAGE_REFUSED, LEVEL_ERROR,
                tr("Not enough free space to restore into '%0': %1").arg(addonFolder, failure.detail));
        else
            end(CStagedInstall::taskCode(failure.code), LEVEL_ERROR, CStagedInstall::decompressText(failure));
        return;
    }
    const qlonglong total = files.size();
    QElapsedTimer clock;
    clock.start();
    const bool installed = install.install(
        reader, unpackedIndex, CIOUtils::Path::xmlFilenameByGuid(addonFolder, m_addonGuid),
        [this]() { return m_canceled.load(); },
        [this, &clock, total](int done) {
            // A report goes out only when more than 200 ms have passed since the last one, so many
            // small files do not flood the receiver. A quick restore may send none.
            if (clock.elapsed() > 200) {
                pulse(done, total);
                clock.restart();
            }
        },
        &failure);
    reader.closeArchive();
    if (!installed) {
        // Cancellation is tested first: install() returns false for it too, and it would otherwise
        // be shown as a failure to decompress.
        if (failure.canceled)
            end(TASK_ERROR_CANCELED, LEVEL_WARNING, tr("User canceled."));
        else if (failure.code == CStagedInstall::COMMIT_FAILED)
            end(CStagedInstall::taskCode(CZipReader::WriteFailed), LEVEL_ERROR, failure.detail);
        else
            end(CStagedInstall::taskCode(failure.code), LEVEL_ERROR, CStagedInstall::decompressText(failure));
        return;
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Restoration is completed"));
    // As in end(), the claim goes before the task announces its end.
    m_folderClaim.release();
    completeTask();
}

// Unlike the restore in place, this one accepts a partial result: a file that fails is reported
// through signalError and passed over. The task itself fails only when it is canceled or when not
// a single file was unpacked.
void CRestoreCommand::restoreForView(CZipReader& reader, QList<CopyFileInfo> const& files, EntryFor const& entryFor,
                                     QString const& scratch, QString const& unpackedIndex) {
    // Unpacked into a new folder of the scratch folder, file by file.
    const QString target = CIOUtils::Path::appendPath(CIOUtils::Path::appendPath(scratch, timeText()),
                                                      CStringUtils::guidToString(m_addonGuid));
    const qlonglong total = files.size();
    QElapsedTimer clock;
    clock.start();
    qlonglong current = 0;
    int restored = 0;
    for (CopyFileInfo const& file : files) {
        // Folder entries have nothing to unpack; mkpath below creates the folders that the files
        // need.
        if (file.isDirectory == 1) continue;
        // Every path made from the file mapping stays inside the target folder.
        const QString entryFolder = CPathGuard::inside(target, file.relativeDir, true);
        // Checked separately from its folder: relativeDir "a" is fine, but with the destination
        // "../../b" the joined path would leave the target.
        const QString destination =
            entryFolder.isEmpty() ? QString()
                                  : CPathGuard::inside(target, file.relativeDir + QLatin1Char('/') + file.destination);
        // This value stands when a path was refused, so such a file is reported in the same way as
        // one that failed to unpack.
        int extracted = CZipReader::OpenFailed;
        if (!destination.isEmpty()) {
            const QString name = entryFor(file);
            if (!QDir().mkpath(entryFolder))
                extracted = CZipReader::MkdirFailed;
            else if (name.isEmpty())
                extracted = CZipReader::NotFound;
            else
                extracted = reader.extractFileTo(name, destination);
        }
        // Looked at before the result of the extraction, so a file cut short by the user is not
        // reported as a failure.
        if (m_canceled) {
            end(TASK_ERROR_CANCELED, LEVEL_WARNING, tr("User canceled."));
            return;
        }
        if (extracted != CZipReader::Ok) {
            signalError(Exception{CStagedInstall::taskCode(extracted), LEVEL_MINOR_WARNING,
                                  tr("Unable to decompress file %0").arg(file.source), __LINE__, QStringLiteral("run"),
                                  CV_SOURCE_FILE});
        } else {
            ++restored;
        }
        // Files that failed count as well, so the progress keeps moving along the list.
        ++current;
        if (clock.elapsed() > 200) {
            pulse(current, total);
            clock.restart();
        }
    }
    reader.closeArchive();
    // Ends as an error rather than opening a folder without any restored file.
    if (restored == 0) {
        end(TASK_ERROR_NO_DATA, LEVEL_ERROR, noDataText());
        return;
    }

    const QString installedIndex = CIOUtils::Path::xmlFilenameByGuid(target, m_addonGuid);
    // The mapping has to be copied now, since the work folder that holds it goes when run()
    // returns. If the copy fails the location is not opened, but the task still completes.
    const bool copied = QFileInfo(target).isDir() && CIOUtils::copy(unpackedIndex, installedIndex);
    if (copied) CIOUtils::openFileLocation(installedIndex);

    CV_LOG(LEVEL_TRACE, QStringLiteral("Restoration is completed"));
    // No claim to release here: run() takes one only for a restore in place.
    completeTask();
}

// The queue calls this from its own thread while run() is busy, so it only raises a flag and does
// not complete the task. The restore methods turn the flag into TASK_ERROR_CANCELED; the earlier
// steps of run() do not look at it.
void CRestoreCommand::stop() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Stop command for restoration received"));
    m_canceled = true;
    emit taskTerminiated(this);
}
