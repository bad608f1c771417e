// Add-on command subcommands: a backup of one mapping and a restore (or view) of one
// archive, each queued through the command queue after the program's start-up, with
// the task's signals printed.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QUuid>

#include "commands/cbackupcommand.h"
#include "commands/cprogramcommandqueue.h"
#include "commands/crestorecommand.h"
#include "cvstartup.h"
#include "cvtool.h"
#include "dataindex/serializertypes.h"
#include "foundation/cioutils.h"

namespace cvtool {

namespace {

// Pulses are printed at most this often.
constexpr qint64 kPulseGapMs = 500;

QUuid guidArgument(QString const& text) {
    const QString trimmed = text.trimmed();
    return QUuid(trimmed.startsWith(QLatin1Char('{')) ? trimmed : QLatin1Char('{') + trimmed + QLatin1Char('}'));
}

// Queues the task, prints its signals until it has been deleted, and tells whether it
// succeeded: completed without any reported failure.
int runTask(CQueueable* task) {
    bool failed = false;
    QElapsedTimer lastPulse;
    QEventLoop loop;
    QObject::connect(
        task, &CQueueable::taskStarted, QCoreApplication::instance(),
        [](CQueueable*) { printSignal(QStringLiteral("taskStarted")); }, Qt::QueuedConnection);
    QObject::connect(
        task, &CQueueable::taskPulse, QCoreApplication::instance(),
        [&lastPulse](CQueueable*, qlonglong const& current, qlonglong const& total) {
            if (lastPulse.isValid() && lastPulse.elapsed() < kPulseGapMs) return;
            lastPulse.start();
            printSignal(QStringLiteral("taskPulse"), {QString::number(current), QString::number(total)});
        },
        Qt::QueuedConnection);
    QObject::connect(
        task, &CQueueable::taskError, QCoreApplication::instance(),
        [&failed](Exception error) {
            failed = true;
            printSignal(QStringLiteral("taskError"),
                        {QString::number(error.code), QString::number(error.level), error.message});
        },
        Qt::QueuedConnection);
    QObject::connect(
        task, &CQueueable::taskCompleted, QCoreApplication::instance(),
        [&failed](CQueueable* t) {
            const Exception error = t->error();
            if (error.code != 0) failed = true;
            printSignal(QStringLiteral("taskCompleted"), {QString::number(error.code)});
            CProgramCommandQueue::instance()->deleteTask(t);
        },
        Qt::QueuedConnection);
    // The task is deleted in its thread once its run has returned: every signal it sent
    // has been delivered by then.
    QObject::connect(task, &QObject::destroyed, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    if (!CProgramCommandQueue::instance()->appendCommand(task)) {
        printLine(QStringLiteral("cvtool: a command for this mapping is already queued"));
        delete task;
        return Failed;
    }
    loop.exec();
    return failed ? Failed : Ok;
}

// The program's own option, read by the data index from the process arguments.
QStringList withoutProgramOptions(QStringList args) {
    args.removeAll(QStringLiteral("--no-index-update"));
    return args;
}

int backup(QStringList const& given) {
    const QString usage = QStringLiteral("backup ADDONGUID MAPPINGGUID [--no-index-update]");
    const QStringList args = withoutProgramOptions(given);
    if (args.size() != 2) return usageError(usage);
    const QUuid addon = guidArgument(args.at(0)), mapping = guidArgument(args.at(1));
    if (addon.isNull() || mapping.isNull()) return usageError(usage);
    QString failure;
    if (!startProgram(&failure)) {
        printLine(QStringLiteral("cvtool: ") + failure);
        return Failed;
    }
    return runTask(new CBackupCommand(nullptr, new CommandInfo{addon, mapping, COMMAND_BACKUP}));
}

int restore(QStringList const& given) {
    const QString usage =
        QStringLiteral("restore ARCHIVEPATH MODE(1 restore, 2 view) ADDONGUID MAPPINGGUID [--no-index-update]");
    const QStringList args = withoutProgramOptions(given);
    if (args.size() != 4) return usageError(usage);
    bool numeric = false;
    const int mode = args.at(1).toInt(&numeric);
    const QUuid addon = guidArgument(args.at(2)), mapping = guidArgument(args.at(3));
    if (!numeric || (mode != RESTORE_INTO_FOLDER && mode != RESTORE_VIEW) || addon.isNull() || mapping.isNull())
        return usageError(usage);
    QString failure;
    if (!startProgram(&failure)) {
        printLine(QStringLiteral("cvtool: ") + failure);
        return Failed;
    }
    // Show where a view went, then reveal it as the program does.
    CIOUtils::setRevealHook([](QString const& path) {
        printSignal(QStringLiteral("reveal"), {path});
        if (qEnvironmentVariableIsSet("CVTOOL_NO_REVEAL")) return;
        CIOUtils::setRevealHook(nullptr);
        CIOUtils::openFileLocation(path);
    });
    AddonBackupInfo record;
    record.path = QFileInfo(args.at(0)).absoluteFilePath();
    return runTask(new CRestoreCommand(nullptr, new CommandInfo{addon, mapping, COMMAND_RESTORE},
                                       QVariant::fromValue(&record), mode));
}

}  // namespace

void registerCommandCommands() {
    registerCommand(QStringLiteral("backup"), QStringLiteral("backup ADDONGUID MAPPINGGUID [--no-index-update]"),
                    backup);
    registerCommand(QStringLiteral("restore"),
                    QStringLiteral("restore ARCHIVEPATH MODE(1 restore, 2 view) ADDONGUID MAPPINGGUID "
                                   "[--no-index-update]"),
                    restore);
}

}  // namespace cvtool
