#pragma once

// Runs build/tools/cvtool as a separate process, the way scripts use it.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace cvtest {

struct CvtoolRun {
    int exitCode = -1;  // -1: did not finish in time, -2: crashed
    QByteArray out;     // standard output
    QString text;       // standard output as text
    QStringList lines;  // its non-empty lines
};

// The process environment with HOME, TMPDIR and XDG_RUNTIME_DIR inside home (the
// folders are made).
QProcessEnvironment homeEnvironment(QString const& home);

CvtoolRun runCvtool(QStringList const& args, QProcessEnvironment const& env, int timeoutMs = 60000);

}  // namespace cvtest
