/*
 * Runs updates, package installs and two archive benchmarks from the command line, reporting
 * through printed signals and an exit code. The update needs the whole program started first and
 * then waits in an event loop for a queued command to complete. The other three do their work in
 * direct calls without starting the program, count failures as they go and return Ok only when
 * there were none.
 */
#include <QDir>
#include <QFileInfo>

#include <QDirIterator>
#include <QMap>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include "commands/cinstaller.h"
#include "commands/commandinfo.h"
#include "commands/cprogramcommandqueue.h"
#include "commands/cupdatecommand.h"
#include "commands/czipreader.h"
#include "commands/czipwriter.h"
#include "cvstartup.h"
#include "cvtool.h"

namespace cvtool {

namespace {

// cvtool update ADDONGUID MAPPINGGUID: brings the program up as it starts (probe,
// session, catalogues), then runs the update through the command queue in this
// process. Exit 0 only when the new data is installed.
int updateAddon(const QStringList& given) {
    const QString usage = QStringLiteral("update ADDONGUID MAPPINGGUID");
    // The program's own options ("--force-token=", "--force-user-id=", "--no-index-update")
    // are read by the start-up itself.
    QStringList args;
    // Options are left out of the count, so "update A M --force-token=T" still yields the two
    // expected arguments.
    for (QString const& a : given)
        if (!a.startsWith(QLatin1String("--"))) args << a;
    if (args.size() != 2) return usageError(usage);
    const QUuid addonGuid = QUuid::fromString(args.at(0).trimmed());
    const QUuid mappingGuid = QUuid::fromString(args.at(1).trimmed());
    // QUuid::fromString() returns a null id for text it cannot parse, so this also catches
    // malformed arguments.
    if (addonGuid.isNull() || mappingGuid.isNull()) return usageError(usage);

    QString failure;
    if (!startProgram(&failure)) {
        printSignal(QStringLiteral("startFailed"), {failure});
        return Failed;
    }

    // Once the queue has accepted the command, it is released through the queue's deleteTask(); it
    // is deleted directly only when the queue refuses it.
    auto* command = new CUpdateCommand(nullptr, new CommandInfo{addonGuid, mappingGuid, COMMAND_UPDATE});
    QEventLoop loop;
    Exception last;
    bool completed = false;
    QElapsedTimer sincePulse;
    // Context object for the queued connections. It lives in this thread, so the handlers run in
    // the event loop below and not in the thread that emits. Deleting it drops calls still
    // pending, which matters because some handlers refer to local variables of this function.
    auto* receiver = new QObject;
    QObject::connect(
        command, &CQueueable::taskStarted, receiver, [](CQueueable*) { printSignal(QStringLiteral("taskStarted")); },
        Qt::QueuedConnection);
    QObject::connect(
        command, &CQueueable::taskPulse, receiver,
        [&sincePulse](CQueueable*, qlonglong current, qlonglong total) {
            // The markers always; byte and file counts at most twice a second.
            if (current >= 0 && sincePulse.isValid() && sincePulse.elapsed() < 500) return;
            // The timer is invalid until its first start, so the first count gets through. Counts
            // arriving at 0, 200 and 520 ms print the first and the third. A marker, which has a
            // negative current, restarts the timer too, so a count right after it is held back.
            sincePulse.start();
            printSignal(QStringLiteral("taskPulse"), {QString::number(current), QString::number(total)});
        },
        Qt::QueuedConnection);
    QObject::connect(
        command, &CQueueable::taskError, receiver,
        [](Exception ex) {
            printSignal(QStringLiteral("taskError"), {QString::number(ex.code), QString::number(ex.level), ex.message});
        },
        Qt::QueuedConnection);
    QObject::connect(
        command, &CQueueable::taskCompleted, receiver,
        [&](CQueueable* task) {
            completed = true;
            // The error is copied before the task is handed over for deletion, because the exit
            // code is worked out from it after the loop has ended.
            last = task->error();
            printSignal(QStringLiteral("taskCompleted"), {QString::number(last.code)});
            CProgramCommandQueue::instance()->deleteTask(task);
            // Let a late error report through before leaving.
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
        },
        Qt::QueuedConnection);
    // The connections are in place before the command is queued, so signals it emits from here on
    // are caught.
    if (!CProgramCommandQueue::instance()->appendCommand(command)) {
        delete command;
        delete receiver;
        printSignal(QStringLiteral("taskError"), {QString(), QString(), QStringLiteral("Already queued.")});
        return Failed;
    }
    // A completion signalled before this point is not lost: the queued call waits in this thread's
    // event queue until the loop runs.
    loop.exec();
    delete receiver;
    // Printed taskError signals do not change the exit code by themselves; what counts is the
    // error the task holds when it completes.
    return completed && last.code == 0 ? Ok : Failed;
}

// cvtool install PACKAGEFOLDER TARGETFOLDER SIMCODE
int installPackage(const QStringList& args) {
    const QString usage = QStringLiteral("install PACKAGEFOLDER TARGETFOLDER SIMCODE");
    if (args.size() != 3) return usageError(usage);
    if (!QFileInfo(args.at(0)).isDir()) {
        printSignal(QStringLiteral("error"),
                    {QStringLiteral("3"), QStringLiteral("No package folder '%0'.").arg(args.at(0))});
        return Failed;
    }
    CInstaller installer;
    // Failures are counted from the error signals and the count is read as soon as install()
    // returns. Notices are printed but leave the exit code alone.
    int failures = 0;
    QObject::connect(&installer, &CInstaller::error, [&failures](ErrorCode::EErrorCode code, QString message) {
        ++failures;
        printSignal(QStringLiteral("error"), {QString::number(code), message});
    });
    QObject::connect(&installer, &CInstaller::notice,
                     [](QString message) { printSignal(QStringLiteral("notice"), {message}); });
    installer.install(QDir(args.at(0)).absolutePath(), QDir(args.at(1)).absolutePath(), args.at(2));
    return failures == 0 ? Ok : Failed;
}

// cvtool bench-archive FOLDER ARCHIVE PASSWORD: every file below FOLDER into a
// password-protected archive the way backups are written (deflate level 6, entries
// without folder part, in ascending order of their paths). For bench/archive.sh.
int benchArchive(const QStringList& args) {
    const QString usage = QStringLiteral("bench-archive FOLDER ARCHIVE PASSWORD");
    if (args.size() != 3) return usageError(usage);
    // The map sorts by full path, which gives the ascending order whatever order the folder walk
    // returns. With the path as key, a/x.txt and b/x.txt stay two entries although both are stored
    // under the name x.txt.
    QMap<QString, QString> entries;
    QDirIterator it(args.at(0), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.insert(path, QFileInfo(path).fileName());
    }
    CZipWriter writer;
    int code = writer.createArchive(args.at(1));
    if (code != CZipWriter::Ok) {
        printSignal(QStringLiteral("error"), {QString::number(code), args.at(1)});
        return Failed;
    }
    writer.setPassword(args.at(2));
    int failures = 0;
    for (auto e = entries.cbegin(); e != entries.cend(); ++e) {
        code = writer.addFile(e.key(), e.value(), 6);
        // A file that cannot be added is reported and skipped, so the remaining files are still
        // tried.
        if (code != CZipWriter::Ok) {
            ++failures;
            printSignal(QStringLiteral("error"), {QString::number(code), e.key()});
        }
    }
    // A zip archive's directory is written at its end, so a failed close fails the run even when
    // each file went in. The printed number covers added files: 10 found with 2 failures prints 8.
    code = writer.closeArchive();
    printSignal(QStringLiteral("archived"), {QString::number(entries.size() - failures)});
    return failures == 0 && code == CZipWriter::Ok ? Ok : Failed;
}

// cvtool bench-install ARCHIVE PASSWORD FOLDER: every entry of the archive into FOLDER
// the way an update installs a package (each file checked and renamed into place).
int benchInstall(const QStringList& args) {
    const QString usage = QStringLiteral("bench-install ARCHIVE PASSWORD FOLDER");
    if (args.size() != 3) return usageError(usage);
    CZipReader reader;
    reader.setPassword(args.at(1));
    int code = reader.openArchive(args.at(0));
    if (code != CZipReader::Ok) {
        printSignal(QStringLiteral("error"), {QString::number(code), args.at(0)});
        return Failed;
    }
    const QString folder = QDir(args.at(2)).absolutePath();
    // mkpath() creates missing parent folders too and succeeds when the folder already exists, so
    // a repeated run can use the same FOLDER.
    QDir().mkpath(folder);
    int failures = 0;
    const QStringList names = reader.entryNames();
    for (const QString& name : names) {
        code = reader.extractFileTo(name, QDir::cleanPath(folder + QLatin1Char('/') + name));
        if (code != CZipReader::Ok) {
            ++failures;
            printSignal(QStringLiteral("error"), {QString::number(code), name});
        }
    }
    reader.closeArchive();
    // Counts the entries that were extracted: 12 names with 1 failure print 11, and the run still
    // ends as Failed.
    printSignal(QStringLiteral("installed"), {QString::number(names.size() - failures)});
    return failures == 0 ? Ok : Failed;
}

}  // namespace

void registerUpdateCommands() {
    registerCommand(QStringLiteral("update"),
                    QStringLiteral("update ADDONGUID MAPPINGGUID [--force-token=T --force-user-id=N]"), updateAddon);
    registerCommand(QStringLiteral("bench-archive"), QStringLiteral("bench-archive FOLDER ARCHIVE PASSWORD"),
                    benchArchive);
    registerCommand(QStringLiteral("bench-install"), QStringLiteral("bench-install ARCHIVE PASSWORD FOLDER"),
                    benchInstall);
    registerCommand(QStringLiteral("install"), QStringLiteral("install PACKAGEFOLDER TARGETFOLDER SIMCODE"),
                    installPackage);
}

}  // namespace cvtool
