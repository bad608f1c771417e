#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

// Plain file operations. Static only. Operations marked "resolved" take a relative
// path relative to the folder of the running executable (not the current folder).
class CFileUtils : public QObject {
    Q_OBJECT
public:
    CFileUtils();
    ~CFileUtils() override;

    // Canonical folder of the running executable, without a trailing separator.
    static QString getAppInstancePath();
    // A relative (or empty) path is taken below getAppInstancePath(); one trailing
    // separator is removed from an absolute path.
    static QString getFullPath(const QString& path);
    static bool existsFullPath(const QString& path);
    static bool exists(const QString& path);                    // resolved
    static QString readAllText(const QString& path);            // resolved
    static QString readAllTextFullPath(const QString& path);    // unresolved, locale codec
    static bool writeText(const QString& path, QString& text);  // resolved, UTF-8
    static QByteArray readLocalFile(const QString& path);       // resolved
    static bool makeDir(const QString& path);                   // resolved, one level
    static bool makePath(const QString& path);                  // resolved, with parents
    static bool saveFile(QByteArray const* data, QString const& path, bool overwrite);
    static QStringList getFileList(const QString& folder);  // unresolved
    // Copies over an existing destination in one step; the same file (canonical
    // paths) is success without copying. A missing destination folder is created.
    static bool copyFile(const QString& source, const QString& destination);
    static void rmPath(const QString& path);  // resolved
    static void delDir(QFileInfo entry);
    static int fileCount(const QString& path);
    static void fileCounter(const QString& path, int* count);
    static bool isAbsolute(const QString& path);
    // True when nothing is there; else the result of removing the file.
    static bool rmFile(const QString& path);
    // Moves source onto destination (rename where possible, else copy then delete);
    // the old destination is replaced in one step and kept when the move fails.
    static bool renameFile(const QString& source, const QString& destination);
    // Creates (or keeps) the file and sets its length when size > 0 (sparse where the
    // file system allows, so a large download takes no time to set up). On failure the
    // system's reason goes to `reason` when given.
    static bool createFile(const QString& path, qint64 size, bool makeFolders, QString* reason = nullptr);
};
