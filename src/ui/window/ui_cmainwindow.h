#pragma once

class QMainWindow;
class QMenuBar;
class QStatusBar;
class QWidget;

// The main window's form, written by hand (no Designer file): the central widget, an
// empty menu bar and a status bar that the window replaces by its own.
class Ui_CMainWindow {
public:
    QWidget* centralWidget = nullptr;
    QMenuBar* menuBar = nullptr;
    QStatusBar* statusBar = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};
