#include "commands/czipwriter.h"

#include <quazip/quacrc32.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint64 kBlockSize = 64 * 1024;

int fromLibrary(int code) {
    switch (code) {
        case ZIP_OK:
            return CZipWriter::Ok;
        case ZIP_ERRNO:
            return CZipWriter::WriteFailed;
        case ZIP_PARAMERROR:
        case ZIP_BADZIPFILE:
        case ZIP_INTERNALERROR:
            return CZipWriter::InternalError;
        case Z_MEM_ERROR:
        case Z_VERSION_ERROR:
            return CZipWriter::ZlibInitFailed;
        default:
            return CZipWriter::ZlibError;
    }
}
}  // namespace

CZipWriter::CZipWriter(QObject* parent) : QObject(parent) {}

CZipWriter::~CZipWriter() {
    closeArchive();
}

bool CZipWriter::isOpen() const {
    return m_zip && m_zip->isOpen();
}

int CZipWriter::createArchive(QString const& path) {
    closeArchive();
    QFileInfo info(path);
    if (info.isDir()) return FileExists;
    // Remove first, so that a link at the path is replaced rather than written through.
    if ((info.exists() || info.isSymLink()) && !QFile::remove(path)) return FileExists;
    m_zip.reset(new QuaZip(path));
    m_zip->setFileNameCodec("UTF-8");
    // With a data descriptor, readers take the password check from the entry's time,
    // while the encryption header carries it from the CRC: write sizes in the header.
    m_zip->setDataDescriptorWritingEnabled(false);
    if (!m_zip->open(QuaZip::mdCreate)) {
        m_zip.reset();
        return OpenFailed;
    }
    return Ok;
}

void CZipWriter::setPassword(QString const& password) {
    m_password = password.toUtf8();
}

int CZipWriter::addFile(QString const& path, QString const& entryName, int level) {
    if (!isOpen()) return NoOpenArchive;
    if (entryName.isEmpty() || entryName.endsWith(QLatin1Char('/'))) return InternalError;
    QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return FileNotFound;

    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) return ReadFailed;

    // The traditional encryption header needs the CRC before the data: one pass for it.
    QuaCrc32 crc;
    qint64 size = 0;
    while (!source.atEnd()) {
        const QByteArray block = source.read(kBlockSize);
        if (block.isEmpty() && source.error() != QFileDevice::NoError) return ReadFailed;
        if (block.isEmpty()) break;
        crc.update(block);
        size += block.size();
    }
    if (!source.seek(0)) return SeekFailed;

    QuaZipNewInfo newInfo(entryName);
    newInfo.dateTime = info.lastModified();
    // The library takes a CRC of 0 (an empty file, for one) as unknown and derives the
    // password check byte from the entry's time instead; readers compare it with the
    // CRC's top byte, 0. A time of 00:00 gives that byte 0 as well.
    if (crc.value() == 0) newInfo.dateTime = QDateTime(newInfo.dateTime.date(), QTime(0, 0));
    newInfo.uncompressedSize = static_cast<ulong>(size);
    newInfo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);

    QuaZipFile entry(m_zip.get());
    const char* password = m_password.isEmpty() ? nullptr : m_password.constData();
    if (!entry.open(QIODevice::WriteOnly, newInfo, password, crc.value(), Z_DEFLATED, level)) {
        const int code = entry.getZipError();
        return code == ZIP_OK ? InternalError : fromLibrary(code);
    }

    QuaCrc32 written;
    qint64 copied = 0;
    int result = Ok;
    while (!source.atEnd()) {
        const QByteArray block = source.read(kBlockSize);
        if (block.isEmpty()) {
            if (source.error() != QFileDevice::NoError) result = ReadFailed;
            break;
        }
        if (entry.write(block) != block.size()) {
            result = fromLibrary(entry.getZipError());
            if (result == Ok) result = WriteFailed;
            break;
        }
        written.update(block);
        copied += block.size();
    }
    entry.close();
    if (result == Ok && entry.getZipError() != ZIP_OK) result = fromLibrary(entry.getZipError());
    // A file that changed between the two passes would carry a wrong password check.
    if (result == Ok && (copied != size || written.value() != crc.value())) result = ReadFailed;
    return result;
}

int CZipWriter::closeArchive() {
    if (!m_zip) return NoOpenArchive;
    int result = Ok;
    if (m_zip->isOpen()) {
        m_zip->close();
        if (m_zip->getZipError() != ZIP_OK) result = WriteFailed;
    }
    m_zip.reset();
    return result;
}
