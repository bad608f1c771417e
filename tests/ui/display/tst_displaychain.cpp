/*
 * Drives a real main window through its display modes and checks what the user then sees: the
 * controls shown, the checked header button, the page and the current state. A test builds a
 * window, switches by switchView() as the model does or by a click on a header button, then
 * compares text from the control dump with an expected list. PageEdits makes a page report unsaved
 * changes and records the save, discard and refill calls in order. ModalAnswer has to exist before
 * the action that opens the question box. The logged-in user and the settings file outlive a
 * single window, so the tests that touch them set them up first.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>

#include "ccontroldump.h"
#include "guikit.h"
#include "session/cuser.h"
#include "standinfixture.h"
#include "ui/display/cmappingdisplay.h"
#include "ui/display/cnormaldisplay.h"
#include "ui/list/caddonlistitem.h"
#include "ui/pages/csettingsview.h"
#include "ui/widgets/cwaitingwidget.h"
#include "ui/window/cmainwindow.h"

using cvgui::ModalAnswer;
using cvgui::PageEdits;

namespace {

// The order here is also the order of the result of checkedHeaderButtons(). The expected tables
// use the list too, to decide which names carry a check state.
const QStringList kHeaderButtons = {"loginButton", "addonListButton", "addonMappingsButton", "settingsButton"};

// The controls whose state the display chain decides, in the order of the table.
const QStringList kChainControls = {"loginButton",          "addonListButton",
                                    "addonMappingsButton",  "settingsButton",
                                    "selectButton",         "selectAllCheckBox",
                                    "updateButton",         "backupButton",
                                    "restoreButton",        "refreshButton",
                                    "removeButton",         "sortButton",
                                    "scanButton",           "addButton",
                                    "saveMappingButton",    "saveSettingsButton",
                                    "filterEdit",           "importMappingButton",
                                    "exportMappingButton",  "newMappingItem",
                                    "selectOutdatedAction", "selectErroneousAction",
                                    "waitingWidget"};

// "name: state" of the chain's controls, from the control dump.
QStringList chainStates(QWidget* window) {
    // Keyed by name, so if two controls share a name the later one in the dump wins. The result
    // follows kChainControls, not the dump, which lets two lists be compared line by line.
    QMap<QString, QString> byName;
    for (ControlState const& s : CControlDump::states(window)) byName.insert(s.name, s.state);
    QStringList lines;
    // A control the dump does not contain becomes "name: missing", so the list keeps one line per
    // name and the mismatch shows at its own place.
    for (QString const& name : kChainControls) lines << name + ": " + byName.value(name, "missing");
    return lines;
}

// The checked header buttons.
QStringList checkedHeaderButtons(QWidget* window) {
    // A list rather than one name, so that no checked button and two checked buttons both show up
    // as a difference. The four buttons must exist in the window, as the found pointer is used at
    // once.
    QStringList checked;
    for (QString const& name : kHeaderButtons)
        if (cvgui::find<QAbstractButton>(window, name)->isChecked()) checked << name;
    return checked;
}

// By the tables below, page 0 holds both the add-on list and the mapping view, page 1 the settings
// and page 2 the login.
int page(QWidget* window) {
    return cvgui::find<QStackedWidget>(window, "pageStack")->currentIndex();
}

// A logged-in user: alice, through a stand-in server the caller keeps running.
void logInAlice(sessiontest::StandinFixture& server) {
    // A failed QVERIFY returns from this helper only, not from the test that called it. Callers
    // therefore check QTest::currentTestFailed() afterwards. The server has to run before its base
    // URL is handed on.
    QVERIFY(server.start());
    server.server().addUser("alice", "wonderland", 42, "Alice", "Liddell");
    sessiontest::StandinFixture::setServerAddress(server.baseUrl());
    // The answer arrives through the event loop, so the next line polls for up to 10000 ms until
    // the user id is 42, the id given to addUser() above.
    CUser::instance()->validateUserWithPassword("alice", "wonderland");
    QTRY_COMPARE_WITH_TIMEOUT(CUser::instance()->userid(), 42, 10000);
}

}  // namespace

// Qt Test runs each private slot as a test, apart from the set-up slots and those ending in _data,
// which fill the table for the slot of the same name. That slot then runs once per row, and builds
// its objects anew each time.
class TestDisplayChain : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A catalogue known to the process: the mapping can be saved.
        cvgui::addSupportedAddon(QStringLiteral("Aerovanta A320"), {{2, QStringLiteral("/sims/FSX/A320")}});
    }
    // Runs before each test function and again before each data row, while initTestCase() runs
    // once.
    void init() { cvgui::keepServerLocal(); }

    // The state after a switch to each mode, from the add-on list; nobody is logged in.
    void controlsOfEveryMode_data() {
        // The values streamed into a row must match these columns in type and order. Row "5 after
        // login" reads: switch to mode 5, expect page 0, current state 1 and the login controls.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("currentState");
        QTest::addColumn<QStringList>("states");
        // Every control hidden, as the head's reset leaves them (Update, Backup and
        // Restore stay disabled: nothing is ticked); each mode names what it shows.
        auto expected = [](QMap<QString, QString> const& shown) {
            // Builds one line per control in table order, the same shape chainStates() returns.
            // With an empty map, "loginButton" gives "hidden unchecked", "updateButton" gives
            // "hidden disabled" and "sortButton" gives plain "hidden".
            QStringList lines;
            for (QString const& name : kChainControls) {
                QString state = QStringLiteral("hidden");
                if (name.endsWith("Action")) state = QStringLiteral("hidden disabled");
                // The suffixes follow the word order of the dump: visibility first, then the check
                // state or "disabled". No name in the table gets both.
                if (kHeaderButtons.contains(name) || name == "selectAllCheckBox") state += " unchecked";
                if (name == "updateButton" || name == "backupButton" || name == "restoreButton") state += " disabled";
                // An entry in shown replaces the whole default, so it has to spell out every word,
                // as in "shown disabled". A key that is not in kChainControls is never looked up.
                lines << name + ": " + shown.value(name, state);
            }
            return lines;
        };
        // Login is not named here, so the list view expects "loginButton: hidden unchecked".
        const QStringList list = expected({{"addonListButton", "shown checked"},
                                           {"addonMappingsButton", "shown unchecked"},
                                           {"settingsButton", "shown unchecked"},
                                           {"selectButton", "shown"},
                                           {"selectAllCheckBox", "shown unchecked"},
                                           {"updateButton", "shown disabled"},
                                           {"backupButton", "shown disabled"},
                                           {"restoreButton", "shown disabled"},
                                           {"refreshButton", "shown"},
                                           {"sortButton", "shown"},
                                           {"filterEdit", "shown"},
                                           {"selectOutdatedAction", "shown"},
                                           {"selectErroneousAction", "shown"}});
        // Against the list, Remove, Scan, Add, Save, Import and Export appear, while Update,
        // Backup, Restore, Refresh, the filter and the two select actions are left out and so
        // expected hidden.
        const QStringList mapping = expected({{"addonListButton", "shown unchecked"},
                                              {"addonMappingsButton", "shown checked"},
                                              {"settingsButton", "shown unchecked"},
                                              {"selectButton", "shown"},
                                              {"selectAllCheckBox", "shown unchecked"},
                                              {"removeButton", "shown"},
                                              {"sortButton", "shown"},
                                              {"scanButton", "shown"},
                                              {"addButton", "shown"},
                                              {"saveMappingButton", "shown"},
                                              {"importMappingButton", "shown"},
                                              {"exportMappingButton", "shown"}});
        // Nobody is logged in: Login rather than the list and the mapping view.
        const QStringList settings = expected(
            {{"loginButton", "shown unchecked"}, {"settingsButton", "shown checked"}, {"saveSettingsButton", "shown"}});
        // Used for modes 4 and 5 alike: the controls are the same, only the page and the current
        // state differ.
        const QStringList login = expected({{"loginButton", "shown checked"}, {"settingsButton", "shown unchecked"}});
        QTest::newRow("1 add-on list") << 1 << 0 << 1 << list;
        // The same page as the list, so the page index cannot tell the two views apart; the
        // current state and the controls do.
        QTest::newRow("2 mapping view") << 2 << 0 << 2 << mapping;
        QTest::newRow("3 settings") << 3 << 1 << 3 << settings;
        QTest::newRow("4 login") << 4 << 2 << 4 << login;
        // The view after a password login: the list page, the current state kept.
        QTest::newRow("5 after login") << 5 << 0 << 1 << login;
        // Modes no link owns go to the list.
        QTest::newRow("0 as the list") << 0 << 0 << 1 << list;
        // 9 and -1 lie on either side of the known modes, so both ends of the range are covered.
        QTest::newRow("9 as the list") << 9 << 0 << 1 << list;
        QTest::newRow("-1 as the list") << -1 << 0 << 1 << list;
    }

    void controlsOfEveryMode() {
        QFETCH(int, mode);
        QFETCH(int, page);
        QFETCH(int, currentState);
        QFETCH(QStringList, states);
        auto window = cvgui::makeWindow();
        // Stays in scope to the end of the method, so it covers both switches below.
        cvgui::NoModalExpected noQuestion;
        // Gives every row the same starting point. Row 5 depends on it: the current state 1 it
        // expects is the one set by this switch.
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        window->switchView(mode);
        const QStringList actual = chainStates(window.get());
        // QVERIFY2 instead of QCOMPARE, so that a failure prints the whole control dump and not
        // just the first differing line.
        QVERIFY2(actual == states, qPrintable(cvgui::dump(window.get())));
        // The fetched local variable page hides the helper of the same name, hence the leading
        // "::".
        QCOMPARE(::page(window.get()), page);
        QCOMPARE(window->currentState(), currentState);
        QCOMPARE(checkedHeaderButtons(window.get()).size(), 1);
        // One picture name per row: mode 5 gives "mode-5" and mode -1 gives "mode--1".
        cvgui::grabPng(window.get(), QStringLiteral("mode-%1").arg(mode));
    }

    // The overlay: modes 4 and 5 leave it as it is, 1, 2 and 3 hide it.
    void overlay_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1") << 1 << false;
        QTest::newRow("2") << 2 << false;
        QTest::newRow("3") << 3 << false;
        QTest::newRow("4") << 4 << true;
        QTest::newRow("5") << 5 << true;
    }

    void overlay() {
        QFETCH(int, mode);
        QFETCH(bool, shown);
        auto window = cvgui::makeWindow();
        auto* overlay = cvgui::find<CWaitingWidget>(window.get(), "waitingWidget");
        // Without this check the rows for modes 4 and 5 would prove little: "left as it is" means
        // shown only because the overlay was shown before the switch.
        QVERIFY(overlay->isVisible());  // as built
        window->switchView(mode);
        QCOMPARE(overlay->isVisible(), shown);
    }

    // Exactly one header button is checked after every switch, by the model, by the
    // header or cancelled.
    void oneHeaderButtonChecked() {
        // One window goes through all the steps, so each step starts from the view the previous
        // one left, and the steps cannot be reordered freely.
        auto window = cvgui::makeWindow();
        QWidget* w = window.get();
        QCOMPARE(checkedHeaderButtons(w), QStringList{"loginButton"});
        // An action and the single header button that must be checked once it has run.
        struct Step {
            std::function<void()> act;
            QString checked;
        };
        // Declared before the steps because their lambdas hold it by reference. It also keeps its
        // flags from one step to the next.
        PageEdits edits;
        // The second click on "addonMappingsButton" hits a button that is already checked, which
        // must not uncheck it. The last step uses mode 7, which no link owns, and lands on the
        // list.
        const QList<Step> steps = {
            {[&] { window->switchView(1); }, "addonListButton"},
            {[&] { cvgui::click(w, "addonMappingsButton"); }, "addonMappingsButton"},
            {[&] { cvgui::click(w, "addonMappingsButton"); }, "addonMappingsButton"},
            {[&] { cvgui::click(w, "settingsButton"); }, "settingsButton"},
            {[&] { window->switchView(5); }, "loginButton"},
            {[&] { window->switchView(0); }, "addonListButton"},
            {[&] { cvgui::click(w, "settingsButton"); }, "settingsButton"},
            {[&] { cvgui::click(w, "loginButton"); }, "loginButton"},
            {[&] { window->switchView(3); }, "settingsButton"},
            {[&] {
                 // Unsaved settings and Cancel: the settings page stays, its button checked.
                 edits.settingsChanged = true;
                 // Set up before the click, since the click is what brings up the question.
                 ModalAnswer answer("Cancel");
                 cvgui::click(w, "loginButton");
             },
             "settingsButton"},
            {[&] {
                 // settingsChanged is still true from the cancelled step, so this switch asks
                 // again. It is reset only after the switch, so that the steps that follow are not
                 // asked about the settings.
                 ModalAnswer answer("Discard");
                 window->switchView(2);
                 edits.settingsChanged.reset();
             },
             "addonMappingsButton"},
            {[&] {
                 // The window is on the mapping view at this point, so the click on the list
                 // button counts as leaving it with unsaved edits.
                 edits.mappingChanged = true;
                 ModalAnswer answer("Cancel");
                 cvgui::click(w, "addonListButton");
             },
             "addonMappingsButton"},
            {[&] {
                 // The mapping edit of the cancelled step is still pending, and this time Save
                 // lets the switch go on to the settings page.
                 ModalAnswer answer("Save");
                 cvgui::click(w, "settingsButton");
                 edits.mappingChanged.reset();
             },
             "settingsButton"},
            {[&] { window->switchView(4); }, "loginButton"},
            {[&] { window->switchView(7); }, "addonListButton"},
        };
        int index = 0;
        for (Step const& step : steps) {
            step.act();
            // A check that fails inside an action does not end this loop. Stop here, as the later
            // steps would start from the wrong view.
            if (QTest::currentTestFailed()) return;
            QVERIFY2(checkedHeaderButtons(w) == QStringList{step.checked},
                     qPrintable(QStringLiteral("step %1: %2").arg(index).arg(checkedHeaderButtons(w).join(", "))));
            // The state may carry more words, so only the first is compared: "shown checked" gives
            // "shown". The settings button must stay within reach after every step, whatever its
            // check state.
            QCOMPARE(cvgui::state(w, "settingsButton").section(' ', 0, 0), QStringLiteral("shown"));
            QCOMPARE(cvgui::state(w, "newMappingItem"), QStringLiteral("hidden"));
            ++index;
        }
    }

    // Leaving the settings page with unsaved settings, and each answer.
    void unsavedSettings_data() {
        // target is the mode asked for, and calls is the exact record expected, so a missing,
        // extra or reordered call fails the row.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QStringList>("calls");
        const QStringList save = {"settings.createSnapshot()", "settings.saveSettings()"};
        // What entering the settings page records. The false at the end reflects that nobody is
        // logged in; settingsWithAKnownUser() expects true there.
        const QStringList refill = {"settings.updateSnapshot()", "settings.readSettings()",
                                    "settings.setUserLoggedIn(false)"};
        // Discard puts the form back to the stored settings at once, whatever comes next.
        const QStringList discard = {"settings.updateSnapshot()", "settings.readSettings()"};
        QTest::newRow("Save, to the list") << "Save" << 1 << true << save;
        QTest::newRow("Discard, to the list") << "Discard" << 1 << true << discard;
        QTest::newRow("Cancel, to the list") << "Cancel" << 1 << false << QStringList();
        // Entering the mapping view adds two calls of its own after the two of the save, four in
        // all. Entering the list adds none, as the rows above show.
        QTest::newRow("Save, to the mapping view")
            << "Save" << 2 << true << (save + QStringList{"list.save()", "model.createAddonSnapshot()"});
        // Asked also when the settings page is asked for again; the form is refilled.
        QTest::newRow("Save, settings again") << "Save" << 3 << true << (save + refill);
        // updateSnapshot() and readSettings() are expected twice, once for the discard and once
        // for the page being entered again: 2 + 3 = 5 calls.
        QTest::newRow("Discard, settings again") << "Discard" << 3 << true << (discard + refill);
        QTest::newRow("Cancel, settings again") << "Cancel" << 3 << false << QStringList();
    }

    void unsavedSettings() {
        QFETCH(QString, answer);
        QFETCH(int, target);
        QFETCH(bool, switched);
        QFETCH(QStringList, calls);
        auto window = cvgui::makeWindow();
        QWidget* w = window.get();
        window->switchView(DISPLAY_MODE_SETTINGS);
        // Created after the switch to the settings page, so the calls of that first fill are not
        // in the record compared below.
        PageEdits edits;
        edits.settingsChanged = true;
        // Target 1 is the list, 2 the mapping view and 3 the settings page again.
        const QString header = target == 1 ? "addonListButton" : target == 2 ? "addonMappingsButton" : "settingsButton";
        // Nobody is logged in: the settings page offers Login, not the list; the model
        // asks for the list and the mapping view.
        {
            ModalAnswer asked(answer);
            if (target == 3)
                cvgui::click(w, header);
            else
                window->switchView(target);
            // The whole list is compared, so exactly one question with this title and text must
            // have come up. It is read inside the block because asked ends with it.
            QCOMPARE(asked.seen(), QStringList{"box: Save changes: Would you like to save your current settings?"});
        }
        QCOMPARE(edits.calls, calls);
        if (switched) {
            QCOMPARE(window->currentState(), target);
            QCOMPARE(checkedHeaderButtons(w), QStringList{header});
        } else {
            // After Cancel nothing may be half switched: the state, the page, the checked button
            // and the page's own Save button are each looked at.
            QCOMPARE(window->currentState(), int(DISPLAY_MODE_SETTINGS));
            QCOMPARE(::page(w), 1);
            QCOMPARE(checkedHeaderButtons(w), QStringList{"settingsButton"});
            QCOMPARE(cvgui::state(w, "saveSettingsButton"), QStringLiteral("shown"));
        }
    }

    // Leaving the mapping view with unsaved mapping edits, and each answer.
    void unsavedMapping_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QStringList>("calls");
        // saveMapping() is expected twice, before and after addMappedAddons(true).
        const QStringList save = {"model.saveMapping()", "model.addMappedAddons(true)", "model.saveMapping()"};
        const QStringList settings = {"settings.updateSnapshot()", "settings.readSettings()",
                                      "settings.setUserLoggedIn(false)"};
        QTest::newRow("Save, to the list") << "Save"
                                           << "addonListButton" << true << save;
        QTest::newRow("Discard, to the list") << "Discard"
                                              << "addonListButton" << true << QStringList{"model.revertMapping()"};
        QTest::newRow("Cancel, to the list") << "Cancel"
                                             << "addonListButton" << false << QStringList();
        QTest::newRow("Save, to the settings") << "Save"
                                               << "settingsButton" << true << (save + settings);
        // One call for the revert, then the three of the settings page being filled, in that
        // order.
        QTest::newRow("Discard, to the settings")
            << "Discard"
            << "settingsButton" << true << (QStringList{"model.revertMapping()"} + settings);
        QTest::newRow("Cancel, to the settings") << "Cancel"
                                                 << "settingsButton" << false << QStringList();
    }

    void unsavedMapping() {
        QFETCH(QString, answer);
        QFETCH(QString, header);
        QFETCH(bool, switched);
        QFETCH(QStringList, calls);
        auto window = cvgui::makeWindow();
        QWidget* w = window.get();
        // The mapping button is shown in the list view and hidden in the login view, so the list
        // comes before the click.
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        cvgui::click(w, "addonMappingsButton");
        // Created once the mapping view is open, so list.save() and model.createAddonSnapshot()
        // from entering it are not recorded.
        PageEdits edits;
        edits.mappingChanged = true;
        {
            ModalAnswer asked(answer);
            cvgui::click(w, header);
            // The title ends in a question mark and the text speaks of changes, not settings,
            // which tells this question from the one of the settings page.
            QCOMPARE(asked.seen(), QStringList{"box: Save changes?: Would you like to save your changes?"});
        }
        QCOMPARE(edits.calls, calls);
        if (switched) {
            QCOMPARE(checkedHeaderButtons(w), QStringList{header});
            // Two targets share this branch, so the state is only checked to have left the mapping
            // view; the checked button above says which view was reached.
            QVERIFY(window->currentState() != DISPLAY_MODE_ADDON_MAPPING);
        } else {
            // The mapping view stays with its controls and its button checked.
            QCOMPARE(window->currentState(), int(DISPLAY_MODE_ADDON_MAPPING));
            QCOMPARE(checkedHeaderButtons(w), QStringList{"addonMappingsButton"});
            QCOMPARE(cvgui::state(w, "removeButton"), QStringLiteral("shown"));
            QCOMPARE(cvgui::state(w, "importMappingButton"), QStringLiteral("shown"));
        }
    }

    // No question: nothing changed, or the mapping view asked for again.
    void noQuestion() {
        auto window = cvgui::makeWindow();
        QWidget* w = window.get();
        // Covers the whole method, including the second window further down.
        cvgui::NoModalExpected noQuestion;
        PageEdits edits;
        edits.mappingChanged = false;
        edits.settingsChanged = false;
        window->switchView(DISPLAY_MODE_ADDON_MAPPING);
        cvgui::click(w, "settingsButton");
        window->switchView(DISPLAY_MODE_ADDON_MAPPING);
        // From here on the mapping has unsaved edits, so a question would come if asking for the
        // same view counted as leaving it. The record is emptied so that it holds the next click
        // alone.
        edits.mappingChanged = true;
        edits.calls.clear();
        // The mapping view again: the list's changed mark cleared, a new snapshot.
        cvgui::click(w, "addonMappingsButton");
        QCOMPARE(edits.calls, (QStringList{"list.save()", "model.createAddonSnapshot()"}));
        // The login page counts as the list right after construction: no question.
        auto fresh = cvgui::makeWindow();
        // Both pages now report changes, so a question would come up if the new window took itself
        // to be on either of them.
        edits.mappingChanged = true;
        edits.settingsChanged = true;
        fresh->switchView(DISPLAY_MODE_SETTINGS);
        QCOMPARE(fresh->currentState(), int(DISPLAY_MODE_SETTINGS));
    }

    // The filter survives the settings page; the mapping view empties it.
    void filterText() {
        // The text is typed in the list view, where the filter is shown. The way through the
        // settings page and back must keep it; only the last switch may empty it.
        auto window = cvgui::makeWindow();
        QWidget* w = window.get();
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        auto* filter = cvgui::find<QLineEdit>(w, "filterEdit");
        QTest::keyClicks(filter, "brantel");
        window->switchView(DISPLAY_MODE_SETTINGS);
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        QCOMPARE(filter->text(), QStringLiteral("brantel"));
        window->switchView(DISPLAY_MODE_ADDON_MAPPING);
        QCOMPARE(filter->text(), QString());
    }

    // The two looks of a row: the list's Update, Backup and Restore with the status
    // badge, the mapping view's folder button with the Manual or Automatic badge.
    void rowLooks() {
        CAddonListItem row(nullptr, true);
        // The row is the parent of the buttons and deletes them; this list only points to them.
        // The order of addButton() matters: the first three belong to the list's look, the last
        // two to the mapping view's.
        QList<QToolButton*> buttons;
        for (int i = 0; i < 5; ++i) {
            buttons << new QToolButton(&row);
            row.addButton(buttons.last());
        }
        // Two different texts, so the checks below can tell which property each look took for the
        // badge's tool tip.
        row.setProperty("normalToolTip", "The most recent revision is installed");
        row.setProperty("mappingToolTip", "This addon was manually added");
        row.setMappedManually();
        QLabel* badge = row.getPlatofrmLabel();
        QVERIFY(badge);

        // Both looks are put on the same row and the same badge label, one after the other, so the
        // second has to undo what the first did.
        CMappingDisplay::setMappingListItem(&row);
        QCOMPARE(badge->text(), QStringLiteral("Manual"));
        QCOMPARE(badge->toolTip(), QStringLiteral("This addon was manually added"));
        QCOMPARE(row.badgeStyleSheet(), row.getSpecifiedByStylesheet());
        // The row itself is never shown, so isVisible() would be false for every button.
        // isVisibleTo() ignores that: here buttons 3 and 4 count as visible and 0 to 2 do not.
        for (int i = 0; i < 5; ++i) QCOMPARE(buttons[i]->isVisibleTo(&row), i >= 3);

        CNormalDisplay::setMappingListItem(&row);
        QCOMPARE(badge->text(), row.getCycleText());
        QCOMPARE(badge->toolTip(), QStringLiteral("The most recent revision is installed"));
        QCOMPARE(row.badgeStyleSheet(), row.getCycleTextStylesheet());
        for (int i = 0; i < 5; ++i) QCOMPARE(buttons[i]->isVisibleTo(&row), i < 3);

        // A row without buttons takes a look as well.
        CAddonListItem bare(nullptr, false);
        CMappingDisplay::setMappingListItem(&bare);
        QCOMPARE(bare.getPlatofrmLabel()->text(), QStringLiteral("Automatic"));
    }

    // Logged in: the settings page offers the list and the mapping view, not Login.
    void settingsWithAKnownUser() {
        // Declared before the window, so it is destroyed after it and the server runs for as long
        // as the window exists.
        sessiontest::StandinFixture server;
        logInAlice(server);
        if (QTest::currentTestFailed()) return;

        auto window = cvgui::makeWindow();
        QWidget* w = window.get();
        // Created before the switch, unlike in unsavedSettings(), because here the calls that fill
        // the form are what is checked.
        PageEdits edits;
        window->switchView(DISPLAY_MODE_SETTINGS);
        QCOMPARE(cvgui::state(w, "loginButton"), QStringLiteral("hidden unchecked"));
        QCOMPARE(cvgui::state(w, "addonListButton"), QStringLiteral("shown unchecked"));
        QCOMPARE(cvgui::state(w, "addonMappingsButton"), QStringLiteral("shown unchecked"));
        QCOMPARE(cvgui::state(w, "settingsButton"), QStringLiteral("shown checked"));
        QCOMPARE(edits.calls, (QStringList{"settings.updateSnapshot()", "settings.readSettings()",
                                           "settings.setUserLoggedIn(true)"}));
        cvgui::keepServerLocal();
    }

    // Discard on leaving the settings page puts the form back to the stored settings at
    // once: the page holds no change, quitting asks nothing, and neither the quit nor a
    // later Save on the page writes the value thrown away. A logged-in user, by keyboard:
    // Space on "Remember addon sorting", then a page's key.
    void discardPutsTheFormBack_data() {
        QTest::addColumn<QString>("leave");   // the page's key that leaves the form
        QTest::addColumn<bool>("saveLater");  // back on the page, Save before quitting
        QTest::newRow("Alt+D to the list, then quit") << "Alt+D" << false;
        QTest::newRow("Alt+D to the list, Alt+T and Save, then quit") << "Alt+D" << true;
        QTest::newRow("Alt+T, the page again, then quit") << "Alt+T" << false;
    }

    void discardPutsTheFormBack() {
        QFETCH(QString, leave);
        QFETCH(bool, saveLater);
        const QString key = QStringLiteral("program/remembersorting");
        // Each call opens the settings file through a new QSettings object instead of holding one
        // for the whole test.
        auto stored = [&key] {
            return QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).value(key);
        };
        sessiontest::StandinFixture server;
        logInAlice(server);
        if (QTest::currentTestFailed()) return;
        cvgui::keepServerLocal();
        // The temporary object is destroyed at the end of this statement, which writes the value
        // out before the window is built and reads it.
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).setValue(key, false);

        auto window = cvgui::makeWindow();
        QWidget* w = window.get();
        window->switchView(DISPLAY_MODE_SETTINGS);
        // Focus exists only in an active window, and pressKeys() sends its keys to the focus
        // widget.
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* box = cvgui::find<QCheckBox>(w, "rememberSortingCheckbox");
        QVERIFY(box && box->isVisibleTo(w) && !box->isChecked());
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->isChecked());
        // No PageEdits is used in this test, so this is the change the page itself has noticed,
        // not one set by the test.
        QVERIFY(window->settingsView()->changed());
        auto pressKeys = [](QString const& keys) {
            // The number holds the key and the modifiers together. For "Alt+D" the mask splits it
            // into Key_D and AltModifier, the two arguments keyClick() wants.
            const int code = QKeySequence::fromString(keys)[0];
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(code & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask));
        };
        {
            // nothingMore refers to answer, so it is declared after it and destroyed before it.
            ModalAnswer answer("Discard");
            cvgui::NothingMore nothingMore(answer);
            // A page's key clicks its button once the button's press has been shown.
            pressKeys(leave);
            // The click follows the key press with a delay, so the question is waited for and not
            // expected at once.
            QTRY_VERIFY(answer.done());
            QCOMPARE(answer.seen(), QStringList{"box: Save changes: Would you like to save your current settings?"});
        }
        // Alt+D leads to the list, state 1; Alt+T asks for the settings page again, state 3.
        QCOMPARE(window->currentState(), leave == QLatin1String("Alt+D") ? 1 : 3);
        // The box is unchecked again because false was stored before the window was built; the
        // page must also agree that nothing differs.
        QVERIFY(!box->isChecked());
        QVERIFY(!window->settingsView()->changed());

        // Declared after the block that expected a question, so it covers the later Save and the
        // quit only.
        cvgui::NoModalExpected noQuestion;
        if (saveLater) {
            // The question box may have taken the activation, and the next keys need a focus
            // widget again.
            QApplication::setActiveWindow(w);
            QVERIFY(QTest::qWaitForWindowActive(w));
            pressKeys(QStringLiteral("Alt+T"));
            QTRY_COMPARE(window->currentState(), 3);
            cvgui::click(w, "saveSettingsButton");
            // The discarded value was true, so false here shows that Save wrote the form as it was
            // put back.
            QCOMPARE(stored().toBool(), false);
        }
        QVERIFY(cvgui::closeInLoop(w));
        // Compared as text, since an INI file gives its values back as strings. A missing key
        // would fail here too, whereas toBool() would turn it into false.
        QCOMPARE(stored(), QVariant(QStringLiteral("false")));
        // CUser is one object for the whole process, and other tests here expect nobody to be
        // logged in.
        CUser::instance()->forgetSession();
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated code has to be included
// below for the program to link.
CV_GUI_TEST_MAIN(TestDisplayChain)
#include "tst_displaychain.moc"
