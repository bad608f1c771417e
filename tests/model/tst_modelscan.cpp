// The model's disk scan against the stand-in server's demo world, on the recording
// fake window: the finds become unsaved rows of the mapping view, unsaved edits are
// saved first or the scan is given up, and scans and data-index runs never overlap.

#include <QSettings>

#include "demomodel.h"

using modeltest::DemoModel;
using modeltest::DemoRow;
using modeltest::FakeRow;

namespace {

const QString kAskForXPlanePath = QStringLiteral("program/askforxplanepath");

bool askForXPlanePath() {
    return QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).value(kAskForXPlanePath, true).toBool();
}

QString completed(int found) {
    return QStringLiteral("addMessage(3, Scan completed - %1 addons detected.)").arg(found);
}

}  // namespace

class TestModelScan : public QObject {
    Q_OBJECT
    DemoModel m_demo;

    modeltest::FakeWindow& window() { return *m_demo.window; }
    CMainWindowModel* model() { return m_demo.model; }

    bool scanEnded() {
        return QTest::qWaitFor([this] { return !window().callsNamed("autoSwitch").isEmpty(); }, 60000) &&
               !model()->isScanRunning();
    }

    // The calls from the scan's end on.
    QStringList endOfScan() const {
        QStringList calls = m_demo.window->calls;
        return calls.mid(calls.lastIndexOf("list.clearList()"));
    }

private slots:
    void initTestCase() { QVERIFY(m_demo.start()); }

    void init() {
        QVERIFY(m_demo.writeWorld());
        QVERIFY(modeltest::answerProbe(QNetworkReply::NoError));
        QVERIFY(m_demo.startModel());
    }

    void cleanup() { QVERIFY(m_demo.stopModel()); }

    void cleanupTestCase() {
        CNetworkStatus::setProbeHook({});
        m_demo.server->stop();
    }

    // Without edits the scan starts at once behind the overlay and names every
    // add-on it looks for; it ends with the four add-ons installed but not mapped as
    // unsaved automatic rows beside the three hand-made ones. A second click meanwhile
    // starts nothing.
    void scanFindsTheInstalledAddons() {
        QVERIFY(askForXPlanePath());
        model()->onScanAddonClicked(false);
        QVERIFY(model()->isScanRunning());
        model()->onScanAddonClicked(true);
        QCOMPARE(window().calls, QStringList{"displayWaitingWidget()"});
        QVERIFY(!askForXPlanePath());
        QVERIFY(scanEnded());

        QCOMPARE(window().callsNamed("displayWaitingWidget").size(), 1);
        QVERIFY(window().calls.contains("displayWaitingMessage(Searching for Halcyon 650 Bizjet, (XP11).)"));
        const QStringList end = endOfScan();
        QCOMPARE(end.mid(end.size() - 6), (QStringList{"endListFill()", "switchView(2)", completed(4),
                                                       "sortItem(false)", "hideWaitingWidget()", "autoSwitch()"}));
        QCOMPARE(window().list.rows.size(), 7);
        QStringList found;
        for (FakeRow* row : qAsConst(window().list.rows)) {
            QVERIFY(!row->isSaved);
            if (!row->manual) found << row->name + '|' + QString::number(row->simulator) + '|' + row->path;
        }
        QStringList expected;
        for (DemoRow const& row : qAsConst(m_demo.unmapped))
            expected << row.name + '|' + QString::number(CTranslator::translateSimulator(row.simulator)) + '|' +
                            QDir::toNativeSeparators(QDir::cleanPath(row.folder));
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
        for (DemoRow const& row : qAsConst(m_demo.mapped)) QVERIFY(m_demo.rowOf(row)->manual);
        QCOMPARE(window().mode, int(DISPLAY_MODE_ADDON_MAPPING));
        QVERIFY(!window().waitingVisible);

        // The finds are edits: a run that waits for them waits; a save writes them.
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        model()->requestDataIndexRun(RUN_FOR_REFRESH);
        QVERIFY(model()->isDataIndexRunPending());
        QVERIFY(model()->saveMapping());
        QVERIFY(modeltest::allIdle());
        QCOMPARE(runs.count(), 1);
        QCOMPARE(window().list.rows.size(), 7);

        // A second scan finds nothing new and counts every automatic row.
        window().calls.clear();
        model()->onScanAddonClicked(false);
        QVERIFY(scanEnded());
        QVERIFY(window().calls.contains(completed(4)));
        QCOMPARE(window().list.rows.size(), 7);
    }

    // With unsaved edits the user is asked first: Abort starts nothing (the setting is
    // written all the same); "Save and Proceed" saves, and the scan waits for the
    // save's read-back before it starts.
    void unsavedEdits_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("abort") << int(SCAN_SAVE_ABORT);
        QTest::newRow("save and proceed") << int(SCAN_SAVE_AND_PROCEED);
    }

    void unsavedEdits() {
        QFETCH(int, answer);
        window().scanAnswer = EScanSaveAnswer(answer);
        DemoRow const& removed = m_demo.mapped.last();
        const QByteArray mappingText = removed.mapping.toString(QUuid::WithoutBraces).toUtf8();
        model()->onCommandButtonClicked(
            CommandButtonClickedInfo{removed.addon, removed.mapping, COMMAND_REMOVE, 0, QVariant()});
        window().calls.clear();
        model()->onScanAddonClicked(false);
        QVERIFY(!askForXPlanePath());
        const QString question = QStringLiteral(
            "askSaveBeforeScan(Scan for addons, Your current edits have to be saved before the program scans your "
            "hard drive for addons.\r\nWould you like to save the edits and proceed scanning?)");
        QCOMPARE(window().calls.first(), question);
        if (answer == SCAN_SAVE_ABORT) {
            QCOMPARE(window().calls, QStringList{question});
            QVERIFY(!model()->isScanRunning());
            QVERIFY(window().mappingChanged());
            QVERIFY(cvtest::readFile(CIOUtils::Path::defaultMappingFilePath()).contains(mappingText));
            return;
        }
        QVERIFY(!cvtest::readFile(CIOUtils::Path::defaultMappingFilePath()).contains(mappingText));
        QVERIFY(CDataIndex::instance()->isRunning());
        QVERIFY(!model()->isScanRunning());
        QVERIFY(scanEnded());
        const QStringList& calls = window().calls;
        const int readBack = calls.indexOf("sortItemByDefault()");
        const int scanStart = calls.indexOf("displayWaitingWidget()");
        QVERIFY(readBack > calls.indexOf("addMessage(3, Your addon mappings have been saved.)"));
        QVERIFY2(readBack >= 0 && scanStart > readBack, qPrintable(calls.join('\n')));
        // The removed mapping's add-on is on the disk: the scan finds it again.
        QVERIFY(window().calls.contains(completed(5)));
        QVERIFY(!m_demo.rowOf(removed));
        QCOMPARE(window().list.rows.size(), 7);
    }
};

CV_TEST_MAIN(TestModelScan)
#include "tst_modelscan.moc"
