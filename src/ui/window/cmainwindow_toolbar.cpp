// The toolbar's selection, filter and sorting, the mapping commands, adding a mapping
// by hand, and the quit and first-run prompts.

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>

#include "commands/cprogramcommandqueue.h"
#include "dataindex/cdataindex.h"
#include "foundation/clogger.h"
#include "foundation/ctranslator.h"
#include "model/cmainwindowmodel.h"
#include "session/cdatacycle.h"
#include "ui/list/caddnewmappingitem.h"
#include "ui/list/caddonlistitem.h"
#include "ui/pages/csettingsview.h"
#include "ui/window/cmainwindow.h"

namespace {

// How long quitting waits for a running task to end.
const int kTaskStopWait = 10000;

QString const& mappingFileFilter() {
    static const QString filter = QStringLiteral("Index Files (*.index);;All Files (*)");
    return filter;
}

QString documentsFolder() {
    return QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
}

}  // namespace

// ---------------------------------------------------------------- selection

void CMainWindow::setSelectAllCheckboxStatus() {
    if (!m_selectAllCheckBox) return;
    const int rows = m_normalView ? m_normalView->itemCount() : 0;
    // None ticked (also of no rows at all) unticked, all of them ticked, some partly.
    Qt::CheckState state = Qt::PartiallyChecked;
    if (m_checkedItemCount == 0 || rows == 0)
        state = Qt::Unchecked;
    else if (m_checkedItemCount == rows)
        state = Qt::Checked;
    m_selectAllCheckBox->setCheckState(state);
}

void CMainWindow::onSelectAllCheckBoxClicked() {
    if (!m_selectAllCheckBox || !m_normalView) return;
    // A click advances the tristate box: from partly ticked it goes on to ticked.
    if (m_selectAllCheckBox->checkState() == Qt::PartiallyChecked) m_selectAllCheckBox->setCheckState(Qt::Checked);
    const bool ticked = m_selectAllCheckBox->checkState() == Qt::Checked;
    m_checkedItemCount = ticked ? m_normalView->itemCount() : 0;
    // Set, not clicked: the rows' highlight follows, their click handler does not run.
    for (int i = 0; i < m_normalView->itemCount(); ++i) m_normalView->itemAt(i)->setChecked(ticked, 0);
    // A click on the box of an empty list ticks nothing.
    setSelectAllCheckboxStatus();
}

void CMainWindow::onSelectAllActionTriggered() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Select All Action Triggered."));
    if (!m_selectAllCheckBox) return;
    m_selectAllCheckBox->setCheckState(Qt::Checked);
    onSelectAllCheckBoxClicked();
}

void CMainWindow::onSelectNoneActionTriggered() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Select None Action Triggered."));
    if (!m_selectAllCheckBox) return;
    m_selectAllCheckBox->setCheckState(Qt::Unchecked);
    onSelectAllCheckBoxClicked();
}

void CMainWindow::onSelectAllButtonClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Select All Background Button Clicked."));
    if (!m_selectAllCheckBox) return;
    m_selectAllCheckBox->setCheckState(m_selectAllCheckBox->checkState() == Qt::Unchecked ? Qt::Checked
                                                                                          : Qt::Unchecked);
    onSelectAllCheckBoxClicked();
}

void CMainWindow::onSelectAllCheckBoxStateChanged(int state) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Select all checkbox state changed."));
    const bool anything = state == Qt::PartiallyChecked || state == Qt::Checked;
    setOperationButtonEnabled(anything);
    if (m_selectButton)
        m_selectButton->setToolTip(anything ? QStringLiteral("Unselect all") : QStringLiteral("Select all"));
}

namespace {

// Ticks exactly the rows the test picks; the number ticked.
template <typename Test>
int tickRows(CNormalView* list, Test ticks) {
    int ticked = 0;
    for (int i = 0; list && i < list->itemCount(); ++i) {
        CAddonListItem* row = list->itemAt(i);
        const bool tick = ticks(row);
        row->setChecked(tick, 0);
        if (tick) ++ticked;
    }
    return ticked;
}

}  // namespace

void CMainWindow::onSelectInverseMenuItemClicked() {
    m_checkedItemCount = tickRows(m_normalView, [](CAddonListItem* row) { return !row->checked(0); });
    setSelectAllCheckboxStatus();
}

void CMainWindow::onSelectOutdatedMenuItemClicked() {
    m_checkedItemCount = tickRows(m_normalView, [](CAddonListItem* row) { return !row->dataCurrent(); });
    setSelectAllCheckboxStatus();
}

void CMainWindow::onSelectErroneousMenuItemClicked() {
    m_checkedItemCount = tickRows(m_normalView, [](CAddonListItem* row) { return row->hasError(); });
    setSelectAllCheckboxStatus();
}

void CMainWindow::setInterfaceEnabled(bool enabled) {
    for (QWidget* widget : {static_cast<QWidget*>(m_selectButton), static_cast<QWidget*>(m_selectAllCheckBox),
                            static_cast<QWidget*>(m_normalView)})
        if (widget) widget->setEnabled(enabled);
}

// ---------------------------------------------------------------- refresh and filter

void CMainWindow::onRefreshItemButtonClicked() {
    // Through the model's gate: the run waits for tasks, a scan and another run.
    if (m_model) m_model->requestDataIndexRun(RUN_FOR_REFRESH);
    CDataCycle::instance()->updateCycle();
}

void CMainWindow::setFilter() {
    if (m_normalView && m_filterEdit) m_normalView->setFilter(m_filterEdit->text().trimmed());
}

void CMainWindow::onClearFilterClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Clear search filter button clicked."));
    // Its textChanged empties the list's filter.
    if (m_filterEdit) m_filterEdit->clear();
}

// ---------------------------------------------------------------- sorting

void CMainWindow::sortItem(bool toggleOrder) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to sorting items"));
    // Checking "Sort by Name" while the window is built comes here before the list.
    if (!m_normalView) return;
    if (toggleOrder) m_sortingOrder = m_sortingOrder == SORT_ASCENDING ? SORT_DESCENDING : SORT_ASCENDING;
    if (m_sortButton)
        m_sortButton->setIcon(
            QIcon(QPixmap(m_sortingOrder == SORT_ASCENDING ? QStringLiteral(":/main/images/sortascending.png")
                                                           : QStringLiteral(":/main/images/sortdescending.png"))));
    CV_LOG(LEVEL_TRACE,
           QStringLiteral("Sort selected: Sort by %0, Sorting order: %1").arg(m_sortBy).arg(m_sortingOrder));
    if (m_model) m_model->saveSorting(m_sortingOrder | m_sortBy);
    m_normalView->sort(m_sortBy, m_sortingOrder, m_currentState);
}

void CMainWindow::onSortingItemTriggered() {
    sortItem(true);
}

namespace {

// A Sort menu entry acts when it is checked after its change: it takes its key and
// sorts. The one losing the check, and a click on the checked one (which changes
// nothing), do nothing.
void chooseSortKey(CMainWindow* window, QAction const* entry, int* sortBy, int key) {
    if (!entry || !entry->isChecked()) return;
    *sortBy = key;
    window->sortItem(false);
}

}  // namespace

void CMainWindow::onSortByNameChanged() {
    chooseSortKey(this, m_sortByNameAction, &m_sortBy, SORT_BY_NAME);
}

void CMainWindow::onSortBySimulatorChanged() {
    chooseSortKey(this, m_sortBySimulatorAction, &m_sortBy, SORT_BY_SIMULATOR);
}

void CMainWindow::onSortByStatusChanged() {
    chooseSortKey(this, m_sortByStatusAction, &m_sortBy, SORT_BY_STATUS);
}

void CMainWindow::sortItemByDefault() {
    if (!m_model) return;
    QAction* entry = m_sortByNameAction;
    if (m_model->isRemeberSorting()) {
        m_sortingOrder = m_model->sortingOrder();
        m_sortBy = m_model->sortBy();
        if (m_sortBy == SORT_BY_SIMULATOR)
            entry = m_sortBySimulatorAction;
        else if (m_sortBy != SORT_BY_NAME)
            entry = m_sortByStatusAction;
    } else {
        m_sortBy = SORT_BY_NAME;
        m_sortingOrder = SORT_ASCENDING;
    }
    // An entry not checked yet runs its handler, which takes its key and sorts.
    if (entry) entry->setChecked(true);
    sortItem(false);
}

// ---------------------------------------------------------------- mapping commands

namespace {

// The requests of the ticked rows, taken before any is sent: a request may lead the
// model to change the list.
QList<CommandButtonClickedInfo> tickedRowRequests(CNormalView* list, int command, int restoreMode) {
    QList<CommandButtonClickedInfo> requests;
    for (int i = 0; list && i < list->itemCount(); ++i) {
        CAddonListItem const* row = list->itemAt(i);
        if (!row->checked(0)) continue;
        CommandButtonClickedInfo info;
        info.addonGuid = row->simGuid();
        info.mappingGuid = row->mappingGuid();
        info.command = command;
        info.restoreMode = restoreMode;
        requests << info;
    }
    return requests;
}

}  // namespace

void CMainWindow::onBulkUpdateClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Bulk update button clicked."));
    QPointer<CMainWindowModel> model(m_model);
    for (CommandButtonClickedInfo const& info : tickedRowRequests(m_normalView, COMMAND_UPDATE, 4))
        if (model) model->onCommandButtonClicked(info);
}

void CMainWindow::onBulkBackupClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Bulk backup button clicked."));
    QPointer<CMainWindowModel> model(m_model);
    for (CommandButtonClickedInfo const& info : tickedRowRequests(m_normalView, COMMAND_BACKUP, 0))
        if (model) model->onCommandButtonClicked(info);
}

void CMainWindow::onBulkRemoveClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Bulk delete button clicked."));
    if (!m_normalView) return;
    // Backwards, so that the rows still to be visited keep their places. Nothing is
    // written: the mapping is rebuilt from the rows when it is saved.
    for (int i = m_normalView->itemCount() - 1; i >= 0; --i)
        if (m_normalView->itemAt(i)->checked(0)) m_normalView->removeItemAt(i);
    m_checkedItemCount = 0;
    if (m_selectAllCheckBox) m_selectAllCheckBox->setCheckState(Qt::Unchecked);
    m_normalView->updateHeight();
}

void CMainWindow::onSaveMappingClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Save Mapping button clicked."));
    if (m_model) m_model->saveMapping();
}

void CMainWindow::setScanButtonClicked() {
    if (m_scanButton) m_scanButton->click();
}

void CMainWindow::onImportMappingClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("import settings button clicked."));
    if (!m_model) return;
    QPointer<CMainWindow> self(this);
    if (QMessageBox::question(nullptr, QStringLiteral("Replace file"),
                              QStringLiteral("Your current mapping will be replaced.\nWould you like to continue?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes ||
        !self)
        return;
    const QString file =
        QFileDialog::getOpenFileName(qobject_cast<QWidget*>(m_model->view()), QStringLiteral("Import mapping from.."),
                                     documentsFolder(), mappingFileFilter(), nullptr, QFileDialog::DontUseNativeDialog);
    if (!self || file.isEmpty()) return;
    // A file that is no mapping, or one that could not be put in place, is reported
    // by the model; nothing was imported then.
    if (!m_model->importMapping(file)) return;
    if (m_addonMappingsButton) m_addonMappingsButton->click();
    if (!self) return;
    QMessageBox::information(this, QStringLiteral("File imported"),
                             QStringLiteral("The mapping has been imported successfully."), QMessageBox::Ok);
}

void CMainWindow::onExportMappingClicked() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Export setting button clicked."));
    if (!m_model) return;
    QPointer<CMainWindow> self(this);
    if (m_normalView && m_normalView->isChanged()) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, QStringLiteral("Save changes?"),
            QStringLiteral("Would you like to save your current changes before export this mapping?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
        if (!self) return;
        if (answer == QMessageBox::Yes) {
            // A save that failed has said why; exporting the old file instead would
            // hand out what the user did not ask for.
            if (!m_model->saveMapping()) return;
        } else if (answer == QMessageBox::No) {
            CV_LOG(LEVEL_TRACE, QStringLiteral("Before exporting save canceled: user canceled."));
        } else {
            CV_LOG(LEVEL_TRACE, QStringLiteral("Export canceled: user canceled."));
            return;
        }
    }
    const QString proposed = QStringLiteral("%0%1addonmapping_%2.index")
                                 .arg(documentsFolder(), QString(QDir::separator()),
                                      QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const QString file = QFileDialog::getSaveFileName(qobject_cast<QWidget*>(m_model->view()),
                                                      QStringLiteral("Export to.."), proposed, mappingFileFilter());
    if (!self || file.isEmpty()) return;
    m_model->exportMapping(file);
}

// ---------------------------------------------------------------- adding by hand

void CMainWindow::updateSupportedAddon() {
    if (m_normalView) m_normalView->updateSupportedAddon();
}

void CMainWindow::addNewAddon(AddonInsertInfo const& selectedInfo) {
    // The model makes the row's record, as for a fill.
    const QUuid mapping = m_model ? m_model->addMappingByHand(selectedInfo.addonGuid, selectedInfo.simulator,
                                                              selectedInfo.path, selectedInfo.specified)
                                  : QUuid();
    if (mapping.isNull()) {
        // No longer supported: nothing was added, and the chooser shows what is.
        updateSupportedAddon();
        return;
    }
    CAddonListItem* row = m_normalView ? m_normalView->itemAt(selectedInfo.addonGuid, mapping) : nullptr;
    if (!row) return;
    // The new row takes its place in the list's order, as a refill would give it, and
    // the user sees it: scrolled to and focused. The focus moves before the
    // new-mapping row hides, which would pass the chooser's focus to the first row.
    m_normalView->sort(m_sortBy, m_sortingOrder, m_currentState);
    if (row->isHidden()) return;  // the filter leaves it out
    m_normalView->scrollToRow(row);
    if (QCheckBox* box = row->checkboxAt(0)) box->setFocus(Qt::OtherFocusReason);
}

void CMainWindow::onAddonRemoved(QUuid const& addonGuid, QUuid const& mappingGuid) {
    CV_LOG(LEVEL_TRACE,
           QStringLiteral("Addon removed: addon=%0, mapping=%1").arg(addonGuid.toString(), mappingGuid.toString()));
    if (m_model) m_model->removeMappedAddon(addonGuid, mappingGuid);
}

void CMainWindow::onAddonAddErrorReceived(Exception const& ex) {
    CLogger::Log(ex);
    addMessage(ex.level, ex.message);
}

// ---------------------------------------------------------------- quit and first run

void CMainWindow::closeEvent(QCloseEvent* event) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Preparing to quit program"));
    QPointer<CMainWindow> self(this);
    CProgramCommandQueue* queue = CProgramCommandQueue::instance();
    if (queue->taskRunning()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, tr("Quit Program"),
            tr("Some tasks are currently running. Exiting now will terminate these tasks and may lead to data "
               "errors. Are you sure you want to exit?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);  // Enter keeps the tasks
        if (!self) return;
        if (answer == QMessageBox::No) {
            CV_LOG(LEVEL_TRACE, QStringLiteral("Quit canceled: User canceled"));
            event->ignore();
            return;
        }
    }

    // Save, Discard or Cancel; false when the user cancelled, which ends the close.
    using Box = QMessageBox::StandardButton (*)(QWidget*, QString const&, QString const&, QMessageBox::StandardButtons,
                                                QMessageBox::StandardButton);
    auto askToSave = [this, event, &self](Box box, QString const& title, QString const& text, bool* save) {
        const QMessageBox::StandardButton answer = box(
            this, title, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
        if (!self) return false;
        if (answer == QMessageBox::Cancel) {
            CV_LOG(LEVEL_TRACE, QStringLiteral("Return to interface"));
            event->ignore();
            return false;
        }
        *save = answer == QMessageBox::Save;
        return true;
    };
    // The user's mapping edits are asked about as on leaving the mapping view. What is
    // stored waits until every question has been answered, so that a Cancel stores
    // nothing.
    bool saveMapping = false;
    if (m_normalView && m_normalView->isChanged() &&
        !askToSave(&QMessageBox::question, tr("Save changes?"), tr("Would you like to save your changes?"),
                   &saveMapping))
        return;
    bool saveSettings = false;
    if (m_settingsView && m_settingsView->changed() &&
        !askToSave(&QMessageBox::warning, tr("Quit Program"),
                   tr("You have unsaved settings. Would you like to save now?"), &saveSettings))
        return;

    // The program ends right after: the mapping is written without reading it back.
    // When it cannot be written the window stays, with the edits, for another try.
    if (saveMapping && m_model && !m_model->saveMapping(false)) {
        event->ignore();
        return;
    }
    if (saveSettings && !m_settingsView->saveSettings(m_settingsView->createSnapshot())) {
        event->ignore();
        return;
    }

    // No task may go on writing into an add-on folder once the program ends.
    if (!queue->stopAll(kTaskStopWait))
        CV_LOG(LEVEL_WARNING, QStringLiteral("A running task did not end before the quit."));

    if (m_model) {
        const Qt::WindowStates state = windowState();
        m_model->saveWindowState(state);
        // A maximized or minimized close keeps the last normal geometry.
        if (!(state & (Qt::WindowMaximized | Qt::WindowMinimized))) m_model->saveWindowGeometry(geometry());
        m_model->removeCheckedGroup();
        m_model->saveCheckedGroup();
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Ask agent to quit"));
    QCoreApplication::quit();
    event->accept();
}

void CMainWindow::checkForScannignAddons() {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Ready to check for scanning addons"));
    if (m_scanPromptShown || !m_model) return;
    const bool canAsk = m_model->canAskForScanning();
    CV_LOG(LEVEL_TRACE, QStringLiteral("ask scanning is set to %0").arg(canAsk ? 1 : 0));
    if (!canAsk) return;
    const int mapped = CDataIndex::instance()->installedAddons()->size();
    CV_LOG(LEVEL_TRACE, QStringLiteral("Addon mapped: %0").arg(mapped));
    m_model->updateSupportedItemList();
    if (mapped != 0) return;

    m_scanPromptShown = true;
    QPointer<CMainWindow> self(this);
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(tr("Scan for addons"));
    box.setText(tr("No addons have been mapped. Would you like to scan your hard drive for addons now?"));
    QPushButton* yes = box.addButton(tr("Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(tr("No"), QMessageBox::NoRole);
    // The only reject-role button: Escape and closing the box count as "Never".
    box.addButton(tr("Never"), QMessageBox::RejectRole);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Ask user for auto scan"));
    box.exec();
    if (!self) return;
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == yes) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Ask user for auto scan : user selected yes"));
        switchView(DISPLAY_MODE_ADDON_MAPPING);
        m_autoScanRunning = true;
        if (m_scanButton) m_scanButton->click();
        return;
    }
    CV_LOG(LEVEL_TRACE, clicked == no ? QStringLiteral("Ask user for auto scan : user selected no")
                                      : QStringLiteral("Ask user for auto scan : user selected never"));
    QMessageBox::information(this, tr("Automatic Scan Canceled"),
                             tr("You have chosen not to do an automatic scan. \n\nYou may manually map addons or "
                                "start a scan in the Addon Mappings section (see button above)."),
                             QMessageBox::Ok);
    if (self && clicked != no && m_model) m_model->setCanAskForScanning(false);
}

void CMainWindow::autoSwitch() {
    if (!m_autoScanRunning) return;
    // The scan's finds become the mapping, and the list shows them.
    if (m_saveMappingButton) m_saveMappingButton->click();
    switchView(DISPLAY_MODE_ADDON_LIST);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Automatic scan completed."));
    m_autoScanRunning = false;
}
