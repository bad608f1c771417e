// The program end to end, as a user drives it: the real window and model against the
// stand-in server's demo world on 127.0.0.1, every step through the window's
// controls by object name. Log in; the three mapped add-ons (one current, two
// outdated); a disk scan in the mapping view and its finds saved; an update (its
// ring and status-bar line, then current, the package's files on disk); a backup;
// a restore from the backup menu; quitting. Each step leaves a picture in
// build/test-shots/tst_endtoend/ (or $CV_SHOTS_DIR).

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "commands/cprogramcommandqueue.h"
#include "dataindex/cdataindex.h"
#include "dataindex/cfilemappingserializer.h"
#include "demoserver.h"
#include "demoworld.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "recordingwindow.h"
#include "session/cdatacycle.h"
#include "session/cuser.h"
#include "standinserver.h"
#include "testfiles.h"
#include "ui/list/caddonlistitem.h"

namespace {

const int kWait = 30000;  // generous: the whole chain runs for real

// The installed path of every file the package maps for the simulator, with the
// package entry it comes from.
QMap<QString, QString> mappedFiles(QByteArray const& fileMapping, QString const& simulator) {
    QMap<QString, QString> files;
    QTemporaryDir scratch;
    const QString path = scratch.path() + QStringLiteral("/mapping.index");
    cvtest::writeFile(path, fileMapping);
    CFileMappingSerializer serializer;
    FileMappingSerializeInfo request{path, simulator};
    const QVariant result = serializer.deserialize(QVariant::fromValue(&request));
    if (result.userType() != qMetaTypeId<QList<CopyFileInfo>>()) return files;
    for (CopyFileInfo const& entry : result.value<QList<CopyFileInfo>>()) {
        if (entry.isDirectory != 1)
            files.insert(QDir::cleanPath(entry.relativeDir + QLatin1Char('/') + entry.destination).mid(1),
                         entry.source);
    }
    return files;
}

bool idle() {
    CProgramCommandQueue* queue = CProgramCommandQueue::instance();
    QTest::qWait(0);  // a run's end may queue the next one: let that start before looking
    return QTest::qWaitFor(
        [queue] { return !queue->taskRunning() && queue->commandQueueEmpty() && !CDataIndex::instance()->isRunning(); },
        kWait);
}

}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_worldDir;
    std::unique_ptr<standin::Server> m_server;
    standin::DemoWorld m_world;
    std::unique_ptr<cvgui::RecordingWindow> m_window;

    CNormalView* list() const { return m_window->normalView(); }

    // The row of a mapping as the list holds it now (refills replace the rows).
    CAddonListItem* row(standin::DemoAddon const& addon, standin::DemoMapping const& mapping) const {
        return list()->itemAt(QUuid(QString::fromStdString(addon.guid)),
                              QUuid(QString::fromStdString(mapping.mappingGuid)));
    }

    int rowsWithStatus(int status) const {
        int count = 0;
        for (int i = 0; i < list()->itemCount(); ++i)
            if (list()->itemAt(i)->labelColor() == status) ++count;
        return count;
    }

    QString statusBarText() const { return cvgui::find<QLabel>(m_window.get(), "statusLeftLabel")->text(); }

    // The model's list, not busy: no task, no run, no overlay.
    bool settled() const {
        return idle() && QTest::qWaitFor([this] { return !m_window->waitingWidgetVisible(); }, kWait);
    }

private slots:
    void initTestCase() {
        std::string error;
        QVERIFY2(cmdtest::startDemoServer(m_worldDir, m_server, m_world, &error), error.c_str());
        // The demo home: the server's address, the simulator roots, the user's mappings.
        const QString data = QString::fromStdString(m_world.dataFolder);
        cvtest::writeFile(CIOUtils::Path::defaultConfigPath(), cvtest::readFile(data + "/settings.conf"));
        cvtest::writeFile(CIOUtils::Path::defaultMappingFilePath(), cvtest::readFile(data + "/mapping.index"));
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();
    }

    void cleanupTestCase() {
        QVERIFY(idle());
        m_window.reset();
        m_server->stop();
    }

    void wholeProgram() {
        standin::DemoAddon const& skyliner = m_world.addons.at(0);
        standin::DemoMapping const& fsx = skyliner.mappings.at(0);
        QVERIFY(fsx.mapped && fsx.simulator == "FSX" && fsx.installedCycle < m_world.cycle);
        const QString folder = QString::fromStdString(fsx.folder);
        const QMap<QString, QByteArray> original = cvtest::snapshot(folder);

        // ---- 1: the login page, once the server has answered.
        m_window = cvgui::makeRecordingWindow(true);
        QWidget* w = m_window.get();
        cvgui::typeLoginOnPage(m_window.get(), QString::fromStdString(m_world.userName),
                               QString::fromStdString(m_world.password), kWait);
        if (QTest::currentTestFailed()) return;
        cvgui::grabPng(w, "01-login");
        cvgui::click(w, "loginFormButton");

        // ---- 2: the add-on list: the user's three mappings, one current, two outdated.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->currentState(), int(DISPLAY_MODE_ADDON_LIST), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(list()->itemCount(), 3, kWait);
        QVERIFY(settled());
        QCOMPARE(rowsWithStatus(STATUS_CURRENT), 1);
        QCOMPARE(rowsWithStatus(STATUS_OUTDATED), 2);
        QCOMPARE(cvgui::state(w, "addonListButton"), QStringLiteral("shown checked"));
        QVERIFY(row(skyliner, fsx));
        cvgui::grabPng(w, "02-addon-list");

        // The filter holds for the rows of every refill, here Refresh's.
        auto shownNames = [this] {
            QStringList names;
            for (int i = 0; i < list()->itemCount(); ++i)
                if (list()->itemAt(i)->isVisibleTo(m_window.get())) names << list()->itemAt(i)->mappingName();
            return names;
        };
        QTest::keyClicks(cvgui::find<QLineEdit>(w, "filterEdit"), QString::fromStdString(skyliner.name).toLower());
        const QStringList filtered = shownNames();
        QVERIFY(!filtered.isEmpty() && filtered.size() < 3);
        QPointer<CAddonListItem> oldRow = list()->itemAt(0);
        QSignalSpy runEnded(CDataIndex::instance(), &CDataIndex::runEnded);
        cvgui::click(w, "refreshButton");
        QVERIFY(runEnded.wait(kWait));
        QVERIFY(settled());
        QTRY_VERIFY(oldRow.isNull());  // the rows are new
        QCOMPARE(list()->itemCount(), 3);
        QCOMPARE(shownNames(), filtered);
        cvgui::click(w, "clearFilterButton");
        QCOMPARE(shownNames().size(), 3);

        // ---- 3: a disk scan in the mapping view; its finds saved as the mapping.
        cvgui::click(w, "addonMappingsButton");
        QCOMPARE(m_window->currentState(), int(DISPLAY_MODE_ADDON_MAPPING));
        cvgui::click(w, "scanButton");
        QTRY_VERIFY_WITH_TIMEOUT(m_window->calls.contains("addMessage(3, Scan completed - 4 addons detected.)"), kWait);
        QVERIFY(settled());
        QCOMPARE(list()->itemCount(), 7);
        QVERIFY(list()->isChanged());
        cvgui::grabPng(w, "03-scan-finds");
        // The save reads the mapping back in a data-index run, which refills and sorts
        // the list: the picture is taken once the user sees that.
        QSignalSpy readBack(CDataIndex::instance(), &CDataIndex::runEnded);
        cvgui::click(w, "saveMappingButton");
        QTRY_VERIFY_WITH_TIMEOUT(!readBack.isEmpty(), kWait);
        QVERIFY(settled());
        QTRY_COMPARE_WITH_TIMEOUT(list()->itemCount(), 7, kWait);
        QVERIFY(!list()->isChanged());
        for (int i = 1; i < list()->itemCount(); ++i)
            QVERIFY2(list()->itemAt(i - 1)->mappingName().toLower() <= list()->itemAt(i)->mappingName().toLower(),
                     qPrintable(list()->itemAt(i)->mappingName()));
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultMappingFilePath()).count("<mapping "), 7);
        QVERIFY(m_window->calls.contains("addMessage(3, Your addon mappings have been saved.)"));
        cvgui::grabPng(w, "04-mapping-saved");

        // The settings page shows the sorting as the list keeps it: not remembered while
        // the file says nothing. Ticked and saved, a Save in Addon Mappings, which
        // refills the list, keeps the sort the user chose.
        auto sortSetting = [] {
            return QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).value("program/sortby");
        };
        QVERIFY(
            !QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).contains("program/remembersorting"));
        cvgui::click(w, "settingsButton");
        QCOMPARE(m_window->currentState(), int(DISPLAY_MODE_SETTINGS));
        QCOMPARE(cvgui::state(w, "rememberSortingCheckbox"), QStringLiteral("shown unchecked"));
        auto* remember = cvgui::find<QCheckBox>(w, "rememberSortingCheckbox");
        QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(8, remember->height() / 2));  // its box
        QCOMPARE(cvgui::state(w, "rememberSortingCheckbox"), QStringLiteral("shown checked"));
        cvgui::click(w, "saveSettingsButton");
        QTRY_VERIFY(m_window->calls.contains("addMessage(3, Your settings have been saved.)"));
        QVERIFY(QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
                    .value("program/remembersorting")
                    .toBool());
        cvgui::click(w, "addonMappingsButton");
        QCOMPARE(m_window->currentState(), int(DISPLAY_MODE_ADDON_MAPPING));
        cvgui::trigger(w, "sortByStatusAction");
        QCOMPARE(sortSetting().toInt(), int(SORT_BY_STATUS));
        readBack.clear();
        cvgui::click(w, "saveMappingButton");
        QTRY_VERIFY_WITH_TIMEOUT(!readBack.isEmpty(), kWait);
        QVERIFY(settled());
        QCOMPARE(list()->itemCount(), 7);
        QCOMPARE(sortSetting().toInt(), int(SORT_BY_STATUS));
        QCOMPARE(m_window->sortBy(), int(SORT_BY_STATUS));
        QCOMPARE(cvgui::state(w, "sortByStatusAction"), QStringLiteral("shown checked"));
        for (int i = 1; i < list()->itemCount(); ++i)
            QVERIFY2(list()->itemAt(i - 1)->cycleAndRevision() <= list()->itemAt(i)->cycleAndRevision(),
                     qPrintable(list()->itemAt(i)->mappingName()));

        // ---- 4: an update from the list: its ring and status-bar line while the
        // package comes (slowly, to be seen), then current, with the package's files.
        cvgui::click(w, "addonListButton");
        QCOMPARE(m_window->currentState(), int(DISPLAY_MODE_ADDON_LIST));
        const QString package = QStringLiteral("/packages/") + QString::fromStdString(skyliner.masterFile);
        const QString packagePath = QString::fromStdString(m_world.filesDir) + package;
        const QMap<QString, QByteArray> packageFiles = cmdtest::zipEntries(packagePath);
        QVERIFY(!packageFiles.isEmpty());
        standin::Fault slow;  // about three seconds for the whole package
        slow.rateBytesPerSec = int(qMax<qint64>(1000, QFileInfo(packagePath).size() / 3));
        m_server->setFault(package.toStdString(), slow);
        QVERIFY(row(skyliner, fsx)->labelColor() == STATUS_OUTDATED);
        cvgui::click(row(skyliner, fsx), "rowUpdateButton");
        QTRY_VERIFY_WITH_TIMEOUT(statusBarText().startsWith(QLatin1String("Downloading")), kWait);
        QCOMPARE(cvgui::state(row(skyliner, fsx), "m_busyButton"), QStringLiteral("shown"));
        cvgui::grabPng(w, "05-updating");
        QVERIFY(settled());
        m_server->clearFaults();
        QCOMPARE(row(skyliner, fsx)->labelColor(), int(STATUS_CURRENT));
        QCOMPARE(row(skyliner, fsx)->cycleAndRevision(), m_world.cycle * 100 + skyliner.revision);
        QCOMPARE(cvgui::state(row(skyliner, fsx), "m_busyButton"), QStringLiteral("hidden"));
        QCOMPARE(statusBarText(), QString());
        const QString indexName = QString::fromStdString(skyliner.guid) + QStringLiteral(".index");
        QCOMPARE(cvtest::readFile(folder + QLatin1Char('/') + indexName), packageFiles.value(indexName));
        const QMap<QString, QString> installed = mappedFiles(packageFiles.value(indexName), "FSX");
        QVERIFY(installed.size() >= 5);
        for (auto it = installed.constBegin(); it != installed.constEnd(); ++it)
            QVERIFY2(cvtest::readFile(folder + QLatin1Char('/') + it.key()) == packageFiles.value(it.value()),
                     qPrintable(it.key()));
        cvgui::grabPng(w, "06-updated");

        // ---- 5: a backup of the new data (the update kept one of the old data).
        CMainWindowModel* model = m_window->model();
        const QUuid addonGuid(QString::fromStdString(skyliner.guid));
        const QUuid mappingGuid(QString::fromStdString(fsx.mappingGuid));
        auto backups = [model, addonGuid, mappingGuid] {
            QList<AddonBackupInfo*> records = model->queryBackupItems(addonGuid, mappingGuid);
            QList<AddonBackupInfo> out;
            for (AddonBackupInfo* record : records) out << *record;
            qDeleteAll(records);
            return out;
        };
        QCOMPARE(backups().size(), 1);
        cvgui::click(row(skyliner, fsx), "rowBackupButton");
        QVERIFY(settled());
        const QList<AddonBackupInfo> made = backups();
        QCOMPARE(made.size(), 2);
        QCOMPARE(made.first().cycle, m_world.cycle);  // newest first
        QCOMPARE(made.last().cycle, fsx.installedCycle);
        QCOMPARE(row(skyliner, fsx)->labelColor(), int(STATUS_CURRENT));
        cvgui::grabPng(w, "07-backed-up");

        // ---- 6: the old data restored from the row's backup menu.
        AddonBackupInfo const& old = made.last();
        const QString entry = QStringLiteral("%1 rev %2 - %3")
                                  .arg(old.cycle)
                                  .arg(old.revision)
                                  .arg(QLocale::system().toString(old.date, QLocale::ShortFormat));
        {
            cvgui::ModalAnswer answer({entry, "Restore"}, [] {
                if (QWidget* menu = QApplication::activePopupWidget()) cvgui::grabPng(menu, "08-backup-menu");
            });
            cvgui::click(row(skyliner, fsx), "rowRestoreButton");
            QTRY_VERIFY_WITH_TIMEOUT(answer.done(), kWait);
        }
        QVERIFY(settled());
        QTRY_COMPARE_WITH_TIMEOUT(row(skyliner, fsx)->labelColor(), int(STATUS_BACKUP), kWait);
        QCOMPARE(row(skyliner, fsx)->cycleAndRevision(), fsx.installedCycle * 100 + fsx.installedRevision);
        for (QString const& file : {QStringLiteral("cycle_info.txt"), QStringLiteral("navdata/wpnavaid.txt")})
            QCOMPARE(cvtest::readFile(folder + QLatin1Char('/') + file), original.value(file));
        cvgui::grabPng(w, "09-restored");

        // ---- 7: quitting: no question with nothing running or unsaved; the event
        // loop ends with 0 and the window's state is stored.
        cvgui::grabPng(w, "10-quit");
        cvgui::NoModalExpected noQuestion;
        int code = -1;
        QTimer::singleShot(0, w, [w] { w->close(); });
        QTimer stuck;
        stuck.setSingleShot(true);
        connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        stuck.start(kWait);
        code = QCoreApplication::exec();
        QCOMPARE(code, 0);
        QVERIFY(!w->isVisible());
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        QCOMPARE(settings.value("window/geometry").toRect(), w->geometry());
    }
};

CV_GUI_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
