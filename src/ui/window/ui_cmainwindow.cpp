/*
 * Builds the main window's frame: starting size, light palette, font, central widget and the two
 * bars, all owned by the window as its children. setupUi is meant to run once for a window and
 * ends with retranslateUi, which sets nothing but the title and so can be repeated after a
 * language change.
 */
#include "ui/window/ui_cmainwindow.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

void Ui_CMainWindow::setupUi(QMainWindow* window) {
    // A name the window already has is kept.
    if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("CMainWindow"));
    window->resize(960, 700);
    window->setMinimumSize(960, 480);
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Button, QBrush(QColor(240, 240, 240), Qt::SolidPattern));
        palette.setBrush(group, QPalette::Base, QBrush(QColor(255, 255, 255), Qt::SolidPattern));
        palette.setBrush(group, QPalette::Window, QBrush(QColor(255, 255, 255), Qt::SolidPattern));
    }
    window->setPalette(palette);
    QFont font;
    font.setPointSize(9);
    window->setFont(font);
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    window->setCentralWidget(centralWidget);
    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setGeometry(QRect(0, 0, 960, 21));
    window->setMenuBar(menuBar);
    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    window->setStatusBar(statusBar);
    retranslateUi(window);
    // This matches slots to children by object name, so it has to come after the names are set.
    QMetaObject::connectSlotsByName(window);
}

void Ui_CMainWindow::retranslateUi(QMainWindow* window) {
    window->setWindowTitle(QCoreApplication::translate("CMainWindow", "Aerovanta Cyclevane"));
}
