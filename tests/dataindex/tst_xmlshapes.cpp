// Every reader of an XML file that comes from outside refuses the shapes that let a
// small file cost gigabytes or many seconds (entities declared by the document type,
// an element with more than the bound of attributes, more elements than the bound,
// elements nested deeper than the bound) and a file larger than the bound of its kind,
// each on its own road for an unreadable file, and leaves the files as they were (no
// lock left behind); documents without those shapes, predefined entities and character
// references included, and documents at the bounds still read.

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include "commands/cinstaller.h"
#include "dataindex/cbackupconfigserializer.h"
#include "dataindex/cdataindexserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cstringutils.h"
#include "foundation/cxmlreader.h"
#include "testfiles.h"
#include "testhome.h"

namespace {

const QUuid kAddon("{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}");
const QUuid kMapping("{00000000-0000-0000-0000-0000000000aa}");
const QString kEntities = QStringLiteral("declares entities, which this file never uses");
const QString kAttributes = QStringLiteral("has an element with more than 64 attributes");
const QString kElements = QStringLiteral("has more than 250000 elements");
const QString kDeep = QStringLiteral("is nested deeper than 256 levels");

enum EKind { Catalogue, MappingFile, BackupList, PackageFileList };

// The bytes a file of the kind may have.
qint64 boundOf(EKind kind) {
    switch (kind) {
        case Catalogue:
        case MappingFile:
            return CXmlReader::kMaxCatalogueBytes;
        case BackupList:
            return CXmlReader::kMaxBackupIndexBytes;
        case PackageFileList:
            return CXmlReader::kMaxFileListBytes;
    }
    return 0;
}

// The backup list's archive, and the length of its MD5 sum, which fill its marks.
QString archiveName() {
    return CStringUtils::guidToString(kMapping) + "_20240101000000.bak";
}
const int kHashLength = 32;

// A document of the kind with its marks: {DOCTYPE} before the root, {ROOT} and
// {RECORD} at the end of the root's and of a record element's attributes, {TEXT}
// where text may stand; how many attributes the two elements carry already, how many
// elements the document has, and the depth of the element that holds {TEXT}.
struct Template {
    QByteArray text;
    int rootAttributes;
    int recordAttributes;
    int elements;
    int textDepth;
};

Template templateOf(EKind kind) {
    const QByteArray addon = kAddon.toString().toLatin1();
    switch (kind) {
        case Catalogue:
            return {
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n{DOCTYPE}<addonIndexes cycle=\"2401\" "
                "id=\"{11111111-2222-3333-4444-555555555555}\"{ROOT}><addon name=\"A\" guid=\"" +
                    addon +
                    "\" masterfile=\"m\" revision=\"2\"{RECORD}><mapping platform=\"MAC\" simulator=\"XP11\">"
                    "<directory path=\"/x\"/>{TEXT}</mapping></addon></addonIndexes>",
                2, 4, 4, 3};
        case MappingFile:
            return {"{DOCTYPE}<addonIndexes{ROOT}><addon name=\"A\" guid=\"" + addon +
                        "\"{RECORD}><mapping platform=\"MAC\" simulator=\"XP11\" mappingGuid=\"" +
                        kMapping.toString().toLatin1() +
                        "\" specified=\"manual\"><directory path=\"/x\"/>{TEXT}</mapping></addon></addonIndexes>",
                    0, 2, 4, 3};
        case BackupList:
            return {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n{DOCTYPE}<backupfiles{ROOT}><addon guid=\"" +
                        CStringUtils::guidToString(kAddon).toLatin1() + "\" mappingGuid=\"" +
                        CStringUtils::guidToString(kMapping).toLatin1() +
                        "\"{RECORD}><file hash=\"{HASH}\" cycle=\"1\" revision=\"1\" name=\"{ARCHIVE}\">{TEXT}"
                        "</file></addon></backupfiles>",
                    0, 2, 3, 3};
        case PackageFileList:
            return {
                "<?xml version=\"1.0\"?>\n{DOCTYPE}<files cycle=\"2301\" revision=\"2\"{ROOT}>"
                "<sim simulator=\"XP11\"{RECORD}><file name=\"a.dat\"/></sim>{TEXT}</files>",
                2, 1, 3, 1};
    }
    return {};
}

// " a1="1" ... " up to `total` attributes on an element that has `present` already.
QByteArray attributesUpTo(int total, int present) {
    QByteArray text;
    for (int i = present + 1; i <= total; ++i)
        text += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    return text;
}

// The shape's parts, to fill into a template.
struct Shape {
    QByteArray doctype;
    QByteArray root;  // attributes; "64" / "65" ask for that many on the element
    QByteArray record;
    QByteArray text;  // "elements N" / "levels N": the document has N elements, or is N deep;
                      // "bytes N": one text that makes the file N bytes longer than its bound
};

QByteArray fill(EKind kind, Shape const& shape) {
    const Template t = templateOf(kind);
    auto attributes = [](QByteArray const& asked, int present) {
        bool number = false;
        const int total = asked.toInt(&number);
        return number ? attributesUpTo(total, present) : asked;
    };
    QByteArray text = shape.text;
    const QList<QByteArray> asked = text.split(' ');
    if (asked.first() == "elements") {
        text = QByteArray("<e/>").repeated(asked.last().toInt() - t.elements);
    } else if (asked.first() == "levels") {
        const int levels = asked.last().toInt() - t.textDepth;
        text = QByteArray("<n>").repeated(levels) + QByteArray("</n>").repeated(levels);
    }
    QByteArray document = t.text;
    document.replace("{DOCTYPE}", shape.doctype);
    document.replace("{ROOT}", attributes(shape.root, t.rootAttributes));
    document.replace("{RECORD}", attributes(shape.record, t.recordAttributes));
    if (asked.first() == "bytes") {
        // The backup list's marks are filled later, each with a text of its own length.
        qint64 size = document.size() - QByteArray("{TEXT}").size();
        if (kind == BackupList)
            size += kHashLength - QByteArray("{HASH}").size() + archiveName().size() - QByteArray("{ARCHIVE}").size();
        text = QByteArray(int(boundOf(kind) + asked.last().toInt() - size), 'x');
    }
    document.replace("{TEXT}", text);
    return document;
}

// What a reader made of a document: whether it read it (one record), and the text
// that tells of a refusal (the error, or the log line of a backup index moved aside).
struct Outcome {
    bool read = false;
    QString text;
};

QString dataFolder() {
    return QFileInfo(CIOUtils::Path::defaultMappingFilePath()).path();
}

Outcome readCatalogue(QString const& path, QByteArray const& document) {
    cvtest::writeFile(path, document);
    CDataIndexSerializer serializer;
    QList<IndexInfo*> found;
    QObject::connect(&serializer, &CDataIndexSerializer::addonFound, [&found](IndexInfo* addon) { found << addon; });
    QSignalSpy errors(&serializer, &CSerializerBase::taskError);
    serializer.deserialize(path);
    Outcome outcome;
    outcome.read = errors.isEmpty() && found.size() == 1;
    if (!errors.isEmpty()) outcome.text = errors.first().first().value<Exception>().message;
    qDeleteAll(found);
    [&] { QCOMPARE(cvtest::readFile(path), document); }();
    return outcome;
}

Outcome readBackupList(QByteArray document) {
    // An intact archive for the entry, so that a read index lists one.
    const QString archive = archiveName();
    const QString archivePath = CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), archive);
    cvtest::writeFile(archivePath, QByteArray(2048, 'z'));
    const QByteArray hash = CIOUtils::hashFile(archivePath).toLatin1();
    [&] { QCOMPARE(hash.size(), kHashLength); }();
    document.replace("{HASH}", hash);
    document.replace("{ARCHIVE}", archive.toLatin1());
    const QString path = CIOUtils::Path::defaultBackupIndexFilePath();
    cvtest::writeFile(path, document);

    Outcome outcome;
    {
        CBackupConfigSerializer serializer;
        const QList<AddonBackupInfo*> listed =
            serializer.deserialize(QVariant::fromValue(new MappingGuid{kAddon, kMapping}))
                .value<QList<AddonBackupInfo*>>();
        outcome.read = listed.size() == 1;
        qDeleteAll(listed);
    }
    [&] {
        QCOMPARE(cvtest::readFile(path), document);  // a listing changes nothing
        QVERIFY(!QFileInfo::exists(path + ".lock"));
    }();
    if (outcome.read) return outcome;

    // The next record moves the refused index aside, as it is, and says why.
    const QString next = CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(),
                                                    CStringUtils::guidToString(kMapping) + "_20240102000000.bak");
    cvtest::writeFile(next, QByteArray(2048, 'y'));
    AddonBackupInfo info;
    info.addonGuid = kAddon;
    info.mappingGuid = kMapping;
    info.date = QDateTime(QDate(2024, 1, 2), QTime(0, 0));
    info.hash = CIOUtils::hashFile(next);
    {
        CBackupConfigSerializer serializer;
        // Only the refused index is looked at here, not the archives it recorded.
        serializer.setArchiveReader([](QString const&, QUuid const&, AddonBackupInfo*, QString* why) {
            *why = QStringLiteral("not read here");
            return false;
        });
        serializer.serialize(QVariant::fromValue(&info));
    }
    const QStringList aside =
        QDir(CIOUtils::Path::defaultBackupDirectory()).entryList({"backup.index.*.broken"}, QDir::Files);
    [&] {
        QCOMPARE(aside.size(), 1);
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultBackupDirectory() + "/" + aside.first()), document);
    }();
    outcome.text = QString::fromUtf8(cvtest::readFile(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME)));
    return outcome;
}

Outcome installPackage(QByteArray const& document) {
    const QString package = cvtest::temporaryHome() + "/package";
    const QString target = cvtest::temporaryHome() + "/addon";
    cvtest::writeFile(package + "/index.xml", document);
    cvtest::writeFile(package + "/a.dat", "new");
    cvtest::writeFile(target + "/a.dat", "old");
    cvtest::writeFile(target + "/keep.dat", "kept");
    const QMap<QString, QByteArray> before = cvtest::snapshot(target);
    CInstaller installer;
    QStringList errors;
    QObject::connect(&installer, &CInstaller::error,
                     [&errors](ErrorCode::EErrorCode, QString message) { errors << message; });
    installer.install(package, target, QStringLiteral("XP11"));
    Outcome outcome;
    outcome.read = errors.isEmpty() && cvtest::readFile(target + "/a.dat") == "new";
    outcome.text = errors.join('\n');
    if (!outcome.read) [&] { QCOMPARE(cvtest::snapshot(target), before); }();
    [&] { QCOMPARE(cvtest::readFile(package + "/index.xml"), document); }();
    return outcome;
}

Outcome readKind(EKind kind, QByteArray const& document) {
    switch (kind) {
        case Catalogue:
            return readCatalogue(dataFolder() + "/data.index", document);
        case MappingFile:
            return readCatalogue(dataFolder() + "/mapping.index", document);
        case BackupList:
            return readBackupList(document);
        case PackageFileList:
            return installPackage(document);
    }
    return {};
}

}  // namespace

Q_DECLARE_METATYPE(Shape)

class TestXmlShapes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        CLogger::LOG_FILENAME = QStringLiteral("test.log");
        registerDataIndexMetaTypes();
        registerFoundationMetaTypes();
    }
    void init() {
        cvtest::resetTemporaryHome();
        QDir().mkpath(QFileInfo(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME)).path());
    }

    void shapes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<QString>("cause");  // empty: the document reads
        // One entity of 4,000 characters referenced 5,000 times: 20 MB if expanded.
        const QByteArray big = "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>";
        const QByteArray many = QByteArray("&e;").repeated(5000);
        QByteArray laughs = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
        for (int i = 1; i <= 9; ++i)
            laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                      QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        laughs += "]>";

        const QList<QPair<EKind, const char*>> kinds{{Catalogue, "catalogue"},
                                                     {MappingFile, "mapping file"},
                                                     {BackupList, "backup list"},
                                                     {PackageFileList, "package file list"}};
        for (auto const& kind : kinds) {
            auto row = [&](const char* name, Shape const& shape, QString const& cause) {
                QTest::addRow("%s: %s", kind.second, name) << int(kind.first) << shape << cause;
            };
            row("entity in an attribute", Shape{big, "", " note=\"" + many + "\"", ""}, kEntities);
            row("entity in text", Shape{big, "", "", many}, kEntities);
            row("parameter entity", Shape{"<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]>", "", "", "&e;"},
                kEntities);
            row("external entity", Shape{"<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>", "", "", "&e;"},
                kEntities);
            row("entity chain", Shape{laughs, "", "", "&l9;"}, kEntities);
            row("64 attributes on the root", Shape{"", "64", "", ""}, QString());
            row("65 attributes on the root", Shape{"", "65", "", ""}, kAttributes);
            row("64 attributes on a record", Shape{"", "", "64", ""}, QString());
            row("65 attributes on a record", Shape{"", "", "65", ""}, kAttributes);
            const QByteArray most = QByteArray::number(CXmlReader::kMaxElements);
            row("as many elements as allowed", Shape{"", "", "", "elements " + most}, QString());
            row("one element more", Shape{"", "", "", "elements " + QByteArray::number(CXmlReader::kMaxElements + 1)},
                kElements);
            row("256 levels", Shape{"", "", "", "levels 256"}, QString());
            row("257 levels", Shape{"", "", "", "levels 257"}, kDeep);
            row("as many bytes as allowed", Shape{"", "", "", "bytes 0"}, QString());
            row("one byte more", Shape{"", "", "", "bytes 1"},
                QStringLiteral("is %1 bytes long, more than %2 bytes")
                    .arg(boundOf(kind.first) + 1)
                    .arg(boundOf(kind.first)));
            row("predefined entities, character references and a bare document type",
                Shape{"<!DOCTYPE r>", "", " note=\"&amp;&#233;&quot;\"", "&lt;&#xe9;&apos;&gt;"}, QString());
        }
    }
    void shapes() {
        QFETCH(int, kind);
        QFETCH(Shape, shape);
        QFETCH(QString, cause);
        const Outcome outcome = readKind(EKind(kind), fill(EKind(kind), shape));
        if (QTest::currentTestFailed()) return;
        QVERIFY2(outcome.read == cause.isEmpty(), qPrintable(outcome.text));
        if (!cause.isEmpty()) QVERIFY2(outcome.text.contains(cause), qPrintable(outcome.text));
    }
};

CV_TEST_MAIN(TestXmlShapes)
#include "tst_xmlshapes.moc"
