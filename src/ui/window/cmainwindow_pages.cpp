// The window's reactions to the login and settings pages.

#include <QCheckBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <utility>

#include "foundation/clogger.h"
#include "model/cmainwindowmodel.h"
#include "ui/list/caddonlistitem.h"
#include "ui/pages/csettingsview.h"
#include "ui/window/cmainwindow.h"

void CMainWindow::onValidatingUser() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Begin validating user."));
    displayWaitingMessage(tr("Determining account status..."));
    m_loginSent = true;
    // The text the model shows when a password login is rejected, in its own
    // translation, so that the message of an earlier attempt goes.
    if (m_model) m_model->removeMessage(CMainWindowModel::tr("Your username or password is incorrect."));
}

void CMainWindow::onLoginNotSent(QString const& reason) {
    m_loginSent = false;
    // A press that asked the server first waited behind the overlay.
    if (waitingWidgetVisible()) hideWaitingWidget();
    // At the level of the start-up's own report of an unreachable server.
    if (m_model) m_model->displayLoginMessage(LEVEL_ERROR, reason);
}

void CMainWindow::onUserAuthFailed(Exception const& ex) {
    m_loginSent = false;
    if (m_model) m_model->displayMessage(ex.level, ex.message);
}

void CMainWindow::onSaveSettingsClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Save Setting button clicked."));
    if (m_settingsView) m_settingsView->saveSettings(m_settingsView->createSnapshot());
}

void CMainWindow::onSettingSaveFailed(QString const& reason) {
    // An ordinary message: it stands until it closes itself or the user closes it,
    // whatever a login or a Refresh does meanwhile, for the failure stands as well.
    if (!m_model) return;
    m_model->displayMessage(LEVEL_ERROR, reason);
    if (!m_settingSaveFailures.contains(reason)) m_settingSaveFailures << reason;
}

void CMainWindow::onSettingSaved() {
    if (!m_model) return;
    // The failures of earlier saves are answered: they no longer stand above the news.
    for (QString const& failure : std::exchange(m_settingSaveFailures, {})) m_model->removeMessage(failure);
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

// ---------------------------------------------------------------- the focus after a login

void CMainWindow::armFocusAfterLogin() {
    // Only the switch that leaves the login page for the list, once a login was sent.
    if (!m_loginSent || !m_pageStack || m_pageStack->currentWidget() != m_normalView) return;
    m_loginSent = false;
    m_focusAfterLoginPending = true;
    m_focusLoginLeft = focusWidget();
    // The model shows the overlay again right after the switch when the data index
    // runs, and the list fills at its end; without a run the list is as it stays.
    QTimer::singleShot(0, this, [this] {
        if (!waitingWidgetVisible() && !m_listFill) placeFocusAfterLogin();
    });
}

void CMainWindow::placeFocusAfterLogin() {
    if (!m_focusAfterLoginPending || !m_normalView) return;
    m_focusAfterLoginPending = false;
    if (focusWidget() != m_focusLoginLeft) return;
    QWidget* target = nullptr;
    for (int i = 0; i < m_normalView->itemCount() && !target; ++i) {
        CAddonListItem* row = m_normalView->itemAt(i);
        QCheckBox* box = row ? row->checkboxAt(0) : nullptr;
        if (box && box->isVisibleTo(this) && box->isEnabled()) target = box;
    }
    if (!target && m_filterEdit && m_filterEdit->isVisibleTo(this) && m_filterEdit->isEnabled()) target = m_filterEdit;
    if (target) target->setFocus(Qt::OtherFocusReason);
}

void CMainWindow::followFocusAfterLogin(QWidget* old, QWidget* now) {
    if (!m_focusAfterLoginPending || !now || now == m_focusLoginLeft || now->window() != this) return;
    // Qt hands the focus on when the control that has it hides (a refill hides the
    // rows' page): nobody's choice, it still counts as where the login left it.
    if (old && old == m_focusLoginLeft && !old->isVisible()) {
        m_focusLoginLeft = now;
        return;
    }
    // Placed by the user (a click, Tab, a page's key), or by a view the user asked for.
    m_focusAfterLoginPending = false;
}
