// Session subcommands: the connectivity probe, the password login and the start-up
// run (cycle, then session restore), each printing the signals it sees.

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include "cvstartup.h"
#include "cvtool.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/exception.h"
#include "session/cinitializer.h"
#include "session/crestutilities.h"
#include "session/cuser.h"

namespace cvtool {

namespace {

// A last stop for a run whose server requests did not end by their own bounds; it
// leaves room for the start-up's three requests in a row, each ending by its own.
constexpr int kAnswerLimitMs = 120000;

void armAnswerLimit(const QString& what) {
    const int limit = qMax(kAnswerLimitMs, 3 * CRestUtilities::totalTimeout() + 10000);
    QTimer::singleShot(limit, QCoreApplication::instance(), [what, limit] {
        QTextStream err(stderr);
        err << "cvtool: no answer to " << what << " within " << limit / 1000 << " s\n";
        err.flush();
        QCoreApplication::exit(Failed);
    });
}

// Prints the sequencer's signals; the first completed() ends the run.
void printInitializerSignals() {
    CInitializer* initializer = CInitializer::instance();
    QObject::connect(initializer, &CInitializer::error, QCoreApplication::instance(), [](Exception ex) {
        printSignal(QStringLiteral("error"), {QString::number(ex.code), QString::number(ex.level), ex.message});
    });
    QObject::connect(initializer, &CInitializer::passwordAuthCompleted, QCoreApplication::instance(),
                     [](QString) { printSignal(QStringLiteral("passwordAuthCompleted"), {QStringLiteral("***")}); });
    QObject::connect(initializer, &CInitializer::completed, QCoreApplication::instance(), [](bool ok) {
        printSignal(QStringLiteral("completed"), {boolText(ok)});
        QCoreApplication::exit(ok ? Ok : Failed);
    });
}

int probe(const QStringList& args) {
    const QString usage = QStringLiteral("probe");
    if (!args.isEmpty()) return usageError(usage);
    ensureRunLogFile();
    CNetworkStatus* status = CNetworkStatus::instance();
    QObject::connect(status, &CNetworkStatus::connectionChanged, QCoreApplication::instance(), [](bool connected) {
        printSignal(QStringLiteral("connectionChanged"), {boolText(connected)});
        QCoreApplication::exit(connected ? Ok : Failed);
    });
    armAnswerLimit(QStringLiteral("the probe"));
    status->checkConnectionStatus();
    return QCoreApplication::exec();
}

int login(const QStringList& args) {
    const QString usage = QStringLiteral("login USER PASSWORD");
    if (args.size() != 2) return usageError(usage);
    ensureRunLogFile();
    printInitializerSignals();
    armAnswerLimit(QStringLiteral("the login"));
    CUser::instance()->validateUserWithPassword(args.at(0), args.at(1));
    return QCoreApplication::exec();
}

int startup(const QStringList& args) {
    const QString usage = QStringLiteral("startup [--force-token=T] [--force-user-id=N]");
    // The options are read by the session itself from the application's arguments.
    for (const QString& arg : args) {
        if (!arg.startsWith(QLatin1String("--force-token=")) && !arg.startsWith(QLatin1String("--force-user-id=")))
            return usageError(usage);
    }
    ensureRunLogFile();
    printInitializerSignals();
    armAnswerLimit(QStringLiteral("the start-up"));
    CInitializer::instance()->initialize();
    return QCoreApplication::exec();
}

}  // namespace

void registerSessionCommands() {
    registerCommand(QStringLiteral("probe"), QStringLiteral("probe  (exit 0 when connected, 1 when not)"), probe);
    registerCommand(QStringLiteral("login"), QStringLiteral("login USER PASSWORD"), login);
    registerCommand(QStringLiteral("startup"), QStringLiteral("startup [--force-token=T] [--force-user-id=N]"),
                    startup);
}

}  // namespace cvtool
