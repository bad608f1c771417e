#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "commands/czipwriter.h"

class CZipReader;
struct CopyFileInfo;

// Installs what a file mapping lists from a package or a backup archive into an add-on
// folder, all or nothing (CInstallJournal): every entry is checked first (its paths
// stay inside the folder, also through links; it is in the archive, as a file; the
// disk has room), then unpacked and checked into a temporary file beside its
// destination, and only when all are there do they replace the installed files, the
// folder's file mapping last.
class CStagedInstall : public QObject {
    Q_OBJECT
public:
    // Why an installation did not happen. code is the ZIP reader's, or one of the
    // codes below; subject is the entry's source (or the folder) the failure is about.
    struct Failure {
        int code = 0;
        QString subject;
        QString detail;
        bool canceled = false;
        // The entry's path leads out of the folder (by ".." parts or through a link);
        // subject is then that path below the folder, as the file mapping gives it.
        bool outside = false;
        // A folder that could not be written, with the system's words (unwritableText);
        // empty when the failure lies elsewhere.
        QString cause{};
    };
    enum { NO_ROOM = -1, COMMIT_FAILED = -2 };
    // The report of a failure whose `outside` is set.
    static QString outsideText(QString const& subject);
    // "<folder> cannot be written (<system error>)."
    static QString unwritableText(QString const& folder, QString const& systemError);
    // "Unable to decompress file <subject>", followed by the failure's cause when it has one.
    static QString decompressText(Failure const& failure);

    // A package or archive whose entries declare more than this many times its own
    // size is refused before anything of it is unpacked.
    static constexpr int kMaxExpansion = 50;
    static bool overExpanded(qint64 declared, qint64 archiveSize) { return declared / kMaxExpansion > archiveSize; }
    // What copyToNewFile wrote.
    struct CopiedContent {
        qint64 size = 0;
        quint32 crc32 = 0;
    };
    // Copies source into the new file path (never over a file, never through a link), on
    // disk and with the source's permissions; false leaves no file at path, and writeError
    // gets the system's words when the new file could not be made or written. content,
    // when given, gets the size and CRC-32 of the bytes written.
    static bool copyToNewFile(QString const& source, QString const& path, QString* writeError,
                              CopiedContent* content = nullptr);
    // Whether the disk of folder (of its deepest existing parent when it does not exist
    // yet) has room for `needed` bytes; when not, failure gets NO_ROOM and the figures.
    static bool hasRoom(QString const& folder, qint64 needed, Failure* failure);

    // target: the add-on folder (absolute; it may not exist yet).
    explicit CStagedInstall(QString const& target);
    ~CStagedInstall() override;

    // Plans the list's entries; entryName gives the archive entry of a file entry.
    // Entries without names (comments) are skipped. False, with failure filled, for an
    // entry whose paths leave the folder or whose destination is a folder.
    bool plan(QList<CopyFileInfo> const& list, std::function<QString(CopyFileInfo const&)> const& entryName,
              Failure* failure);
    // The number of files planned.
    int fileCount() const;
    // Every planned entry is a file in the archive, and the disk holds them all next to
    // what is there now (extraBytes more for the file mapping).
    bool check(CZipReader const& reader, qint64 extraBytes, Failure* failure) const;
    // Unpacks every file, then copies mappingSource to mappingDestination, then puts
    // them all in place. canceled is asked after each file (a cancellation changes
    // nothing); progress gets the number of files unpacked.
    bool install(CZipReader& reader, QString const& mappingSource, QString const& mappingDestination,
                 std::function<bool()> const& canceled, std::function<void(int done)> const& progress,
                 Failure* failure);

    // The code a task reports for a ZIP reader failure: reader codes that share their
    // value with a task code that callers act on (TASK_ERROR_CANCELED,
    // TASK_ERROR_NO_SIMULATOR, TASK_ERROR_NOT_INSTALLED, TASK_ERROR_DOWNLOAD_URL,
    // TASK_ERROR_NO_CONNECTION) become CZipReader::Corrupted or CZipReader::WriteFailed.
    // No ZIP code becomes a task code any other way.
    static int taskCode(int readerCode);
    // The same for a ZIP writer failure: its write and seek failures (the values of
    // TASK_ERROR_CANCELED and TASK_ERROR_NO_SIMULATOR) become CZipReader::WriteFailed.
    static int taskCode(CZipWriter::EResult writerCode);

    // Tests: when set, the free bytes of a folder's disk are asked of the hook.
    static void setFreeSpaceHook(std::function<qint64(QString const& folder)> hook);

private:
    struct Item {
        QString entry;        // archive entry (files)
        QString destination;  // absolute
        QString subject;      // the source text named in reports
        bool folder = false;
    };

    QString m_target;
    QList<Item> m_items;
};
