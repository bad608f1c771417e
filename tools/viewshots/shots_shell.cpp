// The window's frame: every display mode, the theme off, the toolbar's menus.

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include "model/windowrecords.h"
#include "ui/window/cmainwindow.h"
#include "viewshots.h"

namespace {

// Brings the window's frame into its display modes and opens menus or moves the keyboard on top of
// them. The entries switch the mode first and then work on a control found by its object name,
// because a menu's place and the Tab order depend on what is shown. Opened menus are separate
// windows and are handed over through the context's overlays. The theme-off entries need two
// steps: the setting stored through the context, then the background switched off on the window.
void switchTo(CMainWindow& window, int mode) {
    window.switchView(mode);
}

// Opens a toolbar button's menu below the button, as its arrow would.
void openMenu(CMainWindow& window, viewshots::Context& context, QString const& button) {
    auto* tool = window.findChild<QToolButton*>(button);
    // A button that is missing or has no menu leaves the picture without one and reports nothing.
    if (!tool || !tool->menu()) return;
    // The point is the button's lower left corner: a button 30 high at (100, 50) on the screen
    // opens its menu at (100, 80). popup() returns at once, where exec() would wait for the menu
    // to close.
    tool->menu()->popup(tool->mapToGlobal(QPoint(0, tool->height())));
    context.overlays << tool->menu();
}

// The keyboard moved by Tab from the named control to the next, in the active window,
// as a keyboard user moves it: the control it lands on shows its focus frame.
void tabFrom(CMainWindow& window, QString const& control) {
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    auto* from = window.findChild<QWidget*>(control);
    if (!from) return;
    from->setFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // The key goes to whichever widget really holds the focus, which may differ from the named one
    // if that passes focus on to another. sendEvent delivers before it returns, so an event on the
    // stack is enough.
    if (QWidget* focused = QApplication::focusWidget()) QCoreApplication::sendEvent(focused, &tab);
}

// The stored theme setting, and the theme applied as a saved setting would.
void themeOff(viewshots::Context& context) {
    // Stores the value and no more; the entries using it also call setBackgroundEnabled(false) on
    // the window.
    context.setSetting(SETTING_USE_THEME, false);
}

const bool registered = viewshots::add({
    {"frame-login", "Right after construction: the login page behind the waiting overlay", {}, {}},
    {"frame-addon-list",
     "Mode 1: the add-on list with its toolbar",
     {},
     [](CMainWindow& w, viewshots::Context&) { switchTo(w, DISPLAY_MODE_ADDON_LIST); }},
    {"frame-mapping-view",
     "Mode 2: the mapping view with the mapping commands and the bottom row",
     {},
     [](CMainWindow& w, viewshots::Context&) { switchTo(w, DISPLAY_MODE_ADDON_MAPPING); }},
    {"frame-settings",
     "Mode 3: the settings page, nobody logged in",
     {},
     [](CMainWindow& w, viewshots::Context&) { switchTo(w, DISPLAY_MODE_SETTINGS); }},
    {"frame-login-page",
     "Mode 4 from the add-on list: the login page without the overlay",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         // The detour takes away the waiting overlay that frame-login still shows.
         switchTo(w, DISPLAY_MODE_ADDON_LIST);
         switchTo(w, DISPLAY_MODE_LOGIN);
     }},
    {"frame-after-login",
     "Mode 5: the view after a password login",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         switchTo(w, DISPLAY_MODE_ADDON_LIST);
         switchTo(w, DISPLAY_MODE_AFTER_LOGIN);
     }},
    {"frame-theme-off", "The add-on list with the theme switched off", themeOff,
     [](CMainWindow& w, viewshots::Context&) {
         w.setBackgroundEnabled(false);
         switchTo(w, DISPLAY_MODE_ADDON_LIST);
     }},
    {"frame-theme-off-mapping", "The mapping view with the theme switched off", themeOff,
     [](CMainWindow& w, viewshots::Context&) {
         w.setBackgroundEnabled(false);
         switchTo(w, DISPLAY_MODE_ADDON_MAPPING);
     }},
    {"frame-select-menu",
     "The add-on list with the Select menu open",
     {},
     [](CMainWindow& w, viewshots::Context& c) {
         // The list is shown before the menu opens, as the menu's position is taken from the
         // button's place at that moment.
         switchTo(w, DISPLAY_MODE_ADDON_LIST);
         openMenu(w, c, QStringLiteral("selectButton"));
     }},
    {"frame-focus-toolbar",
     "The add-on list with the keyboard on the toolbar's Refresh button (Tab from the select-all box): its focus "
     "frame",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         switchTo(w, DISPLAY_MODE_ADDON_LIST);
         // Where the keyboard lands depends on the Tab order: a focusable control placed between
         // the box and Refresh would get the frame instead.
         tabFrom(w, QStringLiteral("selectAllCheckBox"));
     }},
    {"frame-focus-header",
     "The add-on list with the keyboard on the header's Addon Mappings button (Tab from Addon List): its focus frame",
     {},
     [](CMainWindow& w, viewshots::Context&) {
         switchTo(w, DISPLAY_MODE_ADDON_LIST);
         tabFrom(w, QStringLiteral("addonListButton"));
     }},
    {"frame-sort-menu",
     "The add-on list with the Sort menu open",
     {},
     [](CMainWindow& w, viewshots::Context& c) {
         switchTo(w, DISPLAY_MODE_ADDON_LIST);
         openMenu(w, c, QStringLiteral("sortButton"));
     }},
});

}  // namespace
