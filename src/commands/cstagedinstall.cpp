/*
 * Puts the files of a package or archive into an add-on folder through a journal, so that a
 * failure before the commit leaves the installed files as they were. plan turns the file mapping
 * into m_items, check compares these items with the archive and the disk, and install unpacks them
 * into the temporaries that the journal names, so the three are called in this order on one
 * object. Failures travel back in a Failure, which decompressText, outsideText and taskCode turn
 * into what a task reports. hasRoom and copyToNewFile are static and need no plan.
 */
#include "commands/cstagedinstall.h"

#include <unistd.h>

#include <zlib.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include "commands/cinstalljournal.h"
#include "commands/commandinfo.h"
#include "commands/cpathguard.h"
#include "commands/czipreader.h"
#include "dataindex/serializertypes.h"
#include "foundation/cioutils.h"

namespace {

std::function<qint64(QString const&)>& freeSpaceHook() {
    // Returned by reference, so that setFreeSpaceHook can assign through it; an empty function
    // means that the disk itself is asked.
    static std::function<qint64(QString const&)> hook;
    return hook;
}

// The deepest existing folder of path, for the free-space test.
QString existingFolder(QString path) {
    // Climbs one parent at a time: for /a/b/c with only /a present it returns /a. The root is its
    // own parent, which ends the loop with an empty result.
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) return QString();
        path = parent;
    }
    return path;
}
}  // namespace

// An unusable target leaves m_target empty; the constructor cannot report that, so plan does.
CStagedInstall::CStagedInstall(QString const& target) : m_target(CPathGuard::usableFolder(target)) {}

CStagedInstall::~CStagedInstall() = default;

void CStagedInstall::setFreeSpaceHook(std::function<qint64(QString const&)> hook) {
    freeSpaceHook() = std::move(hook);
}

QString CStagedInstall::outsideText(QString const& subject) {
    return tr("%0 leads outside the add-on folder; nothing was changed.").arg(subject);
}

QString CStagedInstall::unwritableText(QString const& folder, QString const& systemError) {
    return tr("%0 cannot be written (%1).").arg(QDir::toNativeSeparators(folder), systemError);
}

QString CStagedInstall::decompressText(Failure const& failure) {
    const QString text = tr("Unable to decompress file %0").arg(failure.subject);
    return failure.cause.isEmpty() ? text : text + QStringLiteral(": ") + failure.cause;
}

int CStagedInstall::taskCode(int readerCode) {
    switch (readerCode) {
        // Not found, read and seek failures: the archive is not what it should be.
        case CZipReader::NotFound:    // the value of TASK_ERROR_CANCELED
        case CZipReader::ReadFailed:  // TASK_ERROR_NO_SIMULATOR
        case CZipReader::SeekFailed:  // TASK_ERROR_NOT_INSTALLED
            return CZipReader::Corrupted;
        case CZipReader::MkdirFailed:   // TASK_ERROR_DOWNLOAD_URL
        case TASK_ERROR_NO_CONNECTION:  // no reader code today; kept clear all the same
            return CZipReader::WriteFailed;
        default:
            // The remaining codes pass unchanged, NO_ROOM and COMMIT_FAILED among them; a caller
            // that words those two in its own way has to test for them before it comes here.
            return readerCode;
    }
}

int CStagedInstall::taskCode(CZipWriter::EResult writerCode) {
    if (writerCode == CZipWriter::WriteFailed || writerCode == CZipWriter::SeekFailed) return CZipReader::WriteFailed;
    return writerCode;
}

int CStagedInstall::fileCount() const {
    int files = 0;
    for (Item const& item : m_items)
        if (!item.folder) ++files;
    return files;
}

bool CStagedInstall::plan(QList<CopyFileInfo> const& list, std::function<QString(CopyFileInfo const&)> const& entryName,
                          Failure* failure) {
    // Starting afresh lets plan be called again. After a false the entries before the failing one
    // stay in m_items, so check and install may follow only a true.
    m_items.clear();
    if (m_target.isEmpty()) {
        *failure = Failure{CZipReader::OpenFailed, QString(), QString(), false};
        return false;
    }
    for (CopyFileInfo const& entry : list) {
        // Comments in the file mapping read as entries without names: nothing to install.
        if (entry.source.isEmpty() && entry.destination.isEmpty()) continue;
        const QString folder = CIOUtils::Path::appendPath(m_target, entry.relativeDir);
        Item item;
        item.subject = entry.source;
        item.folder = entry.isDirectory == 1;
        item.destination = CIOUtils::Path::appendPath(folder, entry.destination);
        // Names from the file mapping never reach outside the add-on folder, also not
        // through a link inside it.
        const bool destinationInside = CPathGuard::staysInside(m_target, folder, true) &&
                                       CPathGuard::staysInside(m_target, item.destination, item.folder);
        bool inside = destinationInside;
        // The source of a file is checked like its destination, although the file is written under
        // the destination's name. A folder entry has no archive entry to look for.
        if (!item.folder) {
            item.entry = entryName(entry);
            inside = inside && CPathGuard::isInside(m_target, CIOUtils::Path::appendPath(folder, entry.source));
        }
        // If both paths lead out, the destination is the one named. Leading slashes go, so an
        // empty relativeDir with the source "../a" is reported as "../a" and not as "/../a".
        if (!inside) {
            // Named by the path below the folder that leads out, as the file mapping has it.
            QString below =
                entry.relativeDir + QLatin1Char('/') + (destinationInside ? entry.source : entry.destination);
            while (below.startsWith(QLatin1Char('/'))) below.remove(0, 1);
            *failure = Failure{CZipReader::OpenFailed, below, QString(), false, true};
            return false;
        }
        const QFileInfo existing(item.destination);
        // A real folder cannot be replaced by a file. isDir follows links, so isSymLink is needed
        // to let a link that points to a folder pass this test.
        if (!item.folder && existing.isDir() && !existing.isSymLink()) {
            *failure = Failure{CZipReader::WriteFailed, entry.source, QString(), false};
            return false;
        }
        m_items.append(item);
    }
    return true;
}

bool CStagedInstall::check(CZipReader const& reader, qint64 extraBytes, Failure* failure) const {
    // With 2000 extra bytes and two files of 5000 and 3000 bytes, 10000 bytes must be free.
    qint64 needed = extraBytes;
    for (Item const& item : m_items) {
        if (item.folder) continue;
        const qint64 size = reader.uncompressedSize(item.entry);
        // A negative size means that the archive has no such entry. A link is refused as well,
        // because its content would be a path and not the file's data.
        if (size < 0 || reader.isLink(item.entry)) {
            *failure = Failure{size < 0 ? int(CZipReader::NotFound) : int(CZipReader::OpenFailed), item.subject,
                               QString(), false};
            return false;
        }
        needed += size;
    }
    // The new files stand beside the old ones until they replace them.
    return hasRoom(m_target, needed, failure);
}

bool CStagedInstall::hasRoom(QString const& target, qint64 needed, Failure* failure) {
    const QString folder = existingFolder(target);
    const QStorageInfo storage(folder);
    const qint64 available =
        freeSpaceHook() ? freeSpaceHook()(folder) : (storage.isValid() ? storage.bytesAvailable() : -1);
    // A negative figure means that the free space is unknown, and that does not stop an
    // installation. With 10000 bytes free, 10000 needed bytes pass and 10001 are refused.
    if (available >= 0 && needed > available) {
        *failure =
            Failure{NO_ROOM, target, tr("%1 bytes are needed and %2 are free.").arg(needed).arg(available), false};
        return false;
    }
    return true;
}

bool CStagedInstall::install(CZipReader& reader, QString const& mappingSource, QString const& mappingDestination,
                             std::function<bool()> const& canceled, std::function<void(int)> const& progress,
                             Failure* failure) {
    CInstallJournal journal(m_target);
    // Holds files only, in the order of m_items, so one index serves this list and the journal's
    // files alike. With one folder and three files the temporaries are 0 to 2.
    QStringList temporaries;
    for (Item const& item : qAsConst(m_items)) {
        if (item.folder)
            journal.addFolder(item.destination);
        else
            temporaries.append(journal.addFile(item.destination));
    }
    // Added last, so its index in the journal equals the number of files, 3 in the example above.
    // An empty mappingSource leaves this name empty, and the steps for the mapping are then
    // skipped.
    const QString mappingTemporary = mappingSource.isEmpty() ? QString() : journal.addFile(mappingDestination, true);
    QString error;
    // The journal has to be open before the first temporary is written; nothing has been unpacked
    // yet if this fails.
    if (!journal.open(&error)) {
        *failure = Failure{CZipReader::WriteFailed, m_target, error, false};
        failure->cause = error;
        return false;
    }

    int done = 0;
    int next = 0;
    for (Item const& item : qAsConst(m_items)) {
        if (item.folder) continue;
        const QString temporary = temporaries.at(next);
        const int code = reader.extractToNewFile(item.entry, temporary, item.destination);
        // The extraction checked the bytes against the entry's size and CRC-32.
        journal.setContent(next++, reader.uncompressedSize(item.entry), reader.entryCrc(item.entry));
        if (code != CZipReader::Ok) {
            journal.rollback();
            *failure = Failure{code, item.subject, QString(), false};
            // A folder that refuses the new file is no fault of the package.
            if (!reader.writeError().isEmpty())
                failure->cause = unwritableText(QFileInfo(temporary).absolutePath(), reader.writeError());
            return false;
        }
        ++done;
        // Not asked again after the last file: the mapping copy and the commit then run to their
        // end. An empty function is allowed here and for progress.
        if (canceled && canceled()) {
            journal.rollback();
            *failure = Failure{0, QString(), QString(), true};
            // The code is 0 here, so callers have to look at canceled before they look at the
            // code.
            return false;
        }
        if (progress) progress(done);
    }
    QString writeError;
    CopiedContent mappingContent;
    if (!mappingTemporary.isEmpty() && !copyToNewFile(mappingSource, mappingTemporary, &writeError, &mappingContent)) {
        journal.rollback();
        *failure = Failure{CZipReader::WriteFailed, QFileInfo(mappingDestination).fileName(), QString(), false};
        // Without a write error it was the source that could not be read, and no folder is blamed.
        if (!writeError.isEmpty())
            failure->cause = unwritableText(QFileInfo(mappingTemporary).absolutePath(), writeError);
        return false;
    }
    if (!mappingTemporary.isEmpty()) journal.setContent(next, mappingContent.size, mappingContent.crc32);
    if (!journal.commit(&error)) {
        *failure = Failure{COMMIT_FAILED, m_target, error, false};
        return false;
    }
    return true;
}

bool CStagedInstall::copyToNewFile(QString const& source, QString const& path, QString* writeError,
                                   CopiedContent* content) {
    QFile in(source);
    QFile out(path);
    // writeError stays untouched here, which tells the caller that the source is at fault.
    if (!in.open(QIODevice::ReadOnly)) return false;
    // NewOnly refuses a path that exists, a link included. Returning at once matters: the remove
    // at the end would otherwise delete a file that this call did not make.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *writeError = out.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 size = 0;
    // Read until the end is reported; a size of 0 is not trusted (special files).
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        // 0 is the end of the file and a negative value is a read error, so only 0 keeps the copy.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (content) crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.constData()), uInt(got));
        size += got;
        // A short write is tried on, so that a full disk tells its own words.
        for (qint64 done = 0; ok && done < got;) {
            // If 600 of 1000 bytes are written, the next round offers the other 400 from offset
            // 600.
            const qint64 written = out.write(buffer.constData() + done, got - done);
            if (written <= 0) {
                ok = false;
                *writeError = out.errorString();
            }
            done += written;
        }
        if (!ok) break;
    }
    // flush hands Qt's buffer to the system and fsync then brings it to the disk; the other way
    // round, buffered bytes would be missed.
    if (ok && (!out.flush() || ::fsync(out.handle()) != 0)) {
        ok = false;
        *writeError = out.errorString();
    }
    if (ok) out.setPermissions(in.permissions());
    out.close();
    // Closing can still fail, so the error is read after it.
    ok = ok && out.error() == QFileDevice::NoError;
    if (!ok) out.remove();
    if (ok && content) *content = CopiedContent{size, quint32(crc)};
    return ok;
}
