#include "cvtool.h"

#include "commands/cinstalljournal.h"
#include "cvstartup.h"
#include "downloader/chttpdownloadworker.h"
#include "foundation/callocatortuning.h"
#include "foundation/cnetworkstatus.h"
#include "session/crestutilities.h"

#include <QFileInfo>
#include <QMap>
#include <QTextStream>
#include <QThread>
#include <cstdio>

namespace cvtool {

namespace {
struct Entry {
    QString usage;
    Handler handler;
};

QMap<QString, Entry>& registry() {
    static QMap<QString, Entry> commands;
    return commands;
}

// Test runs shorten the program's bounds on waiting for the server through the
// environment, so that a stalled answer ends within seconds.
void applyBoundsFromEnvironment() {
    auto bound = [](const char* name, void (*apply)(int)) {
        bool ok = false;
        const int milliseconds = qEnvironmentVariableIntValue(name, &ok);
        if (ok && milliseconds > 0) apply(milliseconds);
    };
    bound("CVTOOL_API_STALL_MS", &CRestUtilities::setStallTimeout);
    bound("CVTOOL_PROBE_TIMEOUT_MS", &CNetworkStatus::setProbeTimeout);
    bound("CVTOOL_DOWNLOAD_STALL_MS", &CHttpDownloadWorker::setTransferTimeout);
}

// Test hook, never set by users: CVTOOL_TEST_RENAME_DELAY_MS slows each rename and link
// of an installation's commit (as a slow or network disk would), so that tests can meet
// an installation while it commits.
void applyTestHooksFromEnvironment() {
    bool ok = false;
    const int milliseconds = qEnvironmentVariableIntValue("CVTOOL_TEST_RENAME_DELAY_MS", &ok);
    if (!ok || milliseconds <= 0) return;
    CInstallJournal::setRenameHook([milliseconds](QString const&, QString const&) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        return true;
    });
}

QString escapeArg(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    return text;
}
}  // namespace

void registerCommand(const QString& name, const QString& usage, Handler handler) {
    registry().insert(name, Entry{usage, std::move(handler)});
}

void printLine(const QString& line) {
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << line << '\n';
    out.flush();
    std::fflush(stdout);
}

void printSignal(const QString& name, const QStringList& args) {
    QStringList escaped;
    for (const QString& a : args) escaped << escapeArg(a);
    printLine(name + QLatin1Char('(') + escaped.join(QLatin1String(", ")) + QLatin1Char(')'));
}

int usageError(const QString& usage) {
    QTextStream err(stderr);
    err << "usage: cvtool " << usage << '\n';
    err.flush();
    return Usage;
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace cvtool

int main(int argc, char** argv) {
    CAllocatorTuning::apply();
    QCoreApplication app(argc, argv);
    cvtool::applyBoundsFromEnvironment();
    cvtool::applyTestHooksFromEnvironment();
    cvtool::registerFoundationCommands();
    cvtool::registerHelperCommands();
    cvtool::registerSessionCommands();
    cvtool::registerDownloadCommands();
    cvtool::registerDataIndexCommands();
    cvtool::registerCommandCommands();
    cvtool::registerUpdateCommands();
    cvtool::registerScanCommands();

    const QStringList args = app.arguments();
    auto& commands = cvtool::registry();
    if (args.size() < 2 || !commands.contains(args.at(1))) {
        QTextStream err(stderr);
        err << "usage: cvtool SUBCOMMAND ARGS\nsubcommands:\n";
        for (auto it = commands.cbegin(); it != commands.cend(); ++it) err << "  " << it.value().usage << '\n';
        return cvtool::Usage;
    }
    // As the program does at start: an installation that a kill cut short is finished
    // or undone before any subcommand looks at an add-on folder.
    if (QFileInfo::exists(CInstallJournal::journalFolder())) {
        cvtool::ensureRunLogFile();
        QStringList failures;
        const int recovered = CInstallJournal::recoverInterrupted(&failures);
        if (recovered > 0) cvtool::printSignal(QStringLiteral("installationsRecovered"), {QString::number(recovered)});
        for (QString const& failure : qAsConst(failures))
            cvtool::printSignal(QStringLiteral("installationNotRecovered"), {failure});
    }
    return commands.value(args.at(1)).handler(args.mid(2));
}
