/*
 * Collects the states that other files register while their namespace-scope constants are
 * initialised, and hands them back in the order added. It also gives a state the means to write
 * settings before the window exists and to run the event loop for a set time.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <cstdio>

#include "foundation/cioutils.h"
#include "viewshots.h"

namespace viewshots {

namespace {
// Built on the first call, so add() can run from another file's initialiser whatever order the
// files are initialised in.
QList<State>& registry() {
    static QList<State> states;
    return states;
}
}  // namespace

// Constant-initialised: no later start-up step sets it back to false once add() has raised it.
bool duplicateNames = false;

void Context::setSetting(ESettingKey key, QVariant const& value) const {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.setValue(CProgramConfig::key(key), value);
}

void Context::setSimulatorRoot(int simulator, QString const& folder) const {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.setValue(CIOUtils::Path::simulatorConfigKey(simulator), folder);
}

// Runs for at least the given time; with 0 the loop is never entered and no event is handled.
void Context::settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // No exec() loop is running here, so processEvents() alone would leave objects passed to
        // deleteLater() alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool add(QList<State> const& states) {
    bool ok = true;
    for (State const& state : states) {
        for (State const& known : registry())
            if (known.name == state.name) {
                std::fprintf(stderr, "viewshots: state %s registered twice\n", qPrintable(state.name));
                duplicateNames = true;
                ok = false;
            }
        // A duplicate is still appended; main() stops on duplicateNames before any state is looked
        // up.
        registry().append(state);
    }
    return ok;
}

QList<State> const& all() {
    return registry();
}

}  // namespace viewshots
