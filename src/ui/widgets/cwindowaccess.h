#pragma once

#include <QAccessible>
#include <QColor>

class QAbstractButton;
class QComboBox;
class QMenu;
class QToolButton;
class QWidget;

// How keyboard and screen-reader users meet the window's controls, in one place.
//
// Screen readers: Qt tells most controls well by itself; the few it tells wrongly for
// this window are marked when they are made, and one factory, installed once at start,
// hands them the interface their mark names. A mark is read when the control's
// interface is first asked for, so it is set right after the control is made, before
// its text or name (their change notices ask for the interface). Scroll areas need no
// mark: the factory answers every one, the dialogs' too (CScrollAreaAccessible).
//
// The keyboard: the focus frame that shows which control holds the focus, one frame
// drawn alike over every control (style sheet or not, text fields too) from here; the
// style's own focus rectangle is left out.
class CWindowAccess {
public:
    CWindowAccess() = delete;

    // The one factory and the focus frame (from CGuiSetup, once the application
    // exists; repeated calls do nothing).
    static void install();

    // The button's Toggle and Press click it: the window's handlers listen to clicks,
    // and Qt's Toggle only flips the state (a row ticked but not counted, a page
    // button pressed but no page switched).
    static void clickedByActions(QAbstractButton* button);

    // The tool button's menu, while open, is its child (an open menu is a window of its
    // own, which the application's object does not list), after any control on the
    // button that Tab reaches. Told with `role`; `alwaysChild`: the menu is a child also
    // while closed, as Qt tells a split button. Show menu opens it, on its first entry,
    // once the action has returned (a menu's loop would hold the screen reader).
    static void menuIsChild(QToolButton* button, QAccessible::Role role, bool alwaysChild = false);

    // As menuIsChild, for a button that makes its menu anew on each click: Show menu
    // and Press click it, once the action has returned.
    static void menuMadeByClick(QToolButton* button, QAccessible::Role role);

    // The menu's entries, pressed through the accessibility bus, close it and every
    // menu it was opened from, as a click does (Qt's Press on an entry only triggers
    // it, and the open menus would keep the keyboard). For a menu that the window
    // holds open by its own loop; sub-menus made as its children go with it.
    static void entriesCloseMenus(QMenu* menu);

    // The widget is one group of controls, named by its accessible name.
    static void asGroup(QWidget* widget);

    // The chooser is heard with its current entry (CChooserAccessible): named by the
    // entry where a label stands for it, by "caption: entry" where only its accessible
    // name does. (Every CWindowComboBox is marked so as it is made.)
    static void chooserNamedInWords(QComboBox* chooser);
    // An editable chooser's edit field, which Qt leaves nameless, takes the chooser's
    // name in words; called once that name is set.
    static void editFieldNamedAsChooser(QComboBox* chooser);
    // The label is the strip of a message of the message list (CMessageAccessible):
    // named by its text, a notification while the list announces it.
    static void asMessage(QWidget* label);

    // Whether the widget shows the keyboard focus now: it has the focus, and the last
    // change of focus in its window came from a key or the focus is in a text field.
    static bool showsFocusFrame(QWidget const* widget);
    // The frame's colour: at least 3:1 against every face and border it lies on.
    static QColor focusFrameColour();
};
