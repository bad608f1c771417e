#pragma once

class QKeyEvent;
class QMenu;
class QObject;
class QToolButton;

// The menus of the window's buttons for keyboard users. A button's menu opens with the
// keys a combo box opens its list with (Alt+Down, F4), and a menu opened from the
// keyboard starts on its first entry, as a menu bar's does: Enter then takes it.
class CKeyboardMenu {
public:
    // Alt+Down or F4.
    static bool isOpenKey(QKeyEvent const* event);
    // Space, Enter or Return, which press a button.
    static bool isPressKey(QKeyEvent const* event);
    // Opens the button's menu, in the loop of its own that a tool button's menu runs;
    // `fromKeyboard`: on its first entry. The button may be gone when this returns.
    static void showMenu(QToolButton* button, bool fromKeyboard);
    // The next showing of the menu starts on its first entry; the returned object
    // undoes it when deleted (the menu deletes it when it goes). Held repeats of the
    // key that opened the menu do not reach it.
    static QObject* startOnFirstEntry(QMenu* menu);
};
