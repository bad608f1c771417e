/*
 * Creates file trees for tests and reads them back. File contents go through QFile, while makeTree
 * calls the POSIX functions with byte paths, so that it can make links, pipes and names that are
 * not valid UTF-8. A failing check in writeFile or makeTree leaves only that helper, and the
 * calling test function goes on.
 */
#include "testfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <cerrno>

namespace cvtest {

void writeFile(QString const& path, QByteArray const& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), qint64(content.size()));
}

QByteArray readFile(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QMap<QString, QByteArray> snapshot(QString const& folder) {
    QMap<QString, QByteArray> files;
    // Without FollowSymlinks, folders behind symbolic links are not entered.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

void makeTree(QString const& root, QStringList const& entries) {
    for (QString const& entry : entries) {
        // For "link->dir" arrow is 4: left(4) gives the name "link" and mid(6) the target "dir".
        const int arrow = entry.indexOf(QLatin1String("->"));
        QByteArray path = QFile::encodeName(arrow > 0 ? entry.left(arrow) : entry);
        path.replace("\\xff", "\xff");
        // The folders on the way, byte for byte (a decoded name would lose the byte).
        QByteArray folder = QFile::encodeName(root);
        const QList<QByteArray> parts = path.split('/');
        // The last part is left out: "a/f" makes only a. "a/b/" splits into a, b and an empty
        // part, so both folders exist when the branch for a trailing slash is reached.
        for (int i = 0; i + 1 < parts.size(); ++i) {
            folder += '/' + parts.at(i);
            QVERIFY(::mkdir(folder.constData(), 0755) == 0 || errno == EEXIST);
        }
        path = QFile::encodeName(root) + '/' + path;
        if (arrow > 0) {
            QCOMPARE(::symlink(QFile::encodeName(entry.mid(arrow + 2)).constData(), path.constData()), 0);
        } else if (path.endsWith('/')) {
            continue;
        } else if (path.endsWith('|')) {
            path.chop(1);
            QCOMPARE(::mkfifo(path.constData(), 0644), 0);
        } else {
            // O_EXCL makes an entry that already exists fail the test.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
    }
}

QStringList existenceTree() {
    return {"dir/file", "dir/sub/deep", "link->dir", "broken->none", "loop->loop", "plain"};
}

QStringList existenceSubPaths() {
    return {
        "dir/file",         "dir/none",    "dir/sub/deep", "dir/file/x", "dir/file/", "dir",          "dir/",
        "/dir//sub/",       "none/x",      "none",         "link/file",  "link/none", "broken/x",     "broken",
        "loop/x",           "loop",        "plain/x",      "plain",      "",          "dir/../plain", "none/../plain",
        "../tree/dir/file", "./dir/./file"};
}

}  // namespace cvtest
