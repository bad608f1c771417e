#pragma once

#include <QString>

// The plain file operations the downloader needs, with 64-bit lengths. Relative
// paths are taken inside the folder of the running executable.
class CDownloadFileOps {
public:
    static QString getFullPath(const QString& path);
    static bool exists(const QString& path);
    static bool makePath(const QString& path);
    // true when nothing is left at the path.
    static bool rmFile(const QString& path);
    // Creates (or opens) the file and gives it exactly `size` bytes when size > 0.
    static bool createFile(const QString& path, qint64 size, bool makeFolders);
    // Moves source onto destination, replacing it; a rename where possible, else a
    // copy and delete. The source stays when the move fails.
    static bool renameFile(const QString& source, const QString& destination);
    // The part of s from its last c on (with c when keep), or s when c is absent.
    static QString lastRight(const QString& s, QChar c, bool keep);

private:
    CDownloadFileOps() = delete;
};
