/*
 * Exposes file and path helpers as subcommands. Copy and rename pass their success flag through
 * one function that both prints it and turns it into the exit code; hash-file, display and simroot
 * return Ok once their arguments are accepted.
 */
#include <QFileInfo>

#include "cvtool.h"
#include "foundation/cfileutils.h"
#include "foundation/cioutils.h"
#include "foundation/ctranslator.h"

namespace cvtool {

namespace {
// Command-line paths are taken relative to the current folder.
QString absolute(const QString& path) {
    // Works on the path text, so a rename target that does not exist yet resolves as well.
    // Hash-file and copy hand their paths on as typed.
    return QFileInfo(path).absoluteFilePath();
}

int result(bool ok) {
    printLine(boolText(ok));
    return ok ? Ok : Failed;
}
}  // namespace

void registerHelperCommands() {
    const QString hashUsage = QStringLiteral("hash-file PATH");
    registerCommand(QStringLiteral("hash-file"), hashUsage, [hashUsage](const QStringList& args) {
        if (args.size() != 1) return usageError(hashUsage);
        printLine(CIOUtils::hashFile(args.at(0)));
        return int(Ok);
    });

    const QString copyUsage = QStringLiteral("copy SRC DST");
    registerCommand(QStringLiteral("copy"), copyUsage, [copyUsage](const QStringList& args) {
        if (args.size() != 2) return usageError(copyUsage);
        return result(CIOUtils::copy(args.at(0), args.at(1)));
    });

    const QString renameUsage = QStringLiteral("rename SRC DST");
    registerCommand(QStringLiteral("rename"), renameUsage, [renameUsage](const QStringList& args) {
        if (args.size() != 2) return usageError(renameUsage);
        return result(CFileUtils::renameFile(absolute(args.at(0)), absolute(args.at(1))));
    });

    const QString displayUsage = QStringLiteral("display PATH MAXLEN");
    registerCommand(QStringLiteral("display"), displayUsage, [displayUsage](const QStringList& args) {
        bool ok = false;
        // The conversion may come before the count check: a missing MAXLEN reads as an empty
        // string, which leaves ok false and ends in the usage text.
        const int maximum = args.value(1).toInt(&ok);
        if (args.size() != 2 || !ok) return usageError(displayUsage);
        printLine(CIOUtils::Path::trimDirectoryA(args.at(0), maximum));
        return int(Ok);
    });

    const QString simrootUsage = QStringLiteral("simroot get|set CODE [PATH]");
    registerCommand(QStringLiteral("simroot"), simrootUsage, [simrootUsage](const QStringList& args) {
        const QString action = args.value(0);
        // A known action with the wrong number of arguments matches neither branch and falls
        // through to the usage text.
        if (action == QLatin1String("get") && args.size() == 2) {
            printLine(CIOUtils::Path::findConfigPath(CTranslator::translateSimulator(args.at(1))));
            return int(Ok);
        }
        if (action == QLatin1String("set") && (args.size() == 2 || args.size() == 3)) {
            // Without PATH, value(2) is empty and an empty path is what gets saved. Nothing is
            // printed on this branch.
            CIOUtils::Path::saveSimulatorPath(CTranslator::translateSimulator(args.at(1)), args.value(2));
            return int(Ok);
        }
        return usageError(simrootUsage);
    });
}

}  // namespace cvtool
