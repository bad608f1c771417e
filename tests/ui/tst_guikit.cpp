/*
 * Tries the cvgui helpers against plain Qt dialogs, menus and widgets, and against the program's
 * own catalogues and archives. Modal calls block their caller, so a ModalAnswer is set up before
 * the call and the outcome is checked once the call has returned. The add-on and backup tests
 * create their data through the fixtures and read it back through the program's classes, so a
 * fixture that no longer matches those classes fails here.
 */
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/cbackuparchive.h"
#include "commands/czipreader.h"
#include "dataindex/cbackupconfigserializer.h"
#include "dataindex/cdataindex.h"
#include "guikit.h"
#include "testfiles.h"

using cvgui::ModalAnswer;

// The kit itself: the answers reach the right dialog, button and entry; the fixtures
// are what they say.
class TestGuiKit : public QObject {
    Q_OBJECT
private slots:
    // Both static calls return only when their box is closed, so the two answers must be waiting
    // before the first box opens. They are used in list order, one for each box, and seen() keeps
    // a "box: title: text" line for each.
    void answersBoxesInOrder() {
        QWidget parent;
        ModalAnswer answers({"No", "Discard"});
        const auto first = QMessageBox::question(&parent, "First", "Go on?", QMessageBox::Yes | QMessageBox::No);
        const auto second = QMessageBox::warning(&parent, "Second", "Changed.",
                                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QCOMPARE(first, QMessageBox::No);
        QCOMPARE(second, QMessageBox::Discard);
        QVERIFY(answers.done());
        QCOMPARE(answers.seen(), (QStringList{"box: First: Go on?", "box: Second: Changed."}));
    }

    // No escape button is set, so Qt picks the only button with the reject role. The Yes button
    // has another role, which makes "Never" the one a cancel must reach.
    void escapeTakesTheEscapeButton() {
        ModalAnswer answer(ModalAnswer::cancel);
        QMessageBox box(QMessageBox::Question, "Quit", "Sure?");
        box.addButton("Yes", QMessageBox::YesRole);
        QAbstractButton* never = box.addButton("Never", QMessageBox::RejectRole);
        box.exec();
        QCOMPARE(box.clickedButton(), never);
    }

    // `during` runs inside the dialog's loop, and what it posts runs there before the
    // answer closes the dialog.
    void duringRunsInsideTheLoop() {
        // The pointer turns null when its object is deleted, so the buttonClicked handler can tell
        // whether the deferred deletion had already run when the answer pressed OK. Looking only
        // after exec() would not show that it happened before the press.
        QPointer<QObject> doomed = new QObject;
        bool deletedInside = false;
        QMessageBox box(QMessageBox::Information, "Busy", "Working", QMessageBox::Ok);
        QObject::connect(&box, &QMessageBox::buttonClicked, [&] { deletedInside = doomed.isNull(); });
        {
            ModalAnswer answer("OK", [&] { doomed->deleteLater(); });
            box.exec();
        }
        QVERIFY(deletedInside);
    }

    // The first answer names an entry that only opens a sub-menu, so it must lead into that menu
    // and leave the second answer for it. The outer exec() then returns the action chosen in the
    // sub-menu, not the entry above it.
    void answersMenusAndSubMenus() {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMenu menu(&window);
        QAction* entry = menu.addAction("1805 rev 2 - today");
        auto* sub = new QMenu(&menu);
        QAction* restore = sub->addAction("&Restore");
        sub->addSeparator();
        sub->addAction("&Delete");
        entry->setMenu(sub);
        QAction* none = menu.addAction("No backup found");
        none->setEnabled(false);
        // Answers are written without the mnemonic mark: "Restore" has to find "&Restore". The
        // recorded text drops the mark and the separator too, but keeps the disabled "No backup
        // found" entry.
        ModalAnswer answers({"1805 rev 2 - today", "Restore"});
        QCOMPARE(menu.exec(window.mapToGlobal(QPoint(10, 10))), restore);
        QCOMPARE(answers.seen(), (QStringList{"menu: 1805 rev 2 - today|No backup found", "menu: Restore|Delete"}));
    }

    // Each kind of dialog gets its own scope, so one answer is gone before the next is set up. An
    // answer here is a full path instead of a button's text, and the open dialog's file must exist
    // beforehand to be accepted.
    void answersFileDialogsByPath() {
        const QString folder = cvtest::temporaryHome() + "/dialogs";
        const QString existing = folder + "/mapping.index";
        cvtest::writeFile(existing, "<addonIndexes/>");
        {
            ModalAnswer answer(existing);
            QCOMPARE(QFileDialog::getOpenFileName(nullptr, "Import mapping from..", folder,
                                                  "Index Files (*.index);;All Files (*)", nullptr,
                                                  QFileDialog::DontUseNativeDialog),
                     existing);
            QCOMPARE(answer.seen(), QStringList{"file dialog: Import mapping from.."});
        }
        {
            const QString target = folder + "/sub/export.index";
            // Only the folder is made, not the file: a save dialog asks before overwriting an
            // existing file, and that second question would need an answer of its own.
            QVERIFY(QDir().mkpath(folder + "/sub"));
            ModalAnswer answer(target);
            QCOMPARE(QFileDialog::getSaveFileName(nullptr, "Export to..", folder), target);
        }
        {
            ModalAnswer answer(ModalAnswer::cancel);
            QCOMPARE(QFileDialog::getExistingDirectory(nullptr, "Please select a directory", folder), QString());
        }
    }

    void controlsByName() {
        QWidget root;
        root.setObjectName("root");
        auto* layout = new QVBoxLayout(&root);
        auto* button = new QPushButton("&Go", &root);
        button->setObjectName("goButton");
        // Being checkable, the button keeps a trace of the click: one click turns it from
        // unchecked to checked, which state() then reports. A second click would undo it.
        button->setCheckable(true);
        auto* label = new QLabel("shown text", &root);
        label->setObjectName("infoLabel");
        auto* off = new QPushButton("Off", &root);
        off->setObjectName("offButton");
        off->setEnabled(false);
        // Hidden explicitly, so that showing the root later does not show this child along with
        // it.
        off->setVisible(false);
        layout->addWidget(button);
        layout->addWidget(label);
        layout->addWidget(off);
        auto* action = new QAction("Run", &root);
        action->setObjectName("runAction");
        int runs = 0;
        connect(action, &QAction::triggered, [&runs] { ++runs; });
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        cvgui::click(&root, "goButton");
        QCOMPARE(cvgui::state(&root, "goButton"), QStringLiteral("shown checked"));
        QCOMPARE(cvgui::state(&root, "offButton"), QStringLiteral("hidden disabled"));
        QCOMPARE(cvgui::state(&root, "nothing"), QStringLiteral("missing"));
        cvgui::trigger(&root, "runAction");
        QCOMPARE(runs, 1);
        // Shown widgets with their place on the screen; hidden ones and actions without.
        auto at = [](QWidget* widget) {
            const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            return QStringLiteral(" at %1,%2 %3x%4")
                .arg(place.x())
                .arg(place.y())
                .arg(place.width())
                .arg(place.height());
        };
        // The expected dump is built from the widgets' real geometry, so this makes sure the
        // layout has given them a size; otherwise empty rectangles could agree with each other.
        QVERIFY(button->width() > 0 && label->height() > 0);
        // The lines come sorted by object name, not by parentage: the root stands after its three
        // child widgets and before the action. Text is quoted with its mnemonic mark, and the
        // root, having none, gets no quotes.
        QCOMPARE(cvgui::dump(&root), "goButton (QPushButton): shown checked \"&Go\"" + at(button) +
                                         "\n"
                                         "infoLabel (QLabel): shown \"shown text\"" +
                                         at(label) +
                                         "\n"
                                         "offButton (QPushButton): hidden disabled \"Off\"\n"
                                         "root (QWidget): shown" +
                                         at(&root) +
                                         "\n"
                                         "runAction (QAction): shown \"Run\"\n");
        const QString picture = cvgui::grabPng(&root, "kit-controls");
        QCOMPARE(QImage(picture).size(), root.size());
    }

    // Without arguments the recorder takes both a web link and a local folder, in the order they
    // were opened. Its scope ends before the second recorder starts, so the two never overlap.
    void recordsOpenedLinks() {
        {
            cvgui::LinkRecorder links;
            QVERIFY(QDesktopServices::openUrl(QUrl("https://example.invalid/help")));
            QVERIFY(QDesktopServices::openUrl(QUrl::fromLocalFile("/tmp/some folder")));
            QCOMPARE(links.opened,
                     (QList<QUrl>{QUrl("https://example.invalid/help"), QUrl::fromLocalFile("/tmp/some folder")}));
        }
        // Limited to one scheme, the recorder must leave the mail link out of its list.
        cvgui::LinkRecorder https({"https"});
        QDesktopServices::openUrl(QUrl("mailto:nobody@example.invalid"));
        QVERIFY(https.opened.isEmpty());
    }

    void supportedAddonFixture() {
        const cvgui::AddonFixture addon = cvgui::addSupportedAddon(
            "Jetliner 737", {{2, "/sims/FSX/SimObjects/Airplanes/737"}, {4096, "/sims/XP11/Aircraft/737"}}, 1805, 3);
        // value() gives a null pointer for an unknown GUID, so the check below has to come before
        // the entry is read.
        IndexInfo* entry = CDataIndex::instance()->supportedAddons()->value(addon.addonGuid);
        QVERIFY(entry);
        QCOMPARE(entry->name, QStringLiteral("Jetliner 737"));
        QCOMPARE(entry->cycle, 1805);
        QCOMPARE(entry->paths.size(), 2);
        QCOMPARE(entry->paths.value(addon.mappingGuids[1])->simulator, 4096);
        // Index 1 is the second pair given above, so the row must carry the simulator, GUID and
        // path of 4096. Checking index 0 would not notice a helper that ignores the index.
        const ListItemMappingInfo row = cvgui::rowRecord(addon, 1, 1804, 2, STATUS_OUTDATED);
        QCOMPARE(row.simulatorName, QStringLiteral("XP11"));
        QCOMPARE(row.mappingGuid, addon.mappingGuids[1]);
        QCOMPARE(row.installedPath, QStringLiteral("/sims/XP11/Aircraft/737"));
        cvgui::addInstalledAddon(addon, 1804, 2);
        QCOMPARE(CDataIndex::instance()->installedAddons()->value(addon.addonGuid)->paths.size(), 2);
        // The catalogues belong to a single shared instance and outlive the test, so entries left
        // in them would be visible to whichever test runs next.
        cvgui::clearCatalogues();
        QVERIFY(CDataIndex::instance()->supportedAddons()->isEmpty());
        QVERIFY(CDataIndex::instance()->installedAddons()->isEmpty());
    }

    // Real archives made by the program's backup code, listed by "backup.index".
    void backupFixture() {
        const QUuid addon = QUuid::createUuid();
        const QUuid mapping = QUuid::createUuid();
        const QDateTime older(QDate(2018, 5, 2), QTime(10, 0, 0));
        const QDateTime newer(QDate(2018, 5, 2), QTime(12, 0, 0));
        // Two backups of one mapping, two hours apart and with different cycles, so that mixed-up
        // records show in the comparison below.
        const QList<AddonBackupInfo> written =
            cvgui::writeBackups(addon, mapping, "XP11", cvtest::temporaryHome() + "/sims/XP11/Aircraft/A320/navdata",
                                {{older, 1804, 1}, {newer, 1805, 2}});
        QCOMPARE(written.size(), 2);
        auto* key = new MappingGuid{addon, mapping};
        CBackupConfigSerializer serializer;
        const QList<AddonBackupInfo*> listed =
            serializer.deserialize(QVariant::fromValue(key)).value<QList<AddonBackupInfo*>>();
        QCOMPARE(listed.size(), 2);
        // Comparing by position also requires the serializer to list the backups in the order
        // writeBackups returned them.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(listed[i]->name, written[i].name);
            QCOMPARE(listed[i]->hash, written[i].hash);
            QCOMPARE(listed[i]->date, written[i].date);
            QCOMPARE(listed[i]->cycle, written[i].cycle);
        }
        // The list holds plain pointers and does not delete them itself.
        qDeleteAll(listed);
        CZipReader reader;
        // The password is derived from the fixture's user and is set before the archive is opened
        // and its contents are verified.
        reader.setPassword(CBackupArchive::archivePassword(cvgui::backupFixtureUser()));
        QCOMPARE(reader.openArchive(written[1].path), CZipReader::Ok);
        QVERIFY(reader.entryNames().contains("navdata.dat"));
        QCOMPARE(reader.verify(), 0);
    }
};

// The class is declared in a source file, so the moc output is included after it; without that its
// meta-object code would be missing at link time.
CV_GUI_TEST_MAIN(TestGuiKit)
#include "tst_guikit.moc"
