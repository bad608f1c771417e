#include <QDomDocument>
#include <QtTest>

#include "foundation/cxmlreader.h"
#include "testfiles.h"
#include "testhome.h"

namespace {
QByteArray nested(int depth) {
    QByteArray xml = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i) xml += "<e>";
    for (int i = 0; i < depth; ++i) xml += "</e>";
    return xml;
}
}  // namespace

class TestCXmlReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void depthLimit_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("result");
        QTest::newRow("256 levels") << nested(256) << int(CXmlReader::Ok);
        QTest::newRow("257 levels") << nested(257) << int(CXmlReader::TooDeep);
        QTest::newRow("30000 levels") << nested(30000) << int(CXmlReader::TooDeep);
        // Unclosed: refused by its depth before its end is seen.
        QTest::newRow("30000 open") << QByteArray("<e>").repeated(30000) << int(CXmlReader::TooDeep);
        QTest::newRow("not XML") << QByteArray("<a><b></a>") << int(CXmlReader::NotWellFormed);
        QTest::newRow("empty") << QByteArray() << int(CXmlReader::NotWellFormed);
        QTest::newRow("wide") << "<r>" + QByteArray("<e/>").repeated(20000) + "</r>" << int(CXmlReader::Ok);
    }
    void depthLimit() {
        QFETCH(QByteArray, xml);
        QFETCH(int, result);
        QDomDocument document;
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

    void files() {
        const QString path = cvtest::temporaryHome() + "/x/deep.xml";
        cvtest::writeFile(path, nested(300));
        QDomDocument document;
        CXmlReader::Error error;
        QCOMPARE(CXmlReader::parseFile(path, &document, &error), CXmlReader::TooDeep);
        QCOMPARE(error.message, QStringLiteral("Elements are nested deeper than 256 levels."));
        QCOMPARE(CXmlReader::parseFile(path + ".none", &document, &error), CXmlReader::CannotOpen);
        cvtest::writeFile(path, "<a>\n<b>\n</a>");
        QCOMPARE(CXmlReader::parseFile(path, &document, &error), CXmlReader::NotWellFormed);
        QCOMPARE(error.line, 3);
    }
};

CV_TEST_MAIN(TestCXmlReader)
#include "tst_cxmlreader.moc"
