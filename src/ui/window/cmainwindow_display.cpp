// View switching: the display chain and the header buttons.

#include <QToolButton>

#include "foundation/clogger.h"
#include "ui/display/cdisplaychain.h"
#include "ui/display/clogindisplay.h"
#include "ui/display/cmappingdisplay.h"
#include "ui/display/cnormaldisplay.h"
#include "ui/display/csettingsdisplay.h"
#include "ui/display/csimulatormappingdisplay.h"
#include "ui/list/cnormalview.h"
#include "ui/pages/csettingsview.h"
#include "ui/window/cmainwindow.h"

// Turns a header click or a request from the model into a mode number and sends it along a chain
// of display objects. registerResponseChain links the chain and connects the header buttons, so
// those buttons must exist before it runs. The four header handlers all go through switchView,
// which needs the finished chain. m_currentState records the mode, and frontPageHasUnsavedEdits
// reads it to decide which page to ask about edits.
void CMainWindow::registerResponseChain() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Registering view response chain..."));
    // A mode travels head, login (4), after login (5), settings (3), mapping (2),
    // list (1 and every mode no other link takes).
    m_normalDisplay = new CNormalDisplay(this, nullptr, DISPLAY_MODE_ADDON_LIST);
    // Each link is given its successor as the second argument, so the chain is built from its tail
    // to its head. Mode 3, for example, passes the head, login and after-login links before the
    // settings link takes it.
    m_mappingDisplay = new CMappingDisplay(this, m_normalDisplay, DISPLAY_MODE_ADDON_MAPPING);
    m_settingsDisplay = new CSettingsDisplay(this, m_mappingDisplay, DISPLAY_MODE_SETTINGS);
    m_simulatorMappingDisplay = new CSimulatorMappingDisplay(this, m_settingsDisplay, DISPLAY_MODE_AFTER_LOGIN);
    m_loginDisplay = new CLoginDisplay(this, m_simulatorMappingDisplay, DISPLAY_MODE_LOGIN);
    m_displayChain = new CDisplayChain(this, m_loginDisplay, DISPLAY_MODE_CHAIN_HEAD);
    m_normalDisplay->setObjectName(QStringLiteral("normalDisplay"));
    m_mappingDisplay->setObjectName(QStringLiteral("mappingDisplay"));
    m_settingsDisplay->setObjectName(QStringLiteral("settingsDisplay"));
    m_simulatorMappingDisplay->setObjectName(QStringLiteral("simulatorMappingDisplay"));
    m_loginDisplay->setObjectName(QStringLiteral("loginDisplay"));
    m_displayChain->setObjectName(QStringLiteral("displayChain"));

    // The button is also the connection's context object, so the lambda is disconnected when the
    // button is destroyed.
    connect(m_settingsButton, &QToolButton::clicked, m_settingsButton, [this] { onHeaderSettingsClicked(); });
    connect(m_addonMappingsButton, &QToolButton::clicked, m_addonMappingsButton, [this] { onHeaderMappingsClicked(); });
    connect(m_loginButton, &QToolButton::clicked, m_loginButton, [this] { onHeaderLoginClicked(); });
    connect(m_addonListButton, &QToolButton::clicked, m_addonListButton, [this] { onHeaderAddonListClicked(); });
    CV_LOG(LEVEL_TRACE, QStringLiteral("Registering view response chain completed. Switch to login view"));
    // This goes straight to the chain, so armFocusAfterLogin does not run for the first page.
    m_displayChain->switchMode(DISPLAY_MODE_LOGIN);
}

void CMainWindow::switchView(int mode) {
    // Until the chain exists a request is dropped, not queued, and m_currentState keeps its value.
    if (!m_displayChain) return;
    CV_LOG(LEVEL_TRACE, QStringLiteral("Switch to view: %0").arg(mode));
    m_displayChain->switchMode(mode);
    // Must follow the switch, as it deals with the focus that the switch leaves behind.
    armFocusAfterLogin();
}

bool CMainWindow::frontPageHasUnsavedEdits() {
    // The same questions the display chain asks before it leaves a page.
    if (m_currentState == DISPLAY_MODE_SETTINGS) return m_settingsView && m_settingsView->changed();
    if (m_currentState == DISPLAY_MODE_ADDON_MAPPING) return mappingChanged();
    // In the list mode (1) mappingChanged() is not asked, so the answer is false whatever the rows
    // hold.
    return false;
}

int CMainWindow::currentState() const {
    return m_currentState;
}

void CMainWindow::setCurrentState(int mode) {
    // Only records the mode; the page shown does not change here.
    m_currentState = mode;
    // The list's view serves both pages; a click in it names the page it shows.
    if (m_normalView) m_normalView->setAccessibleName(listViewName(mode));
}

QString CMainWindow::listViewName(int mode) {
    // Every mode except 2 gives the list name, so login (4) yields "Addon list" too.
    return mode == DISPLAY_MODE_ADDON_MAPPING ? tr("Addon mappings") : tr("Addon list");
}

// A click on the button of the view already shown runs the whole switch again.
void CMainWindow::onHeaderSettingsClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Switch to view: %0").arg(DISPLAY_MODE_SETTINGS));
    switchView(DISPLAY_MODE_SETTINGS);
}

void CMainWindow::onHeaderMappingsClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Switch to view: %0").arg(DISPLAY_MODE_ADDON_MAPPING));
    switchView(DISPLAY_MODE_ADDON_MAPPING);
}

void CMainWindow::onHeaderLoginClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Switch to view: %0").arg(DISPLAY_MODE_LOGIN));
    switchView(DISPLAY_MODE_LOGIN);
}

void CMainWindow::onHeaderAddonListClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Switch to view: %0").arg(DISPLAY_MODE_ADDON_LIST));
    switchView(DISPLAY_MODE_ADDON_LIST);
}
