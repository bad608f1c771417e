// Saves that fail, through the window: without a catalogue every road that saves the
// mapping (the Save button, leaving the mapping view, exporting, quitting) leaves
// "mapping.index" as it was; a disk that refuses the mapping or the settings keeps the
// view or the page with its edits and says so once; a reconnection over an edited
// settings page leaves it alone.

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>

#include "dataindex/cdataindex.h"
#include "filesizelimit.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "recordingwindow.h"
#include "rowfixture.h"
#include "session/cinitializer.h"
#include "testfiles.h"
#include "testhome.h"
#include "ui/list/caddonlistitem.h"
#include "ui/pages/csettingsview.h"
#include "ui/pages/csettingsviewpage.h"
#include "ui/widgets/cstackedlist.h"
#include "ui/widgets/cstackedlistitem.h"

using cvgui::answerProbe;
using cvgui::ModalAnswer;
using cvgui::RecordingWindow;

namespace {

const QString kNotSaved = QStringLiteral("The add-on catalogue could not be read; your mappings were not saved.");

QString mappingPath() {
    return CIOUtils::Path::defaultMappingFilePath();
}

// A mapping file of two add-ons, as an earlier run saved it.
QByteArray storedMapping() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<addonIndexes>\n"
        " <addon name=\"Aerovanta A320\" guid=\"3f2a6c1e-7b4d-4e8a-9c21-5d0e8f7a1b01\">\n"
        "  <mapping platform=\"MAC\" simulator=\"FSX\" cycle=\"1805\" revision=\"1\" "
        "mappingGuid=\"c1a0f3d2-5e6b-4a7c-8d9e-0f1a2b3c4d51\" specified=\"auto\">\n"
        "   <directory path=\"/sims/FSX/A320\"/>\n  </mapping>\n </addon>\n"
        " <addon name=\"Brantel 737\" guid=\"8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11\">\n"
        "  <mapping platform=\"MAC\" simulator=\"XP11\" cycle=\"1805\" revision=\"1\" "
        "mappingGuid=\"00000000-0000-0000-0000-0000000000aa\" specified=\"manual\">\n"
        "   <directory path=\"/sims/XP11/B737\"/>\n  </mapping>\n </addon>\n</addonIndexes>\n");
}

// The add-on list holds an edit the user has not saved: a row of its own.
void addUnsavedRow(CMainWindow& window) {
    CNormalView* list = window.normalView();
    auto* row = new CAddonListItem(list, false);
    row->setText(QStringLiteral("Caldera Bizjet"));
    row->setSimGuid(QUuid::createUuid());
    row->setMappingGuid(QUuid::createUuid());
    list->addItem(row, true);
}

// Leaves the page through the button and answers the question about its edits with
// Save; any further box fails the test.
void leaveWithSave(QWidget* window, QString const& button) {
    ModalAnswer answer("Save");
    cvgui::NothingMore nothingMore(answer);
    cvgui::click(window, button);
}

// The texts of the message strip, top to bottom as its rows stand in the list.
QStringList shownMessages(QWidget* window) {
    QStringList texts;
    for (CStackedListItem* item : cvgui::find<CStackedList>(window, "messageList")->items()) texts << item->message();
    return texts;
}

// The strip's countdowns stand still from here on: a message goes only by the program.
void holdMessages(QWidget* window) {
    cvgui::find<CStackedList>(window, "messageList")->pauseTimer();
}

const QString kSettingsSaved = QStringLiteral("Your settings have been saved.");

}  // namespace

class TestSaveSafety : public QObject {
    Q_OBJECT

private slots:
    void init() {
        cvgui::keepServerLocal();
        cvgui::settleDataIndex();
        QFile::remove(CIOUtils::Path::defaultDataIndexPath());
        cvtest::writeFile(mappingPath(), storedMapping());
    }

    void cleanup() {
        cvgui::settleDataIndex();
        cvgui::clearCatalogues();
        CNetworkStatus::setProbeHook({});
    }

    // No catalogue could be read (the server is out of reach and none is stored):
    // whatever saves the mapping refuses, says why, and leaves the file as it was.
    void withoutCatalogueNothingIsRewritten() {
        // The data index as a new process has it.
        delete CDataIndex::instance();
        std::unique_ptr<RecordingWindow> window = cvgui::makeRecordingWindow();
        RecordingWindow& w = *window;
        cvgui::settleDataIndex();
        QVERIFY(!CDataIndex::instance()->hasSupportedCatalogue());
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        const QString refused = QStringLiteral("addMessage(7, %1)").arg(kNotSaved);

        // The Save button.
        w.calls.clear();
        cvgui::click(&w, "saveMappingButton");
        QCOMPARE(w.calls, QStringList{refused});
        QCOMPARE(cvtest::readFile(mappingPath()), storedMapping());

        // Leaving the view with Save: the view and its edit stay.
        addUnsavedRow(w);
        w.calls.clear();
        leaveWithSave(&w, "addonListButton");
        QCOMPARE(w.calls, QStringList{refused});
        QCOMPARE(w.currentState(), int(DISPLAY_MODE_ADDON_MAPPING));
        QCOMPARE(cvgui::state(&w, "addonMappingsButton"), QStringLiteral("shown checked"));
        QCOMPARE(w.normalView()->itemCount(), 1);
        QVERIFY(w.mappingChanged());
        QCOMPARE(cvtest::readFile(mappingPath()), storedMapping());

        // Export, saving first: nothing is exported.
        w.calls.clear();
        {
            ModalAnswer answer("Yes");
            cvgui::NothingMore nothingMore(answer);
            cvgui::click(&w, "exportMappingButton");
            QCOMPARE(answer.seen().size(), 1);
        }
        QCOMPARE(w.calls, QStringList{refused});
        QCOMPARE(cvtest::readFile(mappingPath()), storedMapping());

        // Quitting with Save keeps the window; Discard still quits.
        w.calls.clear();
        {
            ModalAnswer answer("Save");
            cvgui::NothingMore nothingMore(answer);
            QVERIFY(!cvgui::closeInLoop(&w));
        }
        QVERIFY(w.isVisible());
        QCOMPARE(w.calls, QStringList{refused});
        QCOMPARE(cvtest::readFile(mappingPath()), storedMapping());
        {
            ModalAnswer answer("Discard");
            cvgui::NothingMore nothingMore(answer);
            QVERIFY(cvgui::closeInLoop(&w));
        }
        QCOMPARE(cvtest::readFile(mappingPath()), storedMapping());
    }

    // A disk that refuses the mapping file: the mapping view, the row made by hand and
    // its unsaved state stay, with one message; once the disk takes it, it goes.
    void leavingTheMappingViewUnderAFullDisk() {
        const cvgui::AddonFixture addon =
            cvgui::addSupportedAddon(QStringLiteral("Aerovanta A320"), {{2, QStringLiteral("/sims/FSX/A320")}});
        std::unique_ptr<RecordingWindow> window = cvgui::makeRecordingWindow();
        RecordingWindow& w = *window;
        w.switchView(DISPLAY_MODE_ADDON_MAPPING);
        CAddonListItem* handMade = rowfixture::addRow(w, addon, 0, -1, -1, STATUS_NOT_UPDATED, false);
        QVERIFY(handMade);
        w.calls.clear();
        {
            cvtest::FileSizeLimit limit(64);
            QVERIFY(limit.applied());
            leaveWithSave(&w, "addonListButton");
        }
        QCOMPARE(w.callsNamed("addMessage").size(), 1);
        QVERIFY2(w.calls.first().startsWith("addMessage(7, Your addon mappings could not be saved."),
                 qPrintable(w.calls.join('\n')));
        QCOMPARE(w.currentState(), int(DISPLAY_MODE_ADDON_MAPPING));
        QCOMPARE(w.normalView()->itemCount(), 1);
        QCOMPARE(w.normalView()->itemAt(0), handMade);
        QVERIFY(!handMade->saved());
        QVERIFY(w.mappingChanged());
        QCOMPARE(cvtest::readFile(mappingPath()), storedMapping());

        // Room again: the same answer saves and leaves.
        leaveWithSave(&w, "addonListButton");
        QCOMPARE(w.currentState(), int(DISPLAY_MODE_ADDON_LIST));
        QVERIFY(cvtest::readFile(mappingPath())
                    .contains(addon.mappingGuids.first().toString(QUuid::WithoutBraces).toUtf8()));
    }

    // A disk that refuses the settings file: the page and its edits stay, it still
    // counts as changed, one message says which file could not be written, and the
    // file is as it was; the Save button alike. Once the disk takes it, it saves, and
    // the failure's message goes: the news of the save stands alone.
    void leavingTheSettingsUnderAFullDisk() {
        std::unique_ptr<RecordingWindow> window = cvgui::makeRecordingWindow();
        RecordingWindow& w = *window;
        w.switchView(DISPLAY_MODE_SETTINGS);
        auto* settings = cvgui::find<CSettingsView>(&w, "settingsView");
        auto* proxy = cvgui::find<QCheckBox>(&w, "proxyCheckbox");
        const bool before = proxy->isChecked();
        cvgui::click(&w, "proxyCheckbox");
        QVERIFY(settings->changed());
        const QByteArray file = cvtest::readFile(CIOUtils::Path::defaultConfigPath());
        const QString failure = QStringLiteral("Your settings could not be saved: %1 cannot be written.")
                                    .arg(CIOUtils::Path::defaultConfigPath());
        const QString refused = QStringLiteral("addMessage(7, %1)").arg(failure);
        w.calls.clear();
        {
            cvtest::FileSizeLimit limit(16);
            QVERIFY(limit.applied());
            // Nobody is logged in: the page offers the login page.
            leaveWithSave(&w, "loginButton");
            QCOMPARE(w.calls, QStringList{refused});
            QCOMPARE(w.currentState(), int(DISPLAY_MODE_SETTINGS));
            QCOMPARE(cvgui::state(&w, "settingsButton"), QStringLiteral("shown checked"));
            QCOMPARE(proxy->isChecked(), !before);
            QVERIFY(settings->changed());

            w.calls.clear();
            cvgui::click(&w, "saveSettingsButton");
            holdMessages(&w);
            QCOMPARE(w.calls, QStringList{refused});
            QVERIFY(settings->changed());
        }
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultConfigPath()), file);
        QCOMPARE(shownMessages(&w), QStringList{failure});

        w.calls.clear();
        cvgui::click(&w, "saveSettingsButton");
        QCOMPARE(w.calls, (QStringList{QStringLiteral("removeMessage(%1)").arg(failure),
                                       QStringLiteral("addMessage(3, %1)").arg(kSettingsSaved)}));
        QCOMPARE(shownMessages(&w), QStringList{kSettingsSaved});
        QVERIFY(!settings->changed());
        QCOMPARE(
            QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).value("proxy/enableproxy").toBool(),
            !before);
    }

    // A backup folder that is no full path is refused; the same page saved by the
    // question on leaving it, once the folder is a full path, takes that failure's
    // message away with it.
    void savedOnLeavingAfterARefusedBackupFolder() {
        std::unique_ptr<RecordingWindow> window = cvgui::makeRecordingWindow();
        RecordingWindow& w = *window;
        w.switchView(DISPLAY_MODE_SETTINGS);
        QLineEdit* folder = w.settingsView()->page()->backupPathEdit;
        const QString refused = QStringLiteral("The backup folder must be a full path.");
        folder->setText(QStringLiteral("my backups"));
        w.calls.clear();
        cvgui::click(&w, "saveSettingsButton");
        holdMessages(&w);
        QCOMPARE(w.calls, QStringList{QStringLiteral("addMessage(7, %1)").arg(refused)});
        QCOMPARE(shownMessages(&w), QStringList{refused});

        const QString full = cvtest::temporaryHome() + QStringLiteral("/my backups");
        folder->setText(full);
        w.calls.clear();
        leaveWithSave(&w, "loginButton");
        QCOMPARE(w.currentState(), int(DISPLAY_MODE_LOGIN));
        QCOMPARE(w.calls.mid(0, 2), (QStringList{QStringLiteral("removeMessage(%1)").arg(refused),
                                                 QStringLiteral("addMessage(3, %1)").arg(kSettingsSaved)}));
        QCOMPARE(shownMessages(&w), QStringList{kSettingsSaved});
        QCOMPARE(
            QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).value("program/backuppath").toString(),
            full);
    }

    // The connection goes and comes back over an edited settings page: the program's
    // start-up runs again, asks nothing, and leaves the page and its edits.
    void reconnectionOverAnEditedSettingsPage() {
        std::unique_ptr<RecordingWindow> window = cvgui::makeRecordingWindow(true);
        RecordingWindow& w = *window;
        QVERIFY(answerProbe(QNetworkReply::NoError));
        // The start-up ends (the server is out of reach) on the login page.
        QTRY_COMPARE_WITH_TIMEOUT(w.currentState(), int(DISPLAY_MODE_LOGIN), 15000);
        w.switchView(DISPLAY_MODE_SETTINGS);
        auto* settings = cvgui::find<CSettingsView>(&w, "settingsView");
        auto* proxy = cvgui::find<QCheckBox>(&w, "proxyCheckbox");
        const bool before = proxy->isChecked();
        cvgui::click(&w, "proxyCheckbox");

        QSignalSpy sequences(CInitializer::instance(), &CInitializer::completed);
        {
            cvgui::NoModalExpected nothing;
            QVERIFY(answerProbe(QNetworkReply::HostNotFoundError));
            QVERIFY(answerProbe(QNetworkReply::NoError));
            QVERIFY(sequences.wait(15000));
            QTest::qWait(100);  // a fixed wait: no switch and no question may follow
        }
        QCOMPARE(w.currentState(), int(DISPLAY_MODE_SETTINGS));
        QCOMPARE(cvgui::state(&w, "settingsButton"), QStringLiteral("shown checked"));
        QCOMPARE(proxy->isChecked(), !before);
        QVERIFY(settings->changed());
        // Without edits the next start-up takes the window where it belongs.
        cvgui::click(&w, "proxyCheckbox");
        QVERIFY(!settings->changed());
        QVERIFY(answerProbe(QNetworkReply::HostNotFoundError));
        QVERIFY(answerProbe(QNetworkReply::NoError));
        QVERIFY(sequences.wait(15000));
        QTRY_COMPARE_WITH_TIMEOUT(w.currentState(), int(DISPLAY_MODE_LOGIN), 5000);
    }
};

CV_GUI_TEST_MAIN(TestSaveSafety)
#include "tst_savesafety.moc"
