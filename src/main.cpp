#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>

#include "commands/cinstalljournal.h"
#include "foundation/callocatortuning.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/exception.h"
#include "ui/window/cguisetup.h"
#include "ui/window/cmainwindow.h"

int main(int argc, char* argv[]) {
    CAllocatorTuning::apply();
    CGuiSetup::beforeApplication();
    QApplication app(argc, argv);
    CGuiSetup::afterApplication();
    registerFoundationMetaTypes();

    CLogger::LOG_FILENAME =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".log");

    // The data folder holds the session: keep it (and an older one) private.
    CIOUtils::Path::secureSettingsFile();

    const QString fn = QStringLiteral("main");
    const QString file = CV_SOURCE_FILE;
    CLogger::Log(LEVEL_TRACE, fn, file, __LINE__, QObject::tr("Aerovanta Cyclevane is starting..."));
    CLogger::Log(LEVEL_TRACE, fn, file, __LINE__, QObject::tr("Current Version: %0").arg(QStringLiteral("1.7.0.0717")));
    CLogger::Log(LEVEL_TRACE, fn, file, __LINE__,
                 QObject::tr("Log file path: %0")
                     .arg(QDir::toNativeSeparators(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME))));
    CLogger::Log(
        LEVEL_TRACE, fn, file, __LINE__,
        QObject::tr("Index file path: %0").arg(QDir::toNativeSeparators(CIOUtils::Path::defaultDataIndexPath())));
    CLogger::Log(LEVEL_TRACE, fn, file, __LINE__,
                 QObject::tr("Memory GUID %0 created.").arg(QStringLiteral("{AE768CB3-FBA5-4F4B-AEEC-3D2492D0A98B}")));

    // An installation that a kill or a crash cut short is finished or undone before
    // anything reads or changes an add-on folder.
    QStringList unrecovered;
    CInstallJournal::recoverInterrupted(&unrecovered);

    CMainWindow window(nullptr);
    window.show();
    // An add-on folder that could not be put back as it was must not pass unnoticed.
    if (!unrecovered.isEmpty())
        QMessageBox::warning(&window, QObject::tr("Installation Not Undone"), unrecovered.join(QLatin1Char('\n')));
    return app.exec();
}
