// Messages, the waiting overlay, the status bar, the cycle banner and the buttons
// that wait while a task runs. The bodies are built by the feedback work; until then
// the window shows none of these.

#include "ui/cmainwindow.h"
#include "ui/cwaitingwidget.h"

void CMainWindow::addMessage(int level, QString const& text) {
    // Logs the text at the level, then lists it (not a blank text or ":").
    Q_UNUSED(level);
    Q_UNUSED(text);
}

void CMainWindow::removeMessage(QString const& text) {
    // The first listed message equal to the text, trimmed and ignoring case.
    Q_UNUSED(text);
}

bool CMainWindow::hasErrorMessage(QString const& text) {
    // The message list's presence test.
    Q_UNUSED(text);
    return false;
}

void CMainWindow::removeErrorMessage(QString const& text) {
    // The message the presence test finds.
    Q_UNUSED(text);
}

void CMainWindow::displayWaitingWidget() {
    // Pauses the message countdowns, then shows the overlay with its last text.
}

void CMainWindow::displayWaitingMessage(QString const& text) {
    // Pauses the message countdowns, shows the overlay with the text.
    Q_UNUSED(text);
}

void CMainWindow::hideWaitingWidget() {
    // Resumes the message countdowns, then hides the overlay.
}

bool CMainWindow::waitingWidgetVisible() const {
    return m_waitingWidget && m_waitingWidget->isVisible();
}

void CMainWindow::updateStatusBarMessage(QString const& text) {
    // The status bar's left label.
    Q_UNUSED(text);
}

void CMainWindow::clearStatusBarMessage() {
    // The status bar's left label emptied.
}

void CMainWindow::setCurrentCycle(QString const& userName, int cycle) {
    // The banner: "Welcome <b>NAME</b>. " when there is a name, then the cycle sentence.
    Q_UNUSED(userName);
    Q_UNUSED(cycle);
}

void CMainWindow::setCycleStatusBannerVisible(bool visible) {
    // Shows or hides the banner label.
    Q_UNUSED(visible);
}

void CMainWindow::disableSettingsButton() {
    // The Addon Mappings and Settings header buttons and the Refresh button.
}

void CMainWindow::enableSettingsButton() {
    // The same three enabled again.
}
