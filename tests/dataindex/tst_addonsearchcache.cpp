// What one disk scan keeps of the disk: the searches below one root share one walk
// of its tree until the cache is cleared, and the existence tests below a folder, with
// their remembered first steps, answer as QFileInfo::exists.

#include <QDir>
#include <QFile>
#include <QtTest>

#include "../support/testfiles.h"
#include "../support/testhome.h"
#include "dataindex/caddonsearchcache.h"
#include "foundation/cioutils.h"

class TestAddonSearchCache : public QObject {
    Q_OBJECT

private:
    QString m_root;

    void makeTree(const QStringList& entries) { cvtest::makeTree(m_root, entries); }

private slots:
    void initTestCase() { m_root = QDir::homePath() + QStringLiteral("/tree"); }

    void init() {
        QDir(m_root).removeRecursively();
        QVERIFY(QDir().mkpath(m_root));
    }

    void cleanupTestCase() { QDir(m_root).removeRecursively(); }

    void searchesOfOneRootShareOneWalk() {
        // Folder and file searches in turns, each stopping at its hit, read every folder
        // of the tree once, and answer as searches on a fresh cache would.
        makeTree({"A/Aircraft/One/one.acf", "B/Aircraft/Two/two.acf", "C/.hid/three.acf", "D/plugins/fmc/", "E/e.acf"});
        const auto has = [](const QString& sub) {
            return [sub](const QString& folder) { return QFileInfo::exists(folder + sub); };
        };
        CAddonSearchCache cache;
        const QStringList searches = {"folder:/Aircraft/Two", "file:one.acf",  "folder:/plugins/fmc", "file:three.acf",
                                      "folder:/none",         "file:none.acf", "file:e.acf"};
        for (const QString& search : searches) {
            const QString what = search.section(QLatin1Char(':'), 1);
            CAddonSearchCache fresh;
            QString shared;
            QString alone;
            if (search.startsWith(QLatin1String("folder:"))) {
                QCOMPARE(cache.findFolder(m_root, has(what), &shared), fresh.findFolder(m_root, has(what), &alone));
            } else {
                QCOMPARE(cache.findFile(m_root, what, &shared), fresh.findFile(m_root, what, &alone));
            }
            QCOMPARE(shared, alone);
        }
        // Root, A, A/Aircraft, A/Aircraft/One, B, B/Aircraft, B/Aircraft/Two, C, C/.hid,
        // D, D/plugins, D/plugins/fmc, E.
        QCOMPARE(cache.foldersRead(), 13);
        // A second root is a walk of its own.
        QString found;
        QVERIFY(cache.findFile(m_root + QStringLiteral("/A"), QStringLiteral("one.acf"), &found));
        QCOMPARE(found, m_root + QStringLiteral("/A/Aircraft/One/one.acf"));
        QCOMPARE(cache.foldersRead(), 16);
        // The walk is kept: a folder made since is not seen until a clear.
        makeTree({"F/"});
        const auto isF = [](const QString& folder) { return folder.endsWith(QLatin1String("/F")); };
        QVERIFY(!cache.findFolder(m_root, isF, &found));
        cache.clear();
        QCOMPARE(cache.foldersRead(), 0);
        QVERIFY(cache.findFolder(m_root, isF, &found));
        QCOMPARE(found, m_root + QStringLiteral("/F"));
    }

    void existsBelowAsQt() {
        // Asked in the table's order, so that the remembered first steps are put to the
        // test: a step that exists followed by paths below it that do not, and the other
        // way.
        makeTree(cvtest::existenceTree());
        const QStringList subPaths = cvtest::existenceSubPaths();
        CAddonSearchCache cache;
        for (const QString& subPath : subPaths) {
            const QString full = CIOUtils::Path::appendPath(m_root, subPath);
            QVERIFY2(cache.existsBelow(m_root, subPath) == QFileInfo::exists(full), qPrintable(subPath));
        }
    }
};

CV_TEST_MAIN(TestAddonSearchCache)
#include "tst_addonsearchcache.moc"
