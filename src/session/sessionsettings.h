#pragma once

// The settings file holds the encrypted session: keep the data folder and the file
// private to the user whenever the session writes them.
namespace sessionsettings {

// Creates the data folder when missing and sets it to mode 0700.
void prepareDataFolder();
// Sets "settings.conf" to mode 0600 (after the settings object has written it).
void protectSettingsFile();

}  // namespace sessionsettings
