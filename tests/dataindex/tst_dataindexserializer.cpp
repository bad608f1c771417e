/*
 * Exercises CDataIndexSerializer with QtTest, both as reader and as writer of the add-on index
 * XML. Reading tests put XML under the temp folder, let readIndex deserialize it and compare the
 * add-ons and signal names gathered in a ReadResult; writing tests build IndexInfo maps, write
 * them and inspect or reread the file. A root with a cycle is a catalogue, whose mappings take
 * that cycle and get new GUIDs. A root with an empty or absent cycle is a mapping file, whose
 * mappings keep their GUIDs and take versions from a file in the mapped folder. In-memory folders
 * have doubled separators, written ones single. File names, log name, simulator roots and the
 * file-size limit are shared by the whole process.
 */
#include <sys/resource.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

#include "dataindex/cdataindexserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cstringutils.h"
#include "testhome.h"

namespace {

// The two add-on identities used throughout. The XML spells them in upper or lower case, with or
// without braces, and each spelling has to parse to the same QUuid.
const QUuid kAddonA("{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}");
const QUuid kAddonB("{1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");

// Creates the parent folder first, because QFile does not create folders. Truncating lets tests
// reuse a name such as data.index without remains of longer content. Returns a null string if the
// file cannot be opened, otherwise the path, so that the call can be nested in another.
QString writeFile(QString const& path, QByteArray const& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    file.write(content);
    return path;
}

// A file that is missing or cannot be opened gives the same empty array as an empty file.
QByteArray readFile(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the log under the name that initTestCase sets, so it depends on that slot having run.
QString logText() {
    return QString::fromUtf8(readFile(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME)));
}

// The outcome of one deserialize: the add-ons reported (owned here) and the signals.
struct ReadResult {
    // Filled by readIndex and deleted by the destructor. Pass a ReadResult by reference: a copy
    // would hold the same pointers and delete them a second time.
    QList<IndexInfo*> addons;
    QStringList signalNames;
    Exception error;
    ~ReadResult() { qDeleteAll(addons); }
    // Needs an add-on at that index with at least one mapping: value() gives a null pointer for an
    // index out of range, and first() must not be called on an empty map. First means the smallest
    // mapping GUID, not the first in the file, so it is predictable only for an add-on with one
    // mapping.
    IndexPathInfo* firstMapping(int addon = 0) const { return addons.value(addon)->paths.first(); }
};

// Runs one read and records its signals in the order they arrive. The lambdas hold references to
// result, which is fine because the serializer is local and goes away before the caller's result
// does. A failing QCOMPARE in here leaves just this helper; the calling test carries on with what
// was collected.
void readIndex(QString const& path, ReadResult& result) {
    CDataIndexSerializer serializer;
    QObject::connect(&serializer, &CDataIndexSerializer::addonFound, [&](IndexInfo* addon) {
        result.addons << addon;
        result.signalNames << "addonFound";
    });
    QObject::connect(&serializer, &CSerializerBase::taskCompleted, [&] { result.signalNames << "taskCompleted"; });
    QObject::connect(&serializer, &CSerializerBase::taskError, [&](Exception const& e) {
        result.error = e;
        result.signalNames << "taskError";
    });
    // The returned variant carries no text, on success or on failure; the outcome is told by the
    // signals alone.
    const QVariant returned = serializer.deserialize(path);
    QCOMPARE(returned.toString(), QString());
}

QString indexPath(QString const& name) {
    return QDir::tempPath() + "/idx/" + name;
}

// Wraps add-on elements in a root with a cycle, which makes the file a catalogue. The internalId
// on the root is expected on each add-on read from it; the cycle is expected on add-ons and
// mappings alike.
QByteArray catalogue(QByteArray const& addons, QByteArray const& cycle = "1801") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<addonIndexes cycle=\"" + cycle +
           "\" internalId=\"iid-7\" id=\"x\">" + addons + "</addonIndexes>";
}

// Returns a new mapping for the caller to put into an add-on's paths. A null guid is replaced by a
// random one, so several mappings made this way do not collide as map keys. Cycle and revision are
// fixed at 1701 and 9, values that writerFormat looks for in the file.
IndexPathInfo* makeMapping(int platform, int simulator, QString const& path, bool manual, QUuid guid = QUuid()) {
    auto* mapping = new IndexPathInfo;
    mapping->platform = platform;
    mapping->simulator = simulator;
    mapping->path = path;
    mapping->manual = manual;
    mapping->mappingGuid = guid.isNull() ? QUuid::createUuid() : guid;
    mapping->cycle = 1701;
    mapping->revision = 9;
    return mapping;
}

}  // namespace

// QtTest calls the private slots one by one in the order of declaration, and a slot ending in
// _data first supplies the rows for the slot of the same name without that ending.
class TestDataIndexSerializer : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before the other slots, so log output of the tests goes to a file of its
    // own, the one logText reads.
    void initTestCase() { CLogger::LOG_FILENAME = QStringLiteral("test.log"); }

    void catalogueRecordsAndRules() {
        const QString path = writeFile(indexPath("data.index"), catalogue(R"(
  <addon name="Airliner" guid="{8C5B2F64-3D1E-4B7A-9F10-2A6C1E0D9B11}" revision="3" masterfile="airliner.zip">
    <mapping platform="MAC" simulator="XP11" specified="auto" mappingGuid="{00000000-0000-0000-0000-000000000001}">
      <directory path="a\b"><pattern value="inside-directory"/></directory>
      <search>
        <pattern value=" A3.* "/>
        <pattern value="   "/>
        <filesystem path="[XP11ROOT]\Aircraft"/>
        <filesystem path="x" filename=" "/>
        <registry path="HKLM\x" value="v"/>
        <uninstall guid="{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}" key="ignored"/>
        <uninstall guid="Vendor App"/>
        <pattern value="after-dropped-uninstall"/>
      </search>
      <pattern value="container-value"><pattern value="second"/></pattern>
    </mapping>
  </addon>)"));
        ReadResult result;
        readIndex(path, result);
        QCOMPARE(result.signalNames, (QStringList{"addonFound", "taskCompleted"}));
        IndexInfo* addon = result.addons.first();
        QCOMPARE(addon->guid, kAddonA);
        QCOMPARE(addon->name, QStringLiteral("Airliner"));
        QCOMPARE(addon->masterFile, QStringLiteral("airliner.zip"));
        QCOMPARE(addon->internalId, QStringLiteral("iid-7"));
        QCOMPARE(addon->cycle, 1801);
        QCOMPARE(addon->revision, 3);
        IndexPathInfo* mapping = result.firstMapping();
        QCOMPARE(mapping->platform, 1);
        QCOMPARE(mapping->simulator, 4096);
        // The backslash counts as a separator and is doubled as a forward slash, so a\b becomes
        // a//b.
        QCOMPARE(mapping->path, QStringLiteral("a//b"));
        // Neither number stands on the mapping element: the cycle comes from the root and the
        // revision from the add-on.
        QCOMPARE(mapping->cycle, 1801);
        QCOMPARE(mapping->revision, 3);
        QVERIFY(!mapping->manual);
        QVERIFY(!mapping->backup);
        // A catalogue mapping is dated with the time of the read; the minute of tolerance covers
        // the time between the read and this check.
        QVERIFY(qAbs(mapping->date.secsTo(QDateTime::currentDateTime())) < 60);
        // The mappingGuid written in a catalogue is ignored in favour of a new one, which is also
        // the key in paths.
        QVERIFY(mapping->mappingGuid != QUuid("{00000000-0000-0000-0000-000000000001}"));
        QCOMPARE(addon->paths.firstKey(), mapping->mappingGuid);

        const SearchInfo& search = mapping->search;
        // Six patterns in the file do not show up here or show up once for a reason. A value keeps
        // its outer blanks but is dropped when it is all blanks. Patterns inside a directory
        // element are not rules. A pattern directly below the mapping is itself a container, so
        // container-value is passed over and its child second is read. The named uninstall without
        // a registry folder ends its container, which loses after-dropped-uninstall.
        QCOMPARE(search.patterns, (QList<QString>{" A3.* ", "second"}));
        QCOMPARE(search.files.size(), 2);
        QCOMPARE(search.files[0].path, QStringLiteral("[XP11ROOT]\\Aircraft"));
        // An absent filename becomes the wildcard *, while one made of a blank is kept as it is.
        QCOMPARE(search.files[0].filename, QStringLiteral("*"));
        QCOMPARE(search.files[1].filename, QStringLiteral(" "));
        QCOMPARE(search.registries.size(), 1);
        QCOMPARE(search.registries[0].value, QStringLiteral("v"));
        QCOMPARE(search.uninstalls.size(), 1);
        // When the guid text parses as a UUID, the entry is matched by that UUID: key stays empty
        // although the file gives one, and guidText stays empty too.
        QVERIFY(search.uninstalls[0].guidIsUuid);
        QCOMPARE(search.uninstalls[0].guid, QUuid("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
        QVERIFY(search.uninstalls[0].key.isEmpty());
        QVERIFY(search.uninstalls[0].guidText.isEmpty());
    }

    void uninstallByNameNeedsRegistryFolder() {
        const QString path = writeFile(indexPath("data.index"), catalogue(R"(
  <addon name="A" guid="8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11">
    <mapping simulator="FSX">
      <directory path="/sims/a"/>
      <directory path="/sims/b" fromregpath="HKLM\Soft"/>
      <rules><uninstall guid="Vendor App"/><uninstall guid="Other" key="Folder"/></rules>
    </mapping>
  </addon>)"));
        ReadResult result;
        readIndex(path, result);
        QCOMPARE(result.addons.size(), 1);
        IndexPathInfo* mapping = result.firstMapping();
        // The last directory element wins, so /sims/a is gone. The registry path is appended to
        // the doubled folder unchanged, without a separator and with its own backslash. The
        // mapping survives since its first directory has no fromregpath.
        QCOMPARE(mapping->path, QStringLiteral("//sims//bHKLM\\Soft"));
        QCOMPARE(mapping->search.uninstalls.size(), 2);
        // A named uninstall is kept here because a directory has a fromregpath. Its name goes to
        // guidText, guid stays null, and a missing key defaults to InstallLocation, whereas a key
        // in the file, such as Folder, is kept.
        QCOMPARE(mapping->search.uninstalls[0].key, QStringLiteral("InstallLocation"));
        QCOMPARE(mapping->search.uninstalls[0].guidText, QStringLiteral("Vendor App"));
        QVERIFY(mapping->search.uninstalls[0].guid.isNull());
        QCOMPARE(mapping->search.uninstalls[1].key, QStringLiteral("Folder"));
    }

    void freshMappingGuidsAtEveryRead() {
        const QString path = writeFile(indexPath("data.index"), catalogue(R"(
  <addon name="A" guid="8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11"><mapping simulator="FSX"><directory path="/a"/></mapping></addon>)"));
        // Both results stay alive together, so the GUIDs of two reads of one unchanged file can be
        // compared.
        ReadResult first, second;
        readIndex(path, first);
        readIndex(path, second);
        QVERIFY(!first.firstMapping()->mappingGuid.isNull());
        QVERIFY(first.firstMapping()->mappingGuid != second.firstMapping()->mappingGuid);
    }

    void mappingsThatAreDroppedOrKept() {
        const QString path = writeFile(indexPath("data.index"), catalogue(R"(
  <addon name="Registry only" guid="8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11">
    <mapping simulator="FSX"><directory path="/a" fromregpath="HKLM\x"/><directory path="/b"/></mapping>
  </addon>
  <addon name="Tools" guid="1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0">
    <mapping simulator="TOOL"><directory path="[NONE]\x"/></mapping>
    <mapping simulator="FSX"><directory path=""/></mapping>
    <mapping simulator="P3D"/>
  </addon>)"));
        ReadResult result;
        readIndex(path, result);
        // The first add-on loses its sole mapping, as that mapping starts with a registry
        // directory, even though a plain directory follows. An add-on left without mappings is not
        // reported at all.
        QCOMPARE(result.addons.size(), 1);
        IndexInfo* tools = result.addons.first();
        QCOMPARE(tools->name, QStringLiteral("Tools"));
        QCOMPARE(tools->paths.size(), 2);
        for (IndexPathInfo* mapping : qAsConst(tools->paths)) {
            // Two of the three mappings remain. New GUIDs put them in a different order at each
            // read, so either simulator number is accepted at either place.
            QVERIFY(mapping->simulator == 2 || mapping->simulator == 32);
            QCOMPARE(mapping->path, QString());
        }
    }

    // [SIMROOT] stands for the saved root of the mapping's own simulator, so one placeholder leads
    // to two different folders within the same add-on.
    void simulatorRootIsResolvedAndDoubled() {
        CIOUtils::Path::saveSimulatorPath(4096, QStringLiteral("/opt/X-Plane 11"));
        CIOUtils::Path::saveSimulatorPath(2, QStringLiteral("/games/FSX"));
        // Many add-ons of two simulators: the roots come from one read of the settings.
        QString addons;
        for (int i = 0; i < 50; ++i)
            addons += QStringLiteral(
                          "<addon name=\"A%1\" guid=\"%2\">"
                          "<mapping simulator=\"XP11\"><directory path=\"[SIMROOT]\\Aircraft\\A320\"/></mapping>"
                          "<mapping simulator=\"FSX\"><directory path=\"[SIMROOT]\\SimObjects\"/></mapping>"
                          "</addon>\n")
                          .arg(i)
                          .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString path = writeFile(indexPath("data.index"), catalogue(addons.toUtf8()));
        int rootReads = 0;
        // The hook counts reads of the settings: 100 mappings need a root, yet one read has to
        // serve them all. It captures a local variable by reference, so it is taken out right
        // after the read, before a failing check could leave this function early.
        CIOUtils::Path::setRootsReadHook([&rootReads] { ++rootReads; });
        ReadResult result;
        readIndex(path, result);
        CIOUtils::Path::setRootsReadHook(nullptr);
        QCOMPARE(rootReads, 1);
        QCOMPARE(result.addons.size(), 50);
        for (IndexInfo* addon : qAsConst(result.addons)) {
            QStringList folders;
            for (IndexPathInfo* mapping : qAsConst(addon->paths)) folders << mapping->path;
            // Mapping order follows random GUIDs, so the folders are sorted to make the comparison
            // stable; //games comes before //opt.
            folders.sort();
            // The resolved root keeps the text's own leading separator; every separator is doubled.
            QCOMPARE(folders, QStringList({QStringLiteral("//games//FSX////SimObjects//"),
                                           QStringLiteral("//opt//X-Plane 11////Aircraft//A320//")}));
        }
        // Outside a read the roots are read as they stand now.
        CIOUtils::Path::saveSimulatorPath(4096, QStringLiteral("/srv/XP"));
        QCOMPARE(CIOUtils::Path::simulatorDefaultPath(4096, false), QStringLiteral("/srv/XP"));
        // Clears both saved roots, which would otherwise still be set for the tests that follow.
        CIOUtils::Path::saveSimulatorPath(4096, QString());
        CIOUtils::Path::saveSimulatorPath(2, QString());
    }

    void platformTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("platform");
        QTest::newRow("MAC") << "MAC" << 1;
        QTest::newRow("LINUX") << "LINUX" << 2;
        QTest::newRow("WINDOWS") << "WINDOWS" << 0;
        QTest::newRow("lower-case mac") << "mac" << 0;
        QTest::newRow("none") << "" << 0;
    }
    // The elements are named a and m on purpose: add-ons and mappings are recognised by their
    // place in the tree, not by their names. Platform texts are matched with case, so mac falls
    // back to 0 just as an empty text does.
    void platformTexts() {
        QFETCH(QString, text);
        QFETCH(int, platform);
        const QString path = writeFile(
            indexPath("data.index"),
            catalogue(QStringLiteral("<a guid='%1'><m platform='%2' simulator='FSX'><directory path='/x'/></m></a>")
                          .arg(kAddonA.toString(), text)
                          .toUtf8()));
        ReadResult result;
        readIndex(path, result);
        QCOMPARE(result.firstMapping()->platform, platform);
        // The XML has no specified attribute, and such a mapping counts as manual.
        QVERIFY(result.firstMapping()->manual);
    }

    void unreadableFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("message");
        // QString::arg accepts %0 as a placeholder, and unreadableFiles fills it with the path.
        QTest::newRow("missing") << QByteArray() << false << "Cannot open file '%0'";
        QTest::newRow("empty") << QByteArray() << true << "Invalid format for file '%0'";
        QTest::newRow("not xml") << QByteArray("addons: none") << true << "Invalid format for file '%0'";
        // Refused before a DOM is built: the DOM parser would run out of stack.
        const QByteArray deep =
            QByteArray("<addonIndexes cycle=\"2401\"><addon guid=\"{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}\">") +
            QByteArray("<mapping>").repeated(300) + QByteArray("</mapping>").repeated(300) + "</addon></addonIndexes>";
        // The add-on and the root add two levels to the 300 mappings, giving 302 against a limit
        // of 256. The next row is never closed, and still the depth is reported rather than the
        // format.
        QTest::newRow("300 levels") << deep << true << "File '%0' is nested deeper than 256 levels.";
        QTest::newRow("30000 levels") << QByteArray("<a>").repeated(30000) << true
                                      << "File '%0' is nested deeper than 256 levels.";
    }
    void unreadableFiles() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, message);
        const QString path = indexPath("broken.index");
        // All rows use the same path, so a file left by an earlier row or run has to go; otherwise
        // the missing row would find one.
        QFile::remove(path);
        if (exists) writeFile(path, content);
        ReadResult result;
        readIndex(path, result);
        // A failed read gives taskError alone, with no taskCompleted after it.
        QCOMPARE(result.signalNames, QStringList{"taskError"});
        QCOMPARE(result.error.level, 6);
        QCOMPARE(result.error.message, message.arg(path));
        QCOMPARE(result.error.function, QStringLiteral("deserialize"));
    }

    // How the file's shape decides what is read: which node comes first in a mapping
    // (a comment or text before a registry-only directory keeps the mapping), prefixed
    // names read as written (a prefix never declared refuses the file), only the first
    // catalogue root, rules below a rule container's own children ignored, and nothing
    // reported from a file that breaks off after its catalogue.
    void documentShapes_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("signalNames");
        QTest::addColumn<QString>("path");  // of the first mapping of the first add-on
        QTest::addColumn<QStringList>("patterns");
        // Leaves the add-on element open; each row appends its mappings and the closing tag.
        const QByteArray addon = R"(<addon name="A" guid="{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}">)";
        const QStringList found{"addonFound", "taskCompleted"};
        const QStringList none{"taskCompleted"};
        QTest::newRow("registry directory first")
            << catalogue(addon +
                         R"(<mapping simulator="FSX"><directory path="/a" fromregpath="HKLM\x"/></mapping></addon>)")
            << none << QString() << QStringList();
        // White space alone does not count as a node, so the directory is still the first one and
        // the mapping is dropped.
        QTest::newRow("white space before it")
            << catalogue(
                   addon +
                   "<mapping simulator=\"FSX\">\n   <directory path=\"/a\" fromregpath=\"HKLM\\x\"/></mapping></addon>")
            << none << QString() << QStringList();
        QTest::newRow("comment before it")
            << catalogue(
                   addon +
                   R"(<mapping simulator="FSX"><!-- x --><directory path="/a" fromregpath="HKLM\x"/></mapping></addon>)")
            << found << QStringLiteral("//aHKLM\\x") << QStringList();
        QTest::newRow("text before it")
            << catalogue(
                   addon +
                   R"(<mapping simulator="FSX">note<directory path="/a" fromregpath="HKLM\x"/></mapping></addon>)")
            << found << QStringLiteral("//aHKLM\\x") << QStringList();
        // The name y:directory differs from directory, so its children are read as rules, which
        // they are not in a plain directory. Its path is used all the same.
        QTest::newRow("prefixed directory is a rule container")
            << catalogue(
                   addon +
                   R"(<mapping simulator="FSX" xmlns:y="urn:y"><y:directory path="/b"><pattern value="p"/></y:directory></mapping></addon>)")
            << found << QStringLiteral("//b") << QStringList{"p"};
        QTest::newRow("prefixed root is no catalogue")
            << QByteArray(R"(<x:addonIndexes cycle="1801" xmlns:x="urn:x">)") + addon +
                   R"(<mapping simulator="FSX"><directory path="/a"/></mapping></addon></x:addonIndexes>)"
            << none << QString() << QStringList();
        QTest::newRow("prefix never declared")
            << catalogue(addon + R"(<mapping simulator="FSX"><y:directory path="/b"/></mapping></addon>)")
            << QStringList{"taskError"} << QString() << QStringList();
        QTest::newRow("first root only")
            << QByteArray(R"(<wrap><addonIndexes cycle="1801">)") + addon +
                   R"(<mapping simulator="FSX"><directory path="/first"/></mapping></addon></addonIndexes>)"
                   R"(<addonIndexes cycle="1802">)" +
                   addon +
                   R"(<mapping simulator="FSX"><directory path="/second"/></mapping></addon></addonIndexes></wrap>)"
            << found << QStringLiteral("//first") << QStringList();
        QTest::newRow("rules below a rule are not read")
            << catalogue(
                   addon +
                   R"(<mapping simulator="FSX"><directory path="/a"/><search><group><pattern value="deep"/></group>)"
                   R"(<pattern value="kept"/></search></mapping></addon>)")
            << found << QStringLiteral("//a") << QStringList{"kept"};
        QTest::newRow("broken after the catalogue")
            << catalogue(addon + R"(<mapping simulator="FSX"><directory path="/a"/></mapping></addon>)") + "<extra>"
            << QStringList{"taskError"} << QString() << QStringList();
    }
    void documentShapes() {
        QFETCH(QByteArray, content);
        const QString path = writeFile(indexPath("shape.index"), content);
        ReadResult result;
        readIndex(path, result);
        QTEST(result.signalNames, "signalNames");
        // Rows that report no add-on end here, because firstMapping would follow a null pointer.
        if (result.addons.isEmpty()) return;
        QTEST(result.firstMapping()->path, "path");
        // The conversion gives QTEST the same type as the patterns column.
        QTEST(QStringList(result.firstMapping()->search.patterns), "patterns");
        // The second root in the row with two roots has cycle 1802, so this also tells which root
        // was read.
        QCOMPARE(result.firstMapping()->cycle, 1801);
    }

    // Well-formed XML without a catalogue root is not an error: the read completes and reports
    // nothing.
    void documentWithoutRootCompletes() {
        const QString path = writeFile(indexPath("other.index"), "<other><addon guid='x'/></other>");
        ReadResult result;
        readIndex(path, result);
        QCOMPARE(result.signalNames, QStringList{"taskCompleted"});
    }

    void mappingFileModeReadsFolderVersions() {
        const QString folder = QDir::tempPath() + "/addons/a320";
        // The version file lies in the mapped folder under a name derived from the add-on's GUID,
        // and must exist before the index is read.
        writeFile(CIOUtils::Path::xmlFilenameByGuid(folder, kAddonA),
                  "<fm cycle='1712' revision='4' backup='1' backupDate='1500000000000'/>");
        const QString bare = QDir::tempPath() + "/addons/bare";
        writeFile(CIOUtils::Path::xmlFilenameByGuid(bare, kAddonB), "<fm cycle='1713'/>");
        const QString path = writeFile(indexPath("mapping.index"), QStringLiteral(R"(<addonIndexes cycle="">
  <addon name="A" guid="%1">
    <mapping platform="MAC" simulator="XP11" cycle="1" revision="1" mappingGuid="%3" specified="manual"><directory path="%2"/></mapping>
    <mapping simulator="FSX"><directory path="/nowhere"/></mapping>
  </addon>
  <addon name="B" guid="%4">
    <mapping simulator="FSX"><directory path="/first"/></mapping>
    <mapping simulator="FSX"><directory path="%5"/></mapping>
  </addon>
</addonIndexes>)")
                                                                       .arg(CStringUtils::guidToString(kAddonA), folder,
                                                                            "{00000000-0000-0000-0000-0000000000aa}",
                                                                            CStringUtils::guidToString(kAddonB), bare)
                                                                       .toUtf8());
        ReadResult result;
        readIndex(path, result);
        QCOMPARE(result.addons.size(), 2);
        IndexInfo* a = result.addons[0];
        QCOMPARE(a->paths.size(), 2);
        IndexPathInfo* mapped = a->paths.value(QUuid("{00000000-0000-0000-0000-0000000000aa}"));
        QVERIFY(mapped);
        // Cycle 1712 and revision 4 come from the version file and override the 1 and 1 on the
        // mapping element. The date is backupDate taken as milliseconds since the epoch.
        QCOMPARE(mapped->cycle, 1712);
        QCOMPARE(mapped->revision, 4);
        QVERIFY(mapped->backup);
        QVERIFY(mapped->manual);
        QCOMPARE(mapped->date.toMSecsSinceEpoch(), qint64(1500000000000));
        // A mapping without a mappingGuid is stored under the null GUID. Its folder has no version
        // file, so the cycle is 0 and the date invalid.
        IndexPathInfo* unmapped = a->paths.value(QUuid());
        QVERIFY(unmapped);
        QCOMPARE(unmapped->cycle, 0);
        QVERIFY(!unmapped->date.isValid());
        // Without mapping GUIDs the second mapping replaces the first.
        IndexInfo* b = result.addons[1];
        QCOMPARE(b->paths.size(), 1);
        QCOMPARE(b->paths.first()->cycle, 1713);
        QVERIFY(!b->paths.first()->backup);
        // A version file without backupDate gives the epoch itself, a valid date, unlike the
        // invalid one for a folder with no version file.
        QCOMPARE(b->paths.first()->date.toMSecsSinceEpoch(), qint64(0));
    }

    void writerFormat() {
        QMap<QUuid, IndexInfo*> addons;
        auto* a = new IndexInfo;
        a->guid = kAddonB;  // differs from the key: the key is written
        a->name = QStringLiteral("Airliner & Co");
        const QUuid key("{ABCDEF01-0000-0000-0000-000000000000}");
        // The map key ends in bb and the mapping's own GUID in cc, so the file shows which is
        // written: the key. Platform 5 is none of the known numbers and is expected as LINUX.
        a->paths.insert(QUuid("{00000000-0000-0000-0000-0000000000bb}"),
                        makeMapping(5, 4096, "//sims//x//", true, QUuid("{00000000-0000-0000-0000-0000000000cc}")));
        addons.insert(key, a);
        auto* empty = new IndexInfo;
        empty->name = QStringLiteral("Empty");
        addons.insert(kAddonA, empty);

        const QString path = indexPath("written.index");
        CDataIndexSerializer serializer;
        QVERIFY(serializer.writeMapping(addons, path));
        const QByteArray text = readFile(path);
        // Compares raw bytes, since quote style and the indent of one blank are lost once the text
        // is parsed.
        QVERIFY(text.startsWith("<?xml version='1.0' encoding='utf-8'?>\n<addonIndexes>\n <addon"));
        QDomDocument document;
        QVERIFY(document.setContent(text));
        const QDomElement root = document.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("addonIndexes"));
        QVERIFY(!root.hasAttribute("cycle"));
        // Add-ons follow the order of the map. QUuid compares the variant before the digits, and
        // the zeros in the fourth group of this key give it a lower variant than kAddonA, so it
        // comes first although ABCDEF01 is greater than 8c5b2f64.
        QDomElement first = root.firstChildElement();
        QCOMPARE(first.attribute("guid"), CStringUtils::guidToString(key));
        QDomElement mapping = first.firstChildElement();
        QCOMPARE(mapping.tagName(), QStringLiteral("mapping"));
        QCOMPARE(mapping.attribute("platform"), QStringLiteral("LINUX"));
        QCOMPARE(mapping.attribute("simulator"), QStringLiteral("XP11"));
        QCOMPARE(mapping.attribute("cycle"), QStringLiteral("1701"));
        QCOMPARE(mapping.attribute("revision"), QStringLiteral("9"));
        QCOMPARE(mapping.attribute("mappingGuid"), QStringLiteral("00000000-0000-0000-0000-0000000000bb"));
        QCOMPARE(mapping.attribute("specified"), QStringLiteral("manual"));
        // Doubled separators are reduced to single ones and the trailing one is dropped:
        // //sims//x// becomes /sims/x.
        QCOMPARE(mapping.firstChildElement("directory").attribute("path"), QStringLiteral("/sims/x"));
        QDomElement second = first.nextSiblingElement();
        QCOMPARE(second.attribute("name"), QStringLiteral("Empty"));
        QVERIFY(!second.hasChildNodes());

        // The add-on without mappings is not reported when read back.
        ReadResult result;
        readIndex(path, result);
        QCOMPARE(result.addons.size(), 1);
        qDeleteAll(addons);
    }

    // An empty map is a valid thing to write and gives a root without children, not a failure.
    void emptyCatalogueWritesEmptyRoot() {
        const QString path = indexPath("empty.index");
        CDataIndexSerializer serializer;
        QVERIFY(serializer.writeMapping({}, path));
        QDomDocument document;
        QVERIFY(document.setContent(readFile(path)));
        QCOMPARE(document.documentElement().tagName(), QStringLiteral("addonIndexes"));
        QVERIFY(!document.documentElement().hasChildNodes());
    }

    void roundTripKeepsTheMapping() {
        QMap<QUuid, IndexInfo*> addons;
        const QList<int> platforms{0, 1, 2};
        const QList<int> simulators{2, 4096, 1048576};
        for (QUuid const& guid : {kAddonA, kAddonB}) {
            auto* addon = new IndexInfo;
            addon->guid = guid;
            addon->name = guid == kAddonA ? "Alpha" : "Beta";
            for (int i = 0; i < 3; ++i) {
                IndexPathInfo* m =
                    makeMapping(platforms[i], simulators[i],
                                QStringLiteral("//data//%1//folder %2//").arg(addon->name).arg(i), i == 1);
                // Stored under its own GUID, so that after the read both the keys and the
                // mappingGuid fields can be compared with the original.
                addon->paths.insert(m->mappingGuid, m);
            }
            addons.insert(guid, addon);
        }
        // Written through the payload, as the main window saves it.
        DataIndexReaderInfo payload{&addons};
        CDataIndexSerializer writer;
        writer.serialize(QVariant::fromValue(&payload));
        const QString path = CIOUtils::Path::defaultMappingFilePath();
        QVERIFY(!readFile(path).contains("//"));

        // The second pass reads what the first one wrote, so a change that builds up with each
        // save would show.
        for (int pass = 0; pass < 2; ++pass) {
            ReadResult result;
            readIndex(path, result);
            QCOMPARE(result.addons.size(), 2);
            for (IndexInfo* read : qAsConst(result.addons)) {
                IndexInfo* original = addons.value(read->guid);
                QVERIFY(original);
                QCOMPARE(read->name, original->name);
                QCOMPARE(read->paths.keys(), original->paths.keys());
                for (QUuid const& key : read->paths.keys()) {
                    IndexPathInfo* r = read->paths.value(key);
                    IndexPathInfo* o = original->paths.value(key);
                    QCOMPARE(r->mappingGuid, key);
                    QCOMPARE(r->platform, o->platform);
                    QCOMPARE(r->simulator, o->simulator);
                    QCOMPARE(r->manual, o->manual);
                    // The original ends in a separator that the file does not keep. Reducing the
                    // doubled separators and cleaning both sides makes //data//Alpha//folder 0//
                    // and the folder read back equal.
                    QCOMPARE(QDir::cleanPath(r->path.replace("//", "/")), QDir::cleanPath(o->path.replace("//", "/")));
                }
            }
            // Writing what was read does not make the folders grow.
            QMap<QUuid, IndexInfo*> again;
            // Borrows the add-ons from result, which deletes them at the end of the pass; they
            // must not be deleted through this map.
            for (IndexInfo* read : qAsConst(result.addons)) again.insert(read->guid, read);
            QVERIFY(writer.writeMapping(again, path));
            QVERIFY(!readFile(path).contains("//"));
        }
        qDeleteAll(addons);
    }

    void failedWriteKeepsOldMapping() {
        const QString path = CIOUtils::Path::defaultMappingFilePath();
        const QByteArray old = "<?xml version=\"1.0\"?>\n<addonIndexes><addon name='old'/></addonIndexes>\n";
        writeFile(path, old);
        QMap<QUuid, IndexInfo*> addons;
        // Enough data to hit the limit set below: two GUIDs and a name take about 111 characters
        // per add-on, so 3000 of them need some 333,000 bytes against 262,144.
        for (int i = 0; i < 3000; ++i) {
            auto* addon = new IndexInfo;
            addon->guid = QUuid::createUuid();
            addon->name = QStringLiteral("Add-on number %1 with a long enough name").arg(i);
            IndexPathInfo* m = makeMapping(1, 2, QStringLiteral("/sims/fsx/addon/%1").arg(i), false);
            addon->paths.insert(m->mappingGuid, m);
            addons.insert(addon->guid, addon);
        }
        logText();
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process when a file grows past its limit. Ignored, it leaves
        // the write to fail with an error that the serializer can handle, so it has to be set
        // before the limit is.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Lowers the soft limit and leaves the hard one, so the process may raise it again without
        // special rights.
        limited.rlim_cur = 256 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        CDataIndexSerializer serializer;
        const bool written = serializer.writeMapping(addons, path);
        // Limit and handler apply to the whole process, so they are restored before the checks
        // below, any of which may leave the function.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        qDeleteAll(addons);
        QVERIFY(!written);
        // The old mapping must survive byte for byte, so a partly written file may never take its
        // place.
        QCOMPARE(readFile(path), old);
        QVERIFY(logText().contains(QStringLiteral("[6][0]")));
        QVERIFY(logText().contains(QStringLiteral("Cannot write file '%1'").arg(path)));
    }

    void folderBlockedByFileFailsAndLogs() {
        // A plain file where a folder is needed stops the creation of data below it for every
        // user, whereas missing permissions would not stop root.
        const QString blocker = writeFile(QDir::tempPath() + "/blocked", "plain file");
        const QString path = blocker + "/data/mapping.index";
        CDataIndexSerializer serializer;
        QVERIFY(!serializer.writeMapping({}, path));
        QCOMPARE(readFile(blocker), QByteArray("plain file"));
        QVERIFY(logText().contains(QStringLiteral("Cannot write file '%1'").arg(path)));
    }
};

CV_TEST_MAIN(TestDataIndexSerializer)
#include "tst_dataindexserializer.moc"
