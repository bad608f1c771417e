/*
 * Tests the limits CXmlReader puts on a document: depth, element count, attributes per element,
 * declared entities and size in bytes. The same limits are tried through parse() on bytes, Stream
 * on a device, and readFile() and parseFile() on a path. Small helpers build documents that sit
 * exactly at a limit or one step past it, so an off-by-one error shows. Refusals are checked for
 * their result code and for what they leave behind: an empty document or byte array and, for the
 * stream, a reader that stopped early. Result codes travel through the tables as int, because a
 * value's type must match its column.
 */
#include <QBuffer>
#include <QDomDocument>
#include <QTextCodec>
#include <QtTest>
#include <cstring>
#include <memory>

#include "foundation/cxmlreader.h"
#include "testfiles.h"
#include "testhome.h"

namespace {
// Gives elements nested `depth` levels deep with nothing inside the innermost, so the first "</e>"
// marks the deepest point. Tests insert there to add one more level.
QByteArray nested(int depth) {
    QByteArray xml = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i) xml += "<e>";
    for (int i = 0; i < depth; ++i) xml += "</e>";
    return xml;
}

// An element with `count` attributes whose values are `value`.
QByteArray element(int count, QByteArray const& value = "v") {
    QByteArray xml = "<r";
    // Attributes are numbered from 1, because XML forbids two of the same name in one element:
    // element(2) is <r a1="v" a2="v"/>. The value goes between double quotes and must not contain
    // one.
    for (int i = 1; i <= count; ++i) xml += " a" + QByteArray::number(i) + "=\"" + value + "\"";
    return xml + "/>";
}

QByteArray encoded(const char* codec, QString const& text) {
    // The name must be one that QTextCodec knows, since codecForName() gives null for others.
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

// A device whose size is not known before it is read, as a pipe's.
class Pipe : public QIODevice {
public:
    explicit Pipe(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    // A sequential device has no total size to ask for, so a reader learns the length only by
    // reaching the end.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Hands out what is left, at most maxSize: with 10 bytes, 8 of them read and room for 16,
        // it copies 2. The next call finds nothing and returns -1, which tells QIODevice that no
        // more data will come.
        const qint64 count = qMin(maxSize, qint64(m_bytes.size()) - m_at);
        if (count <= 0) return -1;
        std::memcpy(data, m_bytes.constData() + m_at, size_t(count));
        m_at += count;
        return count;
    }
    // QIODevice declares this pure virtual, so it has to exist; the tests only read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};
}  // namespace

class TestCXmlReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void depthLimit_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("result");
        // The depth counts the root as level 1, so 256 levels are still accepted and 257 are not.
        QTest::newRow("256 levels") << nested(256) << int(CXmlReader::Ok);
        QTest::newRow("257 levels") << nested(257) << int(CXmlReader::TooDeep);
        QTest::newRow("30000 levels") << nested(30000) << int(CXmlReader::TooDeep);
        // Unclosed: refused by its depth before its end is seen.
        QTest::newRow("30000 open") << QByteArray("<e>").repeated(30000) << int(CXmlReader::TooDeep);
        QTest::newRow("not XML") << QByteArray("<a><b></a>") << int(CXmlReader::NotWellFormed);
        QTest::newRow("empty") << QByteArray() << int(CXmlReader::NotWellFormed);
        // 20000 siblings are only two levels deep; a counter that missed the end of an empty
        // element would refuse them.
        QTest::newRow("wide") << "<r>" + QByteArray("<e/>").repeated(20000) + "</r>" << int(CXmlReader::Ok);
        // Empty elements and closed siblings leave the depth where it was; a slash in a
        // value closes nothing.
        QByteArray level = nested(254);
        // The insertion point is 254 levels deep. The siblings reach level 255 and close again,
        // then nested(2) goes to exactly 256. mid(21) cuts off the 21 characters of the XML
        // declaration, which may stand only at the start of a document.
        level.insert(level.indexOf("</e>"), "<e a=\"/\" b='/'/><e/><e></e><e x=\"/\"></e>" + nested(2).mid(21));
        QTest::newRow("256 levels past closed siblings") << level << int(CXmlReader::Ok);
        QByteArray inner = nested(256);
        // An empty element counts as a level too: inside 256 open ones, <e/> is the 257th.
        inner.insert(inner.indexOf("</e>"), "<e/>");
        QTest::newRow("257 levels, the last empty") << inner << int(CXmlReader::TooDeep);
        QByteArray quoted = nested(256);
        // The slash in the quoted value must not make this start tag look like an empty element;
        // it opens level 257.
        quoted.insert(quoted.indexOf("</e>"), "<e a=\"/\">x</e>");
        QTest::newRow("257 levels, a slash in a value") << quoted << int(CXmlReader::TooDeep);
        // Only <r> is a real element here. The 300 tags in the comment and the 300 in the CDATA
        // section are plain text.
        QTest::newRow("levels in a comment and CDATA")
            << "<r><!-- " + QByteArray("<e>").repeated(300) + " --><![CDATA[" + QByteArray("<e>").repeated(300) +
                   "]]></r>"
            << int(CXmlReader::Ok);
    }
    void depthLimit() {
        QFETCH(QByteArray, xml);
        QFETCH(int, result);
        QDomDocument document;
        // The document starts out filled, so the check below shows that a refusal clears it and
        // does not leave old content for the caller.
        document.setContent(QStringLiteral("<old/>"));
        CXmlReader::Error error;
        QCOMPARE(int(CXmlReader::parse(xml, &document, &error)), result);
        if (result == CXmlReader::Ok) {
            QVERIFY(!document.documentElement().isNull());
        } else {
            QVERIFY(document.documentElement().isNull());
            QVERIFY(!error.message.isEmpty());
        }
    }

    // The refused shapes are found from the text alone: markup that only looks like
    // them (in comments, CDATA, instructions, quoted values) counts for nothing, and a
    // document in another encoding is checked as the text it decodes to.
    void refusedShapes_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("result");
        const int entities = CXmlReader::DeclaresEntities;
        const int attributes = CXmlReader::TooManyAttributes;
        const int elements = CXmlReader::TooManyElements;
        const int deep = CXmlReader::TooDeep;
        const int ok = CXmlReader::Ok;
        // <r> itself counts, so one child fewer than the limit makes exactly kMaxElements.
        const QByteArray wide = "<r>" + QByteArray("<e/>").repeated(CXmlReader::kMaxElements - 1) + "</r>";
        QTest::newRow("as many elements as allowed") << wide << ok;
        // Position 3 is just after "<r>". The insertion works on a copy, because `wide` is used
        // again for the UTF-16 row.
        QTest::newRow("one element more") << QByteArray(wide).insert(3, "<e></e>") << elements;
        QTest::newRow("a million elements") << "<r>" + QByteArray("<e/>").repeated(1000000) + "</r>" << elements;
        // Each block alone holds as many tags as the limit allows, so counting either of them
        // would refuse the document.
        QTest::newRow("elements in comments and CDATA")
            << "<r><!--" + QByteArray("<e/>").repeated(CXmlReader::kMaxElements) + "--><![CDATA[" +
                   QByteArray("<e/>").repeated(CXmlReader::kMaxElements) + "]]></r>"
            << ok;
        QTest::newRow("257 levels") << nested(257) << deep;
        QTest::newRow("general entity") << QByteArray("<!DOCTYPE r [<!ENTITY e \"x\">]><r/>") << entities;
        QTest::newRow("entity after other declarations")
            << QByteArray("<!DOCTYPE r [<!ELEMENT r ANY><!-- c --><?p x?><!ENTITY e \"x\">]><r/>") << entities;
        QTest::newRow("parameter entity") << QByteArray("<!DOCTYPE r [<!ENTITY % p \"x\">]><r/>") << entities;
        // The quoted identifier contains "]" and ">", which must not be taken for the end of the
        // document type; the entity comes after it.
        QTest::newRow("entity after a literal with a bracket")
            << QByteArray("<!DOCTYPE r SYSTEM \"a]>\" [<!ENTITY e \"x\">]><r/>") << entities;
        QTest::newRow("entity behind a conditional section")
            << QByteArray("<!DOCTYPE r [<![INCLUDE[<!ENTITY e \"x\">]]>]><r/>") << entities;
        // A document type without entity declarations is accepted, and so are predefined entities
        // and character references.
        QTest::newRow("bare document type") << QByteArray("<!DOCTYPE r><r>&amp;&#233;</r>") << ok;
        QTest::newRow("external document type") << QByteArray("<!DOCTYPE r SYSTEM \"r.dtd\"><r/>") << ok;
        QTest::newRow("entity text in a comment") << QByteArray("<!-- <!DOCTYPE r [<!ENTITY e 'x'>]> --><r/>") << ok;
        QTest::newRow("entity text in CDATA") << QByteArray("<r><![CDATA[<!DOCTYPE r [<!ENTITY e 'x'>]>]]></r>") << ok;
        QTest::newRow("entity text in an instruction") << QByteArray("<?p <!DOCTYPE r [<!ENTITY e 'x'>]> ?><r/>") << ok;
        QTest::newRow("64 attributes") << element(64) << ok;
        QTest::newRow("65 attributes") << element(65) << attributes;
        QTest::newRow("40000 attributes") << element(40000) << attributes;
        // Each value is three apostrophes between double quotes. An odd number would leave a scan
        // that paired them regardless of the outer quotes stuck inside a value.
        QTest::newRow("quotes in values") << element(64, "'\'\'") << ok;
        // Text and comments hold 70 attribute look-alikes each, both above the limit of 64, and
        // none of them belongs to a tag.
        QTest::newRow("attributes in text and comments")
            << "<r>" + QByteArray("a=\"1\" ").repeated(70) + "<!-- " + QByteArray("b='2' ").repeated(70) + "--></r>"
            << ok;
        QTest::newRow("65 long attributes") << element(65, QByteArray(2000, 'x')) << attributes;
        // The limit holds for each element by itself: 100 elements with 64 attributes make 6400 in
        // all and are accepted.
        QTest::newRow("64 on each of many elements") << "<w>" + element(64).repeated(100) + "</w>" << ok;
        // The 65 attributes are only declared, by turns with a default value and as #IMPLIED,
        // while <r/> writes none. The declarations count towards the limit all the same.
        QByteArray defaults = "<!DOCTYPE r [<!ATTLIST r";
        for (int i = 1; i <= 65; ++i)
            defaults += " d" + QByteArray::number(i) + (i % 2 ? " CDATA \"x\"" : " CDATA #IMPLIED");
        QTest::newRow("65 attributes declared") << defaults + ">]><r/>" << attributes;
        QTest::newRow("attributes declared") << QByteArray(
                                                    "<!DOCTYPE r [<!ATTLIST r a CDATA #FIXED \"x\" b (y|z) "
                                                    "#REQUIRED>]><r b=\"y\"/>")
                                             << ok;
        // In UTF-16 and UTF-32 the letters of the declaration are separated by zero bytes, so a
        // search of the raw bytes would miss it. These rows need the check to run on decoded text.
        const QString withEntity = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r/>");
        QTest::newRow("UTF-16 with entity") << encoded("UTF-16", withEntity) << entities;
        QTest::newRow("UTF-16LE with entity") << encoded("UTF-16LE", withEntity) << entities;
        QTest::newRow("UTF-32BE with entity") << encoded("UTF-32BE", withEntity) << entities;
        QTest::newRow("UTF-16 with 65 attributes") << encoded("UTF-16", QString::fromLatin1(element(65))) << attributes;
        QTest::newRow("UTF-16 with 257 levels") << encoded("UTF-16", QString::fromLatin1(nested(257))) << deep;
        QTest::newRow("UTF-16 with one element more")
            << encoded("UTF-16", QString::fromLatin1(QByteArray(wide).insert(3, "<e/>"))) << elements;
        QTest::newRow("UTF-16") << encoded("UTF-16", QString::fromUtf8("<r a=\"\xc3\xa9\"/>")) << ok;
        QTest::newRow("declared UTF-16 with entity")
            << encoded(
                   "UTF-16LE",
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r/>"))
            << entities;
        QTest::newRow("declared ISO-8859-15 with entity")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r/>")
            << entities;
        // Byte 0xa4 is not valid UTF-8 on its own, so this document reads only if the declared
        // encoding is followed.
        QTest::newRow("declared ISO-8859-15")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><r a=\"\xa4\"/>") << ok;
    }
    void refusedShapes() {
        QFETCH(QByteArray, xml);
        QFETCH(int, result);
        QDomDocument document;
        CXmlReader::Error error;
        QCOMPARE(int(CXmlReader::parse(xml, &document, &error)), result);
        // The messages carry the limits as plain numbers, so changing kMaxElements or another
        // limit means changing the text here too.
        if (result == CXmlReader::DeclaresEntities)
            QCOMPARE(error.message, QStringLiteral("The document declares entities, which this file never uses."));
        if (result == CXmlReader::TooManyAttributes)
            QCOMPARE(error.message, QStringLiteral("The document has an element with more than 64 attributes."));
        if (result == CXmlReader::TooManyElements)
            QCOMPARE(error.message, QStringLiteral("The document has more than 250000 elements."));
        if (result == CXmlReader::TooDeep)
            QCOMPARE(error.message, QStringLiteral("The document is nested deeper than 256 levels."));
        // Works in both directions: an accepted document has a root element, and a refused one has
        // none.
        QCOMPARE(document.documentElement().isNull(), result != CXmlReader::Ok);
    }

    // The text is read as the document was meant: the declared encoding, references.
    void decodedDocuments() {
        QDomDocument document;
        QCOMPARE(CXmlReader::parse("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><r a=\"\xa4\"/>", &document),
                 CXmlReader::Ok);
        // 0xa4 is the euro sign, U+20AC, in ISO-8859-15 but the general currency sign in Latin-1,
        // so this tells the two encodings apart.
        QCOMPARE(document.documentElement().attribute("a"), QString(QChar(0x20ac)));
        QCOMPARE(
            CXmlReader::parse(encoded("UTF-16", QString::fromUtf8("<r a=\"\xc3\xa9\">&amp;&#233;</r>")), &document),
            CXmlReader::Ok);
        QCOMPARE(document.documentElement().attribute("a"), QString::fromUtf8("\xc3\xa9"));
        // Both references are resolved: &amp; gives "&", and &#233; gives U+00E9, the same
        // character as in the attribute.
        QCOMPARE(document.documentElement().text(), QString::fromUtf8("&\xc3\xa9"));
    }

    // A stream reader over a device stops before the parser reaches a refused tag: of
    // a tag with 40,000 attributes (quadratic for Qt to check) it never sees the end,
    // of a million elements it reads not much more than the bound.
    void streamStopsEarly_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("elementsAtMost");
        QTest::addColumn<int>("offsetBelow");
        // Only <w> may be reported, hence 1. The refused tag is more than 400,000 characters long,
        // so an offset below 65536 shows that most of it was never parsed.
        QTest::newRow("40000 attributes")
            << "<w>" + element(40000) + "</w>" << int(CXmlReader::TooManyAttributes) << 1 << 64 * 1024;
        // Each "<e/>" takes 4 characters, so the limit is reached after about 4 * kMaxElements of
        // them; the 64 KiB on top allow for what is read ahead in blocks.
        QTest::newRow("a million elements")
            << "<w>" + QByteArray("<e/>").repeated(1000000) + "</w>" << int(CXmlReader::TooManyElements)
            << CXmlReader::kMaxElements << 4 * CXmlReader::kMaxElements + 64 * 1024;
        QTest::newRow("30000 levels") << QByteArray("<e>").repeated(30000) << int(CXmlReader::TooDeep)
                                      << CXmlReader::kMaxDepth << 64 * 1024;
    }
    void streamStopsEarly() {
        QFETCH(QByteArray, xml);
        QFETCH(int, result);
        QFETCH(int, elementsAtMost);
        QFETCH(int, offsetBelow);
        // The buffer reads from xml without copying it, and the stream reads from the buffer. The
        // order of declaration destroys the stream first and the data last.
        QBuffer buffer(&xml);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        CXmlReader::Stream stream(&buffer);
        QXmlStreamReader& reader = stream.reader();
        int elements = 0;
        // atEnd() also turns true on an error, so the loop ends at the refusal. hasError() below
        // tells that apart from a normal end, and refusal() gives the reason.
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement) ++elements;
        QVERIFY(reader.hasError());
        QCOMPARE(int(stream.refusal()), result);
        QVERIFY2(elements <= elementsAtMost, qPrintable(QString::number(elements)));
        QVERIFY2(reader.characterOffset() < offsetBelow, qPrintable(QString::number(reader.characterOffset())));
    }

    // A document over the bound given is refused: before a byte is read when its size
    // is known, once the bound is passed when it is not, whatever its encoding; one at
    // the bound reads.
    void sizeBound_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("over");  // bytes past the bound
        QTest::addColumn<bool>("sequential");
        const QByteArray plain = "<r>" + QByteArray(5000, 'x') + "</r>";
        // UTF-16 takes two bytes for each of these characters. The UTF-16 rows therefore show that
        // the bound counts bytes of the input and not decoded characters.
        const QByteArray wide = encoded("UTF-16", QString::fromLatin1(plain));
        for (bool sequential : {false, true}) {
            const char* device = sequential ? "of unknown size" : "of known size";
            QTest::addRow("at the bound, %s", device) << plain << 0 << sequential;
            QTest::addRow("one byte over, %s", device) << plain << 1 << sequential;
            QTest::addRow("UTF-16 at the bound, %s", device) << wide << 0 << sequential;
            QTest::addRow("UTF-16 one byte over, %s", device) << wide << 1 << sequential;
        }
    }
    void sizeBound() {
        QFETCH(QByteArray, xml);
        QFETCH(int, over);
        QFETCH(bool, sequential);
        // The plain document has 3 + 5000 + 4 = 5007 bytes: with over at 0 the bound is 5007 and
        // it reads, with over at 1 the bound is 5006 and it is refused.
        const qint64 bound = xml.size() - over;
        // The two classes are unrelated for the conditional operator, so one side is cast to their
        // common base. The unique_ptr owns the device and is declared before the stream, so it
        // outlives it.
        std::unique_ptr<QIODevice> buffer(sequential ? static_cast<QIODevice*>(new Pipe(xml)) : new QBuffer(&xml));
        QVERIFY(buffer->open(QIODevice::ReadOnly));
        CXmlReader::Stream stream(buffer.get(), bound);
        QXmlStreamReader& reader = stream.reader();
        QString text;
        // The text is collected over all Characters tokens, since a reader over a device may
        // deliver one run of text in pieces.
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::Characters) text += reader.text();
        if (over == 0) {
            QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
            QCOMPARE(int(stream.refusal()), int(CXmlReader::Ok));
            QCOMPARE(text, QString(5000, 'x'));
            return;
        }
        QVERIFY(reader.hasError());
        QCOMPARE(int(stream.refusal()), int(CXmlReader::TooLarge));
        // As the document is just one byte over, its size is also the bound plus one. The same
        // text can therefore be expected whether the size was known or the bound was passed while
        // reading.
        QCOMPARE(stream.cause(), QStringLiteral("is %1 bytes long, more than %2 bytes").arg(xml.size()).arg(bound));
        // Of a device whose size is known, nothing was read.
        if (!sequential) QCOMPARE(buffer->pos(), 0);
    }

    // A whole file read under a bound: what the file holds now is what is reserved, and a
    // file that holds more than its size said is read to one byte past the bound.
    void readFile_data() {
        QTest::addColumn<QString>("path");  // empty: a file of 104 bytes
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("cause");
        const int ok = CXmlReader::Ok, tooLarge = CXmlReader::TooLarge;
        QTest::newRow("far under the bound") << QString() << CXmlReader::kMaxCatalogueBytes << ok << QString();
        // The cast gives the value the column's type; a plain int would not match a qint64 column.
        // A bound of -1 means no bound.
        QTest::newRow("at the bound") << QString() << qint64(104) << ok << QString();
        QTest::newRow("one byte over") << QString() << qint64(103) << tooLarge
                                       << QStringLiteral("is 104 bytes long, more than 103 bytes");
        QTest::newRow("no bound") << QString() << qint64(-1) << ok << QString();
        QTest::newRow("missing") << QStringLiteral("none.xml") << qint64(-1) << int(CXmlReader::CannotOpen)
                                 << QString();
        // Told by their type and never opened (a FIFO would hold the reader).
        QTest::newRow("a folder") << QStringLiteral("/") << qint64(-1) << int(CXmlReader::CannotOpen)
                                  << QStringLiteral("is a folder, not a file");
        QTest::newRow("a device") << QStringLiteral("/dev/null") << qint64(-1) << int(CXmlReader::CannotOpen)
                                  << QStringLiteral("is a device, not a file");
        // Linux's process files say they are empty and hold about a kilobyte, as a file
        // that grew since its size was looked at.
        QTest::newRow("grown, no bound") << QStringLiteral("/proc/self/status") << qint64(-1) << ok << QString();
        // With a bound of 100 the reader stops after 101 bytes, enough to know that the file is
        // too long, and reports the bytes it has read instead of the full length.
        QTest::newRow("grown past the bound") << QStringLiteral("/proc/self/status") << qint64(100) << tooLarge
                                              << QStringLiteral("is 101 bytes long, more than 100 bytes");
    }
    void readFile() {
        QFETCH(QString, path);
        QFETCH(qint64, bound);
        QFETCH(int, result);
        QFETCH(QString, cause);
        // 3 + 97 + 4 = 104 bytes, the size that the bounds and causes in the table are written
        // for.
        const QByteArray small = "<r>" + QByteArray(97, 'x') + "</r>";
        // An empty path stands for the small file written here and a relative one for a name in
        // the temporary home; absolute paths are used as they are. A system without these process
        // files skips their rows.
        if (path.isEmpty()) {
            path = cvtest::temporaryHome() + "/x/small.xml";
            cvtest::writeFile(path, small);
        } else if (path.startsWith("/proc/") && !QFileInfo::exists(path)) {
            QSKIP("no process files here");
        } else if (!path.startsWith('/')) {
            path = cvtest::temporaryHome() + "/x/" + path;
        }
        // The array starts with content, so the check for an empty one below shows that a failed
        // read clears it.
        QByteArray bytes = "left over";
        CXmlReader::Error error;
        QCOMPARE(int(CXmlReader::readFile(path, &bytes, &error, bound)), result);
        // The cause stays empty on success, and also for the missing file, where only the message
        // is set.
        QCOMPARE(error.cause, cause);
        if (result != CXmlReader::Ok) {
            QVERIFY(bytes.isEmpty());
            QVERIFY(!error.message.isEmpty());
            return;
        }
        if (path.startsWith("/proc/")) {
            // The content differs from run to run, so only its shape is checked. More than 200
            // bytes and a final newline show that reading went on past the reported size of zero
            // to the end.
            QVERIFY2(bytes.startsWith("Name:") && bytes.endsWith('\n') && bytes.size() > 200, bytes.constData());
            return;
        }
        QCOMPARE(bytes, small);
        // Not a byte more is reserved than the file holds, whatever the bound.
        QVERIFY2(bytes.capacity() < 4096, qPrintable(QString::number(bytes.capacity())));
    }

    void files() {
        const QString path = cvtest::temporaryHome() + "/x/deep.xml";
        // 300 levels are past the limit of 256, so the file opens and reads but its content is
        // refused.
        cvtest::writeFile(path, nested(300));
        QDomDocument document;
        CXmlReader::Error error;
        QCOMPARE(CXmlReader::parseFile(path, &document, &error), CXmlReader::TooDeep);
        QCOMPARE(error.message, QStringLiteral("The document is nested deeper than 256 levels."));
        QCOMPARE(CXmlReader::parseFile(path + ".none", &document, &error), CXmlReader::CannotOpen);
        cvtest::writeFile(path, "<r>" + QByteArray(97, 'x') + "</r>");  // 104 bytes
        // The same 104 bytes pass at a bound of 104 and fail at 103. The first call fills the
        // document, so the null check further down shows that the refusal emptied it again.
        QCOMPARE(CXmlReader::parseFile(path, &document, &error, 104), CXmlReader::Ok);
        QCOMPARE(CXmlReader::parseFile(path, &document, &error, 103), CXmlReader::TooLarge);
        // The message is the cause made into a sentence, with "The file" before it and a full stop
        // after it. The cause alone lets a caller put its own subject in front.
        QCOMPARE(error.message, QStringLiteral("The file is 104 bytes long, more than 103 bytes."));
        QCOMPARE(error.cause, QStringLiteral("is 104 bytes long, more than 103 bytes"));
        QVERIFY(document.isNull());
        cvtest::writeFile(path, "<a>\n<b>\n</a>");
        QCOMPARE(CXmlReader::parseFile(path, &document, &error), CXmlReader::NotWellFormed);
        // Lines count from 1. <b> is still open when </a> comes on the third line, and that is
        // where the error is reported.
        QCOMPARE(error.line, 3);
    }
};

CV_TEST_MAIN(TestCXmlReader)
#include "tst_cxmlreader.moc"
