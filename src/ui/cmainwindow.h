#pragma once

#include <QMainWindow>

// The program's main window. Built complete by its constructor; main() shows it.
class CMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainWindow(QWidget* parent = nullptr);
    ~CMainWindow() override;
};
