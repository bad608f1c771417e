#include "commands/cbackuparchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSettings>

#include "commands/cpathguard.h"
#include "commands/cqueueable.h"
#include "commands/czipwriter.h"
#include "dataindex/cbackupconfigserializer.h"
#include "dataindex/cdataindex.h"
#include "dataindex/cfilemappingserializer.h"
#include "dataindex/indexinfo.h"
#include "dataindex/serializertypes.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cstringutils.h"

namespace {

const char* kContextBackup = "CBackupCommand";
const char* kContextUpdate = "CUpdateCommand";

// One archive entry: where its content comes from and the source text it was mapped by.
struct Entry {
    QString content;
    QString relativeSource;  // cleaned "source", used as entry name when the flat one is taken
};

QString flatName(QString const& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString cleanedRelativeSource(QString const& source) {
    QString cleaned = QDir::cleanPath(source);
    while (cleaned.startsWith(QLatin1Char('/'))) cleaned.remove(0, 1);
    if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String("..") ||
        cleaned.startsWith(QLatin1String("../")))
        return QString();
    return cleaned;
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
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    const QString stored = settings.value(QStringLiteral("program/backuppath")).toString();
    if (stored.trimmed().isEmpty()) return CIOUtils::Path::defaultBackupDirectory();
    return stored;
}

QString CBackupArchive::archivePath(QString const& folder, QUuid const& mappingGuid, QDateTime const& when) {
    return CIOUtils::Path::appendPath(
        folder, CStringUtils::guidToString(mappingGuid) +
                    QStringLiteral("_%0.bak").arg(when.toString(QStringLiteral("yyyyMMddHHmmss"))));
}

QString CBackupArchive::archivePassword(int userId) {
    return CStringUtils::filePassword(QString::number(userId));
}

QString CBackupArchive::write(CQueueable* task, std::function<bool()> const& isCanceled, Request const& request,
                              EReporting reporting) {
    const bool backupCommand = reporting == REPORT_BACKUP_COMMAND;
    const char* context = backupCommand ? kContextBackup : kContextUpdate;
    auto text = [context](const char* source) { return QCoreApplication::translate(context, source); };
    auto exception = [](int code, int level, QString const& message) {
        return Exception{code, level, message, __LINE__, QStringLiteral("createBackupPackage"), CV_SOURCE_FILE};
    };
    auto step = [backupCommand](const char* backupLine, const char* updateLine) {
        const char* line = backupCommand ? backupLine : updateLine;
        if (line) CLogger::Log(1, QStringLiteral("createBackupPackage"), CV_SOURCE_FILE, __LINE__, line);
    };

    step("Creating backup package", "Creating backup package.");
    if (!backupCommand && task->haveError()) return QString();

    const QString folder = CPathGuard::usableFolder(CIOUtils::Path::toNativePath(request.addonFolder));
    const QString guidText = CStringUtils::guidToString(request.addonGuid);
    const QString mappingFile = folder.isEmpty() ? QString() : CIOUtils::Path::appendPath(folder, guidText + ".index");
    if (!backupCommand)
        CLogger::Log(1, QStringLiteral("createBackupPackage"), CV_SOURCE_FILE, __LINE__,
                     QStringLiteral("Backup index file: '%0'.").arg(mappingFile));
    step(nullptr, "Initialize index parser.");
    auto* serializer = new CFileMappingSerializer(task);

    // A mapping the catalogue does not know, or whose folder is no usable folder.
    if (request.simulator.isEmpty() || folder.isEmpty()) {
        if (backupCommand)
            task->failTask(exception(9, 3, text("No mapping found for file '%0'").arg(request.archivePath)));
        return QString();
    }
    step(nullptr, "Simulator information phased.");
    step(nullptr, "Building file list...");

    auto* query = new FileMappingSerializeInfo{mappingFile, request.simulator};
    const QVariant result = serializer->deserialize(QVariant::fromValue(query));
    delete query;
    QList<CopyFileInfo*>* files =
        result.canConvert<QList<CopyFileInfo*>*>() ? result.value<QList<CopyFileInfo*>*>() : nullptr;
    if (!backupCommand)
        CLogger::Log(1, QStringLiteral("createBackupPackage"), CV_SOURCE_FILE, __LINE__,
                     QStringLiteral("File list built. Files: %0").arg(files ? files->size() : 0));
    auto freeFiles = [&files]() {
        if (files) qDeleteAll(*files);
        delete files;
        files = nullptr;
    };
    if (!files || files->isEmpty()) {
        freeFiles();
        const Exception failure = exception(10, 3, text("No mapped file for file '%0'").arg(request.archivePath));
        if (backupCommand)
            task->failTask(failure);
        else
            CLogger::Log(failure);
        return QString();
    }

    // The archive carries a copy of the file mapping marked as a backup; the folder's own
    // file mapping stays as it is.
    step(nullptr, "Adding current backup config to backup index file.");
    const QString markedCopy =
        CIOUtils::Path::appendPath(folder, CIOUtils::Path::addonGuidToFilename(request.addonGuid) + ".mapping");
    QFile::remove(markedCopy);
    QFile::copy(mappingFile, markedCopy);
    step(nullptr, "Saving backup index file...");
    serializer->serialize(QVariant(markedCopy));
    if (!backupCommand)
        CLogger::Log(1, QStringLiteral("createBackupPackage"), CV_SOURCE_FILE, __LINE__,
                     QStringLiteral("Backup index file saved as '%0'.").arg(markedCopy));

    // Entries sorted by their source path; a later equal source replaces the earlier.
    // Paths that would leave the add-on folder are refused.
    QMap<QString, Entry> table;
    table.insert(markedCopy, Entry{markedCopy, QString()});
    QStringList refused;
    for (CopyFileInfo* file : qAsConst(*files)) {
        if (file->isDirectory == 1) continue;
        const QString source = CPathGuard::inside(folder, file->relativeDir + QLatin1Char('/') + file->source);
        const QString content = CPathGuard::inside(folder, file->relativeDir + QLatin1Char('/') + file->destination);
        if (source.isEmpty() || content.isEmpty()) {
            refused << CIOUtils::Path::appendPath(CIOUtils::Path::appendPath(folder, file->relativeDir),
                                                  file->destination);
            continue;
        }
        table.insert(source, Entry{content, cleanedRelativeSource(file->source)});
    }
    freeFiles();

    auto entryFailure = [&](int code, QString const& path) {
        const Exception failure = exception(code, 5, text("Unable to compress file %0").arg(path));
        if (backupCommand)
            task->signalError(failure);
        else
            CLogger::Log(failure);
    };

    const QString password = archivePassword(request.userId);
    QDir().mkpath(QFileInfo(request.archivePath).absolutePath());
    if (!backupCommand)
        CLogger::Log(1, QStringLiteral("createBackupPackage"), CV_SOURCE_FILE, __LINE__,
                     QStringLiteral("Creating archive. Filename: %0.").arg(request.archivePath));
    CZipWriter writer;
    const int created = writer.createArchive(request.archivePath);
    if (created != CZipWriter::Ok) {
        CLogger::Log(exception(
            created, backupCommand ? 7 : 3,
            text("Unable to create file '%0'. Backup failed.").arg(CIOUtils::Path::toNativePath(request.archivePath))));
        QFile::remove(markedCopy);
        return QString();
    }
    writer.setPassword(password);
    for (QString const& path : qAsConst(refused)) entryFailure(CZipWriter::OpenFailed, path);

    step("Compress files by mapping", "Adding files to archive.");
    const qlonglong total = table.size();
    qlonglong done = 0;
    QElapsedTimer clock;
    clock.start();
    QSet<QString> names;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // Entry names are flat; only a name already taken falls back to the mapped source.
        QString name = flatName(it.key());
        int code = CZipWriter::Ok;
        if (names.contains(name)) {
            name = it.value().relativeSource;
            if (name.isEmpty() || names.contains(name)) code = CZipWriter::FileExists;
        }
        if (code == CZipWriter::Ok) code = writer.addFile(it.value().content, name);
        if (code == CZipWriter::Ok) names.insert(name);
        ++done;
        if (isCanceled && isCanceled()) {
            writer.closeArchive();
            QFile::remove(markedCopy);
            task->failTask(exception(8, 6, text("User canceled.")));
            return QString();
        }
        if (code != CZipWriter::Ok) entryFailure(code, it.value().content);
        if (clock.elapsed() > 200) {
            task->pulse(done, total);
            clock.restart();
        }
    }
    step(nullptr, "All files have been added to archve successfully.");
    const int closed = writer.closeArchive();
    QFile::remove(markedCopy);
    if (closed != CZipWriter::Ok) {
        // An archive without its directory is no archive.
        CLogger::Log(exception(
            closed, backupCommand ? 7 : 3,
            text("Unable to create file '%0'. Backup failed.").arg(CIOUtils::Path::toNativePath(request.archivePath))));
        return QString();
    }
    step(nullptr, "Generating file hash.");
    const QString hash = CIOUtils::hashFile(request.archivePath);
    step("File backup completed and hash generated.", "Backup created.");
    return hash;
}

void CBackupArchive::record(QObject* parent, QUuid const& addonGuid, QUuid const& mappingGuid, QString const& hash,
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
    delete serializer;
    delete info;
}
