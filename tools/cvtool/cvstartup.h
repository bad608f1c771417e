#pragma once

// The program's start-up, as the subcommands that run add-on commands need it: the
// connectivity probe, the stored session (start-up sequencer) and the catalogues (data
// index chain against SETTING_SERVER_ADDRESS), each awaited in turn and its signals printed.

#include <QString>

namespace cvtool {

// Runs the start-up in this process; true when the probe answered, the session came up
// and the catalogues were loaded. On false, *failure (when given) says which step failed.
bool startProgram(QString* failure = nullptr);

// Names this run's log file once, as the program does at start.
void ensureRunLogFile();

}  // namespace cvtool
