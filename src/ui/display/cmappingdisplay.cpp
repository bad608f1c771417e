/*
 * Sets the window up for the mapping view: it shows the editing controls, dresses every list row
 * for mapping, then has the list save and the model take its add-on snapshot. Other modes go down
 * the chain untouched. The rows are prepared before the waiting overlay is hidden and the new
 * state recorded.
 */
#include "ui/display/cmappingdisplay.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include "model/cmainwindowmodel.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"
#include "ui/widgets/cwaitingwidget.h"
#include "ui/window/cmainwindow.h"

CMappingDisplay::CMappingDisplay(QObject* window, CContentDisplayBase* next, int mode)
    : CContentDisplayBase(window, next, mode) {}

void CMappingDisplay::switchMode(int mode) {
    if (mode != displayMode()) {
        passOn(mode);
        return;
    }
    InterfaceControls* c = interfaceControls();
    // Emptying the box empties the list's filter through its textChanged.
    if (c->filterEdit) c->filterEdit->clear();
    // Only the controls this view needs are shown; backup, restore, update and refresh stay as the
    // head's reset left them, hidden.
    for (QToolButton* button : {c->selectButton, c->removeButton, c->scanButton, c->addButton, c->saveMappingButton,
                                c->importMappingButton, c->exportMappingButton})
        setShown(button, true);
    if (c->addonMappingsButton) c->addonMappingsButton->setChecked(true);
    setShown(c->addonMappingsButton, true);
    setShown(c->addonListButton, true);
    if (c->selectOutdatedAction) c->selectOutdatedAction->setVisible(false);
    setShown(c->sortButton, true);
    // With the category off, the stream is skipped and the time is not even fetched.
    qCDebug(lcDisplayChain) << QDateTime::currentDateTime().toString(Qt::ISODate);
    // The head's reset already selects page 0, so this acts only if the page has changed since.
    if (c->pageStack && c->pageStack->currentIndex() != 0) c->pageStack->setCurrentIndex(0);
    qCDebug(lcDisplayChain) << QDateTime::currentDateTime().toString(Qt::ISODate);
    CNormalView* list = c->window ? c->window->normalView() : nullptr;
    if (list) {
        list->setWelcomeText(
            tr("<b>You do not have any addons mapped.</b> <br /><br />Use the <b>Add</b> buttons above to map new "
               "addons."));
        qCDebug(lcDisplayChain) << "setup every items to mapping: "
                                << QDateTime::currentDateTime().toString(Qt::ISODate);
        // A row of another kind casts to null, which setMappingListItem ignores.
        for (CAddonRowView* row : list->items()) setMappingListItem(dynamic_cast<CAddonListItem*>(row));
        qCDebug(lcDisplayChain) << "setup every mapping items completed: "
                                << QDateTime::currentDateTime().toString(Qt::ISODate);
        trace(QStringLiteral("list.save()"));
        list->save();
    }
    setShown(c->waitingWidget, false);
    // From here on, the head treats the mapping view as the one being left and checks it for
    // unsaved edits.
    if (c->window) c->window->setCurrentState(DISPLAY_MODE_ADDON_MAPPING);
    if (CMainWindowModel* model = c->window ? c->window->model() : nullptr) {
        trace(QStringLiteral("model.createAddonSnapshot()"));
        model->createAddonSnapshot();
    }
}

void CMappingDisplay::setMappingListItem(CAddonListItem* item) {
    if (!item) return;
    // Buttons 0 to 2 are hidden, 3 and 4 shown, and any from 5 on keep their state. A row with
    // four buttons thus ends up showing only button 3 of these.
    for (int i = 0; i < item->commandButtonCount(); ++i) {
        if (i < 3)
            item->getButton(i)->setVisible(false);
        else if (i <= 4)
            item->getButton(i)->setVisible(true);
    }
    item->setPathLabelVisible(true);
    if (QLabel* badge = item->getPlatofrmLabel()) {
        badge->setText(item->mappedManually() ? QStringLiteral("Manual") : QStringLiteral("Automatic"));
        // The tooltip comes from a dynamic property of the row; if it was never set, the text is
        // empty and an earlier tooltip is cleared.
        badge->setToolTip(item->property("mappingToolTip").toString());
        item->showMappingBadgeColour();
    }
}
