// The one walk of a folder tree that serves a folder search and a file search: on
// trees with the awkward cases (nesting, case of names, hidden entries, symbolic
// links, special files, names that are no valid text) it yields exactly the folders
// and files, in exactly the order, of the two Qt directory walks that the searches are
// defined by, reads every folder once for both, and its existence test answers as
// QFileInfo::exists.

#include <ftw.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include "../support/testfiles.h"
#include "../support/testhome.h"
#include "foundation/cdirectorywalk.h"
#include "foundation/cioutils.h"

namespace {

// The folders of the folder search: every entry of a plain recursive Qt walk that is a
// folder (links to folders included).
QStringList qtFolders(const QString& root) {
    QStringList folders;
    QDirIterator it(root, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.fileName() == QLatin1String(".") || info.fileName() == QLatin1String("..") || !info.isDir()) continue;
        folders.append(it.filePath());
    }
    return folders;
}

// The files of the file search: regular files of a recursive Qt walk that lists files
// and every folder and leaves links out.
QStringList qtFiles(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::AllDirs | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.fileName() == QLatin1String(".") || info.fileName() == QLatin1String("..") || !info.isFile() ||
            info.isSymLink())
            continue;
        files.append(info.path() + QLatin1Char('/') + info.fileName());
    }
    return files;
}

// Every folder of the walk, in its order.
QStringList walkFolders(CDirectoryWalk& walk) {
    QStringList folders;
    QString found;
    walk.findFolder(
        [&folders](const QString& folder) {
            folders.append(folder);
            return false;
        },
        &found);
    return folders;
}

QStringList relative(const QString& root, QStringList paths) {
    for (QString& path : paths) path = path.mid(root.size() + 1);
    paths.sort();
    return paths;
}

}  // namespace

class TestDirectoryWalk : public QObject {
    Q_OBJECT

private:
    QString m_root;

    void makeTree(const QStringList& entries) { cvtest::makeTree(m_root, entries); }

    // Byte for byte: Qt's own removal skips the names that are no valid text.
    void removeTree() {
        const auto remove = [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); };
        ::nftw(QFile::encodeName(m_root).constData(), remove, 16, FTW_DEPTH | FTW_PHYS);
        QVERIFY(!QFileInfo::exists(m_root));
    }

private slots:
    void initTestCase() { m_root = QDir::homePath() + QStringLiteral("/tree"); }

    void init() {
        removeTree();
        QVERIFY(QDir().mkpath(m_root));
    }

    void cleanupTestCase() { removeTree(); }

    void walkAsQtWalks_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("folders");  // below the root, sorted
        QTest::addColumn<QStringList>("finds");    // "pattern=file below the root", or "pattern=" for none

        QTest::newRow("empty root") << QStringList{} << QStringList{} << QStringList{"*="};
        QTest::newRow("nesting, depth first")
            << QStringList{"A/B/C/c.acf", "A/B/b.acf", "A/D/", "A/a.acf", "E/e.acf", "top.acf"}
            << QStringList{"A", "A/B", "A/B/C", "A/D", "E"}
            << QStringList{"c.acf=A/B/C/c.acf", "b.acf=A/B/b.acf", "top.acf=top.acf", "????.acf=", "C="};
        QTest::newRow("names differing in case")
            << QStringList{"Plugins/B738.ACF", "plugins/", "aircraft/a320.acf"}
            << QStringList{"Plugins", "aircraft", "plugins"}
            << QStringList{"b738.acf=Plugins/B738.ACF", "A320.ACF=aircraft/a320.acf", "b7?8.*=Plugins/B738.ACF"};
        QTest::newRow("hidden entries") << QStringList{".stash/Sub/deep.acf", ".stash/shown.acf", ".hidden.acf",
                                                       "Seen/.dot/x.acf", "Seen/.y.acf"}
                                        << QStringList{"Seen"}
                                        << QStringList{"deep.acf=.stash/Sub/deep.acf", "shown.acf=.stash/shown.acf",
                                                       ".hidden.acf=", "x.acf=Seen/.dot/x.acf", ".y.acf="};
        QTest::newRow("symbolic links") << QStringList{"Real/inside.acf", "Real/Sub/",
                                                       "LinkDir->Real",   ".HiddenLink->Real",
                                                       "Real/up->..",     "LinkFile.acf->Real/inside.acf",
                                                       "Broken->nowhere", "Outside->/",
                                                       "Real/Sub/self->."}
                                        << QStringList{"LinkDir",  "Outside",       "Real",
                                                       "Real/Sub", "Real/Sub/self", "Real/up"}
                                        << QStringList{"inside.acf=Real/inside.acf", "LinkFile.acf=", "Broken="};
        QTest::newRow("special files") << QStringList{"Pipes/fifo.acf|", "Pipes/plain.acf"} << QStringList{"Pipes"}
                                       << QStringList{"fifo.acf=", "*.acf=Pipes/plain.acf"};
        QTest::newRow("names that are no valid text, and names that are")
            << QStringList{"Bad\\xffDir/inner.acf", "Ok/bad\\xff.acf", "Ok/Über/größe.acf"}
            << QStringList{"Ok", "Ok/Über"}
            << QStringList{"inner.acf=", "*.acf=Ok/Über/größe.acf", "GRÖSSE.acf=", "grÖße.ACF=Ok/Über/größe.acf"};
    }

    void walkAsQtWalks() {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, finds);
        makeTree(tree);

        // The folders: Qt's walk, in its order, and the fixed expectation.
        CDirectoryWalk walk(m_root);
        const QStringList walked = walkFolders(walk);
        QCOMPARE(walked, qtFolders(m_root));
        QCOMPARE(relative(m_root, walked), folders);

        // The files: every file name finds its first file in Qt's walk order.
        const QStringList qtFileList = qtFiles(m_root);
        for (const QString& file : qtFileList) {
            const QString name = QFileInfo(file).fileName();
            QString first;
            for (const QString& candidate : qtFileList)
                if (QFileInfo(candidate).fileName().compare(name, Qt::CaseInsensitive) == 0) {
                    first = candidate;
                    break;
                }
            QString found;
            QVERIFY2(walk.findFile(name, &found), qPrintable(name));
            QCOMPARE(found, first);
        }
        QString found;
        QCOMPARE(walk.findFile(QStringLiteral("*"), &found), !qtFileList.isEmpty());
        if (!qtFileList.isEmpty()) QCOMPARE(found, qtFileList.first());

        // The fixed expectations of the file search.
        for (const QString& find : finds) {
            const int equals = find.indexOf(QLatin1Char('='));
            const QString pattern = find.left(equals);
            const QString expected = find.mid(equals + 1);
            CDirectoryWalk fresh(m_root);
            QString file;
            const bool hit = fresh.findFile(pattern, &file);
            QVERIFY2(hit == !expected.isEmpty(), qPrintable(find));
            if (hit) QCOMPARE(file, m_root + QLatin1Char('/') + expected);
        }
    }

    void oneWalkServesBothSearches() {
        // Folder and file searches in turns, each stopping at its hit, read every folder
        // of the tree once, and answer as searches on a fresh walk would.
        makeTree({"A/Aircraft/One/one.acf", "B/Aircraft/Two/two.acf", "C/.hid/three.acf", "D/plugins/fmc/", "E/e.acf"});
        const auto has = [](const QString& sub) {
            return [sub](const QString& folder) { return QFileInfo::exists(folder + sub); };
        };
        CDirectoryWalk walk(m_root);
        const QStringList searches = {"folder:/Aircraft/Two", "file:one.acf",  "folder:/plugins/fmc", "file:three.acf",
                                      "folder:/none",         "file:none.acf", "file:e.acf"};
        for (const QString& search : searches) {
            const QString what = search.section(QLatin1Char(':'), 1);
            CDirectoryWalk fresh(m_root);
            QString shared;
            QString alone;
            if (search.startsWith(QLatin1String("folder:"))) {
                QCOMPARE(walk.findFolder(has(what), &shared), fresh.findFolder(has(what), &alone));
            } else {
                QCOMPARE(walk.findFile(what, &shared), fresh.findFile(what, &alone));
            }
            QCOMPARE(shared, alone);
        }
        // Root, A, A/Aircraft, A/Aircraft/One, B, B/Aircraft, B/Aircraft/Two, C, C/.hid,
        // D, D/plugins, D/plugins/fmc, E.
        QCOMPARE(walk.foldersRead(), 13);
    }

    void missingOrPlainRoot() {
        makeTree({"plain.acf"});
        for (const QString& root : {m_root + QStringLiteral("/none"), m_root + QStringLiteral("/plain.acf")}) {
            CDirectoryWalk walk(root);
            QString found;
            QVERIFY(walkFolders(walk).isEmpty());
            QVERIFY(!walk.findFile(QStringLiteral("*"), &found));
            QCOMPARE(walk.foldersRead(), 0);
        }
    }

    void pathExistsAsQt() {
        makeTree(cvtest::existenceTree());
        for (const QString& subPath : cvtest::existenceSubPaths()) {
            const QString full = CIOUtils::Path::appendPath(m_root, subPath);
            QVERIFY2(CDirectoryWalk::pathExists(full) == QFileInfo::exists(full), qPrintable(subPath));
        }
        QVERIFY(!CDirectoryWalk::pathExists(QString()));
    }
};

CV_TEST_MAIN(TestDirectoryWalk)
#include "tst_cdirectorywalk.moc"
