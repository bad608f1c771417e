// Filling the add-on list, the rows' task icons and the backup menu.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <utility>

#include "dataindex/serializertypes.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "model/cmainwindowmodel.h"
#include "ui/list/caddonlistitem.h"
#include "ui/widgets/ckeyboardmenu.h"
#include "ui/widgets/cwindowaccess.h"
#include "ui/window/cmainwindow.h"

namespace {

// A row's tick box draws in the application's colours for its kind: the list page it
// stands on is transparent, and the box's outline is drawn from the window colour.
// Painted so rather than given a palette of its own, which every row would copy.
// Screen readers tick it through its Toggle action as a click does, so that the
// window counts it.
class RowCheckBox : public QCheckBox {
public:
    explicit RowCheckBox(QWidget* parent) : QCheckBox(parent) { CWindowAccess::clickedByActions(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        QPalette palette = QApplication::palette(this);
        palette.setCurrentColorGroup(option.palette.currentColorGroup());
        option.palette = palette;
        painter.drawControl(QStyle::CE_CheckBox, option);
    }
};

// The records a backup menu shows; they go with the menu. A restore task copies the
// archive path it needs when it is made, so nothing refers to them afterwards.
class BackupRecords : public QObject {
public:
    BackupRecords(QList<AddonBackupInfo*> records, QObject* parent) : QObject(parent), m_records(std::move(records)) {}
    ~BackupRecords() override { qDeleteAll(m_records); }

private:
    QList<AddonBackupInfo*> m_records;
};

// A row's Restore button. Its menu is made when it is first asked for (a press, a
// click, or the toolbar's Restore), not with the row: most rows never are, and a menu
// per row would weigh more than the rest of its buttons. Until then it keeps the
// backups read when the row was built (none for most rows), and it is drawn as a
// button with a menu is.
class RestoreButton : public QToolButton {
public:
    explicit RestoreButton(QWidget* parent);

    void keep(QList<AddonBackupInfo> backups) { m_kept = std::move(backups); }
    bool hasKept() const { return !m_kept.isEmpty(); }
    QList<AddonBackupInfo> takeKept() { return std::exchange(m_kept, {}); }

protected:
    // Holding the button opens its menu only when it has one as the press begins (the
    // base class starts its popup timer then), so the menu is made here first.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && !menu()) {
            auto* window = qobject_cast<CMainWindow*>(this->window());
            CAddonListItem* row = nullptr;
            for (QObject* up = parent(); up && !row; up = up->parent()) row = qobject_cast<CAddonListItem*>(up);
            if (window && row) window->onRowRestorePressed(row);
        }
        QToolButton::mousePressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.features |= QStyleOptionToolButton::HasMenu;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }

private:
    QList<AddonBackupInfo> m_kept;
};

// Screen readers meet the Restore button as Qt tells a tool button with a menu: a
// drop-down button with a popup, pressed or opened; its menu, while open, is its
// child. Opening it is a click, which makes the menu anew.
RestoreButton::RestoreButton(QWidget* parent) : QToolButton(parent) {
    CWindowAccess::menuMadeByClick(this, QAccessible::ButtonDropDown);
}

CommandButtonClickedInfo rowRequest(QUuid const& addonGuid, QUuid const& mappingGuid, int command) {
    CommandButtonClickedInfo info;
    info.addonGuid = addonGuid;
    info.mappingGuid = mappingGuid;
    info.command = command;
    return info;
}

// The icon of a row button, made from its image once and shared by every row.
QIcon rowIcon(QString const& image) {
    static QHash<QString, QIcon> icons;
    auto found = icons.constFind(image);
    if (found == icons.constEnd()) found = icons.insert(image, QIcon(QPixmap(image)));
    return found.value();
}

QAction* namedAction(QString const& text, char const* name, QObject* parent) {
    auto* action = new QAction(text, parent);
    action->setObjectName(CAddonListItem::sharedName(name));
    return action;
}

}  // namespace

// ---------------------------------------------------------------- filling

void CMainWindow::addMappedAddons(ListItemMappingInfo* info, bool saved) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("addMappedAddons called"));
    // The record holds all the row shows: the row is built from it alone.
    if (!info || !m_normalView) return;

    AddonInstallationInfo status;
    status.cycle = info->cycle;
    status.revision = info->revision;
    status.color = info->color;
    status.backup = info->backup;
    status.backupDate = info->backupDate;
    status.installedPath = info->installedPath;
    status.specified = info->specified;
    status.latestCycle = info->latestCycle;
    status.latestRevision = info->latestRevision;
    status.failure = info->failure;
    CV_LOG(LEVEL_TRACE, QStringLiteral("addMappedAddons: raw data: {cycle=%0, revision=%1, color=%2, backup=%3, "
                                       "installedPath=%4, specified=%5}")
                            .arg(status.cycle)
                            .arg(status.revision)
                            .arg(status.color)
                            .arg(status.backup ? 1 : 0)
                            .arg(status.installedPath)
                            .arg(status.specified ? 1 : 0));

    auto* row = new CAddonListItem(m_normalView->rowParent(), saved);
    if (status.color == STATUS_ERROR) {
        // An error record leaves the folder and the flags as the row has them: a new
        // row gets them first.
        AddonInstallationInfo base = status;
        base.color = STATUS_NOT_UPDATED;
        row->setAddonListInfo(base);
    }
    row->setAddonListInfo(status);
    row->setText(info->name);
    row->setCursor(Qt::PointingHandCursor);
    row->getContentBackground()->setContentsMargins(9, 0, 0, 0);
    row->setSimulator(info->simulatorName);
    row->setSimGuid(info->addonGuid);
    row->setMappingGuid(info->mappingGuid);

    // The row's controls are made where its layouts put them (moving one costs about
    // as much as making it).
    QWidget* face = row->getContentBackground();
    auto* box = new RowCheckBox(face);
    box->setObjectName(QStringLiteral("rowCheckBox"));
    row->addCheckBox(box);
    connect(box, &QCheckBox::clicked, box, [this](bool checked) { onRowCheckBoxClicked(checked); });
    connect(box, &QCheckBox::stateChanged, box, [this, row](int state) { onRowCheckBoxStateChanged(row, state); });
    connect(row, &CAddonListItem::loadingButtonMenuClicked, row,
            [this](CommandInfo const& cancel) { onRowCancelRequested(cancel); });

    // The guids as they are now: the handlers hold them.
    const QUuid addonGuid = info->addonGuid;
    const QUuid mappingGuid = info->mappingGuid;
    auto commandButton = [](QToolButton* button, char const* name, QString const& image, QString const& toolTip) {
        button->setObjectName(CAddonListItem::sharedName(name));
        button->setMinimumHeight(32);
        button->setMaximumHeight(32);
        button->setMinimumWidth(32);
        button->setAutoRaise(true);
        button->setIcon(rowIcon(image));
        button->setToolTip(toolTip);
        return button;
    };
    QToolButton* update = commandButton(new QToolButton(face), "rowUpdateButton",
                                        QStringLiteral(":/main/images/update.png"), QStringLiteral("Update this item"));
    QToolButton* backup = commandButton(new QToolButton(face), "rowBackupButton",
                                        QStringLiteral(":/main/images/backup.png"), QStringLiteral("Backup this item"));
    // The record's backups, for the toolbar's Restore until a click makes the menu.
    auto* restoreButton = new RestoreButton(face);
    restoreButton->keep(info->backups);
    QToolButton* restore = commandButton(restoreButton, "rowRestoreButton", QStringLiteral(":/main/images/restore.png"),
                                         QStringLiteral("Restore this item from previous backup"));
    QToolButton* folder =
        commandButton(new QToolButton(face), "rowFolderButton", QStringLiteral(":/main/images/folder.png"),
                      QStringLiteral("Modify path selected"));
    folder->setVisible(false);
    connect(update, &QToolButton::clicked, update,
            [this, addonGuid, mappingGuid] { onRowUpdateClicked(addonGuid, mappingGuid); });
    connect(backup, &QToolButton::clicked, backup,
            [this, addonGuid, mappingGuid] { onRowBackupClicked(addonGuid, mappingGuid); });
    connect(restore, &QToolButton::clicked, restore,
            [this, addonGuid, mappingGuid, restore] { onRowRestoreClicked(addonGuid, mappingGuid, restore); });
    connect(folder, &QToolButton::clicked, folder,
            [this, addonGuid, mappingGuid] { onRowModifyPathClicked(addonGuid, mappingGuid); });
    for (QToolButton* button : {update, backup, restore, folder}) row->addButton(button);
    nameRowControls(row);

    m_normalView->addItem(row, isAddonMappingMode());
    // A refill counts them once, at its end.
    if (!m_listFill) recountCheckedItems();
}

void CMainWindow::nameRowControls(CAddonListItem* row) {
    // Named with the add-on for screen readers, which hear no row's name beside them.
    const QString addon = row->spokenName();
    if (QCheckBox* box = row->checkboxAt(0)) box->setAccessibleName(tr("Select %0").arg(addon));
    const QStringList commands{tr("Update %0"), tr("Backup %0"), tr("Restore %0"), tr("Change folder %0")};
    for (int i = 0; i < row->commandButtonCount() && i < commands.size(); ++i)
        row->getButton(i)->setAccessibleName(commands.at(i).arg(addon));
}

// A refill's end: the rows laid out, sorted, filtered and counted, whatever way the
// filling code leaves.
class CMainWindow::ListFill : public CListFill {
public:
    ListFill(CMainWindow* window, std::unique_ptr<CNormalView::BulkAdd> rows)
        : m_window(window), m_rows(std::move(rows)) {}
    ~ListFill() override {
        if (!m_window) return;
        m_window->m_listFill = nullptr;
        // The filter box's text is the list's filter; the rows go in the current sorting.
        if (m_rows) m_rows->setSorting(m_window->m_sortBy, m_window->m_sortingOrder);
        m_rows.reset();
        m_window->recountCheckedItems();
        m_window->placeFocusAfterLogin();
    }

private:
    QPointer<CMainWindow> m_window;
    std::unique_ptr<CNormalView::BulkAdd> m_rows;
};

std::unique_ptr<CListFill> CMainWindow::beginListFill() {
    if (!m_normalView || m_listFill) return nullptr;
    auto fill = std::make_unique<ListFill>(this, m_normalView->beginBulkAdd(m_sortBy, m_sortingOrder));
    m_listFill = fill.get();
    return fill;
}

void CMainWindow::recountCheckedItems() {
    if (!m_normalView) return;
    int ticked = 0;
    for (int i = 0; i < m_normalView->itemCount(); ++i)
        if (m_normalView->itemAt(i)->checked(0)) ++ticked;
    m_checkedItemCount = ticked;
    setSelectAllCheckboxStatus();
}

// ---------------------------------------------------------------- task icons and status

void CMainWindow::setLoadingIconVisible(AddonUIUpdateInfo* info) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Show loading icon"));
    CAddonListItem* row = info && m_normalView ? m_normalView->itemAt(info->addonGuid, info->mappingGuid) : nullptr;
    if (!row) return;
    CV_LOG(LEVEL_TRACE, QStringLiteral("Loading icon data: Icon=%0, Addon=%1, mapping=%2, visible=%3")
                            .arg(info->taskType)
                            .arg(info->addonGuid.toString(), info->mappingGuid.toString())
                            .arg(info->visible ? 1 : 0));
    if (info->visible) {
        row->setTaskIcon(info->taskType);
        // Shown first, so that it takes the focus of a button it disables.
        row->showQueuedIcon((info->taskType & ~TASK_TYPE_WAITING) != TASK_TYPE_BACKUP);
        row->setButtonEnabled(false);
    } else {
        row->setButtonEnabled(true);
        row->hideQueuedIcon();
    }
}

void CMainWindow::updateLoadingIconStatus(AddonUIUpdateInfo* info) {
    CAddonListItem* row = info && m_normalView ? m_normalView->itemAt(info->addonGuid, info->mappingGuid) : nullptr;
    if (!row) return;
    row->setTaskIcon(info->taskType);
    row->setProgress(static_cast<int>(info->percent));  // truncated: 99.9 shows 99
    row->setProcessToolTip(info->text);
}

void CMainWindow::disableLoadingIconMenu(AddonUIUpdateInfo* info) {
    CAddonListItem* row = info && m_normalView ? m_normalView->itemAt(info->addonGuid, info->mappingGuid) : nullptr;
    if (!row) return;
    row->setProcessToolTip(info->text);
    row->disableMenu();
}

void CMainWindow::updateAddonStatus(CommandInfo* info, AddonInstallationInfo const& status) {
    CAddonListItem* row = info && m_normalView ? m_normalView->itemAt(info->addonGuid, info->mappingGuid) : nullptr;
    if (row) row->setAddonListInfo(status);
}

void CMainWindow::setOperationButtonEnabled(bool enabled) {
    // Also reachable while the window is still being built.
    for (QToolButton* button : {m_updateButton, m_backupButton, m_restoreButton})
        if (button) button->setEnabled(enabled);
}

bool CMainWindow::isAddonMappingMode() const {
    return m_addonMappingsButton && m_addonMappingsButton->isChecked();
}

bool CMainWindow::mappingChanged() {
    return m_normalView && m_normalView->isChanged();
}

// ---------------------------------------------------------------- row handlers

void CMainWindow::onRowCheckBoxClicked(bool checked) {
    m_checkedItemCount += checked ? 1 : -1;
    setSelectAllCheckboxStatus();
}

void CMainWindow::onRowCheckBoxStateChanged(CAddonListItem* row, int state) {
    if (!row) return;
    const bool theme = m_model ? m_model->backgroundEnabled() : true;
    QColor colour = Qt::transparent;
    if (state == Qt::Checked) colour = theme ? QColor(190, 190, 190, 220) : QColor(210, 210, 210, 255);
    row->setHighlight(colour);
}

void CMainWindow::onRowCancelRequested(CommandInfo const& info) {
    if (m_model) m_model->removeCommand(info);
}

void CMainWindow::onRowUpdateClicked(QUuid const& addonGuid, QUuid const& mappingGuid) {
    emit operationButtonClicked(rowRequest(addonGuid, mappingGuid, COMMAND_UPDATE));
}

void CMainWindow::onRowBackupClicked(QUuid const& addonGuid, QUuid const& mappingGuid) {
    emit operationButtonClicked(rowRequest(addonGuid, mappingGuid, COMMAND_BACKUP));
}

void CMainWindow::onRowModifyPathClicked(QUuid const& addonGuid, QUuid const& mappingGuid) {
    emit operationButtonClicked(rowRequest(addonGuid, mappingGuid, COMMAND_CHANGE_FOLDER));
}

void CMainWindow::onRowRestoreClicked(QUuid const& addonGuid, QUuid const& mappingGuid, QToolButton* button) {
    // The menu lists the backups as they are at the click; what the row kept of them
    // before is old.
    if (QMenu* old = button->menu()) old->deleteLater();
    if (auto* restore = dynamic_cast<RestoreButton*>(button)) restore->takeKept();
    button->setMenu(generateBackupMenu(addonGuid, mappingGuid, button));
    // Opens it in a loop of its own; the row (and the button) may be gone when it
    // returns, so nothing follows. Only Tab gives a tool button the focus, so one
    // that holds it was pressed from the keyboard: the menu starts on its newest
    // backup then.
    CKeyboardMenu::showMenu(button, button->hasFocus());
}

// ---------------------------------------------------------------- backup menu

QMenu* CMainWindow::generateBackupMenu(QUuid addonGuid, QUuid mappingGuid, QToolButton* button) {
    return backupMenu(addonGuid, mappingGuid, button, rowBackups(addonGuid, mappingGuid));
}

QList<AddonBackupInfo*> CMainWindow::rowBackups(QUuid const& addonGuid, QUuid const& mappingGuid) {
    // Only this mapping's archives, newest first, as they are now.
    return m_model ? m_model->queryBackupItems(addonGuid, mappingGuid) : QList<AddonBackupInfo*>();
}

QMenu* CMainWindow::backupMenu(QUuid addonGuid, QUuid mappingGuid, QToolButton* button,
                               QList<AddonBackupInfo*> backups) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Generating backup menu hit"));
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("backupMenu"));
    CWindowAccess::entriesCloseMenus(menu);
    if (!backups.isEmpty()) new BackupRecords(backups, menu);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Generating backup menu: guid=%0, mapping=%1")
                            .arg(addonGuid.toString(), mappingGuid.toString()));

    for (AddonBackupInfo* backup : backups) {
        const QString dateText = QLocale::system().toString(backup->date, QLocale::ShortFormat);
        const int cycle = backup->cycle;
        const int revision = backup->revision;
        const QString archiveName = backup->name;
        auto* entry = namedAction(tr("%0 rev %1 - %2").arg(QString::number(cycle), QString::number(revision), dateText),
                                  "backupEntryAction", menu);
        connect(entry, &QAction::triggered, entry, [this] { onBackupEntryTriggered(); });

        auto* subMenu = new QMenu(menu);
        subMenu->setObjectName(QStringLiteral("backupEntryMenu"));
        QAction* restore = namedAction(QStringLiteral("&Restore"), "backupRestoreAction", entry);
        QAction* view = namedAction(QStringLiteral("&View"), "backupViewAction", entry);
        QAction* remove = namedAction(QStringLiteral("&Delete"), "backupDeleteAction", entry);
        subMenu->addAction(restore);
        subMenu->addAction(view);
        subMenu->addSeparator();
        subMenu->addAction(remove);
        entry->setMenu(subMenu);
        menu->addAction(entry);
        view->setVisible(false);

        connect(restore, &QAction::triggered, restore,
                [this, addonGuid, mappingGuid, backup] { onBackupRestoreTriggered(addonGuid, mappingGuid, backup); });
        connect(view, &QAction::triggered, view,
                [this, addonGuid, mappingGuid, backup] { onBackupViewTriggered(addonGuid, mappingGuid, backup); });
        // The question waits until the action has finished triggering: a refill while
        // it is open deletes the row with this action, which must not be inside its
        // own signal then. The handler holds copies only.
        connect(
            remove, &QAction::triggered, this,
            [this, dateText, cycle, revision, archiveName] {
                onBackupDeleteTriggered(dateText, cycle, revision, archiveName);
            },
            Qt::QueuedConnection);
    }
    if (backups.isEmpty()) {
        // Enabled, though it does nothing: only so does a menu opened from the keyboard
        // start on it, a screen reader say it, and Enter close the menu.
        QAction* none = namedAction(QStringLiteral("No backup found"), "noBackupAction", menu);
        menu->addAction(none);
    }
    return menu;
}

void CMainWindow::onRestoreItemButtonClicked() {
    // The newest backup of every ticked row, through the menu the row holds now.
    int ticked = 0;
    int restored = 0;
    for (int i = 0; m_normalView && i < m_normalView->itemCount(); ++i) {
        CAddonListItem* row = m_normalView->itemAt(i);
        if (!row->checked(0)) continue;
        ++ticked;
        QMenu* menu = heldBackupMenu(row);
        if (!menu) continue;
        for (QAction* action : menu->actions()) {
            QMenu* subMenu = action->menu();
            if (!subMenu || subMenu->actions().isEmpty()) continue;
            subMenu->actions().first()->activate(QAction::Trigger);
            ++restored;
            break;
        }
    }
    // A click that starts nothing would leave the user guessing.
    if (ticked > 0 && restored == 0 && m_model) m_model->displayMessage(LEVEL_MINOR_WARNING, noBackupToRestoreText());
}

QString CMainWindow::noBackupToRestoreText() {
    return tr("None of the ticked add-ons has a backup to restore.");
}

QMenu* CMainWindow::heldBackupMenu(CAddonListItem* row, bool evenWithoutBackups) {
    QToolButton* button = row->commandButtonCount() > 2 ? row->getButton(2) : nullptr;
    if (!button) return nullptr;
    if (QMenu* menu = button->menu()) return menu;
    // Not clicked yet: the menu of the backups kept when the row was built. Without any
    // it would only say "No backup found", which the toolbar passes over anyway.
    auto* restore = dynamic_cast<RestoreButton*>(button);
    if (!restore || (!restore->hasKept() && !evenWithoutBackups)) return nullptr;
    QList<AddonBackupInfo*> records;
    for (AddonBackupInfo const& kept : restore->takeKept()) records.append(new AddonBackupInfo(kept));
    button->setMenu(backupMenu(row->simGuid(), row->mappingGuid(), button, records));
    return button->menu();
}

void CMainWindow::onRowRestorePressed(CAddonListItem* row) {
    // What the row kept is what it shows when held; a click reads the backups anew.
    if (row) heldBackupMenu(row, true);
}

void CMainWindow::onBackupEntryTriggered() {}

void CMainWindow::onBackupRestoreTriggered(QUuid const& addonGuid, QUuid const& mappingGuid, AddonBackupInfo* backup) {
    CommandButtonClickedInfo info = rowRequest(addonGuid, mappingGuid, COMMAND_RESTORE);
    info.restoreMode = RESTORE_INTO_FOLDER;
    info.data = QVariant::fromValue(backup);
    if (m_model) m_model->onCommandButtonClicked(info);
}

void CMainWindow::onBackupViewTriggered(QUuid const& addonGuid, QUuid const& mappingGuid, AddonBackupInfo* backup) {
    CommandButtonClickedInfo info = rowRequest(addonGuid, mappingGuid, COMMAND_RESTORE);
    info.restoreMode = RESTORE_VIEW;
    info.data = QVariant::fromValue(backup);
    if (m_model) m_model->onCommandButtonClicked(info);
}

QString CMainWindow::backupArchivePath(QString const& archiveName) {
    // The name comes from "backup.index", a file anyone can edit.
    if (archiveName.isEmpty() || archiveName.contains(QLatin1Char('/')) || archiveName.contains(QLatin1Char('\\')) ||
        archiveName.contains(QChar(0)))
        return QString();
    return CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), archiveName + QStringLiteral(".bak"));
}

void CMainWindow::onBackupDeleteTriggered(QString const& dateText, int cycle, int revision,
                                          QString const& archiveName) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Removing hit item from backup"));
    QMessageBox question(QMessageBox::Warning, tr("Remove backup"),
                         tr("You are about to remove the backup from %0, cycle %1 rev %2.\n\nThis operation cannot be "
                            "undone. Would you like to proceed?")
                             .arg(dateText, QString::number(cycle), QString::number(revision)));
    QPushButton* no = question.addButton(tr("No"), QMessageBox::NoRole);
    QPushButton* yes = question.addButton(tr("Yes"), QMessageBox::YesRole);
    question.setDefaultButton(no);
    question.exec();
    if (question.clickedButton() != yes) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Selected backup has not been removed: user canceled"));
        return;
    }

    const QString path = backupArchivePath(archiveName);
    if (!path.isEmpty() && QFile::remove(path)) {
        QMessageBox::information(nullptr, tr("Backup removed"), tr("Your selected backup has been removed."),
                                 QMessageBox::Ok);
        CV_LOG(LEVEL_TRACE, QStringLiteral("Selected backup has been removed"));
    } else {
        QMessageBox::information(nullptr, tr("Backup not removed"),
                                 tr("Your selected backup could not be removed. Please try again later."),
                                 QMessageBox::Ok);
        CV_LOG(LEVEL_WARNING, QStringLiteral("Selected backup has not been removed"));
    }
}
