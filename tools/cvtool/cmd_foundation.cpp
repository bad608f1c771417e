/*
 * Puts text and path helpers on the command line, printing what they return. Encrypting and
 * decrypting share one function that differs only in the helper it calls, while the other two
 * subcommands do their work inside their lambdas. The lambdas hold their usage text by value,
 * because the local strings are gone once registration returns.
 */
#include <QDir>

#include "cvtool.h"
#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"

namespace cvtool {

namespace {
int cipher(const QStringList& args, bool encrypt, const QString& usage) {
    if (args.isEmpty() || args.size() > 2) return usageError(usage);
    // value(1) yields an empty string when KEYHEX is left out, where at(1) would be out of range;
    // the helper then receives an empty key.
    const QString key = args.value(1);
    printLine(encrypt ? CStringUtils::encrypt(args.at(0), key) : CStringUtils::decrypt(args.at(0), key));
    return Ok;
}
}  // namespace

void registerFoundationCommands() {
    const QString encryptUsage = QStringLiteral("encrypt TEXT [KEYHEX]");
    registerCommand(QStringLiteral("encrypt"), encryptUsage,
                    [encryptUsage](const QStringList& args) { return cipher(args, true, encryptUsage); });
    const QString decryptUsage = QStringLiteral("decrypt TEXT [KEYHEX]");
    registerCommand(QStringLiteral("decrypt"), decryptUsage,
                    [decryptUsage](const QStringList& args) { return cipher(args, false, decryptUsage); });

    const QString passwordUsage = QStringLiteral("file-password TEXT");
    registerCommand(QStringLiteral("file-password"), passwordUsage, [passwordUsage](const QStringList& args) {
        if (args.size() != 1) return usageError(passwordUsage);
        printLine(CStringUtils::filePassword(args.at(0)));
        // A lambda without a declared return type needs its returns to agree, so Ok is converted
        // to the int that usageError gives.
        return int(Ok);
    });

    const QString pathsUsage = QStringLiteral("paths");
    registerCommand(QStringLiteral("paths"), pathsUsage, [pathsUsage](const QStringList& args) {
        if (!args.isEmpty()) return usageError(pathsUsage);
        using P = CIOUtils::Path;
        printLine(QStringLiteral("data=") + P::defaultDataPath());
        printLine(QStringLiteral("config=") + P::defaultConfigPath());
        printLine(QStringLiteral("dataindex=") + P::defaultDataIndexPath());
        printLine(QStringLiteral("mapping=") + P::defaultMappingFilePath());
        // defaultLogPath() takes a file name, so a dummy one is passed and path() drops it again:
        // "/a/logs/x" prints as "/a/logs".
        printLine(QStringLiteral("logs=") + QFileInfo(P::defaultLogPath(QStringLiteral("x"))).path());
        printLine(QStringLiteral("backup=") + P::defaultBackupDirectory());
        printLine(QStringLiteral("backupindex=") + P::defaultBackupIndexFilePath());
        printLine(QStringLiteral("temp=") + P::tempPath());
        printLine(QStringLiteral("programdata=") + P::programDataPath());
        printLine(QStringLiteral("server=") + P::serverUrl());
        return int(Ok);
    });
}

}  // namespace cvtool
