// The disk scan on small fixture trees: file rules with their root tokens, the walks
// of the X-Plane tree, the "Aircraft.cfg" search with its "Eaglesoft" fallback, the
// find records and the scan driver.

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <memory>
#include <vector>

#include "../support/testhome.h"
#include "dataindex/caddonsearcher.h"
#include "dataindex/indexinfo.h"
#include "foundation/cioutils.h"
#include "foundation/ctranslator.h"

namespace {

// One find as the searcher reported it; the test owns the record.
struct Find {
    QString name;
    int simulator = 0;
    // Folder and patterns are filled in only when the reported record holds exactly one mapping;
    // otherwise both stay empty.
    QString folder;
    QStringList patterns;
};

// A rule written "path|filename".
QList<SearchFileInfo> rulesFrom(const QStringList& texts) {
    // Each text needs a bar, and the first one splits it: "[FSXROOT]\A|*" gives the path
    // "[FSXROOT]\A" and the file name "*". A bar further on would stay in the file name.
    QList<SearchFileInfo> rules;
    for (const QString& text : texts) {
        const int bar = text.indexOf(QLatin1Char('|'));
        rules.append(SearchFileInfo{text.left(bar), text.mid(bar + 1)});
    }
    return rules;
}

}  // namespace

// Each case builds a small tree with makeTree, puts rules into m_catalogue with addMapping, and
// lets scan run a searcher over both. The simulator roots reach the searcher through the
// configuration file that setRoot writes, so a root must be set before the scan that depends on
// it.
class TestAddonSearcher : public QObject {
    Q_OBJECT

private:
    QString m_root;  // the fixture tree; emptied before every case
    // Keyed by add-on guid and owner of the add-ons; cleanup deletes them. Searchers get a pointer
    // to this very map, so a change to a mapping shows in the next scan, and a scan may itself
    // change a mapping. Iteration follows the guids, which are random unless a case passes its
    // own.
    QMap<QUuid, IndexInfo*> m_catalogue;

    // Works on its own copy of the text. makeTree applies it to link targets only, so elsewhere in
    // an entry "@ROOT@" would stay as written.
    QString expand(QString text) const {
        text.replace(QLatin1String("@ROOT@"), m_root);
        text.replace(QLatin1String("@HOME@"), QDir::homePath());
        return text;
    }

    // Entries: "a/b/" a folder, "a/f" an empty file, "a/f=text" a file with that text,
    // "a/l->target" a symbolic link (target relative to the link's folder unless it
    // begins with "/" or "@ROOT@"). Paths are relative to the fixture root unless they
    // begin with "@HOME@".
    void makeTree(const QStringList& entries) {
        for (const QString& raw : entries) {
            QString entry = raw;
            // Taking off the six characters of "@HOME@" leaves "/Vendor/...", so the joined path
            // has a double slash, which the file system reads as one.
            const bool underHome = entry.startsWith(QLatin1String("@HOME@"));
            if (underHome) entry = entry.mid(6);
            const QString base = underHome ? QDir::homePath() : m_root;
            // The order of the tests matters: an arrow anywhere makes the entry a link, then a "/"
            // at the end makes it a folder, and only then does "=" count. File text must therefore
            // not contain "->" or end in "/".
            const int arrow = entry.indexOf(QLatin1String("->"));
            // The first "=" parts path from text, so the text may hold more of them:
            // "fsx/A/Aircraft.cfg=[fltsim.0]\nsim=X" writes the line "sim=X" whole.
            const int equals = entry.indexOf(QLatin1Char('='));
            if (arrow > 0) {
                const QString link = base + QLatin1Char('/') + entry.left(arrow);
                QDir().mkpath(QFileInfo(link).path());
                // The target need not exist, which lets a case make a dangling link. A failed
                // check leaves only this helper: the failure is recorded, but the calling case
                // runs on.
                QVERIFY(QFile::link(expand(entry.mid(arrow + 2)), link));
            } else if (entry.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(base + QLatin1Char('/') + entry));
            } else {
                const QString path = base + QLatin1Char('/') + (equals > 0 ? entry.left(equals) : entry);
                QDir().mkpath(QFileInfo(path).path());
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                // The text has passed through QString, so bytes that are not valid UTF-8 reach the
                // file as replacement characters. A byte order mark survives, because it stands
                // behind the path and not at the start of the decoded string.
                if (equals > 0) file.write(entry.mid(equals + 1).toUtf8());
            }
        }
    }

    // A null folder removes the key, while an empty or blank one is stored as it is, so "not set"
    // and "set to blanks" can be tried apart. The settings object writes its change out when it is
    // destroyed at the end of the call.
    static void setRoot(int simulator, const QString& folder) {
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        const QString key = QStringLiteral("simulators/") + CTranslator::translateSimulator(simulator);
        if (folder.isNull())
            settings.remove(key);
        else
            settings.setValue(key, folder);
    }

    // Adds one supported add-on with one mapping to the catalogue; returns the mapping.
    IndexPathInfo* addMapping(const QString& name, int simulator, const QString& path,
                              const QList<SearchFileInfo>& files, const QStringList& patterns = {},
                              QUuid addonGuid = QUuid()) {
        // Without a guid each call makes an add-on of its own. Passing the same guid twice puts a
        // second mapping on the first add-on.
        if (addonGuid.isNull()) addonGuid = QUuid::createUuid();
        // The lookup inserts a null pointer for a new guid, and the reference lets the block below
        // fill that slot. For a known guid the add-on is kept as it is and the name argument has
        // no effect.
        IndexInfo*& addon = m_catalogue[addonGuid];
        if (!addon) {
            addon = new IndexInfo;
            addon->guid = addonGuid;
            addon->name = name;
            // Cycle, revision and internal id differ from the blank values a find must carry, so
            // findRecordIsNewAndClean would notice if they were copied.
            addon->cycle = 2013;
            addon->revision = 4;
            addon->masterFile = name + QStringLiteral(".zip");
            addon->internalId = QStringLiteral("internal-7");
        }
        auto* mapping = new IndexPathInfo;
        // Platform, cycle, revision and the manual flag are set to non-default values for the same
        // reason: a find has to come back with 0 and false here.
        mapping->platform = 1;
        mapping->simulator = simulator;
        mapping->path = path;
        mapping->cycle = 2013;
        mapping->revision = 4;
        mapping->manual = true;
        // Must be set before the insert below, which uses it as the key.
        mapping->mappingGuid = QUuid::createUuid();
        mapping->search.files = files;
        mapping->search.patterns = patterns;
        addon->paths.insert(mapping->mappingGuid, mapping);
        // The add-on keeps the mapping; callers use the pointer to change rules between two scans
        // or to read what a scan wrote into it, and must not delete it.
        return mapping;
    }

    // Runs one whole scan on the catalogue in this thread and takes over its finds.
    std::vector<Find> scan(int* started = nullptr, QList<IndexInfo*>* records = nullptr) {
        // A new searcher for every scan, because a second search() on the same one sends no second
        // completion, and the check below expects exactly one.
        CAddonSearcher searcher;
        searcher.setSupportedAddons(&m_catalogue);
        QSignalSpy startedSpy(&searcher, &CAddonSearcher::searchStarted);
        QSignalSpy completedSpy(&searcher, &CAddonSearcher::searchCompleted);
        std::vector<Find> finds;
        // Searcher and test live in the same thread, so this slot runs directly inside search().
        // The captured locals are alive for all of its calls, and the list is complete when
        // search() returns.
        connect(&searcher, &CAddonSearcher::addonFound, this, [&](IndexInfo* addon, int simulator) {
            Find find;
            find.name = addon->name;
            find.simulator = simulator;
            // With more than one mapping in the record it would be unclear whose folder to note,
            // so the two fields then stay empty.
            if (addon->paths.size() == 1) {
                find.folder = addon->paths.first()->path;
                find.patterns = addon->paths.first()->search.patterns;
            }
            // The receiver of a find owns it. A caller that passes a list takes over the records;
            // otherwise they are deleted here, after the values needed have been copied out.
            if (records)
                records->append(addon);
            else
                delete addon;
            finds.push_back(find);
        });
        searcher.search();
        if (started) *started = startedSpy.count();
        // QCOMPARE leaves the enclosing function with a bare return, which does not compile in one
        // that returns a vector, hence the lambda. If no completion came, the first check returns
        // before first() is called on an empty list. A failure is recorded, but the finds are
        // still handed back.
        [&] {
            QCOMPARE(completedSpy.count(), 1);
            QCOMPARE(completedSpy.first().first().toBool(), true);
        }();
        return finds;
    }

private slots:
    void initTestCase() {
        m_root = QDir::homePath() + QStringLiteral("/fixture");
        // The row for the common program files reads this variable; its tree entry "cpf/Vendor/"
        // lies below the folder named here.
        qputenv("commonprogramfiles(x86)", (m_root + QStringLiteral("/cpf")).toUtf8());
    }

    // The home folder's "Vendor" lies outside the fixture tree and has to be removed on its own.
    // Starting from a deleted configuration file undoes the roots an earlier case changed. FS9 and
    // XP9 get no root, which some rows rely on. The four root folders are only named here; a case
    // creates those it needs.
    void init() {
        QDir(m_root).removeRecursively();
        QDir(QDir::homePath() + QStringLiteral("/Vendor")).removeRecursively();
        QVERIFY(QDir().mkpath(m_root));
        QFile::remove(CIOUtils::Path::defaultConfigPath());
        QDir().mkpath(QFileInfo(CIOUtils::Path::defaultConfigPath()).path());
        setRoot(SIM_FSX, m_root + QStringLiteral("/fsx"));
        setRoot(SIM_P3D, m_root + QStringLiteral("/p3d"));
        setRoot(SIM_XP10, m_root + QStringLiteral("/xp10"));
        setRoot(SIM_XP11, m_root + QStringLiteral("/xp11"));
    }

    // Qt Test calls this after a failed case too, so no add-on carries over into the next one.
    // Finds are records of their own and are not touched.
    void cleanup() {
        qDeleteAll(m_catalogue);
        m_catalogue.clear();
    }

    void cleanupTestCase() { QDir(m_root).removeRecursively(); }

    // ---- file rules --------------------------------------------------------------

    void fileRules_data() {
        QTest::addColumn<QString>("rulePath");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<bool>("found");

        const QString northwind = QStringLiteral("[FSXROOT]\\SimObjects\\Airplanes\\Northwind");
        // With a token in the path the "*" stands for the folder itself, so an empty folder is
        // enough for a find.
        QTest::newRow("root token, star, folder exists")
            << northwind << "*" << QStringList{"fsx/SimObjects/Airplanes/Northwind/"} << true;
        QTest::newRow("root token, star, folder missing")
            << northwind << "*" << QStringList{"fsx/SimObjects/"} << false;
        QTest::newRow("root token, named file")
            << QString("[FSXROOT]\\Gauges") << "northwind.gau" << QStringList{"fsx/Gauges/northwind.gau"} << true;
        // The rule's own path is looked up exactly, so this row needs a file system that tells
        // "Northwind.gau" from "northwind.gau". The X-Plane file walk further down ignores case.
        QTest::newRow("named file differs in case")
            << QString("[FSXROOT]\\Gauges") << "northwind.gau" << QStringList{"fsx/Gauges/Northwind.gau"} << false;
        // The second token stays in the path as text. Both "p3d/x" and "fsx/x" exist, so replacing
        // it by a root or dropping it would show up as a find.
        QTest::newRow("only the first token is resolved")
            << QString("[FSXROOT]\\[P3DROOT]\\x") << "*" << QStringList{"fsx/", "p3d/x/", "fsx/x/"} << false;
        QTest::newRow("later token in table order wins over earlier in text")
            << QString("[P3DROOT]\\[FSXROOT]") << "*" << QStringList{"fsx/"} << false;
        // Without brackets the candidate is an entry really named "*". The folder and its file "a"
        // exist, yet neither counts; the next row creates such an entry and is found.
        QTest::newRow("star stays without brackets")
            << QString("@ROOT@/plain") << "*" << QStringList{"plain/a"} << false;
        QTest::newRow("literal star entry without brackets")
            << QString("@ROOT@/plain") << "*" << QStringList{"plain/*"} << true;
        // FS9 has no root, so its token is replaced by nothing and the absolute path behind it is
        // left. The token still counts as brackets: the "*" gives way to the folder, which is
        // found though it is empty.
        QTest::newRow("unset root vanishes from the path")
            << QString("[FS9ROOT]@ROOT@/elsewhere") << "*" << QStringList{"elsewhere/"} << true;
        // The tree entry is put below the home folder instead of the fixture, which is why init
        // clears "Vendor" there.
        QTest::newRow("program data is the home folder") << QString("[PROGRAMDATA]\\Vendor\\Tool") << "tool.cfg"
                                                         << QStringList{"@HOME@/Vendor/Tool/tool.cfg"} << true;
        QTest::newRow("common program files from the environment")
            << QString("[COMMONPROGRAMFILES(X86)]\\Vendor") << "*" << QStringList{"cpf/Vendor/"} << true;
        QTest::newRow("program root is not resolved in a rule")
            << QString("[PROGRAMROOT]\\Vendor") << "*" << QStringList{"Vendor/"} << false;
        QTest::newRow("token in lower case is text")
            << QString("[fsxroot]\\A") << "*" << QStringList{"fsx/A/"} << false;
        // The folder "fsx/A" exists, so a find would mean that the empty name had been taken for
        // the folder itself.
        QTest::newRow("empty file name skipped") << QString("[FSXROOT]\\A") << "" << QStringList{"fsx/A/"} << false;
        QTest::newRow("empty path skipped") << QString() << "*" << QStringList{"fsx/"} << false;
        // The unset root leaves next to nothing of the rule. A lone "/" would exist on any Unix
        // disk, so a candidate that short must not count.
        QTest::newRow("one-character candidate is no find") << QString("[FS9ROOT]") << "*" << QStringList{} << false;
    }

    void fileRules() {
        QFETCH(QString, rulePath);
        QFETCH(QString, fileName);
        QFETCH(QStringList, tree);
        QFETCH(bool, found);
        makeTree(tree);

        // The doubled slashes are deliberate: the find has to return the mapping's path letter for
        // letter, neither tidied nor replaced by the folder the rule matched. No row creates this
        // folder, so a file rule finds an add-on without it.
        const QString folder = m_root + QStringLiteral("/fsx//Northwind//");
        addMapping(QStringLiteral("Northwind 737"), SIM_FSX, folder, {SearchFileInfo{expand(rulePath), fileName}});
        int started = 0;
        const std::vector<Find> finds = scan(&started);
        QCOMPARE(int(finds.size()), found ? 1 : 0);
        // The file-rule search announces itself; without patterns the aircraft search
        // does not.
        QCOMPARE(started, 1);
        if (found) {
            QCOMPARE(finds[0].name, QStringLiteral("Northwind 737"));
            QCOMPARE(finds[0].simulator, int(SIM_FSX));
            QCOMPARE(finds[0].folder, folder);
            QVERIFY(finds[0].patterns.isEmpty());
        }
    }

    void onlyTheFirstExistingRuleFinds() {
        // A and B both exist, so a search that went on after its first hit would report two finds.
        // The missing folder in front shows that a failed rule does not end the search.
        makeTree({"fsx/A/", "fsx/B/"});
        addMapping(QStringLiteral("Twice"), SIM_FSX, m_root + QStringLiteral("/fsx//A//"),
                   rulesFrom({"[FSXROOT]\\Missing|*", "[FSXROOT]\\A|*", "[FSXROOT]\\B|*"}));
        QCOMPARE(int(scan().size()), 1);
    }

    void everyMappingOfAnAddonIsTried() {
        makeTree({"fsx/A/", "p3d/A/"});
        // The shared guid puts both mappings on one add-on, yet each of them has to give a find of
        // its own.
        const QUuid guid = QUuid::createUuid();
        addMapping(QStringLiteral("Both"), SIM_FSX, m_root + QStringLiteral("/fsx//A//"), rulesFrom({"[FSXROOT]\\A|*"}),
                   {}, guid);
        addMapping(QStringLiteral("Both"), SIM_P3D, m_root + QStringLiteral("/p3d//A//"), rulesFrom({"[P3DROOT]\\A|*"}),
                   {}, guid);
        QList<IndexInfo*> records;
        const std::vector<Find> finds = scan(nullptr, &records);
        // The records are taken over before the first check, so that a failing check cannot leak
        // them. value() gives null for a missing entry, which the check on the two pointers below
        // then reports.
        std::unique_ptr<IndexInfo> first(records.value(0)), second(records.value(1));
        QCOMPARE(int(finds.size()), 2);
        QVERIFY(first && second && first.get() != second.get());
        QCOMPARE(first->guid, guid);
        QCOMPARE(second->guid, guid);
        QVERIFY(first->paths.firstKey() != second->paths.firstKey());
        // Compared as a set, because the mappings have random guids as keys and the order of the
        // two finds can change from run to run.
        QSet<int> simulators{finds[0].simulator, finds[1].simulator};
        QCOMPARE(simulators, (QSet<int>{SIM_FSX, SIM_P3D}));
    }

    void findRecordIsNewAndClean() {
        makeTree({"fsx/A/"});
        // The pattern is there to show that a find by file rule does not carry it along. With no
        // Aircraft.cfg in the tree, the aircraft search cannot add a second find.
        IndexPathInfo* mapping = addMapping(QStringLiteral("Record"), SIM_FSX, m_root + QStringLiteral("/fsx//A//"),
                                            rulesFrom({"[FSXROOT]\\A|*"}), {QStringLiteral("never")});
        // One second of slack, so that a date kept in whole seconds is not taken for an earlier
        // one.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QList<IndexInfo*> records;
        scan(nullptr, &records);
        QCOMPARE(records.size(), 1);
        std::unique_ptr<IndexInfo> record(records.first());
        const IndexInfo* source = m_catalogue.first();
        QCOMPARE(record->guid, source->guid);
        QCOMPARE(record->name, source->name);
        QCOMPARE(record->masterFile, source->masterFile);
        QCOMPARE(record->cycle, 0);
        QCOMPARE(record->revision, 0);
        QVERIFY(record->internalId.isEmpty());
        // An empty and a null QString compare equal, so the difference needs its own check.
        QVERIFY(!record->internalId.isNull());
        QCOMPARE(record->paths.size(), 1);
        const IndexPathInfo* found = record->paths.first();
        QVERIFY(found != mapping);
        // The record has a fresh mapping guid, used both in the mapping and as its key; it must
        // not be that of the catalogue's mapping.
        QCOMPARE(record->paths.firstKey(), found->mappingGuid);
        QVERIFY(!found->mappingGuid.isNull());
        QVERIFY(found->mappingGuid != mapping->mappingGuid);
        QCOMPARE(found->platform, 0);
        QCOMPARE(found->simulator, int(SIM_FSX));
        QCOMPARE(found->path, mapping->path);
        QCOMPARE(found->cycle, 0);
        QCOMPARE(found->revision, 0);
        QCOMPARE(found->manual, false);
        QCOMPARE(found->backup, false);
        QVERIFY(found->date >= before);
        QVERIFY(found->search.files.isEmpty());
        QVERIFY(found->search.patterns.isEmpty());
    }

    void programRootTakesTheFoundFolder() {
        makeTree({"fsx/Tools/Vendor/"});
        // Unlike an ordinary folder, the bare "[PROGRAMROOT]" is replaced by the place of the hit,
        // and the scan writes that place back into this mapping in the catalogue.
        IndexPathInfo* mapping = addMapping(QStringLiteral("Tool"), SIM_FSX, QStringLiteral("[PROGRAMROOT]"),
                                            rulesFrom({"[FSXROOT]\\Tools\\Vendor|*"}));
        const std::vector<Find> finds = scan();
        QCOMPARE(int(finds.size()), 1);
        // The folder where the rule found the add-on, usable on this computer; the
        // supported mapping keeps it for later scans.
        const QString expected = m_root + QStringLiteral("/fsx/Tools/Vendor");
        QCOMPARE(finds[0].folder, expected);
        QCOMPARE(mapping->path, expected);
        // The second scan starts from the replaced path, not the token, and must find the add-on
        // again without changing the path once more.
        QCOMPARE(int(scan().size()), 1);
        QCOMPARE(mapping->path, expected);
    }

    void programRootWithPlainRulePath() {
        makeTree({"Vendor/Tool/"});
        IndexPathInfo* mapping = addMapping(QStringLiteral("Tool"), SIM_FSX, QStringLiteral("[PROGRAMROOT]"),
                                            rulesFrom({m_root + QStringLiteral("/Vendor/Tool|*")}));
        mapping->search.files[0].filename = QStringLiteral("*");
        // Without brackets the "*" stays: the candidate is the literal entry "*".
        QCOMPARE(int(scan().size()), 0);
        // A scan without a find leaves the token in place, so a later scan can still fill it.
        QCOMPARE(mapping->path, QStringLiteral("[PROGRAMROOT]"));
        // "." names the folder itself, so the candidate ".../Vendor/Tool/." exists. The recorded
        // folder comes without the "/." at its end.
        mapping->search.files[0].filename = QStringLiteral(".");
        QCOMPARE(int(scan().size()), 1);
        QCOMPARE(mapping->path, m_root + QStringLiteral("/Vendor/Tool"));
    }

    // ---- X-Plane walks -----------------------------------------------------------

    void xplaneWalks_data() {
        QTest::addColumn<int>("simulator");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("mappingPath");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("folder");  // empty: nothing found

        const QString xfmcRule = QStringLiteral("[XP11ROOT]\\Aircraft\\B738\\plugins\\xfmc|*");
        const QString xfmcFolder = QStringLiteral("[ADDONROOT]//plugins//xfmc//");
        // The rule's own path exists, so no folder is searched for and "[ADDONROOT]" comes back
        // unreplaced.
        QTest::newRow("candidate exists, no walk")
            << int(SIM_XP11) << xfmcRule << xfmcFolder << QStringList{"xp11/Aircraft/B738/plugins/xfmc/"} << xfmcFolder;
        // The token takes the folder below which the rule's whole path behind the root exists.
        // "Aircraft/B738/plugins/xfmc" lies below "xp11/Custom", so that folder replaces the
        // token, and the rest "//plugins//xfmc//" is kept as it was.
        QTest::newRow("addon root: folder below the root")
            << int(SIM_XP11) << xfmcRule << xfmcFolder << QStringList{"xp11/Custom/Aircraft/B738/plugins/xfmc/"}
            << "@ROOT@/xp11/Custom//plugins//xfmc//";
        QTest::newRow("addon root: deeper folder")
            << int(SIM_XP11) << xfmcRule << xfmcFolder
            << QStringList{"xp11/Custom/Sets/Aircraft/B738/plugins/xfmc/", "xp11/Custom/Other/"}
            << "@ROOT@/xp11/Custom/Sets//plugins//xfmc//";
        QTest::newRow("addon root: hidden folder is not walked")
            << int(SIM_XP11) << xfmcRule << xfmcFolder << QStringList{"xp11/.stash/Aircraft/B738/plugins/xfmc/"} << "";
        // The link leads from "xp11/A/B" back to the root. A walk that followed it without limit
        // would not end; here it has to finish with no find.
        QTest::newRow("addon root: symbolic link loop ends")
            << int(SIM_XP11) << xfmcRule << xfmcFolder << QStringList{"xp11/A/B/", "xp11/A/B/up->@ROOT@/xp11"} << "";
        // Both trees hold a match, so the expected folder shows which root was walked.
        QTest::newRow("addon root: xp10 token, xp10 root walked")
            << int(SIM_XP10) << QString("[XP10ROOT]\\Aircraft\\B738\\plugins\\xfmc|*") << xfmcFolder
            << QStringList{"xp10/Extra/Aircraft/B738/plugins/xfmc/", "xp11/Extra/Aircraft/B738/plugins/xfmc/"}
            << "@ROOT@/xp10/Extra//plugins//xfmc//";
        // The folder would be found if "xp9" were walked like the newer roots. init gives this
        // simulator no root either.
        QTest::newRow("xp9 token has no walk") << int(SIM_XP9) << QString("[XP9ROOT]\\Aircraft\\B738|*") << xfmcFolder
                                               << QStringList{"xp9/Extra/Aircraft/B738/"} << "";
        // An empty mapping path takes the folder of the file, with a "/" at its end. The rule
        // names "Aircraft/B738", where the file is not, so the hit in "Heavy" can only come from
        // the walk.
        QTest::newRow("file search: folder of the file")
            << int(SIM_XP10) << QString("[XP10ROOT]\\Aircraft\\B738|b738.acf") << ""
            << QStringList{"xp10/Aircraft/Heavy/B738/b738.acf"} << "@ROOT@/xp10/Aircraft/Heavy/B738/";
        QTest::newRow("file search: name in another case")
            << int(SIM_XP10) << QString("[XP10ROOT]\\Aircraft\\B738|b738.acf") << ""
            << QStringList{"xp10/Aircraft/Heavy/B738/B738.ACF"} << "@ROOT@/xp10/Aircraft/Heavy/B738/";
        QTest::newRow("file search: wildcard name")
            << int(SIM_XP10) << QString("[XP10ROOT]\\Aircraft|b7*.acf") << ""
            << QStringList{"xp10/Aircraft/Heavy/B738/b738.acf"} << "@ROOT@/xp10/Aircraft/Heavy/B738/";
        // File searches go into hidden folders, while the folder search above leaves them out. The
        // two kinds must stay apart even where they share a walk.
        QTest::newRow("file search: inside a hidden folder")
            << int(SIM_XP10) << QString("[XP10ROOT]\\Aircraft|b738.acf") << ""
            << QStringList{"xp10/.stash/B738/b738.acf"} << "@ROOT@/xp10/.stash/B738/";
        QTest::newRow("file search: hidden file left out") << int(SIM_XP10) << QString("[XP10ROOT]\\Aircraft|.b738.acf")
                                                           << "" << QStringList{"xp10/Aircraft/B738/.b738.acf"} << "";
        // The rule names "Elsewhere" on purpose. With "Aircraft" its own path would exist through
        // the link and count as a find before any walk began.
        QTest::newRow("file search: symbolic link left out")
            << int(SIM_XP10) << QString("[XP10ROOT]\\Elsewhere|b738.acf") << ""
            << QStringList{"outside/b738.acf", "xp10/Aircraft/b738.acf->@ROOT@/outside/b738.acf"} << "";
        // One link leads out of the tree and the other back to its root: entering the first would
        // give a false find, entering the second a loop.
        QTest::newRow("file search: linked folder not entered")
            << int(SIM_XP10) << QString("[XP10ROOT]\\Elsewhere|b738.acf") << ""
            << QStringList{"outside/B738/b738.acf", "xp10/Aircraft/Link->@ROOT@/outside", "xp10/Aircraft/Loop->.."}
            << "";
        // A mapping that names a folder keeps it, although the file was found in "Heavy" and
        // "xp10/B738" is not in the tree.
        QTest::newRow("file search: mapping folder wins")
            << int(SIM_XP10) << QString("[XP10ROOT]\\Aircraft\\B738|b738.acf") << "@ROOT@/xp10//B738//"
            << QStringList{"xp10/Aircraft/Heavy/B738/b738.acf"} << "@ROOT@/xp10//B738//";
        // The rule's token names XP10, but the walk goes by the mapping's simulator, XP11. The
        // match below "xp10" has to be passed over.
        QTest::newRow("file search walks the mapping simulator's root")
            << int(SIM_XP11) << QString("[XP10ROOT]\\Aircraft\\B738|b738.acf") << ""
            << QStringList{"xp10/Aircraft/Heavy/B738/b738.acf", "xp11/Other/b738.acf"} << "@ROOT@/xp11/Other/";
    }

    void xplaneWalks() {
        QFETCH(int, simulator);
        QFETCH(QString, rule);
        QFETCH(QString, mappingPath);
        QFETCH(QStringList, tree);
        QFETCH(QString, folder);
        makeTree(tree);
        // Only the mapping path may hold "@ROOT@"; the rules in the rows use tokens that the
        // searcher resolves.
        addMapping(QStringLiteral("B738"), simulator, expand(mappingPath), rulesFrom({rule}));
        const std::vector<Find> finds = scan();
        QCOMPARE(int(finds.size()), folder.isEmpty() ? 0 : 1);
        if (!folder.isEmpty()) {
            QCOMPARE(finds[0].folder, expand(folder));
            QCOMPARE(finds[0].simulator, simulator);
        }
    }

    void xplaneWalkNeedsItsRoot() {
        // One root is set to blanks and the other is removed altogether. Both trees hold a match
        // that a walk would reach, so no find means that no walk took place.
        setRoot(SIM_XP11, QStringLiteral("  "));
        setRoot(SIM_XP10, QString());
        makeTree({"xp11/Custom/Aircraft/B738/", "xp10/Custom/B738/b738.acf"});
        addMapping(QStringLiteral("Folder"), SIM_XP11, QStringLiteral("[ADDONROOT]"),
                   rulesFrom({"[XP11ROOT]\\Aircraft\\B738|*"}));
        addMapping(QStringLiteral("File"), SIM_XP10, QString(), rulesFrom({"[XP10ROOT]\\B738|b738.acf"}));
        QCOMPARE(int(scan().size()), 0);
    }

    void xplaneStateCarriesToLaterRules() {
        // The second rule has no X-Plane token, but the first one set the X-Plane state:
        // its missing candidate gets the follow-up folder search below the X-Plane root.
        makeTree({"xp11/Deep/Sub/Thing/"});
        // The home folder plus "fixture\xp11" is the X-Plane root written another way, so the
        // candidate is "xp11/Sub/Thing", which is missing. What follows the root, "Sub/Thing",
        // exists below "xp11/Deep", and that folder replaces "[ADDONROOT]". This depends on m_root
        // being the folder "fixture" in the home folder.
        const QString second = QStringLiteral("[PROGRAMDATA]fixture\\xp11\\Sub\\Thing|*");
        addMapping(QStringLiteral("Carry"), SIM_XP11, QStringLiteral("[ADDONROOT]"),
                   rulesFrom({"[XP11ROOT]\\Nope|*", second}));
        // The same rule without the X-Plane rule in front finds nothing. Which of the two add-ons
        // is scanned first is random, so the state must not pass from one mapping to another
        // either.
        addMapping(QStringLiteral("NoCarry"), SIM_XP11, QStringLiteral("[ADDONROOT]"), rulesFrom({second}));
        const std::vector<Find> finds = scan();
        QCOMPARE(int(finds.size()), 1);
        QCOMPARE(finds[0].name, QStringLiteral("Carry"));
        QCOMPARE(finds[0].folder, m_root + QStringLiteral("/xp11/Deep"));
    }

    void walksAreSharedAcrossMappings() {
        // Later mappings see the same tree in the same order as a fresh walk would.
        makeTree({"xp11/A/Aircraft/One/", "xp11/B/Aircraft/Two/", "xp11/C/x.acf", "xp11/D/y.acf"});
        // The guids are random, so the order of these five searches changes between runs and each
        // must give the same answer in any order. The finds are therefore collected by name.
        addMapping(QStringLiteral("Two"), SIM_XP11, QStringLiteral("[ADDONROOT]"),
                   rulesFrom({"[XP11ROOT]\\Aircraft\\Two|*"}));
        addMapping(QStringLiteral("One"), SIM_XP11, QStringLiteral("[ADDONROOT]"),
                   rulesFrom({"[XP11ROOT]\\Aircraft\\One|*"}));
        addMapping(QStringLiteral("Y"), SIM_XP11, QString(), rulesFrom({"[XP11ROOT]\\Aircraft|y.acf"}));
        addMapping(QStringLiteral("X"), SIM_XP11, QString(), rulesFrom({"[XP11ROOT]\\Aircraft|x.acf"}));
        addMapping(QStringLiteral("Z"), SIM_XP11, QString(), rulesFrom({"[XP11ROOT]\\Aircraft|z.acf"}));
        QMap<QString, QString> byName;
        for (const Find& find : scan()) byName.insert(find.name, find.folder);
        QCOMPARE(byName.value(QStringLiteral("One")), m_root + QStringLiteral("/xp11/A"));
        QCOMPARE(byName.value(QStringLiteral("Two")), m_root + QStringLiteral("/xp11/B"));
        QCOMPARE(byName.value(QStringLiteral("X")), m_root + QStringLiteral("/xp11/C/"));
        QCOMPARE(byName.value(QStringLiteral("Y")), m_root + QStringLiteral("/xp11/D/"));
        // "Z" looks for a file that is not there, so four of the five add-ons are left.
        QCOMPARE(byName.size(), 4);
    }

    void searchesInTurnsOnOneTree() {
        // Folder and file searches in turns on one X-Plane tree with the awkward cases:
        // every search gives the find it gives alone, and the finds come in the order of
        // the catalogue.
        makeTree({"xp11/Aircraft/Group/JetA/plugins/fmcA/", "xp11/.hidden/JetB/plugins/fmcB/", "outside/plugins/fmcC/",
                  "xp11/Linked->@ROOT@/outside", "xp11/Aircraft/JetE/JETE.ACF", "xp11/.hidden/JetF/jetf.acf",
                  "xp11/Aircraft/JetG/.jetg.acf", "outside/jeth.acf",
                  "xp11/Aircraft/JetH/jeth.acf->@ROOT@/outside/jeth.acf", "outside/JetI/jeti.acf",
                  "xp11/Aircraft/Group/JetA/plugins/fmcJ/", "xp11/Aircraft/Group/JetA/Sub/plugins/fmcJ/"});
        const QStringList mappings = {"A|plugins\\fmcA|*",   "E|Aircraft|jete.acf", "B|plugins\\fmcB|*",
                                      "F|Aircraft|jetf.acf", "C|plugins\\fmcC|*",   "G|Aircraft|.jetg.acf",
                                      "H|Aircraft|jeth.acf", "I|Aircraft|jeti.acf", "J|plugins\\fmcJ|*"};
        // Guids made from the counter fix the order of the catalogue: A is "...000000000001", E is
        // "...000000000002", and so on. Counting starts at 1 because addMapping replaces a null
        // guid by a random one.
        for (int i = 0; i < mappings.size(); ++i) {
            const QStringList parts = mappings.at(i).split(QLatin1Char('|'));
            const bool folder = parts.at(2) == QLatin1String("*");
            addMapping(parts.at(0), SIM_XP11,
                       folder ? QStringLiteral("[ADDONROOT]/") + QString(parts.at(1)).replace('\\', '/') : QString(),
                       {SearchFileInfo{QStringLiteral("[XP11ROOT]\\") + parts.at(1), parts.at(2)}}, {},
                       QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(i + 1, 12, 10, QLatin1Char('0'))));
        }
        QStringList finds;
        for (const Find& find : scan()) finds << find.name + QLatin1Char('|') + find.folder;
        const QString xp11 = m_root + QStringLiteral("/xp11");
        QCOMPARE(finds, (QStringList{"A|" + xp11 + "/Aircraft/Group/JetA/plugins/fmcA", "E|" + xp11 + "/Aircraft/JetE/",
                                     "F|" + xp11 + "/.hidden/JetF/", "C|" + xp11 + "/Linked/plugins/fmcC",
                                     "J|" + xp11 + "/Aircraft/Group/JetA/plugins/fmcJ"}));
    }

    // ---- aircraft configurations -------------------------------------------------

    void aircraft_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("pattern");  // the recorded pattern; empty: nothing found

        // Title and sim differ, and the title alone holds the word "House". The patterns are held
        // against sim, and against all of it: "Northwind 737" does not match "Northwind 737-800".
        const QString cfg737 = QStringLiteral(
            "fsx/Northwind 737/Aircraft.cfg=[General]\natc_type=NORTHWIND\n"
            "[fltsim.0]\ntitle=Northwind 737-800 House\nsim=Northwind 737-800\n");
        QTest::newRow("whole value matches")
            << "Northwind 737" << QStringList{"Northwind 737.*"} << QStringList{cfg737} << "Northwind 737.*";
        QTest::newRow("exact text matches")
            << "Northwind 737" << QStringList{"Northwind 737-800"} << QStringList{cfg737} << "Northwind 737-800";
        QTest::newRow("part of the value is no match")
            << "Northwind 737" << QStringList{"Northwind 737"} << QStringList{cfg737} << "";
        QTest::newRow("match is case-sensitive")
            << "Northwind 737" << QStringList{"northwind 737.*"} << QStringList{cfg737} << "";
        // What is recorded is the pattern that matched, not the first in the list.
        QTest::newRow("second pattern matches")
            << "Northwind 737" << QStringList{"Brantel.*", "Northwind.*"} << QStringList{cfg737} << "Northwind.*";
        // The open parenthesis makes the expression invalid. It has to count as no match and must
        // not stop the scan.
        QTest::newRow("invalid expression never matches")
            << "Northwind 737" << QStringList{"Northwind (737"} << QStringList{cfg737} << "";
        QTest::newRow("no Aircraft.cfg") << "Northwind 737" << QStringList{".*"} << QStringList{"fsx/Northwind 737/"}
                                         << "";
        // The value stands in "fltsim.1", and with ".*" as the pattern any value read would match.
        // No find shows that the section "fltsim.0" is the one that counts.
        QTest::newRow("sim in another section")
            << "Northwind 737" << QStringList{".*"}
            << QStringList{"fsx/A/Aircraft.cfg=[fltsim.1]\nsim=Northwind 737-800\n"} << "";
        // The quotes keep the blanks as part of the value, so the bare name no longer covers all
        // of it. The next row makes room for them with " *" at both ends.
        QTest::newRow("quoted blanks: not trimmed for the match")
            << "Northwind 737" << QStringList{"Northwind 737"}
            << QStringList{"fsx/A/Aircraft.cfg=[fltsim.0]\nsim=\"  Northwind 737 \"\n"} << "";
        QTest::newRow("quoted blanks: pattern with room for them")
            << "Northwind 737" << QStringList{" *Northwind 737 *"}
            << QStringList{"fsx/A/Aircraft.cfg=[fltsim.0]\nsim=\"  Northwind 737 \"\n"} << " *Northwind 737 *";
        // In an INI file read by QSettings an unquoted comma separates the items of a list, and a
        // list of two gives no single string. Even ".*" then finds nothing.
        QTest::newRow("unquoted comma reads as no value")
            << "Northwind 737" << QStringList{".*"}
            << QStringList{"fsx/A/Aircraft.cfg=[fltsim.0]\nsim=Northwind, 737\n"} << "";
        // Folder order comes before pattern order: "a" is read first and holds "Beta", so "Beta"
        // is recorded although "Alpha" is first in the list. The tree creates "b" first, so the
        // order of creation cannot give this result by chance.
        QTest::newRow("first folder in name order decides")
            << "Pair" << QStringList{"Alpha", "Beta"}
            << QStringList{"fsx/b/Aircraft.cfg=[fltsim.0]\nsim=Alpha\n", "fsx/a/Aircraft.cfg=[fltsim.0]\nsim=Beta\n"}
            << "Beta";
        QTest::newRow("hidden folder is left out")
            << "Northwind 737" << QStringList{".*"}
            << QStringList{"fsx/.hidden/Aircraft.cfg=[fltsim.0]\nsim=Northwind\n"} << "";
        QTest::newRow("deeper folder is not read")
            << "Northwind 737" << QStringList{".*"} << QStringList{"fsx/A/B/Aircraft.cfg=[fltsim.0]\nsim=Northwind\n"}
            << "";
        QTest::newRow("linked aircraft folder is read")
            << "Northwind 737" << QStringList{"Northwind"}
            << QStringList{"store/Aircraft.cfg=[fltsim.0]\nsim=Northwind\n", "fsx/Linked->@ROOT@/store"} << "Northwind";
        // In name order the scan meets a garbled file, a folder called Aircraft.cfg and a link to
        // nowhere before the good file in "d". Each of the three may cost its own folder only, not
        // the scan.
        QTest::newRow("broken and unreadable files skip their folder")
            << "Northwind 737" << QStringList{"Northwind"}
            << QStringList{"fsx/a/Aircraft.cfg=\x01\x02[[[\xff\xfe=\n=\n[fltsim.0\nsim", "fsx/b/Aircraft.cfg/",
                           "fsx/c/Aircraft.cfg->@ROOT@/nowhere", "fsx/d/Aircraft.cfg=[fltsim.0]\nsim=Northwind\n"}
            << "Northwind";
        QTest::newRow("byte order mark")
            << "Northwind 737" << QStringList{"Northwind 737-800"}
            << QStringList{"fsx/A/Aircraft.cfg=\xEF\xBB\xBF[fltsim.0]\r\nsim=Northwind 737-800\r\n"}
            << "Northwind 737-800";
        QTest::newRow("comment lines do not hide the value")
            << "Northwind 737" << QStringList{"Northwind"}
            << QStringList{"fsx/A/Aircraft.cfg=// made by hand\n[fltsim.0]\n; note\nsim=Northwind\n"} << "Northwind";

        // There is no sim line, so the ordinary match has nothing to go on and a find can only
        // come from the search in the file's text.
        const QString eagle = QStringLiteral("fsx/Halcyon/Aircraft.cfg=[fltsim.0]\ntitle=Eaglesoft Halcyon X\n");
        QTest::newRow("Eaglesoft falls back to the text")
            << "Eaglesoft" << QStringList{"Halcyon X"} << QStringList{eagle} << "Halcyon X";
        // As an expression the dot would match the blank in "Halcyon X"; as plain text it does not
        // occur in the file.
        QTest::newRow("Eaglesoft: pattern taken as plain text")
            << "Eaglesoft" << QStringList{"Halcyon.X"} << QStringList{eagle} << "";
        QTest::newRow("Eaglesoft: name must be in the text too")
            << "Eaglesoft" << QStringList{"Halcyon X"}
            << QStringList{"fsx/Halcyon/Aircraft.cfg=[fltsim.0]\ntitle=Halcyon X\n"} << "";
        // The text holds both spellings and the pattern, so the add-on's name, different in one
        // capital letter, is all that can prevent the find.
        QTest::newRow("fallback needs the exact name")
            << "EagleSoft" << QStringList{"Halcyon X"}
            << QStringList{"fsx/Halcyon/Aircraft.cfg=[fltsim.0]\ntitle=EagleSoft Eaglesoft Halcyon X\n"} << "";
        QTest::newRow("Eaglesoft without a file finds nothing")
            << "Eaglesoft" << QStringList{"Halcyon X"} << QStringList{"fsx/Halcyon/"} << "";
    }

    void aircraft() {
        QFETCH(QString, name);
        QFETCH(QStringList, patterns);
        QFETCH(QStringList, tree);
        QFETCH(QString, pattern);
        makeTree(tree);
        // The aircraft search needs the mapping's own folder on disk; without it every row would
        // come out empty for the wrong reason.
        makeTree({"fsx/SimObjects/Data/"});
        const QString folder = m_root + QStringLiteral("/fsx//SimObjects//Data//");
        addMapping(name, SIM_FSX, folder, {}, patterns);
        int started = 0;
        const std::vector<Find> finds = scan(&started);
        QCOMPARE(started, 2);  // file rules, then aircraft configurations
        QCOMPARE(int(finds.size()), pattern.isEmpty() ? 0 : 1);
        if (!pattern.isEmpty()) {
            QCOMPARE(finds[0].folder, folder);
            // A single pattern is expected even where the mapping has two: with "Brantel.*" and
            // "Northwind.*" the record holds just "Northwind.*".
            QCOMPARE(finds[0].patterns, QStringList{pattern});
            QCOMPARE(finds[0].simulator, int(SIM_FSX));
        }
    }

    void specialFilesAreNotRead() {
        // A pipe named "Aircraft.cfg" would block whoever opens it for reading.
        makeTree({"fsx/A/", "fsx/B/Aircraft.cfg=[fltsim.0]\ntitle=Eaglesoft Halcyon X\n", "fsx/Data/"});
        // Folder "A" comes before "B", so the pipe is met first. With no writer at the other end a
        // blocking open would hang the whole run. The find in "B" shows that the scan went past
        // it, and the add-on's name brings in the fallback, which reads the file as text, as well.
        QCOMPARE(::mkfifo(QFile::encodeName(m_root + QStringLiteral("/fsx/A/Aircraft.cfg")).constData(), 0644), 0);
        addMapping(QStringLiteral("Eaglesoft"), SIM_FSX, m_root + QStringLiteral("/fsx/Data/"), {},
                   {QStringLiteral("Halcyon X")});
        const std::vector<Find> finds = scan();
        QCOMPARE(int(finds.size()), 1);
        QCOMPARE(finds[0].patterns, QStringList{QStringLiteral("Halcyon X")});
    }

    void aircraftNeedsTheMappingFolder() {
        makeTree({"fsx/A/Aircraft.cfg=[fltsim.0]\nsim=Northwind\n"});
        addMapping(QStringLiteral("Missing"), SIM_FSX, m_root + QStringLiteral("/fsx//Gone//"), {},
                   {QStringLiteral("Northwind")});
        addMapping(QStringLiteral("Empty"), SIM_FSX, QString(), {}, {QStringLiteral("Northwind")});
        addMapping(QStringLiteral("Relative"), SIM_FSX, QStringLiteral("fsx"), {}, {QStringLiteral("Northwind")});
        // From here the relative path "fsx" names a folder that exists, so "Relative" must be
        // turned down for being relative and not for being missing.
        QDir::setCurrent(m_root);
        QCOMPARE(int(scan().size()), 0);
    }

    void aircraftSearchStartsOnlyWhenItCan() {
        CAddonSearcher searcher;
        QSignalSpy started(&searcher, &CAddonSearcher::searchStarted);
        // searchAddons is called directly, so no catalogue is handed over. The mapping's folder is
        // the fixture root, which exists, so it cannot be the reason for a refusal below.
        IndexPathInfo* mapping = addMapping(QStringLiteral("A"), SIM_FSX, m_root, {}, {});
        IndexInfo* addon = m_catalogue.first();

        QVERIFY(!searcher.searchAddons(addon, mapping));  // no patterns
        QCOMPARE(started.count(), 0);

        mapping->search.patterns = {QStringLiteral(".*")};
        setRoot(SIM_FSX, QStringLiteral("   "));  // a root of blanks
        QVERIFY(!searcher.searchAddons(addon, mapping));
        QCOMPARE(started.count(), 0);

        // Now patterns and root are both usable, so the search is announced although it finds no
        // folder to read. The count of 1 also confirms that the two refused calls sent nothing.
        setRoot(SIM_FSX, m_root + QStringLiteral("/fsx"));  // a root without folders
        makeTree({"fsx/file.txt"});
        QVERIFY(!searcher.searchAddons(addon, mapping));
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().at(0).toString(), QStringLiteral("A"));
        QCOMPARE(started.first().at(1).toString(), QStringLiteral("FSX"));
    }

    void subDirectoriesAndHelpers() {
        makeTree({"fsx/b/", "fsx/a/", "fsx/.h/", "fsx/f", "fsx/a/deep/"});
        CAddonSearcher searcher;
        const QString fsx = m_root + QStringLiteral("/fsx");
        // The root is given with a "/" at its end, and the results must not show a double one.
        // They come in name order, though the tree creates "b" first, and leave out the hidden
        // folder, the file and the deeper folder.
        QCOMPARE(searcher.getSubDirectories(fsx + QStringLiteral("/")),
                 (QStringList{fsx + QStringLiteral("/a"), fsx + QStringLiteral("/b")}));
        QVERIFY(searcher.getSubDirectories(m_root + QStringLiteral("/none")).isEmpty());
        // In C++ source two backslashes stand for one, so the input is "a", four backslashes,
        // "b////c\d". Each run shrinks to one character of its own kind, and backslashes are not
        // turned into slashes.
        QCOMPARE(searcher.cleanDirectory(QStringLiteral("a\\\\\\\\b////c\\d")), QStringLiteral("a\\b/c\\d"));
        IndexInfo addon;
        addon.name = QStringLiteral("Eaglesoft");
        QVERIFY(searcher.canFallback(&addon));
        addon.name = QStringLiteral("eaglesoft");
        QVERIFY(!searcher.canFallback(&addon));
    }

    // ---- the scan as a whole -----------------------------------------------------

    void emptyCatalogue() {
        // Starts at -1 so that the 0 expected below must have been written by the scan.
        int started = -1;
        QCOMPARE(int(scan(&started).size()), 0);
        QCOMPARE(started, 0);
    }

    void mappingWithoutRules() {
        makeTree({"fsx/A/Aircraft.cfg=[fltsim.0]\nsim=Plane\n", "fsx/Data/"});
        SearchInfo registryOnly;
        registryOnly.registries.append(SearchRegistryInfo{QStringLiteral("HKLM\\X"), QStringLiteral("Path")});
        IndexPathInfo* mapping =
            addMapping(QStringLiteral("Plane"), SIM_FSX, m_root + QStringLiteral("/fsx/Data/"), {}, {});
        // The mapping now has a registry rule but neither file rules nor patterns. The scan still
        // announces its file step, finds nothing and does not start the aircraft step. Adding a
        // pattern to the same mapping below brings the second announcement and the find.
        mapping->search.registries = registryOnly.registries;
        int started = 0;
        QCOMPARE(int(scan(&started).size()), 0);
        QCOMPARE(started, 1);
        mapping->search.patterns = {QStringLiteral("Plane")};
        QCOMPARE(int(scan(&started).size()), 1);
        QCOMPARE(started, 2);
    }

    void oneCompletionPerSearcher() {
        CAddonSearcher searcher;
        searcher.setSupportedAddons(&m_catalogue);
        QSignalSpy completed(&searcher, &CAddonSearcher::searchCompleted);
        searcher.search();
        searcher.search();
        QCOMPARE(completed.count(), 1);
    }

    void runsInItsOwnThread() {
        // As the program runs it: a thread whose start runs the scan, finds delivered
        // queued to this thread, the thread ended and both objects gone afterwards.
        makeTree({"fsx/A/", "fsx/B/"});
        addMapping(QStringLiteral("A"), SIM_FSX, m_root + QStringLiteral("/fsx//A//"), rulesFrom({"[FSXROOT]\\A|*"}));
        addMapping(QStringLiteral("B"), SIM_FSX, m_root + QStringLiteral("/fsx//B//"), rulesFrom({"[FSXROOT]\\B|*"}));
        // A queued signal stores its arguments in an event until the receiver's loop takes them,
        // and for that Qt must know their types. This has to come before the connections.
        registerDataIndexMetaTypes();

        // A QPointer turns null when its object is deleted, which is how the wait further down
        // learns that both are gone.
        QPointer<QThread> thread = new QThread;
        // No parent, because Qt does not move an object that has one to another thread.
        QPointer<CAddonSearcher> searcher = new CAddonSearcher(nullptr);
        searcher->setSupportedAddons(&m_catalogue);
        QStringList finds;
        int completed = 0;
        QThread* receiverThread = nullptr;
        // Queued, so the slot runs in the event loop of this thread and may write to the locals
        // here without a lock. It owns the record and deletes it.
        connect(
            searcher, &CAddonSearcher::addonFound, this,
            [&](IndexInfo* addon, int) {
                receiverThread = QThread::currentThread();
                finds << addon->name;
                delete addon;
            },
            Qt::QueuedConnection);
        connect(
            searcher, &CAddonSearcher::searchCompleted, this, [&](bool) { ++completed; }, Qt::QueuedConnection);
        connect(thread, &QThread::started, searcher, &CAddonSearcher::search);
        // Qt still carries out the deferred deletes of a thread's objects as that thread finishes,
        // so the searcher goes in the thread it lives in. The thread object itself belongs to this
        // thread and is deleted by the loop here.
        connect(thread, &QThread::finished, searcher, &QObject::deleteLater);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // The thread's event loop does not end by itself when the scan returns. Without this
        // connection finished would not come and neither object would be deleted.
        connect(searcher, &CAddonSearcher::searchCompleted, thread, &QThread::quit);
        // Must come before start(): started calls search() in the thread the searcher belongs to
        // at that moment, which otherwise would be this one.
        searcher->moveToThread(thread);
        thread->start();

        // The waiting macro keeps this thread's event loop running, which the queued slots need.
        // Queued calls from one thread to one receiver keep their order, so all finds have arrived
        // once the completion is counted.
        QTRY_COMPARE_WITH_TIMEOUT(completed, 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull() && searcher.isNull(), 10000);
        // Random guids leave the order of the two finds open.
        finds.sort();
        QCOMPARE(finds, (QStringList{"A", "B"}));
        QCOMPARE(receiverThread, QThread::currentThread());
    }
};

CV_TEST_MAIN(TestAddonSearcher)
#include "tst_addonsearcher.moc"
