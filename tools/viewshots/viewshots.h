#pragma once

// The states that build/tools/viewshots renders. A state is registered once, from a
// shots_*.cpp file of its own (one per area of the window), at static
// initialisation:
//
//     static const bool registered = viewshots::add({
//         {"list-empty", "The add-on list without rows", {},
//          [](CMainWindow& window, viewshots::Context&) { window.switchView(1); }},
//     });
//
// Every state runs in a process of its own with a fresh temporary home (settings
// pointing at a closed local port), the fixed font and a passive model, so states
// never see each other.

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "foundation/cprogramconfig.h"

class CMainWindow;

namespace viewshots {

struct Context {
    QString home;        // the temporary home of this run
    QString dataFolder;  // the program's data folder in it
    // Writes a key of "settings.conf" (before or after the window exists).
    void setSetting(ESettingKey key, QVariant const& value) const;
    // Writes a simulator's root folder ("settings.conf" as the settings page stores it).
    void setSimulatorRoot(int simulator, QString const& folder) const;
    // Lets the event loop run (animations, timers, deferred deletes).
    static void settle(int milliseconds);
    // Widgets of their own (an open menu, a dialog shown without exec) drawn over the
    // window's picture at their place (the picture grows where they reach past the
    // window), and dumped after the window's controls unless they are the window's.
    QList<QWidget*> overlays;
};

struct State {
    QString name;         // file name of the PNG and the dump; letters, digits, '-'
    QString description;  // one line for --list
    // Before the window exists: settings and files of the temporary home.
    std::function<void(Context&)> prepare;
    // Puts the shown window (960 x 700) into the state.
    std::function<void(CMainWindow&, Context&)> apply;
    // How long the event loop runs after apply before the picture is taken.
    int settleMs = 400;
};

// Registers the states; false when a name is taken (the tool then refuses to run).
bool add(QList<State> const& states);
QList<State> const& all();

}  // namespace viewshots
