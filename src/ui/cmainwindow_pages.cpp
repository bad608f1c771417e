// The window's reactions to the login and settings pages. The bodies are built by
// the login-and-settings work.

#include "ui/cmainwindow.h"

void CMainWindow::onValidatingUser() {
    // The overlay with "Determining account status...", and the model's earlier
    // "Your username or password is incorrect." removed.
}

void CMainWindow::onUserAuthFailed(Exception const& ex) {
    // The model's displayMessage with the error's level and text.
    Q_UNUSED(ex);
}

void CMainWindow::onSaveSettingsClicked() {
    // saveSettings(createSnapshot()) on the settings view.
}

void CMainWindow::onSettingSaved() {
    // The theme re-applied from the setting, and "Your settings have been saved.".
}
