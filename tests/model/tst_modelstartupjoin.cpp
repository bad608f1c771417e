#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

#include "dataindex/cdataindex.h"
#include "dataindex/cdataindexserializer.h"
#include "fakewindow.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "model/cmainwindowmodel.h"
#include "session/cinitializer.h"
#include "standinfixture.h"
#include "testfiles.h"
#include "testhome.h"

using modeltest::FakeWindow;
using sessiontest::StandinFixture;

namespace {

const QString kIndexId = QStringLiteral("7b2e4c1a-5d3f-4a69-9c0e-1f2a3b4c5d6e");
const QUuid kAlpha("{1a2b3c4d-0000-4000-8000-00000000000a}");
const QUuid kBravo("{1a2b3c4d-0000-4000-8000-00000000000b}");
const int kCycle = 1801;
const char* const kRecordPath = "/api/1/vazurid/index";

QByteArray dataIndexFile() {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<addonIndexes id="%1" internalId="iid-1" description="test index" fileRevision="7" cycle="1801">
  <addon name="Alpha" guid="%2" revision="2" masterfile="alpha.zip">
    <mapping platform="MAC" simulator="XP11"><directory path="/sims/xp11/alpha"/></mapping>
  </addon>
  <addon name="Bravo" guid="%3" revision="1" masterfile="bravo.zip">
    <mapping platform="MAC" simulator="FSX"><directory path="/sims/fsx/bravo"/></mapping>
  </addon>
</addonIndexes>
)")
        .arg(kIndexId, kAlpha.toString(), kBravo.toString())
        .toUtf8();
}

// "mapping.index" with one mapping of each add-on.
void writeMappingFile() {
    QMap<QUuid, IndexInfo*> addons;
    for (auto const& spec : {qMakePair(kAlpha, 4096), qMakePair(kBravo, 2)}) {
        auto* mapping = new IndexPathInfo;
        mapping->platform = 1;
        mapping->simulator = spec.second;
        mapping->path = QStringLiteral("/sims/%1").arg(spec.second);
        mapping->cycle = kCycle;
        mapping->revision = 1;
        mapping->mappingGuid = QUuid::createUuid();
        auto* addon = new IndexInfo;
        addon->guid = spec.first;
        addon->name = spec.first == kAlpha ? QStringLiteral("Alpha") : QStringLiteral("Bravo");
        addon->paths.insert(mapping->mappingGuid, mapping);
        addons.insert(addon->guid, addon);
    }
    DataIndexReaderInfo payload{&addons};
    CDataIndexSerializer writer;
    writer.serialize(QVariant::fromValue(&payload));
    qDeleteAll(addons);
}

bool dataIndexIdle() {
    QTest::qWait(0);  // a run's end may queue the next one
    return QTest::qWaitFor([] { return !CDataIndex::instance()->isRunning(); }, 20000);
}

}  // namespace

// The start-up and the data index's own first run: the data index starts a run when
// it is first used (while the window is built), and the model's start-up finds it
// under way. This process uses the data index for the first time in its first case.
class TestModelStartupJoin : public QObject {
    Q_OBJECT
    StandinFixture m_fx;

    int recordRequests() const {
        return m_fx.requestLines().count(QStringLiteral("GET ") + QLatin1String(kRecordPath));
    }

    // The model on a fake window, then the data index's first run with the record's
    // answer held back, as the window's construction makes them; runs the start-up
    // through. False when it did not end.
    bool start(FakeWindow& window, std::function<void()> startDataIndexRun) {
        QSignalSpy completed(CInitializer::instance(), &CInitializer::completed);
        new CMainWindowModel(&window);
        startDataIndexRun();
        if (!completed.wait(20000)) return false;
        // The start-up met the run under way.
        if (!CDataIndex::instance()->isFullRunRunning()) {
            qWarning("the data index's run ended before the start-up asked for the list");
            return false;
        }
        if (!QTest::qWaitFor([&window] { return !window.callsNamed("sortItemByDefault").isEmpty(); }, 20000))
            return false;
        if (!dataIndexIdle()) return false;
        QTest::qWait(300);  // a fixed wait: a run that would follow has started by now
        return dataIndexIdle();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_fx.start());
        m_fx.server().addUser("alice", "wonderland", 42, "Alice", "Liddell");
        m_fx.server().setCycle(kCycle, "January", "2018-01-04", "2018-02-01", "c-1801");
        cvtest::writeFile(m_fx.server().root().c_str() + QStringLiteral("/data.index"), dataIndexFile());
        m_fx.server().setDataIndexRecord(kIndexId.toStdString(), "v1", m_fx.server().fileUrl("data.index"));
        StandinFixture::setServerAddress(m_fx.baseUrl());
        writeMappingFile();
        CNetworkStatus::setProbeHook([] { return QNetworkReply::NoError; });
        StandinFixture::storeSession(QString::fromStdString(m_fx.server().issueToken("alice")), 42);
    }

    void init() { m_fx.reset(); }

    void cleanupTestCase() { CNetworkStatus::setProbeHook({}); }

    // The start-up joins the run: one record request, one list, one row per mapping.
    void startupJoinsTheRunUnderWay() {
        // The local catalogue is the served one: the run reads it and the mapping.
        cvtest::writeFile(CIOUtils::Path::defaultDataIndexPath(), dataIndexFile());
        standin::Fault slow;
        slow.stallMs = 1500;
        m_fx.server().setFault(kRecordPath, slow);

        FakeWindow window;
        QVERIFY(start(window, [] { CDataIndex::instance(); }));  // its first use
        QCOMPARE(recordRequests(), 1);
        QCOMPARE(window.callsNamed("list.clearList").size(), 1);
        QCOMPARE(window.callsNamed("addMappedAddons").size(), 2);
        QCOMPARE(window.list.rows.size(), 2);
        // The run's waiting text while it goes on, then the overlay gone with the list
        // filled and the search ended.
        QVERIFY(window.calls.contains("displayWaitingMessage(Updating your data index...)"));
        QCOMPARE(window.callsNamed("hideWaitingWidget").size(), 2);
        QCOMPARE(window.callsNamed("checkForScannignAddons").size(), 1);
        QVERIFY(!window.mappingChanged());
    }

    // A joined run that ends before it read the catalogues (its record request failed
    // and there is no catalogue to fall back on): the start-up's own run goes ahead,
    // once.
    void failedJoinedRunIsFollowedByTheStartupRun() {
        QVERIFY(QFile::remove(CIOUtils::Path::defaultDataIndexPath()));
        standin::Fault failing;
        failing.stallMs = 1500;
        failing.status = 503;
        m_fx.server().setFault(kRecordPath, failing);
        // The start-up's own run finds the server well again (connected before the
        // model's reaction to the run's end, so it comes first).
        connect(CDataIndex::instance(), &CDataIndex::runEnded, this, [this] { m_fx.server().clearFaults(); });

        FakeWindow window;
        QVERIFY(start(window, [] { CDataIndex::instance()->initialize(); }));
        QCOMPARE(recordRequests(), 2);
        QCOMPARE(window.callsNamed("list.clearList").size(), 2);
        QCOMPARE(window.list.rows.size(), 2);
        QVERIFY(!window.mappingChanged());  // the second fill is of the stored mapping
        disconnect(CDataIndex::instance(), &CDataIndex::runEnded, this, nullptr);
    }
};

CV_TEST_MAIN(TestModelStartupJoin)
#include "tst_modelstartupjoin.moc"
