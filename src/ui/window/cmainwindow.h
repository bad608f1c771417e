#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>

#include "commands/commandinfo.h"
#include "foundation/cioutils.h"
#include "foundation/exception.h"
#include "model/cmainwindowview.h"
#include "model/windowrecords.h"
#include "ui/list/addoninsertinfo.h"
#include "ui/list/cnormalview.h"
#include "ui/window/ui_cmainwindow.h"

class CAddNewMappingItem;
class CAddonListItem;
class CDisplayChain;
class CLoginDisplay;
class CLoginView;
class CMainWindowModel;
class CMappingDisplay;
class CNormalDisplay;
class CSettingsDisplay;
class CSettingsView;
class CSimulatorMappingDisplay;
class CStackedList;
class CWaitingWidget;
class QAction;
class QActionGroup;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QStatusBar;
class QToolButton;
class QVBoxLayout;
struct AddonBackupInfo;

// Where the window opens: maximized (the geometry is then not used) or at a geometry.
struct WindowPlacement {
    bool maximized = false;
    QRect geometry;
};

// The program's only top-level window. From top to bottom: the header (logo, welcome
// and cycle banner, the Login, Addon List, Addon Mappings and Settings buttons), the
// message list, the toolbar with the filter box, the new-mapping row, the pages (the
// add-on list, the settings page, the login page), the Import and Export Mapping row
// and the status bar; the waiting overlay lies over everything while the program is
// busy. It owns its model, which drives it through CMainWindowView, and every view.
// The display chain decides which controls each view shows.
//
// Every control has an object name (see initializeStyle); tests and
// build/tools/viewshots find them by it.
//
// Sources by concern:
//   cmainwindow.cpp          construction, wiring, placement, the model's dialogs
//   cmainwindow_display.cpp  view switching and the header buttons
//   cmainwindow_style.cpp    button styles, window icon, theme, resize and show
//   cmainwindow_feedback.cpp messages, overlay, status bar, banner, settings buttons
//   cmainwindow_rows.cpp     row filling, row task icons, backup menu
//   cmainwindow_pages.cpp    reactions to the login and settings pages
//   cmainwindow_toolbar.cpp  selection, filter, sorting, mapping commands, adding a
//                            mapping by hand, quit and first-run prompts
class CMainWindow : public QMainWindow, public CMainWindowView {
    Q_OBJECT
    friend class CContentDisplayBase;

public:
    // Builds the model (first of all), the form, every widget and the display chain,
    // and starts on the login page behind the waiting overlay.
    explicit CMainWindow(QWidget* parent = nullptr);
    ~CMainWindow() override;

    // ---- frame (cmainwindow.cpp)
    // Where a window with that stored geometry and state opens in the available area
    // of the screen: maximized when the state says so; else the stored geometry when
    // it lies inside the area (x and y above 0, right and bottom edges within the
    // area's width and height); else an 800 x 600 request centred in the area.
    static WindowPlacement placement(QRect const& stored, int storedState, QRect const& available);
    CSettingsView* settingsView() const;
    QStackedWidget* pageContainer() const;
    CNormalView* normalView() override;
    CAddNewMappingItem* addAddonItem() const;
    CMainWindowModel* model() const;
    // Replaces the model pointer (the ownership stays where it is).
    void setModel(CMainWindowModel* model);
    int checkedItemCount() const;
    int sortBy() const;
    int sortingOrder() const;
    bool scanPromptShown() const;
    bool autoScanRunning() const;
    bool isBackgroundEnabled() const;
    QMetaObject::Connection connectOperationButtonClicked(
        QObject* context, std::function<void(CommandButtonClickedInfo const&)> handler) override;
    QString askForMappingFolder(QString const& title, QString const& startFolder) override;
    EScanSaveAnswer askSaveBeforeScan(QString const& title, QString const& text) override;

    // ---- view switching (cmainwindow_display.cpp)
    // Builds the display chain and shows the login page; once, by the constructor.
    void registerResponseChain();
    // Every change of view: the chain's questions, reset and set-up for the mode.
    void switchView(int mode) override;
    // The settings page differs from the file, or the mapping view holds unsaved edits.
    bool frontPageHasUnsavedEdits() override;
    // The display mode the chain last applied (1 right after construction).
    int currentState() const;
    void setCurrentState(int mode);
    // The accessible name of the list's view while it shows the mode's page.
    static QString listViewName(int mode);

    // ---- styles and theme (cmainwindow_style.cpp)
    // An icon holding every image of the file; empty when it cannot be read.
    static QIcon readIcoFile(QString const& path);
    // Bold 13 px text beside the icon, checkability, pointing hand, the style sheet.
    static void setButtonStyle(QToolButton* button, int type, bool checkable);
    // Fixed size: the text's width plus 24 (42 with a menu arrow) by 32.
    static void setButtonSize(QToolButton* button);
    // The tool-button style sheet; type 1 left end, 2 middle, 3 right end of a joined
    // group, anything else a single button.
    static QString toolbarButtonStylesheet(int type);
    // Theme on: the background image, white logo and texts; off: white, black.
    void setBackgroundEnabled(bool enabled);

    // ---- messages, overlay, status bar, banner (cmainwindow_feedback.cpp)
    void addMessage(int level, QString const& text) override;
    void removeMessage(QString const& text) override;
    bool hasErrorMessage(QString const& text) override;
    void removeErrorMessage(QString const& text) override;
    void displayWaitingWidget() override;
    void displayWaitingMessage(QString const& text) override;
    void hideWaitingWidget() override;
    bool waitingWidgetVisible() const;
    void updateStatusBarMessage(QString const& text) override;
    void clearStatusBarMessage() override;
    void setCurrentCycle(QString const& userName, int cycle) override;
    void setCycleStatusBannerVisible(bool visible) override;
    void disableSettingsButton() override;
    void enableSettingsButton() override;

    // ---- rows, task icons, backup menu (cmainwindow_rows.cpp)
    void addMappedAddons(ListItemMappingInfo* info, bool saved) override;
    // A refill: the rows wait on the hidden list page and are laid out, sorted and
    // shown once, at its end.
    std::unique_ptr<CListFill> beginListFill() override;
    void setLoadingIconVisible(AddonUIUpdateInfo* info) override;
    void updateLoadingIconStatus(AddonUIUpdateInfo* info) override;
    void disableLoadingIconMenu(AddonUIUpdateInfo* info);
    void updateAddonStatus(CommandInfo* info, AddonInstallationInfo const& status) override;
    // The toolbar's Update, Backup and Restore buttons.
    void setOperationButtonEnabled(bool enabled);
    // The Addon Mappings header button is checked.
    bool isAddonMappingMode() const;
    bool mappingChanged() override;
    // The backup menu of a row's Restore button, parented to the button, as a click
    // makes it. The menu owns the backup records its entries carry and frees them when
    // it goes.
    QMenu* generateBackupMenu(QUuid addonGuid, QUuid mappingGuid, QToolButton* button);
    // A press on a row's Restore button: the button gets its menu (from the backups the
    // row kept) before the press begins, so that holding it opens the menu.
    void onRowRestorePressed(CAddonListItem* row);
    // The archive a backup entry's "&Delete" removes: "<name>.bak" in the current backup
    // folder; empty for an empty name or one with a folder part.
    static QString backupArchivePath(QString const& archiveName);
    // The notice of the toolbar's Restore when no ticked row has a backup.
    static QString noBackupToRestoreText();
    // Names the row's tick box and command buttons for screen readers after its
    // spokenName() ("Update Skyliner A320").
    static void nameRowControls(CAddonListItem* row);
    // After the list was refilled: the ticked-row count from the rows, and the
    // select-all box from it.
    void recountCheckedItems();

    // ---- toolbar, mapping commands, prompts (cmainwindow_toolbar.cpp)
    void onSelectAllCheckBoxClicked();
    void setSelectAllCheckboxStatus();
    void sortItem(bool toggleOrder) override;
    void sortItemByDefault() override;
    // The select button, the select-all box and the add-on list together.
    void setInterfaceEnabled(bool enabled);
    // Clicks the Scan button as the user would.
    void setScanButtonClicked();
    void checkForScannignAddons() override;
    void autoSwitch() override;
    void updateSupportedAddon();

signals:
    // A row button's request (Update, Backup, change of folder); the model connects it.
    void operationButtonClicked(CommandButtonClickedInfo clickInfo);

public slots:
    // The toolbar's Restore: the newest backup of every ticked row (cmainwindow_rows.cpp).
    void onRestoreItemButtonClicked();
    // A mapping made in the new-mapping row becomes an unsaved row (cmainwindow_toolbar.cpp).
    void addNewAddon(AddonInsertInfo const& selectedInfo);
    void onAddonRemoved(QUuid const& addonGuid, QUuid const& mappingGuid);

private slots:
    // cmainwindow_toolbar.cpp
    void setFilter();
    void onSelectOutdatedMenuItemClicked();
    void onSelectInverseMenuItemClicked();
    void onSelectErroneousMenuItemClicked();
    void onRefreshItemButtonClicked();
    void onSortingItemTriggered();

protected:
    // Installed on nothing; has no effect (cmainwindow.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The overlay and the background follow the window's size (cmainwindow_style.cpp).
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The quit prompts (cmainwindow_toolbar.cpp).
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- cmainwindow.cpp
    void initializeStyle();
    void buildHeader();
    void buildToolbar();
    void buildSelectButton();
    void buildTaskButtons();
    void buildSortButton();
    void buildViewButtons();
    void buildFilterEdit();
    void buildPages();
    void buildBottomRow();
    void buildStatusBar();
    void connectPages();
    void applyPlacement();

    // ---- cmainwindow_display.cpp
    void onHeaderSettingsClicked();
    void onHeaderMappingsClicked();
    void onHeaderLoginClicked();
    void onHeaderAddonListClicked();

    // ---- cmainwindow_style.cpp
    // The overlay takes the window's size (the screen's when maximized).
    void fitWaitingWidget();
    // The theme's picture scaled to cover the window at its size (kept for that size).
    QImage themeBackground();

    // ---- cmainwindow_rows.cpp
    // A click on a row's check box; `checked` is the box's new state.
    void onRowCheckBoxClicked(bool checked);
    // Any change of a row's check box: the row's highlight.
    void onRowCheckBoxStateChanged(CAddonListItem* row, int state);
    void onRowCancelRequested(CommandInfo const& info);
    void onRowUpdateClicked(QUuid const& addonGuid, QUuid const& mappingGuid);
    void onRowBackupClicked(QUuid const& addonGuid, QUuid const& mappingGuid);
    void onRowModifyPathClicked(QUuid const& addonGuid, QUuid const& mappingGuid);
    void onRowRestoreClicked(QUuid const& addonGuid, QUuid const& mappingGuid, QToolButton* button);
    // A mapping's backups as they are now, newest first (the caller owns them).
    QList<AddonBackupInfo*> rowBackups(QUuid const& addonGuid, QUuid const& mappingGuid);
    // The backup menu of those records; it takes them over.
    QMenu* backupMenu(QUuid addonGuid, QUuid mappingGuid, QToolButton* button, QList<AddonBackupInfo*> backups);
    // The menu the row's Restore button holds, made from what the row kept when no click
    // made one yet; null when there is none with a backup in it, unless
    // evenWithoutBackups (the menu then says "No backup found").
    QMenu* heldBackupMenu(CAddonListItem* row, bool evenWithoutBackups = false);
    void onBackupEntryTriggered();
    // "&Restore" (mode 1) and "&View" (mode 2) of a backup entry.
    void onBackupRestoreTriggered(QUuid const& addonGuid, QUuid const& mappingGuid, AddonBackupInfo* backup);
    void onBackupViewTriggered(QUuid const& addonGuid, QUuid const& mappingGuid, AddonBackupInfo* backup);
    void onBackupDeleteTriggered(QString const& dateText, int cycle, int revision, QString const& archiveName);

    // ---- cmainwindow_pages.cpp
    void onValidatingUser();
    void onLoginNotSent(QString const& reason);
    void onUserAuthFailed(Exception const& ex);
    void onSaveSettingsClicked();
    void onSettingSaved();
    void onSettingSaveFailed(QString const& reason);
    // The focus a login leaves on the list's view goes to the first row once the list
    // has filled (the filter when it holds none), unless it moved meanwhile: armed by
    // the first switch to the list after the login page sent a login, placed at the
    // end of the next refill or when the overlay goes.
    void armFocusAfterLogin();
    void placeFocusAfterLogin();
    void followFocusAfterLogin(QWidget* old, QWidget* now);

    // ---- cmainwindow_toolbar.cpp
    void onSelectAllActionTriggered();
    void onSelectNoneActionTriggered();
    void onSelectAllButtonClicked();
    void onSelectAllCheckBoxStateChanged(int state);
    void onClearFilterClicked();
    void onSortByNameChanged();
    void onSortBySimulatorChanged();
    void onSortByStatusChanged();
    void onBulkUpdateClicked();
    void onBulkBackupClicked();
    void onBulkRemoveClicked();
    void onSaveMappingClicked();
    void onImportMappingClicked();
    void onExportMappingClicked();
    void onAddonAddErrorReceived(Exception const& ex);

    // The form: central widget, menu bar, status bar.
    Ui_CMainWindow ui;
    CMainWindowModel* m_model = nullptr;

    // The display chain.
    CDisplayChain* m_displayChain = nullptr;
    CNormalDisplay* m_normalDisplay = nullptr;
    CMappingDisplay* m_mappingDisplay = nullptr;
    CSettingsDisplay* m_settingsDisplay = nullptr;
    CSimulatorMappingDisplay* m_simulatorMappingDisplay = nullptr;
    CLoginDisplay* m_loginDisplay = nullptr;

    // Layouts.
    QGridLayout* m_gridLayout = nullptr;
    QHBoxLayout* m_headerLayout = nullptr;
    QVBoxLayout* m_headerRightLayout = nullptr;
    QHBoxLayout* m_headerButtonLayout = nullptr;
    QHBoxLayout* m_toolbarLayout = nullptr;
    QHBoxLayout* m_bottomLayout = nullptr;

    // Header.
    QToolButton* m_logoButton = nullptr;
    QLabel* m_bannerLabel = nullptr;
    QToolButton* m_loginButton = nullptr;
    QToolButton* m_addonListButton = nullptr;
    QToolButton* m_addonMappingsButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    QButtonGroup* m_headerButtonGroup = nullptr;

    CStackedList* m_messageList = nullptr;

    // Toolbar.
    QToolButton* m_selectButton = nullptr;
    QCheckBox* m_selectAllCheckBox = nullptr;
    QMenu* m_selectMenu = nullptr;
    QAction* m_selectAllAction = nullptr;
    QAction* m_selectNoneAction = nullptr;
    QAction* m_selectInverseAction = nullptr;
    QAction* m_selectOutdatedAction = nullptr;
    QAction* m_selectErroneousAction = nullptr;
    QToolButton* m_updateButton = nullptr;
    QToolButton* m_backupButton = nullptr;
    QToolButton* m_restoreButton = nullptr;
    QToolButton* m_removeButton = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QToolButton* m_sortButton = nullptr;
    QToolButton* m_scanButton = nullptr;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_saveMappingButton = nullptr;
    QToolButton* m_saveSettingsButton = nullptr;
    QMenu* m_sortMenu = nullptr;
    QAction* m_sortByNameAction = nullptr;
    QAction* m_sortBySimulatorAction = nullptr;
    QAction* m_sortByStatusAction = nullptr;
    QActionGroup* m_sortActionGroup = nullptr;
    QLineEdit* m_filterEdit = nullptr;
    QToolButton* m_clearFilterButton = nullptr;

    CAddNewMappingItem* m_addNewMappingItem = nullptr;

    // Pages.
    QStackedWidget* m_pageStack = nullptr;
    CNormalView* m_normalView = nullptr;
    CSettingsView* m_settingsView = nullptr;
    CLoginView* m_loginView = nullptr;

    // Bottom row.
    QToolButton* m_importMappingButton = nullptr;
    QToolButton* m_exportMappingButton = nullptr;

    // Status bar.
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusLeftLabel = nullptr;
    QLabel* m_statusRightLabel = nullptr;

    CWaitingWidget* m_waitingWidget = nullptr;

    // The refill under way (cmainwindow_rows.cpp), owned by whoever began it; it
    // clears this when it ends.
    class ListFill;
    ListFill* m_listFill = nullptr;

    // The login's focus, until the list it opened on has filled (cmainwindow_pages.cpp).
    bool m_loginSent = false;
    bool m_focusAfterLoginPending = false;
    QPointer<QWidget> m_focusLoginLeft;
    // The settings saves' failures still shown: the next save that succeeds takes them away.
    QStringList m_settingSaveFailures;

    int m_checkedItemCount = 0;
    int m_currentState = DISPLAY_MODE_ADDON_LIST;
    int m_sortBy = SORT_BY_NAME;
    int m_sortingOrder = SORT_ASCENDING;
    bool m_scanPromptShown = false;
    bool m_autoScanRunning = false;
    bool m_backgroundEnabled = true;
    QImage m_scaledBackground;
    QSize m_scaledBackgroundFor;
};
