// The toolbar at work on a filled list (a selection, a sort, a filter) and adding a
// mapping by hand in the new-mapping row.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "dataindex/cdataindex.h"
#include "foundation/ctranslator.h"
#include "model/cmainwindowmodel.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"
#include "ui/window/cmainwindow.h"
#include "viewshots.h"

namespace {

// Fills the data index with a small catalogue, has the model build the list from it, and then
// works the toolbar and the new-mapping row through their own controls. The entries share one
// order: switch the view, fill the list, then press, pick or type. Adding a mapping goes further,
// choosing an add-on first and then one of its install targets, which rest on the simulator roots
// stored beforehand. Controls and combo box entries are found by name or text, and a miss skips
// the step silently.
const int kNewestCycle = 1806;

struct Addon {
    QString name;
    int simulator;  // ESimulator bit of its one mapping
    QString folder;
    int cycle;  // installed data; 0: supported, not installed
    // Read just for an installed add-on, that is with a cycle above 0.
    int revision;
};

// The catalogue of the pictures: the newest data of every add-on 1806 rev 1.
QList<Addon> const& addons() {
    // Against the newest 1806 rev 1, the 737 and the Halcyon are current, the A320 (1804), the CRJ
    // (1805) and the DC-10 (1803) are behind, and the last two are not installed. Entries below
    // pick add-ons by these exact names, so a renamed row has to be renamed there too.
    static const QList<Addon> all{
        {"Aerovanta Skyliner A320", SIM_XP11, "/Applications/X-Plane 11/Aircraft/Skyliner A320/plugins/navdata", 1804,
         2},
        {"Brantel 737-800", SIM_FSX, "/Volumes/Sims/FSX/SimObjects/Airplanes/B738/FMC", 1806, 1},
        {"Vireo CRJ-700", SIM_XP11, "/Applications/X-Plane 11/Aircraft/CRJ/plugins/navdata", 1805, 1},
        {"Halcyon 650 Bizjet", SIM_P34, "/Users/pilot/Prepar3D v4 Add-ons/Halcyon 650/Navdata", 1806, 1},
        {"Corvid DC-10", SIM_FS9, "/Volumes/Sims/FS9/Aircraft/DC-10/FMC", 1803, 1},
        {"Solenne 72-600", SIM_XP11, "/Applications/X-Plane 11/Aircraft/Solenne 72/navdata", 0, 0},
        {"Kestrel E175", SIM_P34, "/Users/pilot/Prepar3D v4 Add-ons/Kestrel E175/nav", 0, 0},
    };
    return all;
}

// The supported catalogue of the pictures, the installed add-ons among them, and the
// list filled from them as the model fills it.
void fillList(CMainWindow& window) {
    // Waits for the index to finish its own run before adding to it. After 10 seconds the filling
    // goes ahead even if the index is still running.
    QElapsedTimer clock;
    clock.start();
    while (CDataIndex::instance()->isRunning() && clock.elapsed() < 10000) viewshots::Context::settle(20);
    CDataIndex* index = CDataIndex::instance();
    for (Addon const& a : addons()) {
        auto* supported = new IndexInfo;
        // A new GUID on every call means that a second fill would add the catalogue again as
        // different add-ons; the entries fill once.
        supported->guid = QUuid::createUuid();
        supported->name = a.name;
        supported->cycle = kNewestCycle;
        supported->revision = 1;
        auto* mapping = new IndexPathInfo;
        mapping->platform = PLATFORM_MAC;
        mapping->simulator = a.simulator;
        mapping->path = a.folder;
        mapping->cycle = kNewestCycle;
        mapping->revision = 1;
        mapping->mappingGuid = QUuid::createUuid();
        supported->paths.insert(mapping->mappingGuid, mapping);
        if (a.cycle > 0) {
            // The installed record starts as a copy, which keeps the GUIDs that tie it to the
            // supported one, and then gets its own data: for the A320 the installed mapping says
            // 1804 rev 2 while the supported one has to stay at 1806 rev 1.
            IndexInfo* installed = copyIndexInfo(*supported);
            // first() needs a path to be there, so the mapping is inserted before the copy is
            // made.
            IndexPathInfo* own = installed->paths.first();
            own->cycle = a.cycle;
            own->revision = a.revision;
            own->manual = true;
            index->installedAddons()->insert(installed->guid, installed);
        }
        // Comes last, after the copy was taken; the pointer is handed to the index and not used
        // here again.
        index->addSupportedAddons(supported);
    }
    // The rows are made from what the index holds now, so this follows the whole loop, and the
    // sort follows the rows. The window must have a model.
    window.model()->addMappedAddons(true);
    window.sortItemByDefault();
}

// Opens a combo box's list as a click on it would, and draws it over the window.
void openChooser(CMainWindow& window, viewshots::Context& context, QString const& name) {
    auto* box = window.findChild<QComboBox*>(name);
    if (!box) return;
    box->showPopup();
    // The list of a combo box sits in a popup window of its own; window() gives that container,
    // frame included, instead of the bare view inside it.
    context.overlays << box->view()->window();
}

// Picks the entry as the user picks it from the open list (Enter on it), which takes
// the choice.
void pick(CMainWindow& window, QString const& chooser, QString const& text) {
    auto* box = window.findChild<QComboBox*>(chooser);
    // findText matches the whole text, case included, and gives -1 for an entry that is not there;
    // nothing is chosen then.
    if (!box || box->findText(text) < 0) return;
    // The popup has to be open, as Enter on its view is what accepts the marked entry, closes the
    // list and emits activated. Setting the combo box's index from code would not emit that
    // signal.
    box->showPopup();
    box->view()->setCurrentIndex(box->model()->index(box->findText(text), box->modelColumn()));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(box->view(), &enter);
}

// A disabled button ignores click(), so a press that the window does not allow at the moment
// changes nothing.
void click(CMainWindow& window, QString const& name) {
    if (auto* button = window.findChild<QToolButton*>(name)) button->click();
}

// The mapping view with the new-mapping row open, as the Add button opens it.
void openNewMappingRow(CMainWindow& window) {
    window.switchView(DISPLAY_MODE_ADDON_MAPPING);
    fillList(window);
    click(window, QStringLiteral("addButton"));
}

// Covers the simulators of the two add-ons picked below, Solenne 72-600 and Kestrel E175. The
// roots are stored as text and no folders are made for them.
void storedRoots(viewshots::Context& context) {
    context.setSimulatorRoot(SIM_XP11, QStringLiteral("/Applications/X-Plane 11"));
    context.setSimulatorRoot(SIM_P34, QStringLiteral("/Users/pilot/Prepar3D v4 Add-ons"));
}

const bool registered = viewshots::add({
    {"toolbar-select-outdated",
     "Select Outdated on the list: the rows without current data ticked, the select-all box partly ticked, "
     "Update, Backup and Restore enabled",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         fillList(w);
         // trigger() acts as a click on the menu entry would and does nothing while the action is
         // disabled.
         if (auto* outdated = w.findChild<QAction*>(QStringLiteral("selectOutdatedAction"))) outdated->trigger();
     }},
    {"toolbar-sort-simulator",
     "Sorted by simulator, descending: the descending icon, the Sort menu open on \"Sort by Simulator\"",
     {},
     [](CMainWindow& w, viewshots::Context& c) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         fillList(w);
         if (auto* simulator = w.findChild<QAction*>(QStringLiteral("sortBySimulatorAction"))) simulator->trigger();
         // The order counts: the simulator is chosen first, then the button itself is pressed, and
         // the menu is opened last so that it stays open for the picture.
         click(w, QStringLiteral("sortButton"));
         if (auto* sort = w.findChild<QToolButton*>(QStringLiteral("sortButton"))) {
             sort->menu()->popup(sort->mapToGlobal(QPoint(0, sort->height())));
             c.overlays << sort->menu();
         }
     }},
    {"toolbar-filter",
     "The filter box holding \"vi\": only the rows whose name holds it, ignoring case",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         fillList(w);
         // Of the catalogue's names, Vireo CRJ-700 and Corvid DC-10 hold the text, the first of
         // them just because case is ignored.
         if (auto* filter = w.findChild<QLineEdit*>(QStringLiteral("filterEdit")))
             filter->setText(QStringLiteral("vi"));
     }},
    {"toolbar-filter-focus",
     "The same filter with the keyboard in the filter box: its focus frame",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_LIST);
         fillList(w);
         auto* filter = w.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
         if (!filter) return;
         filter->setText(QStringLiteral("vi"));
         w.activateWindow();
         QApplication::setActiveWindow(&w);
         // Focus by Tab selects the text in the box. It comes after setText, which would clear
         // that selection again.
         filter->setFocus(Qt::TabFocusReason);
     }},
    {"mapping-remove",
     "The mapping view after two ticked rows were removed: the list changed, the select-all box unticked",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         w.switchView(DISPLAY_MODE_ADDON_MAPPING);
         fillList(w);
         CNormalView* list = w.normalView();
         // The positions are those after the default sort, not those of the catalogue. Both rows
         // are ticked before Remove is pressed, so the second position does not shift.
         for (int i : {0, 2})
             if (i < list->itemCount()) list->itemAt(i)->pressCheckBox(0);
         click(w, QStringLiteral("removeButton"));
     }},
    {"newmapping-addons",
     "The new-mapping row opened by Add: its add-on chooser open on the supported add-ons, by name",
     {},
     [](CMainWindow& w, viewshots::Context& c) {
         openNewMappingRow(w);
         openChooser(w, c, QStringLiteral("addonComboBox"));
     }},
    {"newmapping-targets", "An add-on chosen in the new-mapping row: its install targets open", storedRoots,
     [](CMainWindow& w, viewshots::Context& c) {
         openNewMappingRow(w);
         // The add-on comes first, since the targets offered are those of the chosen add-on.
         pick(w, QStringLiteral("addonComboBox"), QStringLiteral("Solenne 72-600"));
         openChooser(w, c, QStringLiteral("installTargetComboBox"));
     }},
    {"newmapping-added",
     "A mapping added by hand from a stored simulator root: a new unsaved row, Manual, not updated yet; the "
     "new-mapping row closed",
     storedRoots,
     [](CMainWindow& w, viewshots::Context&) {
         openNewMappingRow(w);
         pick(w, QStringLiteral("addonComboBox"), QStringLiteral("Solenne 72-600"));
         pick(w, QStringLiteral("installTargetComboBox"), QStringLiteral("X-Plane 11"));
     }},
    {"newmapping-duplicate",
     "The same mapping added a second time: the list's duplicate warning, the new-mapping row still open on its "
     "choices",
     storedRoots,
     [](CMainWindow& w, viewshots::Context&) {
         openNewMappingRow(w);
         // The first round adds the mapping, which closes the row; the second presses Add to open
         // it again and makes the same two choices, which the list then refuses as a duplicate.
         for (int i = 0; i < 2; ++i) {
             click(w, QStringLiteral("addButton"));
             pick(w, QStringLiteral("addonComboBox"), QStringLiteral("Kestrel E175"));
             pick(w, QStringLiteral("installTargetComboBox"), QStringLiteral("Prepar3D v4"));
         }
     }},
});

}  // namespace
