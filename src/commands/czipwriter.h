#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QuaZip;

// Writes a ZIP archive: regular-file entries only, deflated, optionally encrypted with
// the traditional PKWARE scheme. Files are streamed in blocks, never read whole.
class CZipWriter : public QObject {
    Q_OBJECT
public:
    // Result codes of every operation.
    enum EResult {
        Ok = 0,
        ZlibInitFailed = 1,
        ZlibError = 2,
        FileExists = 3,
        OpenFailed = 4,
        NoOpenArchive = 5,
        FileNotFound = 6,
        ReadFailed = 7,
        WriteFailed = 8,
        SeekFailed = 9,
        InternalError = 10,
    };

    explicit CZipWriter(QObject* parent = nullptr);
    ~CZipWriter() override;  // closes an open archive

    // Creates the archive, replacing a file already at the path.
    int createArchive(QString const& path);
    // Every entry added afterwards is encrypted with it (empty: no encryption).
    void setPassword(QString const& password);
    // Adds the file at path under entryName; the archive stays usable after a failure.
    int addFile(QString const& path, QString const& entryName, int level = 6);
    // Writes the central directory; the archive is complete only afterwards.
    int closeArchive();
    bool isOpen() const;

private:
    std::unique_ptr<QuaZip> m_zip;
    QByteArray m_password;
};
