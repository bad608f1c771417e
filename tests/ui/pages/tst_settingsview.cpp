// The settings page: the form as built, its defaults on an empty home, what a save
// writes (and does not), the unsaved-change test, the logged-in rows, the region box,
// the form's actions (proxy fields, folder choosers, automatic searches, re-download)
// and unregistering the account.

#include <sys/stat.h>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QToolButton>
#include <atomic>

#include "commands/cprogramcommandqueue.h"
#include "commands/cqueueable.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "recordingwindow.h"
#include "session/cuser.h"
#include "testfiles.h"
#include "threadwait.h"
#include "ui/pages/csettingsview.h"
#include "ui/pages/csettingsviewpage.h"

using cvgui::ModalAnswer;

Q_DECLARE_METATYPE(std::function<void(CSettingsViewPage*)>)
using Snapshot = CSettingsViewPage::SettingSnapshot;

namespace {

QString configPath() {
    return CIOUtils::Path::defaultConfigPath();
}

QVariant stored(QString const& key) {
    QSettings settings(configPath(), QSettings::IniFormat);
    return settings.value(key);
}

void store(QString const& key, QVariant const& value) {
    QSettings settings(configPath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

int fileMode(QString const& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 0777);
}

// Clicks a check box on its text, as a user would (the box may be far wider than
// its text, and a click beside the text does nothing).
void clickBox(QWidget* root, QString const& name) {
    auto* box = cvgui::find<QCheckBox>(root, name);
    if (!box) return;
    QVERIFY2(box->isVisibleTo(root) && box->isEnabled(), qPrintable(name + QStringLiteral(" hidden or disabled")));
    const QSize hint = box->sizeHint();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(hint.width() / 2, box->height() / 2));
}

// A settings view as the display chain shows it to a logged-in user.
std::unique_ptr<CSettingsView> openView() {
    std::unique_ptr<CSettingsView> view(new CSettingsView(nullptr));
    view->resize(700, 600);
    view->updateSnapshot();
    view->readSettings();
    view->setUserLoggedIn(true);
    view->show();
    return view;
}

// A task that runs until it is stopped. One never stopped within a minute ends
// anyway, and the test's cleanup fails on it.
class StoppableTask : public CQueueable {
public:
    explicit StoppableTask(QUuid const& mapping)
        : CQueueable(nullptr, new CommandInfo{QUuid::createUuid(), mapping, COMMAND_UPDATE}) {}
    static inline std::atomic_int overran{0};
    std::atomic_int stops{0};
    std::atomic_bool running{false};
    void run() override {
        running = true;
        emit taskStarted(this);
        if (!cvtest::sleepUntil([this] { return stops > 0; }, 60000)) ++overran;
        completeTask();
    }
    void stop() override { ++stops; }
};

// A task that starts and then stays in the queue until it is handed back.
class IdleTask : public CQueueable {
public:
    IdleTask() : CQueueable(nullptr, new CommandInfo{QUuid::createUuid(), QUuid::createUuid(), COMMAND_BACKUP}) {}
    void run() override {}
    void stop() override {}
};

}  // namespace

class TestSettingsView : public QObject {
    Q_OBJECT
    QString m_sims;  // simulator roots of the tests

private slots:
    void initTestCase() {
        // The data index comes into being with the first view; its first run goes to
        // the closed local port and ends before any test empties the settings file.
        cvgui::keepServerLocal();
        CDataIndex::instance();
        cvgui::settleDataIndex();
        m_sims = cvtest::temporaryHome() + QStringLiteral("/sims");
        for (char const* folder : {"FSX", "FSX Steam", "FSX Steam 2", "X-Plane 11", "Prepar3D v4"})
            QVERIFY(QDir().mkpath(m_sims + QLatin1Char('/') + QLatin1String(folder)));
    }

    void init() {
        QFile::remove(configPath());
        cvgui::keepServerLocal();
        CUser::instance()->region.clear();
    }

    void cleanup() {
        QVERIFY2(StoppableTask::overran.exchange(0) == 0, "a running task was never stopped within 60 s");
    }

    void cleanupTestCase() { cvgui::keepServerLocal(); }

    // Right after construction: 550 x 2080, nothing ticked or typed, the proxy fields
    // disabled, the Notification section invisible; the automatic-search boxes under
    // their rows.
    void formAsBuilt() {
        CSettingsViewPage page(nullptr);
        QCOMPARE(page.size(), QSize(550, 2080));
        page.updateHeight(5);
        QCOMPARE(page.height(), 1880);
        page.updateHeight(0);
        QCOMPARE(page.height(), 2080);
        for (QCheckBox* box : page.findChildren<QCheckBox*>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        for (QLineEdit* edit : page.findChildren<QLineEdit*>())
            if (!edit->objectName().isEmpty() && !edit->objectName().startsWith(QLatin1String("qt_")))  // not boxes'
                QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
        QCOMPARE(page.chunkSizeSlider->value(), 0);
        QCOMPARE(page.proxyPortSpinBox->value(), 80);
        QCOMPARE(page.serverUrlCombo->currentText(), CIOUtils::Path::defaultServerUrl());
        QCOMPARE(page.regionCombo->count(), 0);
        QCOMPARE(page.languageCombo->currentText(), QStringLiteral("English"));
        QCOMPARE(page.versionLabel->text(),
                 QStringLiteral("You are running Aerovanta Cyclevane v 1.7.0.0717 for Mac (Beta)."));
        for (QWidget* field :
             {static_cast<QWidget*>(page.proxyUrlEdit), static_cast<QWidget*>(page.proxyPortSpinBox),
              static_cast<QWidget*>(page.proxyAuthCheckbox), static_cast<QWidget*>(page.proxyUsernameEdit),
              static_cast<QWidget*>(page.proxyPasswordEdit), static_cast<QWidget*>(page.proxyDomainEdit)})
            QVERIFY2(!field->isEnabled(), qPrintable(field->objectName()));
        QVERIFY(page.proxyUrlLabel->isEnabled() && page.proxyDomainLabel->isEnabled());
        QVERIFY(!page.notificationHeader->isVisibleTo(&page) && !page.notificationSlider->isVisibleTo(&page));
        QCOMPARE(page.proxyPasswordEdit->echoMode(), QLineEdit::PasswordEchoOnEdit);
        int row, column, rowSpan, columnSpan;
        page.gridLayout->getItemPosition(page.gridLayout->indexOf(page.p34AutoSearchCheckbox), &row, &column, &rowSpan,
                                         &columnSpan);
        QCOMPARE((QList<int>{row, column, columnSpan}), (QList<int>{37, 2, 2}));
        page.gridLayout->getItemPosition(page.gridLayout->indexOf(page.xp11Row), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE((QList<int>{row, column, columnSpan}), (QList<int>{40, 0, 4}));
    }

    // An empty home and no user region: the defaults.
    void defaultsOnAnEmptyHome() {
        QFile::remove(configPath());
        auto view = openView();
        CSettingsViewPage* p = view->page();
        QVERIFY(p->autoBackupCheckbox->isChecked());
        QVERIFY(!p->removeOldBackupCheckbox->isChecked());
        QVERIFY(p->themeCheckbox->isChecked());
        QVERIFY(!p->rememberSortingCheckbox->isChecked());
        QVERIFY(!p->proxyCheckbox->isChecked());
        QCOMPARE(p->chunkSizeSlider->value(), 16);
        QCOMPARE(p->proxyPortSpinBox->value(), 80);
        QCOMPARE(p->backupPathEdit->text(),
                 QDir::toNativeSeparators(CIOUtils::Path::defaultDataPath() + QStringLiteral("backup")));
        QCOMPARE(p->serverUrlCombo->currentText(), CIOUtils::Path::defaultServerUrl());
        QCOMPARE(p->regionCombo->count(), 0);
        QVERIFY(p->proxyPasswordEdit->text().isEmpty());
        for (auto const& simulator : p->simulatorControls()) {
            QVERIFY(simulator.pathEdit->text().isEmpty());
            if (simulator.autoSearch) QVERIFY(simulator.autoSearch->isChecked());
        }
        // Remembered sorting is off, as the model reads the missing key, so the page
        // asks for no stored sorting.
        QSignalSpy sorting(view.get(), &CSettingsView::requestSorting);
        delete view->readSnapshot();
        QCOMPARE(sorting.count(), 0);
        QVERIFY(!view->changed());
        // The page reads only: opening it wrote nothing.
        QVERIFY(!QFileInfo::exists(configPath()));
        cvgui::keepServerLocal();
    }

    // "Remember addon sorting" shows what the list does after a refill: off unless the
    // file says true; on, the page asks for the stored sorting.
    void rememberedSortingAsInEffect_data() {
        QTest::addColumn<QVariant>("value");  // invalid: no key
        QTest::addColumn<bool>("ticked");
        QTest::newRow("no key") << QVariant() << false;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
    }
    void rememberedSortingAsInEffect() {
        QFETCH(QVariant, value);
        QFETCH(bool, ticked);
        {
            QSettings file(configPath(), QSettings::IniFormat);
            file.remove("program/remembersorting");
        }
        if (value.isValid()) store("program/remembersorting", value);
        store("program/sortby", 17);
        auto view = openView();
        QCOMPARE(view->page()->rememberSortingCheckbox->isChecked(), ticked);
        QSignalSpy sorting(view.get(), &CSettingsView::requestSorting);
        delete view->readSnapshot();
        QCOMPARE(sorting.count(), ticked ? 1 : 0);
        if (ticked) QCOMPARE(sorting.at(0).at(0).toInt(), 17);
        QVERIFY(!view->changed());
    }

    // A save writes the page's keys and no other, the proxy password encrypted, into a
    // file readable by the user only; the security keys stay as they were; the page
    // shown again holds what was saved and no unsaved change.
    void saveWritesThePageKeys() {
        store("security/passwordsalt", "kept-as-it-is");
        auto view = openView();
        CSettingsViewPage* p = view->page();
        p->autoBackupCheckbox->setChecked(false);
        p->chunkSizeSlider->setValue(30);
        p->themeCheckbox->setChecked(false);
        p->proxyCheckbox->setChecked(true);
        p->proxyUrlEdit->setText("proxy.example.net");
        p->proxyPortSpinBox->setValue(3128);
        p->proxyAuthCheckbox->setChecked(true);
        p->proxyUsernameEdit->setText("pilot");
        p->proxyPasswordEdit->setText(" S3cret pass ");
        p->proxyDomainEdit->setText("HANGAR");
        p->fsxAutoSearchCheckbox->setChecked(false);
        QVERIFY(view->changed());
        QSignalSpy saved(view.get(), &CSettingsView::settingSaved);
        view->saveSettings(view->createSnapshot());
        QCOMPARE(saved.count(), 1);

        QSettings file(configPath(), QSettings::IniFormat);
        QStringList keys = file.allKeys();
        keys.sort();
        QStringList expected = {
            "program/autobackup",   "program/removeoldbackup", "program/backuppath", "program/remembersorting",
            "server/address",       "proxy/enableproxy",       "proxy/ipaddress",    "proxy/port",
            "proxy/useauth",        "proxy/username",          "proxy/password",     "proxy/domain",
            "program/usetheme",     "simulators/disable",      "program/chunksize",  "server/region",
            "security/passwordsalt"};
        expected.sort();
        QCOMPARE(keys, expected);
        QVERIFY(!keys.contains("program/autostart") && !keys.contains("program/updateinterval"));
        QCOMPARE(file.value("security/passwordsalt").toString(), QStringLiteral("kept-as-it-is"));
        QCOMPARE(file.value("program/chunksize").toInt(), 30);
        QCOMPARE(file.value("proxy/port").toInt(), 3128);
        QCOMPARE(file.value("simulators/disable").toInt(), int(SIM_FSX));
        QCOMPARE(file.value("server/address").toString(), QStringLiteral("http://127.0.0.1:9"));
        const QString cipher = file.value("proxy/password").toString();
        QVERIFY(!cipher.isEmpty() && !cipher.contains("S3cret"));
        QCOMPARE(CStringUtils::decrypt(cipher, QString()), QStringLiteral(" S3cret pass "));
        QCOMPARE(fileMode(configPath()), 0600);
        // The save's settings object goes later; the file stays private after it.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(fileMode(configPath()), 0600);
        // Also when the save makes the file anew.
        QFile::remove(configPath());
        view->saveSettings(view->createSnapshot());
        QCOMPARE(fileMode(configPath()), 0600);
        QCOMPARE(stored("proxy/port").toInt(), 3128);

        auto again = openView();
        CSettingsViewPage* q = again->page();
        QCOMPARE(q->proxyPortSpinBox->value(), 3128);
        QCOMPARE(q->proxyPasswordEdit->text(), QStringLiteral(" S3cret pass "));
        QVERIFY(q->proxyUsernameEdit->isEnabled());
        QVERIFY(!q->fsxAutoSearchCheckbox->isChecked());
        QVERIFY(!again->changed());
        // The page shown again after a save, without a fresh read: still the password.
        view->readSettings();
        QCOMPARE(p->proxyPasswordEdit->text(), QStringLiteral(" S3cret pass "));
        QVERIFY(!view->changed());
    }

    // What counts as an unsaved change, from a page that shows the stored settings
    // (a stored FSX root among them).
    void changedTable_data() {
        QTest::addColumn<std::function<void(CSettingsViewPage*)>>("edit");
        QTest::addColumn<bool>("changed");
        using Edit = std::function<void(CSettingsViewPage*)>;
        QTest::newRow("nothing") << Edit([](CSettingsViewPage*) {}) << false;
        QTest::newRow("the proxy password")
            << Edit([](CSettingsViewPage* p) { p->proxyPasswordEdit->setText("x"); }) << false;
        QTest::newRow("the notification slider")
            << Edit([](CSettingsViewPage* p) { p->notificationSlider->setValue(7); }) << false;
        QTest::newRow("a root in other letter case")
            << Edit([](CSettingsViewPage* p) { p->fsxPathEdit->setText(p->fsxPathEdit->text().toUpper()); }) << false;
        QTest::newRow("a root with spaces around")
            << Edit([](CSettingsViewPage* p) { p->fsxPathEdit->setText("  " + p->fsxPathEdit->text() + " "); })
            << false;
        QTest::newRow("a root emptied") << Edit([](CSettingsViewPage* p) { p->fsxPathEdit->clear(); }) << true;
        QTest::newRow("a new root") << Edit([](CSettingsViewPage* p) { p->xp11PathEdit->setText("/x"); }) << true;
        QTest::newRow("automatic backup")
            << Edit([](CSettingsViewPage* p) { p->autoBackupCheckbox->setChecked(false); }) << true;
        QTest::newRow("backup cleanup") << Edit([](CSettingsViewPage* p) {
            p->removeOldBackupCheckbox->setChecked(true);
        }) << true;
        QTest::newRow("backup folder") << Edit([](CSettingsViewPage* p) { p->backupPathEdit->setText("/b"); }) << true;
        QTest::newRow("remembered sorting")
            << Edit([](CSettingsViewPage* p) { p->rememberSortingCheckbox->toggle(); }) << true;
        QTest::newRow("theme") << Edit([](CSettingsViewPage* p) { p->themeCheckbox->setChecked(false); }) << true;
        QTest::newRow("chunk size") << Edit([](CSettingsViewPage* p) { p->chunkSizeSlider->setValue(17); }) << true;
        QTest::newRow("server address") << Edit([](CSettingsViewPage* p) {
            p->serverUrlCombo->setCurrentText("http://127.0.0.1:10");
        }) << true;
        QTest::newRow("proxy switched on")
            << Edit([](CSettingsViewPage* p) { p->proxyCheckbox->setChecked(true); }) << true;
        QTest::newRow("proxy address") << Edit([](CSettingsViewPage* p) { p->proxyUrlEdit->setText("p"); }) << true;
        QTest::newRow("proxy port") << Edit([](CSettingsViewPage* p) { p->proxyPortSpinBox->setValue(81); }) << true;
        QTest::newRow("proxy user name") << Edit([](CSettingsViewPage* p) { p->proxyUsernameEdit->setText("u"); })
                                         << true;
        QTest::newRow("proxy domain") << Edit([](CSettingsViewPage* p) { p->proxyDomainEdit->setText("d"); }) << true;
        QTest::newRow("an automatic search")
            << Edit([](CSettingsViewPage* p) { p->p33AutoSearchCheckbox->setChecked(false); }) << true;
    }

    void changedTable() {
        QFETCH(std::function<void(CSettingsViewPage*)>, edit);
        QFETCH(bool, changed);
        store("simulators/FSX", m_sims + "/FSX");
        auto view = openView();
        QVERIFY(!view->changed());
        edit(view->page());
        QCOMPARE(view->changed(), changed);
    }

    // Stored values the controls cannot show (beyond their range, or no number): the
    // page opens unchanged, showing the nearest value (or the default), and a save
    // writes what it shows.
    void storedValuesOutOfRange_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("port above the range") << "proxy/port"
                                              << "70000" << 65535;
        QTest::newRow("port 0") << "proxy/port"
                                << "0" << 1;
        QTest::newRow("port of letters") << "proxy/port"
                                         << "abc" << 80;
        QTest::newRow("chunk size 99") << "program/chunksize"
                                       << "99" << 40;
        QTest::newRow("chunk size -3") << "program/chunksize"
                                       << "-3" << 0;
        QTest::newRow("chunk size of letters") << "program/chunksize"
                                               << "big" << 16;
    }

    void storedValuesOutOfRange() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(int, shown);
        store(key, stored);
        auto view = openView();
        QVERIFY(!view->changed());
        CSettingsViewPage* p = view->page();
        QCOMPARE(key == "proxy/port" ? p->proxyPortSpinBox->value() : p->chunkSizeSlider->value(), shown);
        QVERIFY(view->saveSettings(view->createSnapshot()));
        QCOMPARE(::stored(key).toInt(), shown);
        QVERIFY(!view->changed());
    }

    // A relative backup folder would lie wherever the program was started: a save
    // refuses it, stores nothing and puts the cursor in the field. One already stored
    // lies in the data folder.
    void relativeBackupFolder() {
        auto window = cvgui::makeRecordingWindow();
        window->switchView(DISPLAY_MODE_SETTINGS);
        CSettingsViewPage* p = window->settingsView()->page();
        window->settingsView()->setUserLoggedIn(true);
        p->themeCheckbox->setChecked(!p->themeCheckbox->isChecked());
        p->backupPathEdit->setText(QStringLiteral("my backups"));
        const QByteArray before = cvtest::readFile(configPath());
        window->calls.clear();
        cvgui::click(window.get(), "saveSettingsButton");
        QCOMPARE(window->calls, QStringList{"addMessage(7, The backup folder must be a full path.)"});
        QCOMPARE(cvtest::readFile(configPath()), before);
        QVERIFY(window->settingsView()->changed());
        QTRY_VERIFY(p->backupPathEdit->hasFocus());
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("my backups"))));

        store("program/backuppath", "stored backups");
        const QString resolved = CIOUtils::Path::defaultDataPath() + "stored backups";
        QCOMPARE(CIOUtils::Path::defaultBackupDirectory(), resolved);
        auto view = openView();
        QCOMPARE(view->page()->backupPathEdit->text(), QDir::toNativeSeparators(resolved));
        QVERIFY(!view->changed());
    }

    // An emptied folder edit is an unsaved change, but the save keeps the stored
    // root; an edit naming a file saves the file as the root; an existing new root
    // moves the simulator's installed mappings to it.
    void simulatorRoots() {
        const QString oldRoot = m_sims + "/FSX Steam";
        const QString newRoot = m_sims + "/FSX Steam 2";
        store("simulators/FSX", m_sims + "/FSX");
        store("simulators/FSXS", oldRoot);
        const QString file = m_sims + "/X-Plane 11/X-Plane.app";
        cvtest::writeFile(file, "bundle");
        cvgui::clearCatalogues();
        const cvgui::AddonFixture addon =
            cvgui::addSupportedAddon("Skyliner", {{SIM_FSXS, oldRoot + "/SimObjects/Skyliner"}});
        cvgui::addInstalledAddon(addon, 1801, 1);

        auto view = openView();
        CSettingsViewPage* p = view->page();
        p->fsxPathEdit->clear();
        p->fsxsPathEdit->setText(newRoot);
        p->xp11PathEdit->setText(file);
        p->p34PathEdit->setText(m_sims + "/missing");
        view->saveSettings(view->createSnapshot());
        QCOMPARE(stored("simulators/FSX").toString(), m_sims + "/FSX");
        QCOMPARE(stored("simulators/FSXS").toString(), newRoot);
        QCOMPARE(stored("simulators/XP11").toString(), file);
        QVERIFY(!stored("simulators/P34").isValid());
        IndexInfo* installed = CDataIndex::instance()->installedAddons()->value(addon.addonGuid);
        QVERIFY(installed);
        QCOMPARE(installed->paths.value(addon.mappingGuids.first())->path, newRoot + "/SimObjects/Skyliner");
        cvgui::clearCatalogues();
    }

    // Logged out, the 33 rows that need a user go and the page is 760 pixels high;
    // logged in, all 52 rows count again.
    void loggedInRows() {
        auto view = openView();
        CSettingsViewPage* p = view->page();
        view->setUserLoggedIn(false);
        QCOMPARE(p->height(), 760);
        for (QWidget* gone : {static_cast<QWidget*>(p->accountHeader), static_cast<QWidget*>(p->unregisterButton),
                              static_cast<QWidget*>(p->versionLabel), static_cast<QWidget*>(p->redownloadIndexButton),
                              static_cast<QWidget*>(p->backupFolderButton),
                              static_cast<QWidget*>(p->rememberSortingCheckbox), static_cast<QWidget*>(p->p3dRow),
                              static_cast<QWidget*>(p->p3dAutoSearchCheckbox), static_cast<QWidget*>(p->xp11Row),
                              static_cast<QWidget*>(p->regionCombo), static_cast<QWidget*>(p->indentLabel)})
            QVERIFY2(!gone->isVisibleTo(p), qPrintable(gone->objectName()));
        for (QWidget* kept : {static_cast<QWidget*>(p->interfaceHeader), static_cast<QWidget*>(p->themeCheckbox),
                              static_cast<QWidget*>(p->languageCombo), static_cast<QWidget*>(p->chunkSizeSlider),
                              static_cast<QWidget*>(p->serverUrlCombo), static_cast<QWidget*>(p->proxyCheckbox),
                              static_cast<QWidget*>(p->proxyDomainEdit)})
            QVERIFY2(kept->isVisibleTo(p), qPrintable(kept->objectName()));
        view->setUserLoggedIn(true);
        QCOMPARE(p->height(), 2080);
        QVERIFY(p->p3dAutoSearchCheckbox->isVisibleTo(p) && p->unregisterButton->isVisibleTo(p));
        QVERIFY(!p->notificationHeader->isVisibleTo(p));
    }

    // Regions by name; two of one name carry the first one's code; the stored region
    // is selected, else the region whose code sorts first. (From here on the process
    // knows these regions.)
    void regionBox() {
        CNetworkStatus* network = CNetworkStatus::instance();
        network->addServer("US", "North America");
        network->addServer("EU", "Europe");
        network->addServer("AP", "Asia Pacific");
        network->addServer("EA", "Europe");
        QStringList items;
        {
            store("server/region", "US");
            auto view = openView();
            QComboBox* box = view->page()->regionCombo;
            for (int i = 0; i < box->count(); ++i) items << box->itemText(i) + "=" + box->itemData(i).toString();
            QCOMPARE(items, (QStringList{"Asia Pacific=AP", "Europe=EA", "Europe=EA", "North America=US"}));
            QCOMPARE(box->currentText(), QStringLiteral("North America"));
            QVERIFY(!view->changed());
            box->setCurrentIndex(0);
            QVERIFY(view->changed());
            view->saveSettings(view->createSnapshot());
            QCOMPARE(stored("server/region").toString(), QStringLiteral("AP"));
            QCOMPARE(CUser::instance()->region, QStringLiteral("AP"));
        }
        store("server/region", "ZZ");
        auto view = openView();
        QCOMPARE(view->page()->regionCombo->currentText(), QStringLiteral("Asia Pacific"));
    }

    // What a screen reader is told of the labelled controls: a name in words, or for a
    // chooser its current entry (the only part of it the desktop's bus reads), the
    // current entry or text as the value, and the caption beside it as its label
    // (labelled-by on the bus). The server address's edit field is named in words as
    // its chooser; a chooser's name follows the entry chosen.
    void labelledControlsForScreenReaders_data() {
        QTest::addColumn<QString>("control");  // object name; "serverUrlCombo/edit": its edit field
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");  // object name of the caption; "" for none
        QTest::newRow("language") << "languageCombo"
                                  << "English"
                                  << "English"
                                  << "languageLabel";
        QTest::newRow("server address") << "serverUrlCombo"
                                        << "http://127.0.0.1:9"
                                        << "http://127.0.0.1:9"
                                        << "serverUrlLabel";
        QTest::newRow("server address's edit field") << "serverUrlCombo/edit"
                                                     << "Server URL"
                                                     << "http://127.0.0.1:9"
                                                     << "";
        QTest::newRow("download region") << "regionCombo"
                                         << "Europe"
                                         << "Europe"
                                         << "regionLabel";
        QTest::newRow("backup path") << "backupPathEdit"
                                     << "Backup path"
                                     << QDir::toNativeSeparators(CIOUtils::Path::defaultBackupDirectory())
                                     << "backupPathLabel";
        QTest::newRow("proxy port") << "proxyPortSpinBox"
                                    << "Proxy port"
                                    << "80"
                                    << "proxyPortLabel";
        QTest::newRow("proxy domain") << "proxyDomainEdit"
                                      << "Proxy domain"
                                      << ""
                                      << "proxyDomainLabel";
        QTest::newRow("a simulator folder") << "fs9PathEdit"
                                            << "Flight Simulator 9 folder"
                                            << ""
                                            << "fs9Label";
    }

    void labelledControlsForScreenReaders() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, label);
        CNetworkStatus::instance()->addServer("EU", "Europe");
        CNetworkStatus::instance()->addServer("US", "North America");
        store("server/region", "EU");
        auto view = openView();
        QWidget* widget = cvgui::find(view.get(), control.section('/', 0, 0));
        QVERIFY(widget);
        if (control.endsWith(QLatin1String("/edit"))) widget = qobject_cast<QComboBox*>(widget)->lineEdit();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), name);
        QCOMPARE(face->text(QAccessible::Value), value);
        QStringList labels;
        for (auto const& relation : face->relations(QAccessible::Label))
            labels << (relation.first && relation.first->object() ? relation.first->object()->objectName() : "?");
        QCOMPARE(labels, label.isEmpty() ? QStringList() : QStringList{label});

        auto* chooser = qobject_cast<QComboBox*>(widget);
        if (!chooser) return;
        QCOMPARE(face->role(), QAccessible::ComboBox);
        chooser->addItem(QStringLiteral("Another item"));
        chooser->setCurrentIndex(chooser->count() - 1);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Another item"));
        QCOMPARE(face->text(QAccessible::Value), QStringLiteral("Another item"));
    }

    // The proxy box switches the address, port and authentication box; the
    // credentials follow the authentication box, and only while the proxy is on.
    void proxyFields() {
        auto view = openView();
        CSettingsViewPage* p = view->page();
        auto states = [p] {
            QString s;
            for (QWidget* w : {static_cast<QWidget*>(p->proxyUrlEdit), static_cast<QWidget*>(p->proxyPortSpinBox),
                               static_cast<QWidget*>(p->proxyAuthCheckbox), static_cast<QWidget*>(p->proxyUsernameEdit),
                               static_cast<QWidget*>(p->proxyPasswordEdit), static_cast<QWidget*>(p->proxyDomainEdit)})
                s += w->isEnabled() ? QLatin1Char('E') : QLatin1Char('-');
            return s + (p->proxyAuthCheckbox->isChecked() ? " auth" : "");
        };
        QCOMPARE(states(), QStringLiteral("------"));
        clickBox(view.get(), "proxyCheckbox");
        QCOMPARE(states(), QStringLiteral("EEE---"));
        clickBox(view.get(), "proxyAuthCheckbox");
        QCOMPARE(states(), QStringLiteral("EEEEEE auth"));
        clickBox(view.get(), "proxyCheckbox");
        QCOMPARE(states(), QStringLiteral("------"));
        clickBox(view.get(), "proxyCheckbox");
        QCOMPARE(states(), QStringLiteral("EEE---"));
        QVERIFY(p->proxyUrlLabel->isEnabled() && p->proxyPasswordLabel->isEnabled());
    }

    // A click on an automatic-search box clears the folder, or brings back the stored
    // one (not the one typed); ticking it from code runs nothing.
    void automaticSearchBoxes() {
        store("simulators/FSX", m_sims + "/FSX");
        auto view = openView();
        CSettingsViewPage* p = view->page();
        p->fsxPathEdit->setText("/typed");
        clickBox(view.get(), "fsxAutoSearchCheckbox");
        QCOMPARE(p->fsxPathEdit->text(), QString());
        clickBox(view.get(), "fsxAutoSearchCheckbox");
        QCOMPARE(p->fsxPathEdit->text(), m_sims + "/FSX");
        // Nothing stored: off and on again leaves it empty.
        clickBox(view.get(), "p3dAutoSearchCheckbox");
        clickBox(view.get(), "p3dAutoSearchCheckbox");
        QCOMPARE(p->p3dPathEdit->text(), QString());
        p->p3dPathEdit->setText("/kept");
        p->p3dAutoSearchCheckbox->setChecked(false);
        QCOMPARE(p->p3dPathEdit->text(), QStringLiteral("/kept"));
    }

    // A simulator's folder button: the folder of the chosen program file, the box
    // ticked (X-Plane has none); FSX Steam offers one filter, the others two.
    void simulatorFolderDialogs_data() {
        QTest::addColumn<int>("simulator");
        QTest::addColumn<QString>("chosen");  // under the sims folder; empty: cancelled
        QTest::addColumn<QString>("folder");  // the edit afterwards, under the sims folder
        QTest::addColumn<int>("filters");
        QTest::newRow("X-Plane 11 bundle") << int(SIM_XP11) << "X-Plane 11/X-Plane.app"
                                           << "X-Plane 11" << 2;
        QTest::newRow("Prepar3D v4") << int(SIM_P34) << "Prepar3D v4/Prepar3D.exe"
                                     << "Prepar3D v4" << 2;
        QTest::newRow("FSX Steam") << int(SIM_FSXS) << "FSX Steam/FSX.exe"
                                   << "FSX Steam" << 1;
        QTest::newRow("cancelled") << int(SIM_FSX) << ""
                                   << "" << 2;
    }

    void simulatorFolderDialogs() {
        QFETCH(int, simulator);
        QFETCH(QString, chosen);
        QFETCH(QString, folder);
        QFETCH(int, filters);
        if (!chosen.isEmpty()) cvtest::writeFile(m_sims + "/" + chosen, "program");
        store("simulators/disable", int(SIM_FSX | SIM_FSXS | SIM_P34));
        auto view = openView();
        CSettingsViewPage::SimulatorControls controls = view->page()->simulatorControls(simulator);
        QVERIFY(controls.pathButton);
        int offered = -1;
        {
            ModalAnswer answer(chosen.isEmpty() ? ModalAnswer::cancel : m_sims + "/" + chosen, [&offered] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                    offered = dialog->nameFilters().size();
            });
            QTest::mouseClick(controls.pathButton, Qt::LeftButton);
            QCOMPARE(answer.seen(), QStringList{"file dialog: Please select a location for your flight simulator..."});
        }
        QCOMPARE(offered, filters);
        QCOMPARE(controls.pathEdit->text(),
                 folder.isEmpty() ? QString() : QDir::toNativeSeparators(m_sims + "/" + folder));
        if (controls.autoSearch) QCOMPARE(controls.autoSearch->isChecked(), !folder.isEmpty());
    }

    // The backup folder button: cancelled nothing changes; a chosen folder with native
    // separators.
    void backupFolderDialog() {
        auto view = openView();
        QLineEdit* edit = view->page()->backupPathEdit;
        const QString before = edit->text();
        {
            ModalAnswer answer(ModalAnswer::cancel);
            cvgui::click(view.get(), "backupFolderButton");
            QCOMPARE(answer.seen(), QStringList{"file dialog: Select a folder"});
        }
        QCOMPARE(edit->text(), before);
        {
            ModalAnswer answer(m_sims + "/FSX");
            cvgui::click(view.get(), "backupFolderButton");
        }
        QCOMPARE(edit->text(), QDir::toNativeSeparators(m_sims + "/FSX"));
    }

    // The window's Save button: the theme applied at once and the saved message; a
    // backup folder that cannot be made keeps its old value and is reported beside it.
    void saveButtonAndFolderFailure() {
        const QString blocker = cvtest::temporaryHome() + "/not-a-folder";
        cvtest::writeFile(blocker, "a file");
        store("program/backuppath", m_sims + "/FSX");
        auto window = cvgui::makeRecordingWindow();
        QWidget* w = window.get();
        window->switchView(DISPLAY_MODE_SETTINGS);
        CSettingsViewPage* p = window->settingsView()->page();
        QVERIFY(window->isBackgroundEnabled());
        p->themeCheckbox->setChecked(false);
        p->backupPathEdit->setText(blocker + "/backups");
        window->calls.clear();
        cvgui::click(w, "saveSettingsButton");
        QCOMPARE(window->calls, (QStringList{"addMessage(6, The backup folder '" + blocker +
                                                 "/backups' could not be created; the backup path was not saved.)",
                                             "addMessage(3, Your settings have been saved.)"}));
        QCOMPARE(stored("program/backuppath").toString(), m_sims + "/FSX");
        QCOMPARE(stored("program/usetheme").toBool(), false);
        QVERIFY(!window->isBackgroundEnabled());

        // A folder that can be made is made, stored, and only the saved message shows.
        const QString made = cvtest::temporaryHome() + "/new/backups";
        p->backupPathEdit->setText(made);
        window->calls.clear();
        cvgui::click(w, "saveSettingsButton");
        QCOMPARE(window->calls, QStringList{"addMessage(3, Your settings have been saved.)"});
        QVERIFY(QFileInfo(made).isDir());
        QCOMPARE(stored("program/backuppath").toString(), made);
    }

    // Re-download asks the model's run gate: with a task in the queue the run waits;
    // it starts once the task is handed back.
    void redownloadThroughTheRunGate() {
        auto window = cvgui::makeWindow();
        window->switchView(DISPLAY_MODE_SETTINGS);
        window->settingsView()->setUserLoggedIn(true);
        CMainWindowModel* model = window->model();
        auto* task = new IdleTask;
        QVERIFY(CProgramCommandQueue::instance()->appendCommand(task));
        QVERIFY(CProgramCommandQueue::instance()->taskRunning());
        cvgui::settleDataIndex();
        cvgui::click(window.get(), "redownloadIndexButton");
        QVERIFY(model->isDataIndexRunPending());
        QVERIFY(!CDataIndex::instance()->isRunning());
        CProgramCommandQueue::instance()->deleteTask(task);
        model->checkRunGate();
        QVERIFY(!model->isDataIndexRunPending());
        cvgui::settleDataIndex();
    }

    // Unregistering: any answer but Yes twice keeps every file and the program running.
    // Enter presses each question's default button, which is No. The first question
    // says what goes: the settings and the mappings.
    void unregisterDeclined_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("defaults");
        QTest::newRow("No") << QStringList{"No"} << QStringList{};
        QTest::newRow("Yes, then No") << QStringList{"Yes", "No"} << QStringList{};
        QTest::newRow("Escape") << QStringList{ModalAnswer::cancel} << QStringList{};
        QTest::newRow("Enter") << QStringList{ModalAnswer::enter} << QStringList{"NoRole"};
        QTest::newRow("Yes, then Enter") << QStringList{"Yes", ModalAnswer::enter} << QStringList{"NoRole"};
    }

    void unregisterDeclined() {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, defaults);
        cvtest::writeFile(CIOUtils::Path::defaultDataIndexPath(), "<addonIndexes/>");
        cvtest::writeFile(CIOUtils::Path::defaultMappingFilePath(), "<addonIndexes/>");
        auto view = openView();
        {
            ModalAnswer answer(answers);
            cvgui::click(view.get(), "unregisterButton");
            QCOMPARE(answer.seen().first(),
                     QStringLiteral("box: Unregister Aerovanta Account: Would you really like to unregister your "
                                    "Aerovanta account from this computer?\n\nYou will not be able to download or "
                                    "restore data.\n\nYour settings and your add-on mappings will be removed from "
                                    "this computer: you will have to scan for your add-ons or import a mapping "
                                    "again. The catalogue of supported add-ons is simply downloaded again.\n\nWould "
                                    "you like to continue?"));
            QCOMPARE(answer.defaults(), defaults);
        }
        QTest::qWait(50);  // a fixed wait: no file may go
        for (QString const& file :
             {CIOUtils::Path::defaultDataIndexPath(), CIOUtils::Path::defaultMappingFilePath(), configPath()})
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    }

    // Yes twice: the running task stopped, the three files gone, the event loop ended
    // with 0.
    void unregisterQuits() {
        cvtest::writeFile(CIOUtils::Path::defaultDataIndexPath(), "<addonIndexes/>");
        cvtest::writeFile(CIOUtils::Path::defaultMappingFilePath(), "<addonIndexes/>");
        auto* task = new StoppableTask(QUuid::createUuid());
        QPointer<StoppableTask> alive(task);
        QVERIFY(CProgramCommandQueue::instance()->appendCommand(task));
        QTRY_VERIFY_WITH_TIMEOUT(task->running, 5000);
        QPointer<QThread> thread = task->thread();
        auto view = openView();

        ModalAnswer answer({"Yes", "Yes"});
        QTimer::singleShot(0, view.get(), [&view] { cvgui::click(view.get(), "unregisterButton"); });
        QTimer stuck;  // a test gone wrong must not hang
        stuck.setSingleShot(true);
        connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        stuck.start(30000);
        const int code = QCoreApplication::exec();
        stuck.stop();
        QCOMPARE(code, 0);
        QCOMPARE(answer.seen().last(),
                 QStringLiteral("box: Unregister Account: The current Aerovanta account is about to be unregistered "
                                "from this computer. You will be asked to login at next startup. The program will now "
                                "quit to finish the process. \n\nWould you like to continue?"));
        for (QString const& file :
             {CIOUtils::Path::defaultDataIndexPath(), CIOUtils::Path::defaultMappingFilePath(), configPath()})
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        QVERIFY(!CProgramCommandQueue::instance()->taskRunning());
        QVERIFY(!thread || thread->isFinished());
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull() && thread.isNull(), 5000);
    }

    // The texts under the two sliders, which nothing shows.
    void sliderTexts() {
        auto view = openView();
        QCOMPARE(view->downloadChunkSliderText(0), QStringLiteral("Chunk size is set to 512 KB"));
        QCOMPARE(view->downloadChunkSliderText(7), QStringLiteral("Chunk size is set to 960 KB"));
        QCOMPARE(view->downloadChunkSliderText(8), QStringLiteral("Chunk size is set to 1.00 MB (1024 KB)"));
        QCOMPARE(view->downloadChunkSliderText(40), QStringLiteral("Chunk size is set to 3.00 MB (3072 KB)"));
        QVERIFY(view->notificationSliderText(0).startsWith("You will receive a notification every hour if"));
        QVERIFY(view->notificationSliderText(8).startsWith("You will receive a notification every month if"));
        QCOMPARE(view->notificationSliderText(9), QStringLiteral("Update notification is disabled."));
        QCOMPARE(view->notificationSliderText(-1), QStringLiteral("Update notification is disabled."));
    }
};

CV_GUI_TEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
