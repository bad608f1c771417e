#pragma once

// Runs build/tools/cvtool as a separate process, the way scripts use it.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace cvtest {

struct CvtoolRun {
    int exitCode = -1;  // -1: did not finish in time, -2: crashed
    QByteArray out;     // standard output
    QString text;       // standard output as text
    QStringList lines;  // its non-empty lines
    QString errors;     // standard error as text
};

// The process environment with HOME, TMPDIR and XDG_RUNTIME_DIR inside home (the
// folders are made).
QProcessEnvironment homeEnvironment(QString const& home);

// Runs in the child between fork and exec, for limits the child alone must have (only
// calls that are safe there: setrlimit, signal).
using ChildSetup = std::function<void()>;

CvtoolRun runCvtool(QStringList const& args, QProcessEnvironment const& env, int timeoutMs = 60000,
                    ChildSetup const& childSetup = {});

}  // namespace cvtest
