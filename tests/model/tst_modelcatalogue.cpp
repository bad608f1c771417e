// The model when the server's catalogue cannot be refreshed, against the stand-in
// server's demo world on the recording fake window: each failed road (the index
// record, the download of "data.index", a "data.index" that is no index) with a stored
// catalogue to fall back on and without one, and a save after the server dropped an
// add-on. Every case starts with a data index as a new process has it.

#include <QDomDocument>
#include <QFileInfo>

#include "demomodel.h"
#include "downloader/chttpdownloadworker.h"
#include "foundation/cxmlreader.h"
#include "session/crestutilities.h"

using modeltest::DemoModel;
using modeltest::FakeWindow;
using modeltest::rowKey;

namespace {

const QString kStoredUsed = QStringLiteral("The add-on catalogue could not be refreshed; the stored one is used.");
const QString kNotSaved = QStringLiteral("The add-on catalogue could not be read; your mappings were not saved.");

// "addon/mapping" of every mapping in a mapping file.
QStringList mappingKeys(QString const& path) {
    QStringList keys;
    QDomDocument document;
    if (!document.setContent(cvtest::readFile(path))) return keys;
    for (QDomElement addon = document.documentElement().firstChildElement("addon"); !addon.isNull();
         addon = addon.nextSiblingElement("addon"))
        for (QDomElement mapping = addon.firstChildElement("mapping"); !mapping.isNull();
             mapping = mapping.nextSiblingElement("mapping"))
            keys << rowKey(QUuid(addon.attribute("guid")), QUuid(mapping.attribute("mappingGuid")));
    keys.sort();
    return keys;
}

// The document without the add-on's element.
QByteArray withoutAddon(QByteArray const& index, QUuid const& addon) {
    QDomDocument document;
    document.setContent(index);
    QDomElement root = document.documentElement();
    for (QDomElement element = root.firstChildElement("addon"); !element.isNull();
         element = element.nextSiblingElement("addon")) {
        if (QUuid(element.attribute("guid")) != addon) continue;
        root.removeChild(element);
        break;
    }
    return document.toByteArray(1);
}

}  // namespace

class TestModelCatalogue : public QObject {
    Q_OBJECT
    DemoModel m_demo;
    QByteArray m_served;  // the served catalogue as it was before a case changed it

    FakeWindow& window() { return *m_demo.window; }
    CMainWindowModel* model() { return m_demo.model; }
    QString servedIndexPath() const { return QString::fromStdString(m_demo.world.filesDir) + "/data.index"; }

    // The model started with a data index that has read nothing yet.
    bool startFresh() {
        if (!modeltest::allIdle()) return false;
        delete CDataIndex::instance();
        auto fresh = std::make_unique<FakeWindow>();
        // Through the start-up to the filled list; each case checks the rows.
        m_demo.startModel(std::move(fresh));
        return m_demo.model && modeltest::allIdle();
    }

    // The stored "data.index" as one of an earlier catalogue: a run asks for the new one.
    void storeOutdatedIndex() {
        QByteArray stored = cvtest::readFile(servedIndexPath());
        stored.replace(QByteArray(m_demo.world.dataIndexId.c_str()), "{00000000-1111-2222-3333-444444444444}");
        cvtest::writeFile(CIOUtils::Path::defaultDataIndexPath(), stored);
    }

    void setRoad(QString const& road) {
        standin::Fault fault;
        if (road == "record") {
            fault.status = 503;
            m_demo.server->setFault("/api/1/vazurid/index", fault);
        } else if (road == "stall") {
            CRestUtilities::setStallTimeout(1500);
            fault.stallMs = 30000;
            m_demo.server->setFault("/api/1/vazurid/index", fault);
        } else if (road == "download" || road == "missing") {
            // Every request, the size request first, answered so.
            fault.status = road == "download" ? 503 : 404;
            m_demo.server->setFault("/data.index", fault);
        } else if (road == "busy ranges" || road == "refused ranges") {
            // The size answered, every range refused.
            if (road == "busy ranges")
                fault.busyFirstMs = 3600 * 1000;
            else
                fault.emptyRangeStatus = 500;
            m_demo.server->setFault("/data.index", fault);
        } else if (road == "size") {
            // The served catalogue with blanks after it, one byte more than the bound.
            QByteArray body = cvtest::readFile(servedIndexPath());
            m_served = body;
            body += QByteArray(int(CXmlReader::kMaxCatalogueBytes + 1 - body.size()), ' ');
            cvtest::writeFile(servedIndexPath(), body);
        } else if (road == "entities" || road == "attributes" || road == "elements") {
            // The served catalogue in a shape the program refuses (a fresh world is
            // written for every case).
            QByteArray body = cvtest::readFile(servedIndexPath());
            m_served = body;
            const int root = body.indexOf("<addonIndexes");
            if (road == "entities") {
                body.insert(root, "<!DOCTYPE addonIndexes [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>");
                body.replace("name=\"", "name=\"" + QByteArray("&e;").repeated(100));
            } else if (road == "attributes") {
                QByteArray attributes;
                for (int i = 0; i < 70; ++i) attributes += " x" + QByteArray::number(i) + "=\"1\"";
                body.insert(body.indexOf("<addon ", root) + 6, attributes);
            } else {
                body.replace("</addonIndexes>",
                             QByteArray("<e/>").repeated(CXmlReader::kMaxElements) + "</addonIndexes>");
            }
            cvtest::writeFile(servedIndexPath(), body);
        } else {
            fault.body = "<html><body>Maintenance</body></html>";
            fault.contentType = "text/html";
            m_demo.server->setFault("/data.index", fault);
        }
    }

    static bool busyRoad(QString const& road) { return road == "download" || road == "busy ranges"; }

    // The cause a failed download of the catalogue names.
    QString downloadCause(QString const& road) const {
        const QString url = QString::fromStdString(m_demo.world.dataIndexUrl);
        const QString range = QStringLiteral("0-%1").arg(QFileInfo(servedIndexPath()).size() - 1);
        if (road == "download")
            return QStringLiteral("The server answered 503 (Service Unavailable) when asked for the size of %1.")
                .arg(url);
        if (road == "missing")
            return QStringLiteral("The server answered 404 (Not Found) when asked for the size of %1.").arg(url);
        if (road == "busy ranges")
            return QStringLiteral("Unexpected answer to the range request %1: HTTP status 503.").arg(range);
        if (road == "refused ranges")
            return QStringLiteral("Unexpected answer to the range request %1: HTTP status 500.").arg(range);
        return QString();
    }

    // The server answers again as it should.
    void clearRoad() {
        m_demo.server->clearFaults();
        if (!m_served.isEmpty()) cvtest::writeFile(servedIndexPath(), m_served);
    }

    static void roads() {
        QTest::addColumn<QString>("road");
        QTest::newRow("index record 503") << "record";
        QTest::newRow("index record stalled") << "stall";
        QTest::newRow("data.index 503") << "download";
        QTest::newRow("data.index 404") << "missing";
        QTest::newRow("data.index ranges 503") << "busy ranges";
        QTest::newRow("data.index ranges 500") << "refused ranges";
        QTest::newRow("data.index an HTML page") << "page";
        QTest::newRow("data.index declares entities") << "entities";
        QTest::newRow("data.index with 70 attributes on an add-on") << "attributes";
        QTest::newRow("data.index with more than 250,000 elements") << "elements";
        QTest::newRow("data.index one byte larger than a catalogue may be") << "size";
    }

private slots:
    void initTestCase() { QVERIFY(m_demo.start()); }

    void init() {
        m_served.clear();
        QVERIFY(m_demo.freshWorld());
    }

    void cleanup() {
        CRestUtilities::setStallTimeout(60000);
        CHttpDownloadWorker::setTransferTimeout(60000);
        m_demo.server->clearFaults();
        QVERIFY(m_demo.stopModel());
    }

    // With a stored catalogue the rows come as saved mappings, the notice says the
    // catalogue is the stored one, and the mapping can be saved.
    void storedCatalogueServes_data() { roads(); }
    void storedCatalogueServes() {
        QFETCH(QString, road);
        storeOutdatedIndex();
        const QByteArray stored = cvtest::readFile(CIOUtils::Path::defaultDataIndexPath());
        // Every bound at its default: with a stored catalogue at hand a busy server is
        // not waited for, and the start-up's own wait for the list is enough.
        setRoad(road);
        m_demo.server->clearAccessLog();
        QSignalSpy completed(CDataIndex::instance(), &CDataIndex::completed);
        QVERIFY(startFresh());
        // The refresh ended on the first busy answer, and asked nothing more since.
        if (busyRoad(road)) QCOMPARE(m_demo.server->busyAnswers(), 1);
        QCOMPARE(window().list.rows.size(), m_demo.mapped.size());
        QVERIFY(!window().list.isChanged());
        // A stall and a refused shape are told as such, in place of the general notice.
        QString notice = kStoredUsed;
        if (road == "stall")
            notice = QStringLiteral(
                "The add-on catalogue server did not answer within 1.5 s; the stored catalogue is used.");
        else if (road == "entities")
            notice = QStringLiteral(
                "The downloaded add-on catalogue declares entities, which this file never uses; the stored one is "
                "used.");
        else if (road == "attributes")
            notice = QStringLiteral(
                "The downloaded add-on catalogue has an element with more than 64 attributes; the stored one is "
                "used.");
        else if (road == "elements")
            notice = QStringLiteral(
                "The downloaded add-on catalogue has more than 250000 elements; the stored one is used.");
        else if (!downloadCause(road).isEmpty())
            notice = kStoredUsed + QLatin1Char(' ') + downloadCause(road);
        else if (road == "size")
            notice = QStringLiteral(
                         "The downloaded add-on catalogue is %1 bytes long, more than %2 bytes; the stored "
                         "one is used.")
                         .arg(CXmlReader::kMaxCatalogueBytes + 1)
                         .arg(CXmlReader::kMaxCatalogueBytes);
        QVERIFY2(window().messages.filter(notice).size() == 1, qPrintable(window().messages.join("\n")));
        QCOMPARE(window().messages.filter(QStringLiteral("stored")).size(), 1);
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultDataIndexPath()), stored);

        const QStringList before = mappingKeys(CIOUtils::Path::defaultMappingFilePath());
        QVERIFY(model()->saveMapping());
        QCOMPARE(mappingKeys(CIOUtils::Path::defaultMappingFilePath()), before);
    }

    // Without one nothing is supported: no rows, and a save (the Save button, and what
    // leaving the view, quitting and exporting ask for) refuses, the file untouched.
    void withoutCatalogueNothingIsRewritten_data() { roads(); }
    void withoutCatalogueNothingIsRewritten() {
        QFETCH(QString, road);
        QFile::remove(CIOUtils::Path::defaultDataIndexPath());
        // A download that fails or is no index has nothing to fall back on either.
        setRoad(road);
        // Without a stored catalogue a busy server is waited for until the download
        // stops moving (twice the stall bound): a short bound keeps the case short.
        if (busyRoad(road)) CHttpDownloadWorker::setTransferTimeout(1500);
        m_demo.server->clearAccessLog();
        QVERIFY(startFresh());
        // It asked the busy server again, however long that took.
        if (busyRoad(road)) QVERIFY2(m_demo.server->busyAnswers() > 1, qPrintable(window().messages.join("\n")));
        QVERIFY(window().list.rows.isEmpty());
        QVERIFY(!CDataIndex::instance()->hasSupportedCatalogue());
        QVERIFY(window().messages.filter(kStoredUsed).isEmpty());
        const QByteArray before = cvtest::readFile(CIOUtils::Path::defaultMappingFilePath());
        QCOMPARE(mappingKeys(CIOUtils::Path::defaultMappingFilePath()).size(), m_demo.mapped.size());

        window().calls.clear();
        QVERIFY(!model()->saveMapping());
        QVERIFY(!model()->saveMapping(false));  // as quitting saves
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultMappingFilePath()), before);
        QCOMPARE(window().calls, (QStringList{QStringLiteral("addMessage(7, %1)").arg(kNotSaved),
                                              QStringLiteral("addMessage(7, %1)").arg(kNotSaved)}));
        QVERIFY(!model()->isDataIndexRunPending());

        // Once the server answers again, the catalogue comes and saving works.
        clearRoad();
        model()->requestDataIndexRun(RUN_FOR_REFRESH);
        QVERIFY(modeltest::allIdle());
        QCOMPARE(window().list.rows.size(), m_demo.mapped.size());
        QVERIFY(model()->saveMapping());
        QCOMPARE(mappingKeys(CIOUtils::Path::defaultMappingFilePath()).size(), m_demo.mapped.size());
    }

    // An add-on the server no longer lists has no row, and its mapping survives a save;
    // a row the user removed leaves the file.
    void droppedAddonKeepsItsMapping() {
        const QUuid dropped = m_demo.mapped.first().addon;
        const QByteArray served = cvtest::readFile(servedIndexPath());
        cvtest::writeFile(servedIndexPath(), withoutAddon(served, dropped));
        storeOutdatedIndex();
        QVERIFY(startFresh());
        cvtest::writeFile(servedIndexPath(), served);
        QVERIFY(!CDataIndex::instance()->supportedAddons()->contains(dropped));
        QStringList droppedKeys;
        for (modeltest::DemoRow const& row : m_demo.mapped)
            if (row.addon == dropped) droppedKeys << row.key;
        QVERIFY(!droppedKeys.isEmpty());
        QCOMPARE(window().list.rows.size(), m_demo.mapped.size() - droppedKeys.size());
        const QStringList before = mappingKeys(CIOUtils::Path::defaultMappingFilePath());

        QVERIFY(model()->saveMapping());
        QVERIFY(modeltest::allIdle());
        QCOMPARE(mappingKeys(CIOUtils::Path::defaultMappingFilePath()), before);

        modeltest::FakeRow* removed = window().list.rows.first();
        const QString removedKey = removed->key();
        model()->onCommandButtonClicked(
            CommandButtonClickedInfo{removed->addon, removed->mapping, COMMAND_REMOVE, 0, QVariant()});
        QVERIFY(model()->saveMapping());
        QVERIFY(modeltest::allIdle());
        QStringList expected = before;
        expected.removeOne(removedKey);
        QCOMPARE(mappingKeys(CIOUtils::Path::defaultMappingFilePath()), expected);
        for (QString const& key : droppedKeys) QVERIFY(expected.contains(key));
    }
};

CV_TEST_MAIN(TestModelCatalogue)
#include "tst_modelcatalogue.moc"
