/*
 * Hosts the settings page in a scroll area and owns one stored settings record, replaced on a
 * refresh or a save. Records travel by raw pointer, so each call either hands over or takes
 * ownership.
 */
#include "ui/csettingsview.h"

// Placeholder: an empty form that never differs from the file; a save keeps the
// record and reports it. The settings work builds the store and the form here.

CSettingsView::CSettingsView(QWidget* parent) : QScrollArea(parent) {
    initializeStyles();
}

// The record is no QObject, so Qt's parent tree does not free it as it does the page.
CSettingsView::~CSettingsView() {
    delete m_snapshot;
}

void CSettingsView::initializeStyles() {
    m_page = new CSettingsViewPage(this);
    setWidgetResizable(true);
    setWidget(m_page);
    m_snapshot = readSnapshot();
    readSettings();
}

CSettingsViewPage::SettingSnapshot* CSettingsView::readSnapshot() {
    return new CSettingsViewPage::SettingSnapshot;
}

void CSettingsView::updateSnapshot() {
    delete m_snapshot;
    m_snapshot = readSnapshot();
}

void CSettingsView::readSettings() {}

CSettingsViewPage::SettingSnapshot* CSettingsView::createSnapshot() {
    return new CSettingsViewPage::SettingSnapshot;
}

// The new record needs no delete here, since the overload frees it.
bool CSettingsView::changed() {
    return changed(createSnapshot());
}

bool CSettingsView::changed(CSettingsViewPage::SettingSnapshot* snapshot) {
    delete snapshot;
    return false;
}

// Takes ownership of the record. It must not be the stored one, which is deleted first.
void CSettingsView::saveSettings(CSettingsViewPage::SettingSnapshot* snapshot) {
    delete m_snapshot;
    m_snapshot = snapshot;
    emit settingSaved();
}

void CSettingsView::saveSimulatorMappings() {}

void CSettingsView::setUserLoggedIn(bool loggedIn) {
    Q_UNUSED(loggedIn);
}

QString CSettingsView::notificationSliderText(int value) const {
    Q_UNUSED(value);
    return QString();
}

QString CSettingsView::downloadChunkSliderText(int value) const {
    Q_UNUSED(value);
    return QString();
}
