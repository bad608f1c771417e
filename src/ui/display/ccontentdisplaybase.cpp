#include "ui/display/ccontentdisplaybase.h"

#include <QTimer>
#include <QWidget>

#include "ui/window/cmainwindow.h"

// The debug traces of the list and mapping links; off unless asked for with
// QT_LOGGING_RULES="cyclevane.displaychain.debug=true".
Q_LOGGING_CATEGORY(lcDisplayChain, "cyclevane.displaychain", QtInfoMsg)

namespace {
CDisplayChainProbe* g_probe = nullptr;
CContentDisplayBase::FocusHold* g_focusHold = nullptr;
// The control a switch took the keyboard focus from by hiding it, until the event loop
// runs again. The model may ask for two switches at once (a Refresh whose cycle request
// is refused: the login page, then the list again); a later one that shows the control
// again gives it the focus back, which the user cannot have moved in between.
QPointer<QWidget> g_displaced;
}  // namespace

CContentDisplayBase::CContentDisplayBase(QObject* window, CContentDisplayBase* next, int mode)
    : QObject(window), m_next(next), m_controls(new InterfaceControls), m_window(window), m_displayMode(mode) {
    if (auto* w = qobject_cast<CMainWindow*>(window)) {
        InterfaceControls& c = *m_controls;
        c.logoButton = w->m_logoButton;
        c.headerButtonGroup = w->m_headerButtonGroup;
        c.addonMappingsButton = w->m_addonMappingsButton;
        c.addonListButton = w->m_addonListButton;
        c.loginButton = w->m_loginButton;
        c.settingsButton = w->m_settingsButton;
        c.selectButton = w->m_selectButton;
        c.sortButton = w->m_sortButton;
        c.restoreButton = w->m_restoreButton;
        c.backupButton = w->m_backupButton;
        c.updateButton = w->m_updateButton;
        c.refreshButton = w->m_refreshButton;
        c.filterEdit = w->m_filterEdit;
        c.removeButton = w->m_removeButton;
        c.scanButton = w->m_scanButton;
        c.addButton = w->m_addButton;
        c.saveMappingButton = w->m_saveMappingButton;
        c.importMappingButton = w->m_importMappingButton;
        c.exportMappingButton = w->m_exportMappingButton;
        c.saveSettingsButton = w->m_saveSettingsButton;
        c.waitingWidget = w->m_waitingWidget;
        c.pageStack = w->m_pageStack;
        c.window = w;
        c.selectOutdatedAction = w->m_selectOutdatedAction;
        c.selectErroneousAction = w->m_selectErroneousAction;
        c.addNewMappingItem = w->m_addNewMappingItem;
    }
}

CContentDisplayBase::~CContentDisplayBase() {
    delete m_controls;
}

InterfaceControls* CContentDisplayBase::interfaceControls() const {
    return m_controls;
}

int CContentDisplayBase::displayMode() const {
    return m_displayMode;
}

void CContentDisplayBase::setProbe(CDisplayChainProbe* probe) {
    g_probe = probe;
}

CContentDisplayBase* CContentDisplayBase::nextLink() const {
    return m_next;
}

void CContentDisplayBase::passOn(int mode) {
    if (m_next) m_next->switchMode(mode);
}

void CContentDisplayBase::setShown(QWidget* widget, bool shown) {
    if (!widget) return;
    if (g_focusHold && widget == g_focusHold->m_control) {
        g_focusHold->m_shown = shown;
        return;
    }
    widget->setVisible(shown);
}

CContentDisplayBase::FocusHold::FocusHold(QWidget* window) : m_outer(g_focusHold) {
    QWidget* focused = window ? window->focusWidget() : nullptr;
    if (focused && focused->isVisible()) m_control = focused;
    g_focusHold = this;
}

CContentDisplayBase::FocusHold::~FocusHold() {
    g_focusHold = m_outer;
    // Hidden only now, when the new view is up: Qt hands the focus on to the next
    // control of the Tab order that the view shows.
    if (m_control && !m_shown) m_control->setVisible(false);
    QWidget* back = g_displaced;
    if (back && back != m_control && back->isVisible() && back->isEnabled()) {
        g_displaced = nullptr;
        back->setFocus(Qt::OtherFocusReason);
    } else if (m_control && !m_shown && !back) {
        g_displaced = m_control;
        QTimer::singleShot(0, m_control, [] { g_displaced = nullptr; });
    }
}

int CContentDisplayBase::probedUnsavedEdits(int view) {
    return g_probe ? g_probe->unsavedEdits(view) : -1;
}

void CContentDisplayBase::trace(QString const& call) {
    if (g_probe) g_probe->called(call);
}
