#include <QDir>
#include <QFileInfo>

#include "commands/cinstaller.h"
#include "cvtool.h"

namespace cvtool {

namespace {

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
    int failures = 0;
    QObject::connect(&installer, &CInstaller::error, [&failures](ErrorCode::EErrorCode code, QString message) {
        ++failures;
        printSignal(QStringLiteral("error"), {QString::number(code), message});
    });
    installer.install(QDir(args.at(0)).absolutePath(), QDir(args.at(1)).absolutePath(), args.at(2));
    return failures == 0 ? Ok : Failed;
}

}  // namespace

void registerUpdateCommands() {
    registerCommand(QStringLiteral("install"), QStringLiteral("install PACKAGEFOLDER TARGETFOLDER SIMCODE"),
                    installPackage);
}

}  // namespace cvtool
