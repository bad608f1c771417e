#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QuaZip;

// Reads a ZIP archive written by CZipWriter (or any plain ZIP): lists entries, extracts
// one named entry and verifies every entry. Extraction never leaves a half-written
// file: the entry goes to a temporary file beside the destination, is checked against
// its size and CRC, and only then replaces the destination. Only regular files are
// written, and only inside the folder asked for; an entry stored as a symbolic link
// is refused (3).
class CZipReader : public QObject {
    Q_OBJECT
public:
    // Result codes of every operation.
    enum EResult {
        Ok = 0,
        ZlibInitFailed = 1,
        ZlibError = 2,
        OpenFailed = 3,
        PartiallyCorrupted = 4,
        Corrupted = 5,
        WrongPassword = 6,
        NoOpenArchive = 7,
        NotFound = 8,
        ReadFailed = 9,
        WriteFailed = 10,
        SeekFailed = 11,
        MkdirFailed = 12,
        InvalidDevice = 13,
        InvalidArchive = 14,
        InconsistentHeaders = 15,
    };
    Q_ENUM(EResult)

    explicit CZipReader(QObject* parent = nullptr);
    ~CZipReader() override;  // closes an open archive

    // Used by every later extraction and verification (empty: none).
    void setPassword(QString const& password);
    // NotFound when no file is at the path, OpenFailed when it cannot be opened,
    // InvalidArchive when it is no ZIP.
    EResult openArchive(QString const& path);
    // The names of all entries, as stored.
    QStringList entryNames() const;
    bool hasEntry(QString const& name) const;
    // The size an entry declares once unpacked; -1 when there is no such entry. An
    // entry is never unpacked beyond it.
    qint64 uncompressedSize(QString const& name) const;
    // The sum of the sizes that all entries declare.
    qint64 totalUncompressedSize() const;
    // The CRC-32 an entry declares, which its extraction checks the unpacked bytes against.
    quint32 entryCrc(QString const& name) const;
    // Whether the entry is stored as a symbolic link (never extracted).
    bool isLink(QString const& name) const;
    // Extracts the entry to folder joined with its name (its folder parts created). An
    // entry name that would leave the folder is refused with 3.
    int extractFile(QString const& entryName, QString const& folder);
    // Extracts the entry to exactly destinationPath (its folder must exist or be creatable).
    int extractFileTo(QString const& entryName, QString const& destinationPath);
    // Extracts the entry into a new file at path, which must not exist yet (its folder
    // must); the file gets the permissions of permissionsFrom when that is a file. On
    // any failure the new file is removed.
    int extractToNewFile(QString const& entryName, QString const& path, QString const& permissionsFrom = QString());
    // The system's words (e.g. "Permission denied") for the file or folder that the
    // last extraction could not create or write; empty when it failed otherwise or
    // succeeded.
    QString writeError() const { return m_writeError; }
    // Decompresses every entry and checks its CRC; writes nothing.
    int verify();
    void closeArchive();
    bool isOpen() const;

private:
    // Streams the current entry into sink (null: discard), checking size and CRC.
    int readCurrentEntry(class QIODevice* sink);
    // Makes the named entry current; NotFound, or OpenFailed for a link entry.
    int selectEntry(QString const& entryName);

    struct EntryInfo {
        qint64 size = 0;
        quint32 crc = 0;
        bool link = false;
    };

    std::unique_ptr<QuaZip> m_zip;
    QByteArray m_password;
    QHash<QString, EntryInfo> m_entries;
    qint64 m_totalSize = 0;
    QString m_writeError;
};
