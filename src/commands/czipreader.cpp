/*
 * Opens ZIP archives through QuaZip, answers questions about their entries and unpacks or checks
 * single entries. Opening builds a table of names, sizes, checksums and link flags, which the
 * lookups use without touching the archive again. The extraction methods first make an entry the
 * library's current one and then share one read loop that decrypts, counts and checksums the data;
 * verification walks the entries through the same loop. That current position is shared state, so
 * selecting and reading must not be interleaved with another entry. Results are codes of one
 * enumeration, and failed writes also leave a text in m_writeError.
 */
#include "commands/czipreader.h"

#include <quazip/quacrc32.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>
#include <zlib.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "commands/cpathguard.h"

// The traditional ZIP cipher as the library's own reader uses it; it is only read here.
#include <quazip/minizip_crypt.h>

namespace {
constexpr qint64 kBlockSize = 64 * 1024;
constexpr int kCryptHeaderSize = 12;

// The library decrypts with any password and leaves a wrong one to show up as
// damaged data, which a very short entry can miss. The last byte of the
// encryption header holds a check value, which unzip and every other reader
// compare: a password that fails it is wrong before a byte is written.
bool passwordPassesHeaderCheck(QuaZip* zip, QByteArray const& password) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip->getUnzFile(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // The fourth argument of open() asks for raw data, so the read below gets the still encrypted
    // header that precedes the entry's data.
    QuaZipFile raw(zip);
    int method = 0;
    int level = 0;
    if (!raw.open(QIODevice::ReadOnly, &method, &level, true)) return false;
    const QByteArray header = raw.read(kCryptHeaderSize);
    // Closed before the caller opens the same entry again for decryption, since the archive handle
    // has one entry open at a time.
    raw.close();
    if (header.size() != kCryptHeaderSize) return false;

    unsigned long keys[3];
    const z_crc_t* table = get_crc_table();
    init_keys(password.constData(), keys, table);
    int last = 0;
    // Each decoded byte also advances the keys, so all 12 must pass through in order although only
    // the last is compared.
    for (char const byte : header) {
        int c = static_cast<unsigned char>(byte);
        last = zdecode(keys, table, c);
    }
    // With a data descriptor (flag bit 3) the CRC is not known before the data,
    // so writers put the high byte of the entry's DOS time there instead.
    const int expected = (info.flag & 8) ? int((info.dosDate >> 8) & 0xff) : int((info.crc >> 24) & 0xff);
    // With a CRC of 0xA1B2C3D4 the last byte must be 0xA1; with flag bit 3 and a DOS time of
    // 0x7B4C it must be 0x7B. One byte lets about one wrong password in 256 through, so the size
    // and CRC checks after reading are still needed.
    return (last & 0xff) == expected;
}

// Maps minizip and zlib codes, which share one number range, to the reader's own results; a code
// not listed becomes ZlibError.
int fromLibrary(int code) {
    switch (code) {
        case UNZ_OK:
            return CZipReader::Ok;
        case UNZ_ERRNO:
            return CZipReader::ReadFailed;
        case UNZ_PARAMERROR:
            return CZipReader::InvalidArchive;
        case UNZ_BADZIPFILE:
            return CZipReader::InvalidArchive;
        case UNZ_INTERNALERROR:
            return CZipReader::InconsistentHeaders;
        case UNZ_CRCERROR:
            return CZipReader::Corrupted;
        case Z_DATA_ERROR:
            return CZipReader::Corrupted;
        case Z_MEM_ERROR:
        case Z_VERSION_ERROR:
            return CZipReader::ZlibInitFailed;
        default:
            return CZipReader::ZlibError;
    }
}
}  // namespace

CZipReader::CZipReader(QObject* parent) : QObject(parent) {}

CZipReader::~CZipReader() {
    closeArchive();
}

bool CZipReader::isOpen() const {
    return m_zip && m_zip->isOpen();
}

// The password is kept as UTF-8 bytes and survives closeArchive(), so it can be set before or
// after opening, but must be set before an encrypted entry is read.
void CZipReader::setPassword(QString const& password) {
    m_password = password.toUtf8();
}

// Any archive already open is closed first, so after a failure no archive is open and the entry
// table is empty.
CZipReader::EResult CZipReader::openArchive(QString const& path) {
    closeArchive();
    QFileInfo info(path);
    if (!info.exists()) return NotFound;
    if (!info.isFile() || !info.isReadable()) return OpenFailed;
    m_zip.reset(new QuaZip(path));
    m_zip->setFileNameCodec("UTF-8");
    if (!m_zip->open(QuaZip::mdUnzip)) {
        // The error code is fetched before the reset destroys the object that holds it.
        const int code = m_zip->getZipError();
        m_zip.reset();
        return code == UNZ_ERRNO ? OpenFailed : InvalidArchive;
    }
    const QList<QuaZipFileInfo64> infos = m_zip->getFileInfoList64();
    // An entry list that ended in an error is refused as a whole rather than used in part.
    if (m_zip->getZipError() != UNZ_OK) {
        closeArchive();
        return InvalidArchive;
    }
    for (QuaZipFileInfo64 const& info : infos) {
        EntryInfo entry;
        // Larger sizes are cut to this limit, which keeps the subtraction below from going
        // negative. With a total of kLargest - 10 and an entry of 20, 20 > 10 holds and the total
        // stays at kLargest. Entries with a repeated name count towards the total too.
        constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
        entry.size = qint64(qMin<quint64>(info.uncompressedSize, quint64(kLargest)));
        entry.link = info.isSymbolicLink();
        entry.crc = info.crc;
        // Declared sizes are the archive's word: add them without overflowing.
        m_totalSize = entry.size > kLargest - m_totalSize ? kLargest : m_totalSize + entry.size;
        // The first of two equal names is the one the reader finds.
        if (!m_entries.contains(info.name)) m_entries.insert(info.name, entry);
    }
    return Ok;
}

// Gives the size the archive declares; -1 for an unknown name keeps it apart from an empty entry,
// which gives 0.
qint64 CZipReader::uncompressedSize(QString const& name) const {
    const auto it = m_entries.constFind(name);
    return it == m_entries.constEnd() ? -1 : it->size;
}

quint32 CZipReader::entryCrc(QString const& name) const {
    return m_entries.value(name).crc;
}

bool CZipReader::isLink(QString const& name) const {
    return m_entries.value(name).link;
}

qint64 CZipReader::totalUncompressedSize() const {
    return m_totalSize;
}

// Must succeed before readCurrentEntry(), which reads whatever entry the library has current.
// Names match by exact case, as in the table.
int CZipReader::selectEntry(QString const& entryName) {
    const auto it = m_entries.constFind(entryName);
    if (entryName.isEmpty() || it == m_entries.constEnd()) return NotFound;
    // A package or archive holds files only; a link could point anywhere.
    if (it->link) return OpenFailed;
    if (!m_zip->setCurrentFile(entryName, QuaZip::csSensitive)) return NotFound;
    return Ok;
}

// Names come from the library's list, so a repeated name can appear more than once here while the
// table holds it once.
QStringList CZipReader::entryNames() const {
    if (!isOpen()) return {};
    return m_zip->getFileNameList();
}

bool CZipReader::hasEntry(QString const& name) const {
    return m_entries.contains(name);
}

void CZipReader::closeArchive() {
    if (m_zip && m_zip->isOpen()) m_zip->close();
    m_zip.reset();
    m_entries.clear();
    m_totalSize = 0;
}

// Reads the current entry to its end and checks it against its declared size and CRC. A null sink
// checks without writing. The sink may already hold part of the data when this fails, so callers
// have to discard it.
int CZipReader::readCurrentEntry(QIODevice* sink) {
    QuaZipFileInfo64 info;
    if (!m_zip->getCurrentFileInfo(&info)) return InconsistentHeaders;
    const bool encrypted = info.isEncrypted();
    // With a wrong password the data only turns out wrong once decompressed.
    auto failure = [encrypted](int code) { return encrypted ? int(WrongPassword) : code; };
    if (encrypted && m_password.isEmpty()) return WrongPassword;
    if (encrypted && !passwordPassesHeaderCheck(m_zip.get(), m_password)) return WrongPassword;

    QuaZipFile entry(m_zip.get());
    const char* password = encrypted ? m_password.constData() : nullptr;
    if (!entry.open(QIODevice::ReadOnly, password)) return failure(fromLibrary(entry.getZipError()));

    QuaCrc32 crc;
    quint64 size = 0;
    int result = Ok;
    for (;;) {
        const QByteArray block = entry.read(kBlockSize);
        // An empty block means either the end of the data or a failure; only the library's error
        // code tells them apart.
        if (block.isEmpty()) {
            if (entry.getZipError() != UNZ_OK) result = failure(fromLibrary(entry.getZipError()));
            break;
        }
        size += quint64(block.size());
        // Tested before writing, so the sink never gets more than the declared size. For 100000
        // declared bytes, a second full block brings the count to 131072 and is dropped.
        if (size > info.uncompressedSize) {
            result = failure(Corrupted);
            break;
        }
        crc.update(block);
        if (sink && sink->write(block) != block.size()) {
            result = WriteFailed;
            break;
        }
    }
    entry.close();
    // Catches data that ended early or differs. Closing can also report an error, so the library's
    // code is asked once more below.
    if (result == Ok && (size != info.uncompressedSize || crc.value() != info.crc)) result = failure(Corrupted);
    if (result == Ok && entry.getZipError() != UNZ_OK) result = failure(fromLibrary(entry.getZipError()));
    return result;
}

// Unpacks below the folder under the entry's own name; an empty path from CPathGuard means
// refusal, and nothing is written then.
int CZipReader::extractFile(QString const& entryName, QString const& folder) {
    if (!isOpen()) return NoOpenArchive;
    const QString base = CPathGuard::usableFolder(folder);
    if (base.isEmpty()) return OpenFailed;
    if (entryName.endsWith(QLatin1Char('/'))) {
        // A folder entry: only the folder is made.
        if (!hasEntry(entryName)) return NotFound;
        const QString dir = CPathGuard::inside(base, entryName, true);
        if (dir.isEmpty()) return OpenFailed;
        return QDir().mkpath(dir) ? int(Ok) : int(MkdirFailed);
    }
    const QString target = CPathGuard::inside(base, entryName);
    if (target.isEmpty()) return OpenFailed;
    return extractFileTo(entryName, target);
}

int CZipReader::extractFileTo(QString const& entryName, QString const& destinationPath) {
    m_writeError.clear();
    if (!isOpen()) return NoOpenArchive;
    const int selected = selectEntry(entryName);
    if (selected != Ok) return selected;

    const QFileInfo destination(destinationPath);
    // A real directory cannot be replaced by a file; a link to one passes, because the rename
    // replaces the link itself.
    if (destination.isDir() && !destination.isSymLink()) return WriteFailed;
    const QString folder = destination.absolutePath();
    if (!QDir().mkpath(folder)) {
        m_writeError = qt_error_string(errno);
        return MkdirFailed;
    }

    // Made in the destination's folder so that the rename stays within one file system. Every
    // early return below removes it again and leaves an existing destination as it was.
    QTemporaryFile temporary(QDir(folder).filePath(QStringLiteral(".cvextract-XXXXXX")));
    temporary.setAutoRemove(true);
    if (!temporary.open()) {
        m_writeError = temporary.errorString();
        return OpenFailed;
    }

    QuaZipFileInfo64 info;
    m_zip->getCurrentFileInfo(&info);
    const int result = readCurrentEntry(&temporary);
    if (result == WriteFailed) m_writeError = temporary.errorString();
    if (result != Ok) return result;
    // Buffered data is forced out here so that a full disk shows before the destination is
    // replaced, and no later write alters the time set below.
    if (!temporary.flush()) {
        m_writeError = temporary.errorString();
        return WriteFailed;
    }

    // A temporary file is created for its owner alone, so a new destination needs these wider
    // rights; an existing regular one passes its own on.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                           QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (destination.exists() && !destination.isSymLink()) permissions = QFile(destinationPath).permissions();
    temporary.setPermissions(permissions);
    if (info.dateTime.isValid()) temporary.setFileTime(info.dateTime, QFileDevice::FileModificationTime);
    temporary.close();

    // rename(2) replaces the destination (a link itself rather than its target) in one step.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(destinationPath).constData()) != 0) {
        m_writeError = qt_error_string(errno);
        return WriteFailed;
    }
    // The temporary name no longer exists after the rename, so there is nothing left to remove.
    temporary.setAutoRemove(false);
    return Ok;
}

// Writes straight to the path without a temporary file, which is why a failure after creation has
// to remove it.
int CZipReader::extractToNewFile(QString const& entryName, QString const& path, QString const& permissionsFrom) {
    m_writeError.clear();
    if (!isOpen()) return NoOpenArchive;
    const int selected = selectEntry(entryName);
    if (selected != Ok) return selected;
    QFile file(path);
    // Created here or not at all: never written through a link or over another file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_writeError = file.errorString();
        return OpenFailed;
    }
    QuaZipFileInfo64 info;
    m_zip->getCurrentFileInfo(&info);
    int result = readCurrentEntry(&file);
    if (result == Ok && !file.flush()) result = WriteFailed;
    if (result == WriteFailed) m_writeError = file.errorString();
    if (result == Ok) {
        const QFileInfo model(permissionsFrom);
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther;
        // The model's rights are taken only from a regular file; an empty path, a missing file or
        // a link leaves the defaults.
        if (!permissionsFrom.isEmpty() && model.isFile() && !model.isSymLink())
            permissions = QFile(permissionsFrom).permissions();
        file.setPermissions(permissions);
        if (info.dateTime.isValid()) file.setFileTime(info.dateTime, QFileDevice::FileModificationTime);
    }
    file.close();
    // Closing can still fail to write, so the file's error state is looked at again before success
    // is reported.
    if (result == Ok && file.error() != QFileDevice::NoError) {
        result = WriteFailed;
        m_writeError = file.errorString();
    }
    // Reached only once this call has created the file; a file that was already there made open()
    // fail above and is kept.
    if (result != Ok) file.remove();
    return result;
}

// Reads every entry but folders with no sink and stops at the first failure. It goes by position,
// not name, so links and repeated names are checked too, and it moves the current entry.
int CZipReader::verify() {
    if (!isOpen()) return NoOpenArchive;
    if (!m_zip->goToFirstFile()) return m_zip->getZipError() == UNZ_OK ? int(Ok) : fromLibrary(m_zip->getZipError());
    do {
        QuaZipFileInfo64 info;
        if (!m_zip->getCurrentFileInfo(&info)) return InconsistentHeaders;
        // In a do-while loop, continue jumps to the condition, so the walk still advances to the
        // next entry.
        if (info.name.endsWith(QLatin1Char('/'))) continue;
        const int result = readCurrentEntry(nullptr);
        if (result != Ok) return result;
    } while (m_zip->goToNextFile());
    // The loop ends both after the last entry and on a failed step; the library's code decides
    // which it was.
    return m_zip->getZipError() == UNZ_OK ? int(Ok) : fromLibrary(m_zip->getZipError());
}
