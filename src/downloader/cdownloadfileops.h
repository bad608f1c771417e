#pragma once

#include <QString>

// File operations of the downloader that need 64-bit lengths.
class CDownloadFileOps {
public:
    // Creates (or opens, keeping its content) the file and gives it exactly `size`
    // bytes when size > 0; missing folders are made when asked. Sparse where the
    // file system allows, so a large download takes no time to set up.
    static bool createFile(const QString& path, qint64 size, bool makeFolders);

private:
    CDownloadFileOps() = delete;
};
