/*
 * Checks the file helpers of CFileUtils and CIOUtils against real files: path resolving,
 * fingerprints, creating, copying, moving, saving, deleting, counting, listing and showing a file
 * in the desktop's file manager. Each test builds its own files in m_dir, a work folder that
 * init() makes anew under the temporary home, calls a helper and then reads the disk back. Results
 * are judged by content, by what is left of the source and, where temporary files could remain, by
 * the full list of folder entries. The reveal tests replace the desktop with a hook or with small
 * shell scripts that record their arguments.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/cfileutils.h"
#include "foundation/cioutils.h"
#include "testhome.h"

namespace {
// Repeatable test bytes: position 0 gives 7, position 1 gives 138, position 2 gives 269 & 0xff =
// 13. As 131 is odd, all 256 byte values occur before the sequence repeats. The product is
// computed in int, so sizes must stay below about 16 million.
QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 131 + 7) & 0xff);
    return bytes;
}

// Replaces what the file held before, but creates no folders. A short write counts as failure. The
// file is closed when the function returns, so a helper called next sees the full content.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(bytes) == bytes.size();
}

// The marker text keeps a file that cannot be opened apart from an empty one; with a plain empty
// result, a comparison with empty content would pass for a missing file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Lower-case hex digits, the form in which hashFile returns its fingerprint.
QString md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Every entry of a folder, hidden ones too (left-over temporary files show here).
QStringList allEntries(const QString& folder) {
    // QDir::System brings in broken links and special files, which a plain listing leaves out.
    // Sorting by name lets callers compare with a literal list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
}  // namespace

// QtTest runs the private slots as tests and takes the rows for a test from the slot of the same
// name with _data added. m_dir is valid only after init(), which runs before every test and every
// row.
class TestCFileUtils : public QObject {
    Q_OBJECT
    QString m_dir;

private Q_SLOTS:
    // The home is reset first because the work folder lies inside it. No test may rely on files of
    // an earlier one.
    void init() {
        cvtest::resetTemporaryHome();
        m_dir = cvtest::temporaryHome() + "/work";
        QVERIFY(QDir().mkpath(m_dir));
    }
    // Runs after failed tests too. The hook set in revealReachesTheHook refers to a local list of
    // that test, so it must be gone before another reveal can call it.
    void cleanup() { CIOUtils::setRevealHook({}); }

    // Relative paths are resolved against the folder of the program, with links resolved, and not
    // against the current directory. For absolute paths exactly one trailing separator goes, slash
    // or backslash: "/x//" becomes "/x/", not "/x".
    void resolvingPaths() {
        const QString app = CFileUtils::getAppInstancePath();
        QCOMPARE(app, QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath());
        QVERIFY(!app.endsWith('/'));
        QCOMPARE(CFileUtils::getFullPath("a/b"), app + "/a/b");
        QCOMPARE(CFileUtils::getFullPath(""), app + "/");
        QCOMPARE(CFileUtils::getFullPath("/x//"), QString("/x/"));
        QCOMPARE(CFileUtils::getFullPath("/x\\"), QString("/x"));
        QCOMPARE(CFileUtils::getFullPath("/x"), QString("/x"));
        // An empty path counts as existing, in line with getFullPath(""), which yields the
        // program's own folder.
        QVERIFY(CFileUtils::exists(""));
        QVERIFY(!CFileUtils::exists(m_dir + "/missing"));
        QVERIFY(CFileUtils::isAbsolute("/x"));
        QVERIFY(!CFileUtils::isAbsolute("x"));
        QVERIFY(!CFileUtils::isAbsolute(""));
    }

    // A file below 1,024 bytes is fingerprinted whole; longer ones by their head.
    void fingerprints_data() {
        // The sizes surround the limit of 1,024 bytes: 1023 lies just below it, 1024 fills the
        // head exactly and 5000 leaves a tail that must not count. An empty file has no
        // fingerprint at all, not the MD5 of zero bytes.
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("hashed");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("300") << 300 << true;
        QTest::newRow("1023") << 1023 << true;
        QTest::newRow("1024") << 1024 << true;
        QTest::newRow("5000") << 5000 << true;
    }
    void fingerprints() {
        QFETCH(int, size);
        QFETCH(bool, hashed);
        const QString path = m_dir + "/f.bin";
        const QByteArray bytes = pattern(size);
        QVERIFY(writeFile(path, bytes));
        // left(1024) returns all the bytes when there are fewer, so one expression serves both the
        // short and the long files.
        QCOMPARE(CIOUtils::hashFile(path), hashed ? md5(bytes.left(1024)) : QString());
    }
    // The files differ only at offset 2000, beyond the hashed head. pattern() puts 119, the letter
    // w, there, so writing x really changes the byte. Equal fingerprints therefore do not prove
    // equal files.
    void fingerprintDependsOnHeadOnly() {
        QByteArray a = pattern(3000);
        QByteArray b = a;
        b[2000] = 'x';
        QVERIFY(writeFile(m_dir + "/a", a));
        QVERIFY(writeFile(m_dir + "/b", b));
        QCOMPARE(CIOUtils::hashFile(m_dir + "/a"), CIOUtils::hashFile(m_dir + "/b"));
        // A missing file and a folder both give the empty string, the same answer as an empty
        // file, so callers cannot tell these cases apart by the result.
        QCOMPARE(CIOUtils::hashFile(m_dir + "/missing"), QString());
        QCOMPARE(CIOUtils::hashFile(m_dir), QString());
    }

    // The size acts differently on new and existing files. A new file is filled with zeros up to
    // it, an existing one is cut to it ("keep" with 2 becomes "ke"), and 0 leaves existing content
    // alone.
    void createFile() {
        const QString path = m_dir + "/c.part";
        QVERIFY(CFileUtils::createFile(path, 100, false));
        QCOMPARE(readFile(path), QByteArray(100, '\0'));
        QVERIFY(writeFile(path, "keep"));
        QVERIFY(CFileUtils::createFile(path, 0, false));
        QCOMPARE(readFile(path), QByteArray("keep"));
        QVERIFY(CFileUtils::createFile(path, 2, false));
        QCOMPARE(readFile(path), QByteArray("ke"));
        // The last argument allows missing parent folders to be made. It does not help when the
        // path itself is a folder.
        QVERIFY(!CFileUtils::createFile(m_dir, 10, true));
        QVERIFY(!CFileUtils::createFile(m_dir + "/no/such/f", 10, false));
        QVERIFY(CFileUtils::createFile(m_dir + "/made/here/f", 10, true));
        QCOMPARE(QFileInfo(m_dir + "/made/here/f").size(), 10);
    }

    // An existing destination is replaced. The second call finds no source any more and must fail
    // without harming the file that the first call moved there.
    void renameMoves() {
        QVERIFY(writeFile(m_dir + "/src", "new"));
        QVERIFY(writeFile(m_dir + "/dst", "old"));
        QVERIFY(CFileUtils::renameFile(m_dir + "/src", m_dir + "/dst"));
        QCOMPARE(readFile(m_dir + "/dst"), QByteArray("new"));
        QVERIFY(!QFile::exists(m_dir + "/src"));
        QVERIFY(!CFileUtils::renameFile(m_dir + "/src", m_dir + "/dst"));
        QCOMPARE(readFile(m_dir + "/dst"), QByteArray("new"));
    }

    // Unlike copyFile, which makes the folders it needs, a move into a missing folder fails,
    // creates nothing and leaves the source in place.
    void renameIntoMissingFolderKeepsSource() {
        QVERIFY(writeFile(m_dir + "/src", "data"));
        QVERIFY(!CFileUtils::renameFile(m_dir + "/src", m_dir + "/missing/dst"));
        QCOMPARE(readFile(m_dir + "/src"), QByteArray("data"));
        QVERIFY(!QFileInfo::exists(m_dir + "/missing"));
    }

    // A move that cleared the destination first would lose the only copy here.
    void renameOntoItselfKeepsTheFile() {
        QVERIFY(writeFile(m_dir + "/same", "data"));
        QVERIFY(CFileUtils::renameFile(m_dir + "/same", m_dir + "/same"));
        QCOMPARE(readFile(m_dir + "/same"), QByteArray("data"));
    }

    // Moving across file systems goes through the copy; the source goes afterwards.
    void renameAcrossFileSystems() {
        const QString other = QStringLiteral("/dev/shm");
        // On a single device a plain rename would succeed and the copy would go untested, so the
        // test is skipped unless the two devices differ.
        if (!QFileInfo(other).isDir() || QStorageInfo(other).device() == QStorageInfo(m_dir).device())
            QSKIP("no second file system at hand");
        QTemporaryDir elsewhere(other + "/cvtest-XXXXXX");
        QVERIFY(elsewhere.isValid());
        // 3 << 20 is 3,145,728 bytes, large enough that the content is unlikely to pass through in
        // a single small block.
        const QByteArray bytes = pattern(3 << 20);
        QVERIFY(writeFile(elsewhere.path() + "/src", bytes));
        QVERIFY(writeFile(m_dir + "/dst", "old"));
        QVERIFY(CFileUtils::renameFile(elsewhere.path() + "/src", m_dir + "/dst"));
        QCOMPARE(readFile(m_dir + "/dst"), bytes);
        QVERIFY(!QFile::exists(elsewhere.path() + "/src"));
        // Only the destination may remain; a temporary file left by the copy would show up as a
        // second entry.
        QCOMPARE(allEntries(m_dir), QStringList{"dst"});
    }

    // Failed copies and moves never touch the existing destination.
    void failuresKeepTheDestination_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("source");  // "dir", "unreadable" or "missing"
        // Three operations times three sources give nine rows. The operation names are compared as
        // text in the test, where a name that matches neither copy function runs renameFile, so
        // both places must change together.
        for (const char* op : {"CIOUtils::copy", "CFileUtils::copyFile", "CFileUtils::renameFile"}) {
            for (const char* src : {"dir", "unreadable", "missing"})
                QTest::newRow(qPrintable(QStringLiteral("%1 from %2").arg(op, src))) << op << src;
        }
    }
    void failuresKeepTheDestination() {
        QFETCH(QString, operation);
        QFETCH(QString, source);
        QString from;
        if (source == "dir") {
            from = m_dir + "/srcdir";
            // The inner folder makes the source non-empty, and its presence at the end shows that
            // a refused move did not take the tree apart.
            QVERIFY(QDir().mkpath(from + "/inner"));
        } else if (source == "unreadable") {
            // Opens as a regular file, but reading its first page fails.
            from = QStringLiteral("/proc/self/mem");
        } else {
            from = m_dir + "/nothing";
        }
        const QString to = m_dir + "/dest/keep.bin";
        // The destination gets a folder of its own, so that the listing below shows just the kept
        // file and would reveal any partial or temporary file beside it.
        QVERIFY(QDir().mkpath(m_dir + "/dest"));
        const QByteArray before = pattern(4096);
        QVERIFY(writeFile(to, before));
        // Starts as true so that the check below can pass only if the operation itself reported
        // failure.
        bool ok = true;
        if (operation == "CIOUtils::copy")
            ok = CIOUtils::copy(from, to);
        else if (operation == "CFileUtils::copyFile")
            ok = CFileUtils::copyFile(from, to);
        else
            ok = CFileUtils::renameFile(from, to);
        QVERIFY(!ok);
        QCOMPARE(readFile(to), before);
        QCOMPARE(allEntries(m_dir + "/dest"), QStringList{"keep.bin"});
        if (source == "dir") QVERIFY(QFileInfo(from + "/inner").isDir());
    }

    // A plain file stands where a parent folder is needed. Even copyFile, which creates missing
    // folders, must fail then and must not remove the file in its way.
    void destinationBlockedByAFile() {
        QVERIFY(writeFile(m_dir + "/src", "data"));
        QVERIFY(writeFile(m_dir + "/blocker", "blocker"));
        QVERIFY(!CFileUtils::copyFile(m_dir + "/src", m_dir + "/blocker/sub/dst"));
        QVERIFY(!CFileUtils::renameFile(m_dir + "/src", m_dir + "/blocker/dst"));
        QVERIFY(!CIOUtils::copy(m_dir + "/src", m_dir + "/blocker/dst"));
        QCOMPARE(readFile(m_dir + "/blocker"), QByteArray("blocker"));
        QCOMPARE(readFile(m_dir + "/src"), QByteArray("data"));
        // A folder in the destination's place is not replaced either.
        QVERIFY(QDir().mkpath(m_dir + "/folder/inside"));
        QVERIFY(!CIOUtils::copy(m_dir + "/src", m_dir + "/folder"));
        QVERIFY(!CFileUtils::renameFile(m_dir + "/src", m_dir + "/folder"));
        QVERIFY(QFileInfo(m_dir + "/folder/inside").isDir());
        QCOMPARE(readFile(m_dir + "/src"), QByteArray("data"));
    }

    void copiesReplaceAndCreate() {
        // ReadOther without group access is a mode that usual defaults do not produce, so equal
        // permissions below show that the copy took them from the source and did not keep those of
        // the old destination.
        QVERIFY(writeFile(m_dir + "/src", pattern(70000)));
        QFile::setPermissions(m_dir + "/src", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                                  QFileDevice::WriteUser | QFileDevice::ReadOther);
        QVERIFY(writeFile(m_dir + "/dst", "old"));
        QVERIFY(CIOUtils::copy(m_dir + "/src", m_dir + "/dst"));
        QCOMPARE(readFile(m_dir + "/dst"), pattern(70000));
        QCOMPARE(QFileInfo(m_dir + "/dst").permissions(), QFileInfo(m_dir + "/src").permissions());
        QVERIFY(CFileUtils::copyFile(m_dir + "/src", m_dir + "/new/folder/dst"));
        QCOMPARE(readFile(m_dir + "/new/folder/dst"), pattern(70000));
        // CIOUtils::copy needs an existing folder, whereas copyFile above made new/folder itself.
        // The final listing confirms that nofolder was not created and that no temporary file
        // remained.
        QVERIFY(!CIOUtils::copy(m_dir + "/src", m_dir + "/nofolder/dst"));
        QCOMPARE(readFile(m_dir + "/src"), pattern(70000));
        QCOMPARE(allEntries(m_dir), (QStringList{"dst", "new", "src"}));
    }

    // Common Linux file systems allow 255 bytes in a name. With 250 used, a temporary name built
    // by adding more than five characters to the destination's name would be refused, and the copy
    // with it.
    void longNames() {
        const QString name(250, QLatin1Char('n'));
        QVERIFY(writeFile(m_dir + "/src", "data"));
        QVERIFY(writeFile(m_dir + "/" + name, "old"));
        QVERIFY(CIOUtils::copy(m_dir + "/src", m_dir + "/" + name));
        QCOMPARE(readFile(m_dir + "/" + name), QByteArray("data"));
    }

    // Copying a file onto itself succeeds and keeps the content, also when the destination is a
    // link to the source. The link must stay a link, so the comparison has to look at the file
    // behind the name, not at the path text.
    void copyOntoItself() {
        QVERIFY(writeFile(m_dir + "/same", "data"));
        QVERIFY(CIOUtils::copy(m_dir + "/same", m_dir + "/same"));
        QCOMPARE(readFile(m_dir + "/same"), QByteArray("data"));
        QVERIFY(CFileUtils::copyFile(m_dir + "/same", m_dir + "/same"));
        QVERIFY(QFile::link(m_dir + "/same", m_dir + "/link"));
        QVERIFY(CFileUtils::copyFile(m_dir + "/same", m_dir + "/link"));
        QVERIFY(QFileInfo(m_dir + "/link").isSymLink());
        QCOMPARE(readFile(m_dir + "/same"), QByteArray("data"));
        // Names that differ in letter case are different files here.
        QVERIFY(CFileUtils::copyFile(m_dir + "/same", m_dir + "/SAME"));
        QCOMPARE(readFile(m_dir + "/SAME"), QByteArray("data"));
    }

    // Null data and an empty path are refused. Missing folders are made, and an existing file is
    // replaced only when the last argument is true. Going from "second" to the shorter "one" also
    // shows that no tail of the old content survives.
    void saveFile() {
        const QByteArray one("one");
        const QByteArray two("second");
        QVERIFY(!CFileUtils::saveFile(nullptr, m_dir + "/s", true));
        QVERIFY(!CFileUtils::saveFile(&one, QString(), true));
        QVERIFY(CFileUtils::saveFile(&two, m_dir + "/sub/s", false));
        QVERIFY(!CFileUtils::saveFile(&one, m_dir + "/sub/s", false));
        QCOMPARE(readFile(m_dir + "/sub/s"), two);
        QVERIFY(CFileUtils::saveFile(&one, m_dir + "/sub/s", true));
        QCOMPARE(readFile(m_dir + "/sub/s"), one);
    }

    // Text is stored as UTF-8: the 13 characters take 14 bytes because of the umlaut. The shorter
    // second text must replace the first completely. Reading a missing file gives an empty result,
    // so callers cannot tell it from an empty file.
    void textFiles() {
        QString text = QString::fromUtf8("zwölf Zeichen");
        QVERIFY(CFileUtils::writeText(m_dir + "/t.txt", text));
        QCOMPARE(CFileUtils::readLocalFile(m_dir + "/t.txt"), text.toUtf8());
        QString shorter("abc");
        QVERIFY(CFileUtils::writeText(m_dir + "/t.txt", shorter));
        QCOMPARE(CFileUtils::readLocalFile(m_dir + "/t.txt"), QByteArray("abc"));
        QCOMPARE(CFileUtils::readAllText(m_dir + "/t.txt"), QString("abc"));
        QCOMPARE(CFileUtils::readAllText(m_dir + "/none"), QString());
        QCOMPARE(CFileUtils::readAllTextFullPath(m_dir + "/none"), QString());
        QVERIFY(CFileUtils::readLocalFile(m_dir + "/none").isEmpty());
        QString any("x");
        QVERIFY(!CFileUtils::writeText(m_dir + "/no/such/t.txt", any));
    }

    void foldersAndRemoval() {
        QVERIFY(!CFileUtils::makeDir(QString()));
        // Must come before the next line: makeDir creates one level only and fails while the
        // parent a is missing. An existing folder counts as success, and makePath creates all
        // levels.
        QVERIFY(!CFileUtils::makeDir(m_dir + "/a/b"));
        QVERIFY(CFileUtils::makeDir(m_dir + "/a"));
        QVERIFY(CFileUtils::makeDir(m_dir + "/a"));
        QVERIFY(CFileUtils::makePath(m_dir + "/x/y/z"));
        QVERIFY(QFileInfo(m_dir + "/x/y/z").isDir());

        // The goal is that the file is gone, so a missing one is a success. A folder is refused.
        QVERIFY(CFileUtils::rmFile(m_dir + "/missing"));
        QVERIFY(!CFileUtils::rmFile(m_dir + "/x"));
        QVERIFY(writeFile(m_dir + "/x/f", "f"));
        QVERIFY(CFileUtils::rmFile(m_dir + "/x/f"));
        QVERIFY(!QFile::exists(m_dir + "/x/f"));
    }

    // Deleting a tree must remove a link inside it as a link. Following it would delete the files
    // of the folder it points to, which lies outside the tree.
    void recursiveDeleteKeepsLinkTargets() {
        const QString outside = m_dir + "/outside";
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(writeFile(outside + "/precious", "p"));
        const QString tree = m_dir + "/tree";
        QVERIFY(QDir().mkpath(tree + "/a/b"));
        QVERIFY(writeFile(tree + "/a/b/f", "f"));
        QVERIFY(writeFile(tree + "/g", "g"));
        QVERIFY(QFile::link(outside, tree + "/a/linked"));
        CFileUtils::rmPath(tree);
        QVERIFY(!QFileInfo::exists(tree));
        QCOMPARE(readFile(outside + "/precious"), QByteArray("p"));

        // A folder holding a hidden entry stays, with that entry.
        QVERIFY(QDir().mkpath(tree + "/h"));
        QVERIFY(writeFile(tree + "/h/.hidden", "h"));
        QVERIFY(writeFile(tree + "/h/plain", "x"));
        CFileUtils::rmPath(tree);
        QVERIFY(QFile::exists(tree + "/h/.hidden"));
        QVERIFY(!QFile::exists(tree + "/h/plain"));
    }

    // The count of 4 covers b.txt, A.txt, sub/c.TXT and sub/deeper/d.bin. The hidden file is left
    // out and the link back to the tree is not entered.
    void countingAndListing() {
        const QString tree = m_dir + "/count";
        QVERIFY(QDir().mkpath(tree + "/sub/deeper"));
        QVERIFY(writeFile(tree + "/b.txt", "1"));
        QVERIFY(writeFile(tree + "/A.txt", "1"));
        QVERIFY(writeFile(tree + "/.hidden", "1"));
        QVERIFY(writeFile(tree + "/sub/c.TXT", "1"));
        QVERIFY(writeFile(tree + "/sub/deeper/d.bin", "1"));
        QVERIFY(QFile::link(tree, tree + "/sub/loop"));  // must not make the count run forever
        QCOMPARE(CFileUtils::fileCount(tree), 4);
        QCOMPARE(CFileUtils::fileCount(tree + "/b.txt"), 1);
        QCOMPARE(CFileUtils::fileCount(tree + "/none"), 0);
        // Without a counter to fill there is no result to compare; the call just has to return.
        CFileUtils::fileCounter(tree, nullptr);

        // Only the folder's own visible files are listed, by name and without their paths.
        QCOMPARE(CFileUtils::getFileList(tree), (QStringList{"A.txt", "b.txt"}));
        QVERIFY(CFileUtils::getFileList(tree + "/none").isEmpty());

        QStringList names;
        for (const QFileInfo& info : CIOUtils::searchDirectory(tree)) names << info.fileName();
        // The dot entries are part of the result, so a caller that descends into the returned
        // folders has to skip them or it would never finish.
        QCOMPARE(names, (QStringList{".", "..", "sub"}));
        names.clear();
        // The name filter ignores letter case: *.txt finds c.TXT.
        for (const QFileInfo& info : CIOUtils::searchFile(tree + "/sub", {"*.txt"})) names << info.fileName();
        QCOMPARE(names, QStringList{"c.TXT"});
        names.clear();
        // The order is depth first: files of the deepest folder, then those of its parent, then
        // the tree's own, by name. None of the four ends in .none, so callers must not count on
        // this overload to narrow the result by the pattern. Cutting off the length of the tree
        // path keeps the leading slash.
        for (const QFileInfo& info : CIOUtils::searchFile(tree, QStringList{"*.none"}, 0))
            names << info.filePath().mid(tree.length());
        QCOMPARE(names, (QStringList{"/sub/deeper/d.bin", "/sub/c.TXT", "/A.txt", "/b.txt"}));
        QVERIFY(CIOUtils::searchFile(tree + "/none", QStringList{"*"}, 0).isEmpty());
        CIOUtils::searchFile(tree, QString("d.bin"), true, 0);
    }

    void removeOldBackup() {
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        settings.setValue("program/backuppath", m_dir + "/backups");
        // Writes the setting to disk before removeOldBackup has to find the backup folder through
        // the configuration file.
        settings.sync();
        QVERIFY(QDir().mkpath(m_dir + "/backups"));
        QVERIFY(writeFile(m_dir + "/backups/x_1.bak", "b"));
        // Only the named backup is affected: a name that is not there gives false and leaves
        // x_1.bak for the next call to remove.
        QVERIFY(!CIOUtils::removeOldBackup("y_1.bak"));
        QVERIFY(CIOUtils::removeOldBackup("x_1.bak"));
        QVERIFY(!QFile::exists(m_dir + "/backups/x_1.bak"));
    }

    // The path becomes a quoted string inside a script, so each quote and each backslash in it
    // gets a backslash in front. Otherwise a quote in a file name would end the string early. Each
    // script line is an argument of its own after -e.
    void finderArguments() {
        const QString path = QStringLiteral("/Users/ann/a \"quoted\" \\ name");
        const QStringList expected{"-e", "tell application \"Finder\"",
                                   "-e", "activate",
                                   "-e", "select POSIX file \"/Users/ann/a \\\"quoted\\\" \\\\ name\"",
                                   "-e", "end tell"};
        QCOMPARE(CIOUtils::finderRevealArguments(path), expected);
    }

    // With a hook set, the path arrives exactly as given, without quoting, and the file need not
    // exist.
    void revealReachesTheHook() {
        QStringList seen;
        CIOUtils::setRevealHook([&seen](const QString& path) { seen << path; });
        CIOUtils::openFileLocation(m_dir + "/a \"b\"");
        QCOMPARE(seen, QStringList{m_dir + "/a \"b\""});
    }

    // The arguments are the shell, -c, the script, one more that is not checked here, then the
    // file's URI and its folder. After -c and the script, the shell takes the next argument as its
    // own name, so URI and folder reach the script as $1 and $2.
    void desktopArguments() {
        QVERIFY(QDir().mkpath(m_dir + "/a,b c"));
        QVERIFY(writeFile(m_dir + "/a,b c/f$(x)", "f"));
        const QStringList args = CIOUtils::desktopRevealArguments(m_dir + "/a,b c/f$(x)");
        QCOMPARE(args.size(), 6);
        QCOMPARE(args.at(0), QString("/bin/sh"));
        QCOMPARE(args.at(1), QString("-c"));
        QVERIFY(!args.at(2).contains(m_dir));  // paths never enter the script text
        // The comma is encoded because dbus-send separates array elements by commas; left as it
        // is, one file would arrive as two. The $(x) may stay, since the shell does not expand
        // what comes in as an argument value. replace() alters its string, hence the copy of
        // m_dir.
        QCOMPARE(args.at(4), "file://" + QString(m_dir).replace(' ', "%20") + "/a%2Cb%20c/f$(x)");
        QCOMPARE(args.at(5), m_dir + "/a,b c");
        // For a folder, the folder to open is the path itself, not its parent.
        QCOMPARE(CIOUtils::desktopRevealArguments(m_dir).at(5), m_dir);
    }

    // Without a hook the reveal asks the file manager service, and opens the folder
    // when the service is not there. Stand-in programs record what they receive.
    void revealStartsTheDesktopTools_data() {
        QTest::addColumn<bool>("serviceAnswers");
        QTest::newRow("file manager service") << true;
        QTest::newRow("folder fallback") << false;
    }
    void revealStartsTheDesktopTools() {
        QFETCH(bool, serviceAnswers);
        const QString bin = m_dir + "/bin";
        QVERIFY(QDir().mkpath(bin));
        const QString record = m_dir + "/record";
        const auto script = [&](const QString& name, int exitCode) {
            const QString path = bin + "/" + name;
            QVERIFY(writeFile(path, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> '%1'; done\n"
                                                   "printf '\\n' >> '%1'\nexit %2\n")
                                        .arg(record + "." + name)
                                        .arg(exitCode)
                                        .toUtf8()));
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        };
        // The exit code plays the service's part: 1 tells the caller that nobody answered, which
        // must lead to xdg-open.
        script("dbus-send", serviceAnswers ? 0 : 1);
        script("xdg-open", 0);
        QVERIFY(QDir().mkpath(m_dir + "/shown"));
        QVERIFY(writeFile(m_dir + "/shown/item", "i"));

        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
        CIOUtils::openFileLocation(m_dir + "/shown/item");
        // A started process keeps the environment it was given, so the path can be restored at
        // once, before any check that might leave the test early.
        qputenv("PATH", oldPath);

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record + ".dbus-send"), 10000);
        // The tools run on their own, and the record grows argument by argument. The newline is
        // written last, so only then is the record complete.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(record + ".dbus-send").endsWith('\n'), 10000);
        const QString dbus = QString::fromUtf8(readFile(record + ".dbus-send"));
        QVERIFY2(dbus.contains("org.freedesktop.FileManager1.ShowItems|"), qPrintable(dbus));
        QVERIFY2(dbus.contains("array:string:file://" + m_dir + "/shown/item|"), qPrintable(dbus));
        if (serviceAnswers) {
            QTest::qWait(300);  // a fixed wait: no fallback may start
            QVERIFY(!QFile::exists(record + ".xdg-open"));
        } else {
            // The fallback gets the folder, not the item. No separate wait for the file is needed:
            // until it exists, readFile returns its marker text, which does not match, and the
            // comparison is tried again.
            QTRY_COMPARE_WITH_TIMEOUT(readFile(record + ".xdg-open"), (m_dir + "/shown|\n").toUtf8(), 10000);
        }
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in a source file,
// not in a header.
CV_TEST_MAIN(TestCFileUtils)
#include "tst_cfileutils.moc"
