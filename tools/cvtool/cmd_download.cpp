/*
 * Downloads one URL into one file and prints the manager's signals as they arrive. The arguments
 * are checked before a manager is created, so a bad command line ends with the usage text alone.
 * The handlers are connected before the task starts and share two local flags: failed picks the
 * exit code, and done tells whether the event loop still has to run. The finished handler is what
 * ends the wait.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include "cvstartup.h"
#include "cvtool.h"
#include "downloader/chttpdownloadmanager.h"
#include "downloader/cnetworkerror.h"
#include "foundation/cstringutils.h"

namespace cvtool {

namespace {
const char* kDownloadUsage = "download URL TARGET [--threads N]";

int runDownload(const QStringList& args) {
    QStringList positional;
    int threads = 1;  // what the program itself asks for
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--threads")) {
            if (i + 1 >= args.size()) return usageError(QString::fromLatin1(kDownloadUsage));
            bool ok = false;
            // The pre-increment also moves the loop past the value, so in "--threads 4" the 4 is
            // not taken for a positional argument.
            threads = args.at(++i).toInt(&ok);
            if (!ok || threads < 1) return usageError(QString::fromLatin1(kDownloadUsage));
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usageError(QString::fromLatin1(kDownloadUsage));
        } else {
            positional << arg;
        }
    }
    if (positional.size() != 2) return usageError(QString::fromLatin1(kDownloadUsage));
    const QString url = positional.at(0);
    // A relative target means the current folder here, as on any command line.
    const QString target = QFileInfo(positional.at(1)).absoluteFilePath();

    ensureRunLogFile();
    CHttpDownloadManager manager;
    QEventLoop loop;
    bool failed = false;
    bool done = false;
    QObject::connect(&manager, &CHttpDownloadManager::filesizeFetched,
                     [](qlonglong size) { printSignal(QStringLiteral("filesizeFetched"), {QString::number(size)}); });
    QObject::connect(&manager, &CHttpDownloadManager::latencyMeasured, [](qlonglong latency) {
        printSignal(QStringLiteral("latencyMeasured"), {QString::number(latency)});
    });
    // An error marks the run as failed for good but does not leave the loop; that is left to
    // finished.
    QObject::connect(&manager, &CHttpDownloadManager::error, [&](QString& taskUrl, const CNetworkError& error) {
        failed = true;
        printSignal(QStringLiteral("error"), {CStringUtils::maskCredentials(taskUrl), error.toString()});
    });
    QObject::connect(&manager, &CHttpDownloadManager::finished, [&](QString& taskUrl, CNetworkError& error) {
        if (error.hasError()) failed = true;
        done = true;
        printSignal(QStringLiteral("finished"), {CStringUtils::maskCredentials(taskUrl), error.toString()});
        loop.quit();
    });
    if (!manager.appendTask(url, target, threads)) {
        printLine(QStringLiteral("The download of '%0' to '%1' cannot be set up.")
                      .arg(CStringUtils::maskCredentials(url), CStringUtils::maskCredentials(target)));
        return Failed;
    }
    manager.startTask(url);
    // The task may already have finished inside startTask(). A quit() sent before exec() has no
    // effect, so entering the loop then would wait forever.
    if (!done) loop.exec();
    return failed ? Failed : Ok;
}
}  // namespace

void registerDownloadCommands() {
    registerCommand(QStringLiteral("download"), QString::fromLatin1(kDownloadUsage), runDownload);
}

}  // namespace cvtool
