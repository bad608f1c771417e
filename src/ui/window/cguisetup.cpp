/*
 * Sets process-wide Qt state in two steps around the creation of the application object, with a
 * fixed font as an extra for comparable text. Apart from the one-time flag for the resources, the
 * state lives in Qt itself.
 */
#include "ui/window/cguisetup.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>

#include "ui/widgets/cwindowaccess.h"

// Q_INIT_RESOURCE declares its function in the enclosing namespace: keep it global,
// outside any (anonymous) namespace.
static void initializeWindowResources() {
    static bool done = false;
    if (done) return;
    done = true;
    Q_INIT_RESOURCE(cyclevane);
}

void CGuiSetup::beforeApplication() {
    QGuiApplication::setDesktopSettingsAware(false);
    QApplication::setStyle(QStringLiteral("fusion"));
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
}

void CGuiSetup::afterApplication() {
    initializeWindowResources();
    CWindowAccess::install();
}

void CGuiSetup::useFixedFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);
}
