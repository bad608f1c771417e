// The window's reactions to the login and settings pages.

#include "foundation/clogger.h"
#include "model/cmainwindowmodel.h"
#include "ui/pages/csettingsview.h"
#include "ui/window/cmainwindow.h"

void CMainWindow::onValidatingUser() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Begin validating user."));
    displayWaitingMessage(tr("Determining account status..."));
    // The text the model shows when a password login is rejected, in its own
    // translation, so that the message of an earlier attempt goes.
    if (m_model) m_model->removeMessage(CMainWindowModel::tr("Your username or password is incorrect."));
}

void CMainWindow::onLoginNotSent(QString const& reason) {
    // A press that asked the server first waited behind the overlay.
    if (waitingWidgetVisible()) hideWaitingWidget();
    // At the level of the start-up's own report of an unreachable server.
    if (m_model) m_model->displayLoginMessage(LEVEL_ERROR, reason);
}

void CMainWindow::onUserAuthFailed(Exception const& ex) {
    if (m_model) m_model->displayMessage(ex.level, ex.message);
}

void CMainWindow::onSaveSettingsClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Save Setting button clicked."));
    if (m_settingsView) m_settingsView->saveSettings(m_settingsView->createSnapshot());
}

void CMainWindow::onSettingSaveFailed(QString const& reason) {
    // An ordinary message: it stands until it closes itself or the user closes it,
    // whatever a login or a Refresh does meanwhile, for the failure stands as well.
    if (m_model) m_model->displayMessage(LEVEL_ERROR, reason);
}

void CMainWindow::onSettingSaved() {
    if (!m_model) return;
    // The theme setting takes effect at once.
    const bool enabled = m_model->backgroundEnabled();
    m_backgroundEnabled = enabled;
    setBackgroundEnabled(enabled);
    const QString unsavedFolder = m_settingsView ? m_settingsView->unsavedBackupFolder() : QString();
    if (!unsavedFolder.isEmpty())
        m_model->displayMessage(
            LEVEL_WARNING,
            tr("The backup folder '%0' could not be created; the backup path was not saved.").arg(unsavedFolder));
    m_model->displayMessage(LEVEL_NOTICE, tr("Your settings have been saved."));
}
