#pragma once

// The main window with a record of what the model and the pages ask of its message
// list and waiting overlay, one line per call ("addMessage(6, text)"), made before
// the window does it itself.

#include <QString>
#include <QStringList>
#include <QtTest>
#include <memory>

#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "ui/window/cmainwindow.h"

namespace cvgui {

class RecordingWindow : public CMainWindow {
public:
    QStringList calls;

    void addMessage(int level, QString const& text) override {
        calls << QStringLiteral("addMessage(%1, %2)").arg(level).arg(text);
        CMainWindow::addMessage(level, text);
    }
    void removeMessage(QString const& text) override {
        calls << QStringLiteral("removeMessage(%1)").arg(text);
        CMainWindow::removeMessage(text);
    }
    void displayWaitingMessage(QString const& text) override {
        calls << QStringLiteral("displayWaitingMessage(%1)").arg(text);
        CMainWindow::displayWaitingMessage(text);
    }

    QStringList callsNamed(QString const& name) const {
        return calls.filter(QRegularExpression(QStringLiteral("^") + name + QStringLiteral("\\(")));
    }
};

// A recording window, shown (960 x 700) and exposed; its model starts for real when
// `realModel` is true (probe, sequencer, queue), else passively as makeWindow's.
inline std::unique_ptr<RecordingWindow> makeRecordingWindow(bool realModel = false) {
    CMainWindowModel::setPassiveStart(!realModel);
    std::unique_ptr<RecordingWindow> window(new RecordingWindow);
    CMainWindowModel::setPassiveStart(true);
    showWindow(window.get());
    return window;
}

}  // namespace cvgui
