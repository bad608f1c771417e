/*
 * Shows the add-on list and ends the chain: the requested mode is ignored, so nothing is passed
 * on. switchMode first brings back the header and toolbar controls and chooses the page, then
 * sends each list row through setMappingListItem, and finally hides the waiting widget and records
 * the state. The row step only switches visibility and copies texts the row already holds.
 */
#include "ui/display/cnormaldisplay.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"
#include "ui/widgets/cwaitingwidget.h"
#include "ui/window/cmainwindow.h"

CNormalDisplay::CNormalDisplay(QObject* window, CContentDisplayBase* next, int mode)
    : CContentDisplayBase(window, next, mode) {}

void CNormalDisplay::switchMode(int mode) {
    Q_UNUSED(mode);  // the last link takes every mode that reaches it
    InterfaceControls* c = interfaceControls();
    if (c->addonListButton) c->addonListButton->setChecked(true);
    for (QWidget* control : {static_cast<QWidget*>(c->addonListButton), static_cast<QWidget*>(c->addonMappingsButton),
                             static_cast<QWidget*>(c->selectButton), static_cast<QWidget*>(c->updateButton),
                             static_cast<QWidget*>(c->restoreButton), static_cast<QWidget*>(c->backupButton),
                             static_cast<QWidget*>(c->refreshButton), static_cast<QWidget*>(c->filterEdit),
                             static_cast<QWidget*>(c->sortButton)})
        setShown(control, true);
    if (c->selectOutdatedAction) c->selectOutdatedAction->setVisible(true);
    if (c->selectErroneousAction) c->selectErroneousAction->setVisible(true);
    qCDebug(lcDisplayChain) << QDateTime::currentDateTime().toString(Qt::ISODate);
    // Index 1, the page CSettingsDisplay selects, is left as it is; from any other index, such as
    // 2, the stack goes to 0.
    if (c->pageStack && c->pageStack->currentIndex() != 1) c->pageStack->setCurrentIndex(0);
    qCDebug(lcDisplayChain) << QDateTime::currentDateTime().toString(Qt::ISODate);
    if (CNormalView* list = c->window ? c->window->normalView() : nullptr) {
        list->setWelcomeText(
            tr("<b>You do not have any addons mapped.</b> <br /><br />Go to the <b>Addon Mappings</b> section (see "
               "toolbar above) to manually add new mappings."));
        // A row of another type casts to null, which setMappingListItem skips.
        for (CAddonRowView* row : list->items()) setMappingListItem(dynamic_cast<CAddonListItem*>(row));
    }
    setShown(c->waitingWidget, false);
    if (c->window) c->window->setCurrentState(DISPLAY_MODE_ADDON_LIST);
}

void CNormalDisplay::setMappingListItem(CAddonListItem* item) {
    if (!item) return;
    // With six buttons, 0 to 2 are shown, 3 and 4 hidden, and 5 keeps its visibility.
    for (int i = 0; i < item->commandButtonCount(); ++i) {
        if (i < 3)
            item->getButton(i)->setVisible(true);
        else if (i <= 4)
            item->getButton(i)->setVisible(false);
    }
    item->setPathLabelVisible(false);
    // Text, colour and tooltip were stored by the row's last status, so leaving the mapping look
    // needs no new lookup.
    if (QLabel* badge = item->getPlatofrmLabel()) {
        badge->setText(item->getCycleText());
        item->showNormalBadgeColour();
        badge->setToolTip(item->property("normalToolTip").toString());
    }
}
