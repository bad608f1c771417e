/*
 * Starts the tool in a given environment, waits for it and returns its exit state and captured
 * output; homeEnvironment prepares an environment whose home, temporary and runtime folders lie
 * below one folder.
 */
#include "cvtoolrun.h"

#include <QDir>
#include <QProcess>

#include "testhome.h"

namespace cvtest {

namespace {
class SetUpProcess : public QProcess {
public:
    explicit SetUpProcess(ChildSetup const& setup) : m_setup(setup) {}

protected:
    void setupChildProcess() override {
        // The default ChildSetup is empty, and calling an empty std::function would throw.
        if (m_setup) m_setup();
    }

private:
    ChildSetup m_setup;
};
}  // namespace

QProcessEnvironment homeEnvironment(QString const& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir().mkpath(home + QStringLiteral("/tmp"));
    QDir().mkpath(home + QStringLiteral("/run"));
    return env;
}

CvtoolRun runCvtool(QStringList const& args, QProcessEnvironment const& env, int timeoutMs,
                    ChildSetup const& childSetup) {
    SetUpProcess process(childSetup);
    process.setProcessEnvironment(env);
    process.start(buildDir() + QStringLiteral("/tools/cvtool"), args);
    CvtoolRun run;
    // False also comes back when the program could not be started, so exitCode stays -1 in that
    // case too, and no output is collected.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.text = QString::fromUtf8(run.out);
    run.lines = run.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace cvtest
