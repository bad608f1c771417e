// The disk scan on the demo world: the catalogue of the demo's "data.index" against
// its simulator folders finds exactly the installed add-ons, in the catalogue's order, each
// under its simulator and folder, both in-process and through `cvtool scan`.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include "../support/testhome.h"
#include "dataindex/caddonsearcher.h"
#include "dataindex/cdataindexserializer.h"
#include "dataindex/indexinfo.h"
#include "demoworld.h"
#include "foundation/cioutils.h"
#include "foundation/ctranslator.h"

// Writes a demo world to disk once, then checks two scans of it against the same expected finds.
// initTestCase() fills m_world and must succeed first, because expectedFinds() and both tests take
// their names, folders and paths from it. The in-process test parses the catalogue, works out the
// expected order and runs the searcher on it directly. The other test starts cvtool as a child
// process and rebuilds the finds from its printed lines. Both reduce a find to one
// "name|simulator|folder" string, so plain string comparison decides.
class TestAddonSearcherDemo : public QObject {
    Q_OBJECT

private:
    standin::DemoWorld m_world;
    QString m_dir;

    // "add-on name|simulator code|folder" of every installed mapping of the demo.
    QSet<QString> expectedFinds() const {
        QSet<QString> expected;
        for (const standin::DemoAddon& addon : m_world.addons)
            for (const standin::DemoMapping& mapping : addon.mappings)
                if (mapping.installed)
                    expected.insert(QString::fromStdString(addon.name) + QLatin1Char('|') +
                                    QString::fromStdString(mapping.simulator) + QLatin1Char('|') +
                                    QDir::cleanPath(QString::fromStdString(mapping.folder)));
        return expected;
    }

private slots:
    void initTestCase() {
        m_dir = QDir::homePath() + QStringLiteral("/demo");
        std::string error;
        QVERIFY2(standin::writeDemoWorld(m_dir.toStdString(), "http://127.0.0.1:9", &m_world, &error), error.c_str());
        // The demo's data folder gets the catalogue the program would have downloaded.
        const QString index = QString::fromStdString(m_world.dataFolder) + QStringLiteral("/data.index");
        // QFile::copy() refuses to overwrite, so an index already in place would make the next
        // line fail.
        QFile::remove(index);
        QVERIFY(QFile::copy(QString::fromStdString(m_world.filesDir) + QStringLiteral("/data.index"), index));
    }

    void findsExactlyTheInstalledAddons() {
        // The settings of the demo's home hold its simulator roots.
        QDir().mkpath(QFileInfo(CIOUtils::Path::defaultConfigPath()).path());
        QFile::remove(CIOUtils::Path::defaultConfigPath());
        QVERIFY(QFile::copy(QString::fromStdString(m_world.settingsFile), CIOUtils::Path::defaultConfigPath()));

        QMap<QUuid, IndexInfo*> catalogue;
        CDataIndexSerializer reader(nullptr);
        connect(&reader, &CDataIndexSerializer::addonFound, this, [&catalogue](IndexInfo* addon) {
            // The map owns its entries: if a GUID comes twice, the earlier object is freed before
            // insert() replaces its pointer. For a new GUID this deletes a null pointer, which
            // does nothing.
            delete catalogue.value(addon->guid, nullptr);
            catalogue.insert(addon->guid, addon);
        });
        reader.deserialize(QVariant(QString::fromStdString(m_world.filesDir) + QStringLiteral("/data.index")));
        QCOMPARE(catalogue.size(), int(m_world.addons.size()));

        // The finds come in the catalogue's order: add-ons by GUID, their mappings by
        // GUID (an add-on has at most one mapping per simulator in the demo).
        const QSet<QString> expected = expectedFinds();
        QStringList expectedOrder;
        for (IndexInfo* addon : qAsConst(catalogue))
            for (IndexPathInfo* mapping : qAsConst(addon->paths)) {
                const QString key =
                    addon->name + QLatin1Char('|') + CTranslator::translateSimulator(mapping->simulator);
                // The closing '|' makes the simulator code match whole: a key "Tool|FSX" must not
                // pick up "Tool|FSXSE|/x". A mapping that is not installed matches nothing here
                // and adds nothing.
                for (const QString& find : expected)
                    if (find.startsWith(key + QLatin1Char('|'))) expectedOrder << find;
            }
        // Fails if an expected find matched no catalogue mapping, or matched more than one, so the
        // order below is known to be complete.
        QCOMPARE(expectedOrder.size(), expected.size());

        CAddonSearcher searcher;
        searcher.setSupportedAddons(&catalogue);
        QStringList finds;
        connect(&searcher, &CAddonSearcher::addonFound, this, [&](IndexInfo* addon, int simulator) {
            finds << addon->name + QLatin1Char('|') + CTranslator::translateSimulator(simulator) + QLatin1Char('|') +
                         QDir::cleanPath(addon->paths.first()->path);
            // The receiver owns each reported add-on. It has to be a separate object from the
            // catalogue's entry, which qDeleteAll() frees after the search.
            delete addon;
        });
        QSignalSpy completed(&searcher, &CAddonSearcher::searchCompleted);
        searcher.search();
        qDeleteAll(catalogue);

        // No event loop runs between search() and this check, so the signals must have been
        // delivered by the time search() returns.
        QCOMPARE(completed.count(), 1);
        QCOMPARE(finds, expectedOrder);
    }

    void cvtoolScanPrintsTheFinds() {
        const QString cvtool = cvtest::buildDir() + QStringLiteral("/tools/cvtool");
        if (!QFileInfo(cvtool).isExecutable()) QSKIP("cvtool is not built");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only HOME differs from the test's own environment, which points the child at the demo's
        // home.
        env.insert(QStringLiteral("HOME"), QString::fromStdString(m_world.homeDir));
        process.setProcessEnvironment(env);
        process.start(cvtool, {QStringLiteral("scan")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);

        QSet<QString> finds;
        int completed = 0;
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("addonFound(")) && line.endsWith(QLatin1Char(')'))) {
                // Cuts the 11 characters of "addonFound(" and the closing bracket: "addonFound(A,
                // FSX, /x)" has 22 characters, so mid(11, 10) leaves "A, FSX, /x", later joined as
                // "A|FSX|/x". A name or folder containing ", " would give more than three parts
                // and fail the next check.
                const QStringList args = line.mid(11, line.size() - 12).split(QStringLiteral(", "));
                QCOMPARE(args.size(), 3);
                finds.insert(args.join(QLatin1Char('|')));
            } else if (line == QLatin1String("searchCompleted(true)")) {
                ++completed;
            }
        }
        QCOMPARE(completed, 1);
        // Sets ignore order and repeats, so only the in-process test checks those. The printed
        // folder is not normalised here and must already equal the cleaned path.
        QCOMPARE(finds, expectedFinds());
    }
};

CV_TEST_MAIN(TestAddonSearcherDemo)
#include "tst_addonsearcher_demo.moc"
