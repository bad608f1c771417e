// Adding a mapping by hand in the new-mapping row: the add-on chooser's order, the
// install targets, how the folder is worked out (a stored root, the program-file
// dialog, the folder dialog), the two duplicate checks, and the new row.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/ctranslator.h"
#include "guikit.h"
#include "recordingwindow.h"
#include "rowfixture.h"
#include "testfiles.h"
#include "ui/list/caddnewmappingitem.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"

using cvgui::ModalAnswer;
using cvgui::RecordingWindow;

namespace {

QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

QComboBox* addonChooser(QWidget* window) {
    return cvgui::find<QComboBox>(window, QStringLiteral("addonComboBox"));
}

QComboBox* targetChooser(QWidget* window) {
    return cvgui::find<QComboBox>(window, QStringLiteral("installTargetComboBox"));
}

// Picks the entry as the user picks it from the open list: the entry made current in
// the list, then Enter (which takes it, and may open a dialog).
void choose(QComboBox* box, QString const& text) {
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(QStringLiteral("no entry %1 in %2").arg(text, items(box).join(", "))));
    QVERIFY2(box->isEnabled(), qPrintable(box->objectName() + QStringLiteral(" is disabled")));
    box->showPopup();
    QVERIFY2(box->view()->isVisible(), qPrintable(box->objectName() + QStringLiteral(" opens no list")));
    box->view()->setCurrentIndex(box->model()->index(index, box->modelColumn()));
    QTest::keyClick(box->view(), Qt::Key_Return);
}

QString simRoot(QString const& code) {
    return cvtest::temporaryHome() + QStringLiteral("/sims/") + code;
}

void storeRoot(int simulator, QString const& root) {
    CIOUtils::Path::saveSimulatorPath(simulator, root);
}

QString storedRoot(int simulator) {
    return CIOUtils::Path::simulatorDefaultPath(simulator, false);
}

// An existing folder (the dialogs choose only those).
QString folder(QString const& path) {
    QDir().mkpath(path);
    return path;
}

}  // namespace

class TestNewMapping : public QObject {
    Q_OBJECT
    std::unique_ptr<RecordingWindow> m_window;

    // The mapping view with the row open on the add-on (an empty name: just opened).
    void openRow(QString const& addon = QString()) {
        cvgui::click(m_window.get(), "addButton");
        QCOMPARE(cvgui::state(m_window.get(), "newMappingItem"), QStringLiteral("shown"));
        if (!addon.isEmpty()) choose(addonChooser(m_window.get()), addon);
    }

    int rows() const { return m_window->normalView()->itemCount(); }
    CAddonListItem* lastRow() const { return m_window->normalView()->itemAt(rows() - 1); }

    QStringList messages() const { return m_window->callsNamed("addMessage"); }

private slots:
    void init() {
        cvgui::keepServerLocal();
        cvgui::clearCatalogues();
        for (int simulator : {SIM_FS9, SIM_FSX, SIM_FSXS, SIM_P34, SIM_XP11}) storeRoot(simulator, QString());
        m_window = cvgui::makeRecordingWindow();
        m_window->switchView(DISPLAY_MODE_ADDON_MAPPING);
        m_window->calls.clear();
    }

    void cleanup() {
        const bool idle = rowfixture::queueIdle();
        m_window.reset();
        cvgui::clearCatalogues();
        QVERIFY(idle);
    }

    // By upper-case name, equal names in guid order; every click of Add starts again
    // on "Please select an addon..." with the install targets disabled.
    void addonOrder() {
        QList<cvgui::AddonFixture> alphas;
        cvgui::addSupportedAddon("beta", {{SIM_XP11, "/x/beta"}});
        alphas << cvgui::addSupportedAddon("Alpha", {{SIM_XP11, "/x/Alpha"}});
        cvgui::addSupportedAddon("Zulu", {{SIM_XP11, "/x/Zulu"}});
        alphas << cvgui::addSupportedAddon("alpha", {{SIM_XP11, "/x/alpha"}});
        std::sort(alphas.begin(), alphas.end(),
                  [](cvgui::AddonFixture const& a, cvgui::AddonFixture const& b) { return a.addonGuid < b.addonGuid; });
        openRow();
        QWidget* w = m_window.get();
        QCOMPARE(items(addonChooser(w)),
                 (QStringList{"Please select an addon...", alphas[0].name, alphas[1].name, "beta", "Zulu"}));
        QCOMPARE(cvgui::state(w, "installTargetComboBox"), QStringLiteral("shown disabled"));

        choose(addonChooser(w), "Zulu");
        QCOMPARE(cvgui::state(w, "installTargetComboBox"), QStringLiteral("shown"));
        QCOMPARE(targetChooser(w)->currentText(), QStringLiteral("Install into..."));
        // Two add-ons of one name are two choices: each gets its own targets.
        choose(addonChooser(w), "beta");
        cvgui::click(w, "addButton");
        QCOMPARE(addonChooser(w)->currentIndex(), 0);
        QCOMPARE(cvgui::state(w, "installTargetComboBox"), QStringLiteral("shown disabled"));
    }

    // The install targets of an add-on, by the simulators' display names.
    void installTargets_data() {
        QTest::addColumn<QList<int>>("simulators");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("targets");
        QTest::newRow("program root only") << QList<int>{SIM_FSX} << QStringList{"[PROGRAMROOT]"}
                                           << QStringList{"Install into...", "User Defined Folder"};
        QTest::newRow("a user folder of its own")
            << QList<int>{SIM_XP11, SIM_USER} << QStringList{"/x/xp", "/x/user"}
            << QStringList{"Install into...", "User Defined Folder", "X-Plane 11"};
        QTest::newRow("the tool, by its display name")
            << QList<int>{SIM_P34, SIM_FSX, SIM_TOOL} << QStringList{"/x/p3d", "/x/fsx", "/x/tool"}
            << QStringList{"Install into...", "Default Folder", "Flight Simulator X", "Prepar3D v4",
                           "User Defined Folder"};
        QTest::newRow("one simulator twice")
            << QList<int>{SIM_XP11, SIM_XP11} << QStringList{"/x/one", "/x/two"}
            << QStringList{"Install into...", "X-Plane 11", "X-Plane 11", "User Defined Folder"};
    }

    void installTargets() {
        QFETCH(QList<int>, simulators);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, targets);
        QList<QPair<int, QString>> mappings;
        for (int i = 0; i < simulators.size(); ++i) mappings << qMakePair(simulators[i], folders[i]);
        cvgui::addSupportedAddon("Aerovanta A320", mappings);
        openRow("Aerovanta A320");
        QCOMPARE(items(targetChooser(m_window.get())), targets);
        QCOMPARE(targetChooser(m_window.get())->currentIndex(), 0);
    }

    // A stored root: the data index's folder, without a dialog; the new row is made by
    // hand, not updated yet, unsaved; the new-mapping row hidden and reset.
    void storedRootNeedsNoDialog() {
        const QString navdata = simRoot("XP11") + QStringLiteral("/Aircraft/A320/navdata");
        storeRoot(SIM_XP11, simRoot("XP11"));
        const cvgui::AddonFixture addon = cvgui::addSupportedAddon("Aerovanta A320", {{SIM_XP11, navdata}});
        QWidget* w = m_window.get();
        openRow("Aerovanta A320");
        {
            cvgui::NoModalExpected none;
            choose(targetChooser(w), "X-Plane 11");
        }
        QCOMPARE(rows(), 1);
        CAddonListItem* row = lastRow();
        QCOMPARE(row->mappingName(), QStringLiteral("Aerovanta A320"));
        QCOMPARE(row->simGuid(), addon.addonGuid);
        QVERIFY(!row->mappingGuid().isNull() && row->mappingGuid() != addon.mappingGuids[0]);
        QCOMPARE(row->mappingSimulator(), int(SIM_XP11));
        QCOMPARE(row->mappingPath(), QDir::toNativeSeparators(navdata));
        QCOMPARE(row->labelColor(), int(STATUS_NOT_UPDATED));
        QCOMPARE(row->cycleAndRevision(), -101);
        QVERIFY(row->mappedManually());
        QVERIFY(!row->saved());
        QCOMPARE(row->getPlatofrmLabel()->text(), QStringLiteral("Manual"));
        QVERIFY(m_window->normalView()->isChanged());
        QCOMPARE(cvgui::state(w, "newMappingItem"), QStringLiteral("hidden"));
        QCOMPARE(addonChooser(w)->currentIndex(), 0);
        QVERIFY(!targetChooser(w)->isEnabled());
        QCOMPARE(messages(), QStringList());
    }

    // A new mapping among many rows takes its place in the sort order, is scrolled
    // into view and takes the focus, also after the new-mapping row hides.
    void newRowInSightAndFocused() {
        storeRoot(SIM_XP11, simRoot("XP11"));
        CMainWindow& w = *m_window;
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        for (int i = 0; i < 15; ++i) {
            for (char const* name : {"Alpha %1", "Zulu %1"}) {
                const QString text = QString::fromLatin1(name).arg(i, 2, 10, QLatin1Char('0'));
                const cvgui::AddonFixture addon =
                    cvgui::addSupportedAddon(text, {{SIM_XP11, simRoot("XP11") + "/Aircraft/" + text}});
                QVERIFY(rowfixture::addRow(w, addon, 0, 1805, 2, STATUS_CURRENT));
            }
        }
        w.sortItem(false);  // by name, ascending
        CNormalView* list = w.normalView();
        list->verticalScrollBar()->setValue(0);
        cvgui::addSupportedAddon("Mango", {{SIM_XP11, simRoot("XP11") + "/Aircraft/Mango/navdata"}});
        openRow("Mango");
        targetChooser(&w)->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(targetChooser(&w)));
        {
            cvgui::NoModalExpected none;
            choose(targetChooser(&w), "X-Plane 11");
        }
        QCOMPARE(rows(), 31);
        QCOMPARE(cvgui::state(&w, "newMappingItem"), QStringLiteral("hidden"));
        QStringList names;
        for (int i = 0; i < rows(); ++i) names << list->itemAt(i)->text();
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
        CAddonListItem* row = list->itemAt(15);
        QCOMPARE(row->text(), QStringLiteral("Mango"));
        QVERIFY(!row->saved());
        // In sight: wholly inside the list's viewport.
        const QRect shown(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
        QVERIFY2(list->viewport()->rect().contains(shown),
                 qPrintable(QStringLiteral("row at %1,%2 in a viewport of height %3")
                                .arg(shown.top())
                                .arg(shown.bottom())
                                .arg(list->viewport()->height())));
        // The window's focus; the offscreen platform leaves a closed list's window active,
        // where a desktop gives the activation back to the window.
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(row->checkboxAt(0)));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row->checkboxAt(0)));
        // Tab goes on from it in list order: to the row's folder button, then the next row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row->getButton(3)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list->itemAt(16)->checkboxAt(0)));
    }

    // The installed catalogue's check (its message says "will not be saved.") and the
    // list's (its own words, "will not saved."), each comparing cleaned folders; a
    // refused mapping leaves the row open on its choices.
    void duplicates_data() {
        QTest::addColumn<QString>("installed");  // folder of an installed mapping, or ""
        QTest::addColumn<QString>("listed");     // folder of an unsaved row, or ""
        QTest::addColumn<int>("listedSimulator");
        QTest::addColumn<QString>("message");  // "" when the mapping is added
        const QString folder = QStringLiteral("/sims/xp11/custom data");
        const QString row = QStringLiteral(
            "Duplicated mapping found. Your mapping for Aerovanta A320 (XP11) will not be "
            "saved.");
        const QString list = QStringLiteral(
            "Duplicated mapping found. Your mapping for Aerovanta A320 (XP11) will not "
            "saved.");
        QTest::newRow("installed, same folder") << folder << "" << 0 << row;
        QTest::newRow("installed, trailing separator") << folder + "/"
                                                       << "" << 0 << row;
        QTest::newRow("installed, doubled separators") << "/sims//xp11/custom data"
                                                       << "" << 0 << row;
        QTest::newRow("installed, another folder") << "/sims/xp11/other"
                                                   << "" << 0 << "";
        QTest::newRow("listed, case and a blank") << ""
                                                  << "/Sims/XP11/Custom Data " << int(SIM_XP11) << list;
        QTest::newRow("listed, doubled separators") << ""
                                                    << "/sims//xp11/custom data/" << int(SIM_XP11) << list;
        QTest::newRow("listed, another simulator") << "" << folder << int(SIM_FSX) << "";
        QTest::newRow("listed, another folder") << ""
                                                << "/sims/xp11/elsewhere" << int(SIM_XP11) << "";
    }

    void duplicates() {
        QFETCH(QString, installed);
        QFETCH(QString, listed);
        QFETCH(int, listedSimulator);
        QFETCH(QString, message);
        storeRoot(SIM_XP11, QStringLiteral("/sims/xp11"));
        const cvgui::AddonFixture addon = cvgui::addSupportedAddon(
            "Aerovanta A320", {{SIM_XP11, "/sims/xp11/custom data"}, {SIM_FSX, "/sims/fsx/a"}});
        if (!installed.isEmpty()) {
            cvgui::AddonFixture mapped = addon;
            mapped.folders[0] = installed;
            mapped.mappingGuids[0] = QUuid::createUuid();
            cvgui::addInstalledAddon(mapped, 1805, 1);
        }
        if (!listed.isEmpty()) {
            cvgui::AddonFixture row = addon;
            row.folders[0] = listed;
            row.simulators[0] = listedSimulator;
            row.mappingGuids[0] = QUuid::createUuid();
            QVERIFY(rowfixture::addRow(*m_window, row, 0, -1, -1, STATUS_NOT_UPDATED, false));
        }
        const int before = rows();
        QWidget* w = m_window.get();
        openRow("Aerovanta A320");
        m_window->calls.clear();
        choose(targetChooser(w), "X-Plane 11");
        if (message.isEmpty()) {
            QCOMPARE(messages(), QStringList());
            QCOMPARE(rows(), before + 1);
            QCOMPARE(cvgui::state(w, "newMappingItem"), QStringLiteral("hidden"));
            return;
        }
        QCOMPARE(messages(), QStringList{QStringLiteral("addMessage(5, %1)").arg(message)});
        QCOMPARE(rows(), before);
        QCOMPARE(cvgui::state(w, "newMappingItem"), QStringLiteral("shown"));
        QCOMPARE(addonChooser(w)->currentText(), QStringLiteral("Aerovanta A320"));
        QCOMPARE(targetChooser(w)->currentText(), QStringLiteral("X-Plane 11"));
    }

    // A folder the data index cannot give (empty, a placeholder left) and the folders
    // of the user's choosing come from the folder dialog; nothing is stored.
    void folderDialog_data() {
        QTest::addColumn<int>("simulator");
        QTest::addColumn<QString>("catalogueFolder");
        QTest::addColumn<QString>("root");  // stored root, or ""
        QTest::addColumn<QString>("target");
        QTest::newRow("empty catalogue folder") << int(SIM_XP11) << "" << simRoot("XP11") << "X-Plane 11";
        QTest::newRow("placeholder left") << int(SIM_P34) << "[APPDATA]/Navdata" << simRoot("P34") << "Prepar3D v4";
        QTest::newRow("tool folder with a placeholder") << int(SIM_TOOL) << "[PROGRAMDATA]\\Tool"
                                                        << ""
                                                        << "Default Folder";
        QTest::newRow("FSXS without a root") << int(SIM_FSXS) << ""
                                             << ""
                                             << "Flight Simulator X (Steam)";
        QTest::newRow("user folder") << int(SIM_XP11) << "/x/xp" << simRoot("XP11") << "User Defined Folder";
    }

    void folderDialog() {
        QFETCH(int, simulator);
        QFETCH(QString, catalogueFolder);
        QFETCH(QString, root);
        QFETCH(QString, target);
        if (!root.isEmpty()) storeRoot(simulator, root);
        cvgui::addSupportedAddon("Aerovanta A320", {{simulator, catalogueFolder}});
        const QString chosen = folder(cvtest::temporaryHome() + QStringLiteral("/chosen/A320"));
        QWidget* w = m_window.get();
        openRow("Aerovanta A320");
        {
            ModalAnswer answer(chosen);
            choose(targetChooser(w), target);
            QCOMPARE(answer.seen(), QStringList{"file dialog: Please select a directory"});
        }
        QCOMPARE(rows(), 1);
        QCOMPARE(lastRow()->mappingPath(), QDir::toNativeSeparators(chosen));
        QCOMPARE(storedRoot(simulator), root);

        // Cancelled: back on "Install into...", nothing added.
        openRow("Aerovanta A320");
        {
            ModalAnswer answer(ModalAnswer::cancel);
            choose(targetChooser(w), target);
        }
        QCOMPARE(targetChooser(w)->currentIndex(), 0);
        QCOMPARE(rows(), 1);
        QCOMPARE(cvgui::state(w, "newMappingItem"), QStringLiteral("shown"));
    }

    // Without a stored root the simulator's program file is asked for after a notice;
    // its folder becomes the root, stored at once (also when the mapping is then
    // refused), and the data index's folder is taken under it.
    void programFileDialog_data() {
        QTest::addColumn<int>("simulator");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("installed");  // the mapping is installed already
        QTest::newRow("X-Plane 11") << int(SIM_XP11) << "X-Plane 11"
                                    << "X-Plane-x86_64" << false;
        QTest::newRow("Flight Simulator X") << int(SIM_FSX) << "Flight Simulator X"
                                            << "fsx.exe" << false;
        QTest::newRow("Prepar3D v4, installed already") << int(SIM_P34) << "Prepar3D v4"
                                                        << "Prepar3D.exe" << true;
    }

    void programFileDialog() {
        QFETCH(int, simulator);
        QFETCH(QString, target);
        QFETCH(QString, program);
        QFETCH(bool, installed);
        const QString root = folder(simRoot(CTranslator::translateSimulator(simulator)));
        cvtest::writeFile(root + QLatin1Char('/') + program, "program");
        // A folder the index names below the root.
        const cvgui::AddonFixture addon =
            cvgui::addSupportedAddon("Aerovanta A320", {{simulator, "[SIMROOT]/A320/nav"}});
        if (installed) {
            cvgui::AddonFixture mapped = addon;
            mapped.folders[0] = root + QStringLiteral("/A320/nav");
            cvgui::addInstalledAddon(mapped, 1805, 1);
        }
        QWidget* w = m_window.get();
        openRow("Aerovanta A320");
        m_window->calls.clear();
        {
            ModalAnswer answer({"OK", root + QLatin1Char('/') + program});
            choose(targetChooser(w), target);
            QCOMPARE(answer.seen(),
                     (QStringList{QStringLiteral("box: %1 not found: The location of your %1 executable file could "
                                                 "not be found automatically.\n\nPlease specify the location manually")
                                      .arg(target),
                                  "file dialog: Please select a location for your flight simulator..."}));
        }
        QCOMPARE(storedRoot(simulator), QDir::toNativeSeparators(root));
        if (installed) {
            QCOMPARE(rows(), 0);
            QCOMPARE(messages().size(), 1);
            QVERIFY(messages()[0].contains("will not be saved."));
            return;
        }
        QCOMPARE(rows(), 1);
        QCOMPARE(lastRow()->mappingPath(), QDir::toNativeSeparators(root + QStringLiteral("/A320/nav")));

        // Cancelled: nothing chosen, nothing stored.
        storeRoot(simulator, QString());
        openRow("Aerovanta A320");
        {
            ModalAnswer answer({"OK", ModalAnswer::cancel});
            choose(targetChooser(w), target);
        }
        QCOMPARE(targetChooser(w)->currentIndex(), 0);
        QCOMPARE(storedRoot(simulator), QString());
        QCOMPARE(rows(), 1);
    }

    // The program-file filters: X-Plane's also takes any file away from macOS, where
    // its program is no ".app"; the simulators asked for a folder have none.
    void programFileFilters_data() {
        QTest::addColumn<int>("simulator");
        QTest::addColumn<QString>("filter");
        QTest::newRow("FS9") << int(SIM_FS9) << "Flight Simulator 9 Executable (fs9.exe);;Any File (*)";
        QTest::newRow("FSX") << int(SIM_FSX) << "Flight Simulator X Executable (fsx.exe);;Any File (*)";
        QTest::newRow("P3D") << int(SIM_P3D) << "Prepar3D Executable (Prepar3D.exe);;Any File (*)";
        QTest::newRow("P34") << int(SIM_P34) << "Prepar3D Executable (Prepar3D.exe);;Any File (*)";
#ifdef Q_OS_MACOS
        QTest::newRow("XP11") << int(SIM_XP11) << "X-Plane Executable (*.app)";
#else
        QTest::newRow("XP11") << int(SIM_XP11) << "X-Plane Executable (*.app);;Any File (*)";
#endif
        QTest::newRow("XP9") << int(SIM_XP9) << CAddNewMappingItem::programFileFilter(SIM_XP11);
        QTest::newRow("FSXS") << int(SIM_FSXS) << "";
        QTest::newRow("TOOL") << int(SIM_TOOL) << "";
        QTest::newRow("USER") << int(SIM_USER) << "";
    }

    void programFileFilters() {
        QFETCH(int, simulator);
        QFETCH(QString, filter);
        QCOMPARE(CAddNewMappingItem::programFileFilter(simulator), filter);
    }

    void resolvedFolders_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("resolved");
        QTest::newRow("a folder") << "/sims/xp11/Aircraft/A320" << true;
        QTest::newRow("brackets of a name") << "/sims/[old] planes" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("SIMROOT") << "[SIMROOT]\\Aircraft" << false;
        QTest::newRow("PROGRAMROOT") << "[PROGRAMROOT]" << false;
        QTest::newRow("COMMONPROGRAMFILES(X86)") << "[COMMONPROGRAMFILES(X86)]\\Vendor" << false;
    }

    void resolvedFolders() {
        QFETCH(QString, folder);
        QFETCH(bool, resolved);
        QCOMPARE(CAddNewMappingItem::isResolvedFolder(folder), resolved);
    }

    // An add-on gone from the catalogue when its target is chosen adds nothing and
    // says nothing; the chooser shows the catalogue as it is.
    void addonNoLongerSupported() {
        storeRoot(SIM_XP11, QStringLiteral("/sims/xp11"));
        const cvgui::AddonFixture gone = cvgui::addSupportedAddon("Aerovanta A320", {{SIM_XP11, "/sims/xp11/a320"}});
        cvgui::addSupportedAddon("Brantel 737", {{SIM_XP11, "/sims/xp11/b737"}});
        QWidget* w = m_window.get();
        openRow("Aerovanta A320");
        delete CDataIndex::instance()->supportedAddons()->take(gone.addonGuid);
        {
            cvgui::NoModalExpected none;
            choose(targetChooser(w), "X-Plane 11");
        }
        QCOMPARE(rows(), 0);
        QCOMPARE(messages(), QStringList());
        QCOMPARE(items(addonChooser(w)), (QStringList{"Please select an addon...", "Brantel 737"}));
        QVERIFY(!targetChooser(w)->isEnabled());
    }

    // The revert button hides the row and keeps its choices; Add shows it again.
    void revert() {
        cvgui::addSupportedAddon("Aerovanta A320", {{SIM_XP11, "/sims/xp11/a320"}});
        QWidget* w = m_window.get();
        openRow("Aerovanta A320");
        cvgui::click(w, "revertButton");
        QCOMPARE(cvgui::state(w, "newMappingItem"), QStringLiteral("hidden"));
        QCOMPARE(addonChooser(w)->currentText(), QStringLiteral("Aerovanta A320"));
        openRow();
        QCOMPARE(addonChooser(w)->currentIndex(), 0);
        QCOMPARE(cvgui::find<QToolButton>(w, "revertButton")->toolTip(), QStringLiteral("Cancel"));
    }
};

CV_GUI_TEST_MAIN(TestNewMapping)
#include "tst_newmapping.moc"
