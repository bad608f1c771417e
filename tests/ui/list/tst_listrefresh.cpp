// A Refresh of a thousand add-ons as the user makes it: the real window and model
// against the stand-in server on 127.0.0.1, with the data-index record answered late,
// so that the session's own answers (the Refresh asks for the cycle again) come while
// the run goes on. The old rows go before the new ones are made, and the waiting
// overlay stays over the list until the new rows are shown.

#include <QMap>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "dataindex/cdataindex.h"
#include "dataindex/cdataindexserializer.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "recordingwindow.h"
#include "session/cinitializer.h"
#include "standinfixture.h"
#include "testfiles.h"
#include "ui/list/caddonlistitem.h"

namespace {

const int kRows = 1000;
const int kCycle = 1801;
const QString kIndexId = QStringLiteral("5d0c2e7a-1b4f-4c3e-9a8d-7e6f5a4b3c2d");
const char* const kRecordPath = "/api/1/vazurid/index";

QUuid addonGuid(int i) {
    return QUuid(QStringLiteral("{6b7c8d9e-0000-4000-8000-%1}").arg(i, 12, 10, QChar('0')));
}

QString addonName(int i) {
    return QStringLiteral("Glider %1").arg((i * 7919) % kRows, 4, 10, QChar('0'));
}

// The catalogue: a thousand add-ons for X-Plane 11.
QByteArray dataIndexFile() {
    QString xml = QStringLiteral(
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<addonIndexes id=\"%1\" internalId=\"iid-1\" "
                      "description=\"test index\" fileRevision=\"3\" cycle=\"%2\">\n")
                      .arg(kIndexId)
                      .arg(kCycle);
    for (int i = 0; i < kRows; ++i)
        xml += QStringLiteral(
                   "  <addon name=\"%1\" guid=\"%2\" revision=\"1\" masterfile=\"g%3.zip\"><mapping "
                   "platform=\"MAC\" simulator=\"XP11\"><directory path=\"/sims/xp11/g%3\"/></mapping>"
                   "</addon>\n")
                   .arg(addonName(i), addonGuid(i).toString())
                   .arg(i);
    xml += QStringLiteral("</addonIndexes>\n");
    return xml.toUtf8();
}

// "mapping.index" with one mapping of each add-on.
void writeMappingFile() {
    QMap<QUuid, IndexInfo*> addons;
    for (int i = 0; i < kRows; ++i) {
        auto* mapping = new IndexPathInfo;
        mapping->platform = 1;
        mapping->simulator = 4096;
        mapping->path = QStringLiteral("/sims/xp11/g%1").arg(i);
        mapping->cycle = kCycle;
        mapping->revision = 1;
        mapping->mappingGuid = QUuid::createUuid();
        auto* addon = new IndexInfo;
        addon->guid = addonGuid(i);
        addon->name = addonName(i);
        addon->paths.insert(mapping->mappingGuid, mapping);
        addons.insert(addon->guid, addon);
    }
    DataIndexReaderInfo payload{&addons};
    CDataIndexSerializer writer;
    writer.serialize(QVariant::fromValue(&payload));
    qDeleteAll(addons);
}

// While it lives: the most rows that existed at once (sampled whenever a control is
// made, so also while each new row is built), the rows polished, and the window's
// paints that showed neither the waiting overlay nor the new rows.
class RefreshWatch : public QObject {
public:
    RefreshWatch(cvgui::RecordingWindow* window, int polishedBefore)
        : m_window(window), m_polishedBefore(polishedBefore) {
        qApp->installEventFilter(this);
    }
    ~RefreshWatch() override { qApp->removeEventFilter(this); }

    bool armed = false;  // paints count from the click on
    int mostRows = 0;
    int polished = 0;
    int paintsWithOverlay = 0;
    int paintsWithoutEither = 0;

    bool newRowsShown() const {
        CNormalView* list = m_window->normalView();
        if (polished < m_polishedBefore || list->itemCount() != kRows) return false;
        for (int i = 0; i < list->itemCount(); ++i)
            if (!list->itemAt(i)->isVisible()) return false;
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ChildAdded:
                mostRows = qMax(mostRows, CAddonListItem::liveCount());
                break;
            case QEvent::Polish:
                if (qobject_cast<CAddonListItem*>(watched)) ++polished;
                break;
            case QEvent::UpdateRequest:
                if (watched != m_window || !armed) break;
                if (m_window->waitingWidgetVisible())
                    ++paintsWithOverlay;
                else if (!newRowsShown())
                    ++paintsWithoutEither;
                break;
            default:
                break;
        }
        return false;
    }

private:
    cvgui::RecordingWindow* m_window;
    int m_polishedBefore;
};

bool dataIndexIdle() {
    QTest::qWait(0);  // a run's end may queue the next one
    return QTest::qWaitFor([] { return !CDataIndex::instance()->isRunning(); }, 60000);
}

}  // namespace

class TestListRefresh : public QObject {
    Q_OBJECT
    sessiontest::StandinFixture m_fx;

private slots:
    void initTestCase() {
        QVERIFY(m_fx.start());
        m_fx.server().addUser("alice", "wonderland", 42, "Alice", "Liddell");
        m_fx.server().setCycle(kCycle, "January", "2018-01-04", "2018-02-01", "c-1801");
        const QByteArray index = dataIndexFile();
        cvtest::writeFile(m_fx.server().root().c_str() + QStringLiteral("/data.index"), index);
        cvtest::writeFile(CIOUtils::Path::defaultDataIndexPath(), index);
        m_fx.server().setDataIndexRecord(kIndexId.toStdString(), "v1", m_fx.server().fileUrl("data.index"));
        sessiontest::StandinFixture::setServerAddress(m_fx.baseUrl());
        writeMappingFile();
        CNetworkStatus::setProbeHook([] { return QNetworkReply::NoError; });
        sessiontest::StandinFixture::storeSession(QString::fromStdString(m_fx.server().issueToken("alice")), 42);
    }

    void cleanupTestCase() { CNetworkStatus::setProbeHook({}); }

    void refreshReplacesTheRowsUnderTheOverlay() {
        auto window = cvgui::makeRecordingWindow(true);
        cvgui::RecordingWindow& w = *window;
        CNormalView* list = w.normalView();
        QTRY_COMPARE_WITH_TIMEOUT(list->itemCount(), kRows, 60000);
        QVERIFY(dataIndexIdle());
        QTRY_VERIFY_WITH_TIMEOUT(!w.waitingWidgetVisible(), 20000);
        QTRY_COMPARE(CAddonListItem::liveCount(), kRows);

        // The record answered late: the session's answers come while the run waits.
        standin::Fault slow;
        slow.stallMs = 1500;
        m_fx.server().setFault(kRecordPath, slow);
        bool sessionDuringRun = false;
        QSignalSpy sessionDone(CInitializer::instance(), &CInitializer::completed);
        connect(CInitializer::instance(), &CInitializer::completed, this,
                [&sessionDuringRun] { sessionDuringRun = sessionDuringRun || CDataIndex::instance()->isRunning(); });
        QPointer<CAddonListItem> old = list->itemAt(0);

        auto* refresh = cvgui::find<QToolButton>(&w, "refreshButton");
        QVERIFY(refresh && refresh->isVisible() && refresh->isEnabled());
        RefreshWatch watch(&w, kRows);
        watch.armed = true;
        refresh->click();
        QVERIFY(w.waitingWidgetVisible());
        QTRY_VERIFY_WITH_TIMEOUT(watch.newRowsShown() && !w.waitingWidgetVisible(), 60000);
        QVERIFY(dataIndexIdle());
        QTRY_VERIFY(old.isNull() && CAddonListItem::liveCount() == kRows);  // the old rows' deferred deletion
        disconnect(CInitializer::instance(), &CInitializer::completed, this, nullptr);

        QVERIFY(old.isNull());
        QCOMPARE(list->itemCount(), kRows);
        QCOMPARE(watch.polished, kRows);
        QVERIFY2(watch.mostRows <= kRows, qPrintable(QString::number(watch.mostRows)));
        QCOMPARE(CAddonListItem::liveCount(), kRows);
        // The session answered in the middle of the run, and the window was painted
        // with the overlay then, never without it before the new rows stood.
        QVERIFY(sessionDone.count() >= 1);
        QVERIFY(sessionDuringRun);
        QVERIFY(watch.paintsWithOverlay > 0);
        QCOMPARE(watch.paintsWithoutEither, 0);

        window.reset();
        cvgui::clearCatalogues();
    }
};

CV_GUI_TEST_MAIN(TestListRefresh)
#include "tst_listrefresh.moc"
