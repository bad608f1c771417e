/*
 * Starts each change of view. It first settles unsaved edits of the view being left, which may
 * stop the switch, then brings the controls to a common hidden state, and last passes the mode on
 * so that the link owning it can show what it needs. The later links rely on that reset and set
 * only what differs from it. The view being left is read from the window's current state, which
 * the link that takes a mode records.
 */
#include "ui/display/cdisplaychain.h"

#include <QAction>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>

#include "model/cmainwindowmodel.h"
#include "ui/list/caddnewmappingitem.h"
#include "ui/pages/csettingsview.h"
#include "ui/window/cmainwindow.h"

CDisplayChain::CDisplayChain(QObject* window, CContentDisplayBase* next, int mode)
    : CContentDisplayBase(window, next, mode) {}

// The question box runs its own event loop, in which this link can be destroyed, so the guard is
// tested before any member is touched again. The hold is made only after the question and lives
// until the links are done. A focused sort button, for example, is marked hidden by the reset and
// shown again by the mapping link, so it never really disappears and keeps the focus.
void CDisplayChain::switchMode(int mode) {
    QPointer<CDisplayChain> self(this);
    if (!checkIsContinue(mode) || !self) return;
    const FocusHold hold(interfaceControls()->window);
    resetControls();
    passOn(mode);
}

// Returns true when the switch may go on. Leaving the settings page asks even if the target is the
// settings page again, while going from the mapping view to itself asks nothing.
bool CDisplayChain::checkIsContinue(int mode) {
    InterfaceControls* c = interfaceControls();
    CMainWindow* window = c->window;
    if (!window) return true;
    const QMessageBox::StandardButtons buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    QPointer<CDisplayChain> self(this);
    const int leaving = window->currentState();

    if (leaving == DISPLAY_MODE_SETTINGS) {
        CSettingsView* settings = window->settingsView();
        if (!settings) return true;
        const int probed = probedUnsavedEdits(DISPLAY_MODE_SETTINGS);
        // A probe answer of -1 asks the page itself; 0 means no edits and 1 means edits, without
        // asking the page.
        if (!(probed < 0 ? settings->changed() : probed > 0)) return true;
        const QMessageBox::StandardButton answer =
            QMessageBox::question(window, tr("Save changes"), tr("Would you like to save your current settings?"),
                                  buttons, QMessageBox::NoButton);
        // The window, and this link with it, may have gone while the box was open.
        if (!self) return false;
        // Cancel, or a save that failed (it has said why): the page stays, with its edits.
        auto stay = [c] {
            // The click that asked for the switch may have moved the check to another button of
            // the group, so it is moved back here.
            if (c->settingsButton) c->settingsButton->setChecked(true);
            setShown(c->saveSettingsButton, true);
            return false;
        };
        if (answer == QMessageBox::Save) {
            trace(QStringLiteral("settings.createSnapshot()"));
            CSettingsViewPage::SettingSnapshot* snapshot = settings->createSnapshot();
            trace(QStringLiteral("settings.saveSettings()"));
            // The right side runs only when the save reports failure, and it returns false, so the
            // switch goes on only after a successful save.
            return settings->saveSettings(snapshot) || stay();
        }
        if (answer == QMessageBox::Cancel) return stay();
        // Discard: the form goes back to the stored settings now, whatever view comes
        // next, so that no later question or Save writes what the user threw away.
        trace(QStringLiteral("settings.updateSnapshot()"));
        settings->updateSnapshot();
        trace(QStringLiteral("settings.readSettings()"));
        settings->readSettings();
        return true;
    }

    if (leaving == DISPLAY_MODE_ADDON_MAPPING && mode != DISPLAY_MODE_ADDON_MAPPING) {
        CNormalView* list = window->normalView();
        CMainWindowModel* model = window->model();
        if (!list) return true;
        const int probed = probedUnsavedEdits(DISPLAY_MODE_ADDON_MAPPING);
        if (!(probed < 0 ? list->isChanged() : probed > 0)) return true;
        const QMessageBox::StandardButton answer = QMessageBox::question(
            window, tr("Save changes?"), tr("Would you like to save your changes?"), buttons, QMessageBox::NoButton);
        if (!self) return false;
        // Cancel, or a save that failed (it has said why): the view stays, with its edits.
        auto stay = [c] {
            if (c->addonMappingsButton) c->addonMappingsButton->setChecked(true);
            return false;
        };
        if (answer == QMessageBox::Save) {
            if (model) {
                trace(QStringLiteral("model.saveMapping()"));
                // A failure here ends the switch before any add-ons are added. A failure of the
                // second save also keeps the view, but by then the first save has already been
                // made.
                if (!model->saveMapping()) return stay();
                trace(QStringLiteral("model.addMappedAddons(true)"));
                model->addMappedAddons(true);
                trace(QStringLiteral("model.saveMapping()"));
                if (!model->saveMapping()) return stay();
            }
            return true;
        }
        if (answer == QMessageBox::Cancel) return stay();
        if (model) {
            trace(QStringLiteral("model.revertMapping()"));
            model->revertMapping();
        }
        return true;
    }
    // Other views have nothing to save and may be left at once.
    return true;
}

// Runs after the question and before the other links. Hiding goes through setShown, which
// tolerates null controls and only notes the wish for the focused one.
void CDisplayChain::resetControls() {
    InterfaceControls* c = interfaceControls();
    for (QWidget* control : {static_cast<QWidget*>(c->addButton), static_cast<QWidget*>(c->backupButton),
                             static_cast<QWidget*>(c->removeButton), static_cast<QWidget*>(c->exportMappingButton),
                             static_cast<QWidget*>(c->importMappingButton), static_cast<QWidget*>(c->restoreButton),
                             static_cast<QWidget*>(c->saveMappingButton), static_cast<QWidget*>(c->scanButton),
                             static_cast<QWidget*>(c->filterEdit), static_cast<QWidget*>(c->selectButton),
                             static_cast<QWidget*>(c->updateButton), static_cast<QWidget*>(c->saveSettingsButton),
                             static_cast<QWidget*>(c->sortButton), static_cast<QWidget*>(c->refreshButton)})
        setShown(control, false);
    // Page 0 is the starting point; a link with a page of its own changes it afterwards, as the
    // login link does with 2.
    if (c->pageStack) c->pageStack->setCurrentIndex(0);
    // In the exclusive group the checked button keeps its check until a link checks
    // another one; every link checks one.
    for (QToolButton* button : {c->addonMappingsButton, c->settingsButton, c->addonListButton, c->loginButton})
        if (button) button->setChecked(false);
    setShown(c->addonListButton, false);
    setShown(c->addonMappingsButton, false);
    setShown(c->loginButton, false);
    setShown(c->addNewMappingItem, false);
    // Actions are not widgets, so setShown cannot take them and each needs its own null test.
    if (c->selectOutdatedAction) c->selectOutdatedAction->setVisible(false);
    if (c->selectErroneousAction) c->selectErroneousAction->setVisible(false);
}
