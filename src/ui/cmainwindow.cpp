/*
 * Sets the window's title and sizes; the opening width equals the minimum, so only the height can
 * shrink, to 480.
 */
#include "ui/cmainwindow.h"

#include "foundation/clogger.h"

CMainWindow::CMainWindow(QWidget* parent) : QMainWindow(parent) {
    CV_LOG(1, tr("Main Window loaded."));
    CV_LOG(1, QStringLiteral("Setting up UI"));
    setWindowTitle(QStringLiteral("Cyclevane"));
    resize(960, 700);
    setMinimumSize(960, 480);
    CV_LOG(1, QStringLiteral("Finish setup UI"));
}

CMainWindow::~CMainWindow() = default;
