// Messages, the waiting overlay, the status bar, the cycle banner and the buttons
// that wait while a task runs. The model may call these before construction has
// ended: every widget is tested for null.
//
// Showing the overlay pauses the message countdowns; only hideWaitingWidget resumes
// them (not the display chain's hiding, not the overlay's Close link).

#include <QLabel>
#include <QToolButton>

#include "foundation/clogger.h"
#include "ui/widgets/cstackedlist.h"
#include "ui/widgets/cwaitingwidget.h"
#include "ui/window/cmainwindow.h"

void CMainWindow::addMessage(int level, QString const& text) {
    CV_LOG(level, text);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(":") || !m_messageList) return;
    m_messageList->createOne(text, level);
}

void CMainWindow::removeMessage(QString const& text) {
    if (m_messageList) m_messageList->removeOne(text);
}

bool CMainWindow::hasErrorMessage(QString const& text) {
    return m_messageList && m_messageList->hasMessage(text);
}

void CMainWindow::removeErrorMessage(QString const& text) {
    if (m_messageList) m_messageList->removeMessage(text);
}

void CMainWindow::displayWaitingWidget() {
    if (m_messageList) m_messageList->pauseTimer();
    if (!m_waitingWidget) return;
    m_waitingWidget->show();
    m_waitingWidget->raise();
}

void CMainWindow::displayWaitingMessage(QString const& text) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Displaying waiting message: %0").arg(text));
    if (m_messageList) m_messageList->pauseTimer();
    if (!m_waitingWidget) return;
    m_waitingWidget->show();
    m_waitingWidget->raise();
    m_waitingWidget->setText(text);
}

void CMainWindow::hideWaitingWidget() {
    if (m_messageList) m_messageList->resumeTimer();
    if (m_waitingWidget) m_waitingWidget->hide();
    // A login's list is as the user now sees it.
    if (!m_listFill) placeFocusAfterLogin();
}

bool CMainWindow::waitingWidgetVisible() const {
    return m_waitingWidget && m_waitingWidget->isVisible();
}

void CMainWindow::updateStatusBarMessage(QString const& text) {
    if (m_statusLeftLabel) m_statusLeftLabel->setText(text);
}

void CMainWindow::clearStatusBarMessage() {
    if (m_statusLeftLabel) m_statusLeftLabel->setText(QString());
}

void CMainWindow::setCurrentCycle(QString const& userName, int cycle) {
    if (!m_bannerLabel) return;
    // The name comes from the server's profile: shown as it is, never read as markup.
    const QString welcome = userName.isEmpty() ? QString() : tr("Welcome <b>%0</b>. ").arg(userName.toHtmlEscaped());
    m_bannerLabel->setTextFormat(Qt::RichText);
    // One pass over both arguments: a '%' in the name is not filled in again.
    m_bannerLabel->setText(tr("%0The current AIRAC cycle is <b>%1</b>.").arg(welcome, QString::number(cycle)));
}

void CMainWindow::setCycleStatusBannerVisible(bool visible) {
    if (m_bannerLabel) m_bannerLabel->setVisible(visible);
}

void CMainWindow::disableSettingsButton() {
    for (QToolButton* button : {m_addonMappingsButton, m_settingsButton, m_refreshButton})
        if (button) button->setEnabled(false);
}

void CMainWindow::enableSettingsButton() {
    for (QToolButton* button : {m_addonMappingsButton, m_settingsButton, m_refreshButton})
        if (button) button->setEnabled(true);
}
