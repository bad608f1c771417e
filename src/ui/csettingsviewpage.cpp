#include "ui/csettingsviewpage.h"

// Placeholder: an empty page. The settings work builds the form here.

CSettingsViewPage::CSettingsViewPage(QWidget* parent) : CPageBase(parent) {}

CSettingsViewPage::~CSettingsViewPage() = default;

bool CSettingsViewPage::SettingSnapshot::operator==(SettingSnapshot const& other) const {
    // An empty text equals a null one: QString's own equality.
    return autoBackup == other.autoBackup && removeOldBackup == other.removeOldBackup &&
           backupPath == other.backupPath && rememberSorting == other.rememberSorting &&
           serverAddress == other.serverAddress && enableProxy == other.enableProxy &&
           proxyAddress == other.proxyAddress && proxyPort == other.proxyPort && proxyUseAuth == other.proxyUseAuth &&
           useTheme == other.useTheme && proxyUsername == other.proxyUsername && proxyDomain == other.proxyDomain &&
           disabledSimulators == other.disabledSimulators && chunkSize == other.chunkSize && region == other.region;
}
