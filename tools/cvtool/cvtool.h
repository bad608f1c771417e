#pragma once

// cvtool: a command-line driver over cyclevane_core. Each subsystem registers its
// subcommands from its own cmd_*.cpp file; main() dispatches on the first argument.
//
// Conventions: every signal an operation emits is printed as one line
// "name(arg, arg)" (line breaks inside an argument written as "\n"); exit code 0
// when the operation succeeded, 1 when it failed, 2 on wrong usage.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>

namespace cvtool {

enum ExitCode { Ok = 0, Failed = 1, Usage = 2 };

// args holds the arguments after the subcommand's name.
using Handler = std::function<int(const QStringList& args)>;

void registerCommand(const QString& name, const QString& usage, Handler handler);

// Prints "name(a, b)" on standard output and flushes it.
void printSignal(const QString& name, const QStringList& args = {});
// Prints one plain line on standard output and flushes it.
void printLine(const QString& line);
// Prints the usage error on standard error and returns ExitCode::Usage.
int usageError(const QString& usage);

QString boolText(bool value);

// One per area; each lives in its own cmd_*.cpp.
void registerFoundationCommands();
void registerHelperCommands();
void registerSessionCommands();
void registerDownloadCommands();
void registerDataIndexCommands();
void registerCommandCommands();
void registerUpdateCommands();
void registerScanCommands();

}  // namespace cvtool
