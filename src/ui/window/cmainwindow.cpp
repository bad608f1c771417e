/*
 * Builds the main window and wires it to its model, pages and handlers. The constructor makes the
 * model, then the form, then runs initializeStyle, whose build methods fill a grid from top to
 * bottom: header, message list, toolbar, new mapping row, page stack, bottom row. The same
 * DISPLAY_MODE_ values serve as ids of the header buttons and as the pages' "displayChain"
 * property. Clicks go to handlers of the window, or straight to the model or the list page; the
 * pages report back through signals joined in connectPages.
 */
#include "ui/window/cmainwindow.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/clogger.h"
#include "model/cmainwindowmodel.h"
#include "ui/list/caddnewmappingitem.h"
#include "ui/pages/cloginview.h"
#include "ui/pages/csettingsview.h"
#include "ui/widgets/cstackedlist.h"
#include "ui/widgets/cwaitingwidget.h"
#include "ui/widgets/cwindowaccess.h"
#include "ui/widgets/cwindowtoolbutton.h"
#include "ui/widgets/viewstylesheets.h"

namespace {

// A page button of the header. Qt takes the other checkable buttons of an exclusive
// group out of the Tab chain whenever one of them gets the focus, as for radio
// buttons; each page button stays a Tab stop of its own. Its Toggle for screen readers
// switches the page as its click does.
class PageButton : public CWindowToolButton {
public:
    explicit PageButton(QWidget* parent) : CWindowToolButton(parent) { CWindowAccess::clickedByActions(this); }

protected:
    // The base call must come first: it is what strips the Tab flag from the other buttons. The
    // loop then adds the flag back with |, so that each button keeps the rest of its focus policy.
    void focusInEvent(QFocusEvent* event) override {
        CWindowToolButton::focusInEvent(event);
        if (QButtonGroup* buttons = group())
            for (QAbstractButton* button : buttons->buttons())
                button->setFocusPolicy(Qt::FocusPolicy(button->focusPolicy() | Qt::TabFocus));
    }
    // A page's key (Alt+D, ...) leaves the focus on the page's button, as Space on the
    // button does, rather than on a control of the page the user left.
    bool event(QEvent* event) override {
        // The focus moves before the base class turns the shortcut into a click, so it is already
        // on the button when the page changes. A disabled or hidden button must not take it.
        if (event->type() == QEvent::Shortcut && isEnabled() && isVisible()) setFocus(Qt::ShortcutFocusReason);
        return CWindowToolButton::event(event);
    }
};

// The button named and styled as a tool button of the window (and sized unless
// `sized` is false).
QToolButton* styledButton(QToolButton* button, char const* name, QString const& text, QString const& icon,
                          QString const& toolTip, int type, bool checkable, bool sized = true) {
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    // An empty icon path or tool tip means none: the property is left as it was.
    if (!icon.isEmpty()) button->setIcon(QIcon(QPixmap(icon)));
    if (!toolTip.isEmpty()) button->setToolTip(toolTip);
    CMainWindow::setButtonStyle(button, type, checkable);
    if (sized) CMainWindow::setButtonSize(button);
    return button;
}

// A new tool button of the window, named and styled.
template <typename Button = CWindowToolButton>
QToolButton* toolButton(QWidget* parent, char const* name, QString const& text, QString const& icon,
                        QString const& toolTip, int type, bool checkable, bool sized = true) {
    // The parent owns the new button. The template argument lets the header ask for PageButton
    // while the other rows take the default; both get the same styling from styledButton.
    return styledButton(new Button(parent), name, text, icon, toolTip, type, checkable, sized);
}

// The menu owns the action but does not show it yet: the caller still has to add it, which lets it
// choose the order and set separators between entries.
QAction* menuAction(QMenu* menu, char const* name, QString const& text) {
    auto* action = new QAction(text, menu);
    action->setObjectName(QLatin1String(name));
    return action;
}

}  // namespace

// The order of the steps counts: initializeStyle reads the stored placement and background choice
// from the model and lays its grid on the form's central widget, so both must exist by then.
CMainWindow::CMainWindow(QWidget* parent) : QMainWindow(parent) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Main Window loaded."));
    // The model comes first: the window's construction reads its stored preferences.
    m_model = new CMainWindowModel(this);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Setting up UI"));
    ui.setupUi(this);
    CV_LOG(LEVEL_TRACE, QStringLiteral("Finish setup UI"));
    initializeStyle();
    // The chain's first switch stored 4; until the next switch the login page counts
    // as the add-on list, which asks no question when it is left.
    m_currentState = DISPLAY_MODE_ADDON_LIST;
    m_scanPromptShown = false;
    m_autoScanRunning = false;
}

CMainWindow::~CMainWindow() {
    // The views go before the window does: no focus change may reach them then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Everything else goes with the Qt parent tree, the model and the chain included.
    if (m_headerLayout) m_headerLayout->deleteLater();
    // deleteLater only queues the deletion. If the parent tree destroys the layout first, Qt drops
    // the queued event with it, so nothing is deleted twice.
    if (m_toolbarLayout) m_toolbarLayout->deleteLater();
    if (m_bottomLayout) m_bottomLayout->deleteLater();
}

// Decides from its arguments alone. In an area of 1920 x 1040, a stored 800 x 600 window at (100,
// 100) ends at 900 and 700 and is kept; at (1200, 100) it would end at 2000, past 1920, so the
// default takes its place, centred at (560, 220). An empty stored rectangle lies at (0, 0), fails
// the first test and gets the default too.
WindowPlacement CMainWindow::placement(QRect const& stored, int storedState, QRect const& available) {
    // The state is a set of flags, so the maximized bit is tested alone; it wins over any stored
    // rectangle. The empty rectangle returned here is not used by applyPlacement.
    if (storedState & Qt::WindowMaximized) return {true, QRect()};
    // Compared with the area's sizes, not its edges.
    if (stored.x() > 0 && stored.y() > 0 && stored.y() + stored.height() <= available.height() &&
        stored.x() + stored.width() <= available.width())
        return {false, stored};
    return {false, QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(800, 600), available)};
}

void CMainWindow::applyPlacement() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen a fixed area stands in, large enough for the default window, which then
    // lands at (80, 50).
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 960, 700);
    const WindowPlacement where = placement(m_model->windowGeometry(), m_model->windowState(), available);
    if (where.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        setGeometry(where.geometry);  // the form's minimum size still applies
}

// Each step relies on earlier ones: the layouts exist before the build methods fill them, and
// connectPages needs the toolbar's Add button, the new mapping row and the pages. A new step that
// touches a widget must come after the build method that makes it.
void CMainWindow::initializeStyle() {
    setWindowIcon(readIcoFile(QStringLiteral(":/icons/AVFMSClient.ico")));
    CV_LOG(LEVEL_TRACE, QStringLiteral("Setting up window style."));
    applyPlacement();

    m_pageStack = new QStackedWidget(this);
    m_pageStack->setObjectName(QStringLiteral("pageStack"));
    // Made with the central widget as its parent, the grid is installed there at once. Widgets
    // added to it move from the window to the central widget.
    m_gridLayout = new QGridLayout(ui.centralWidget);
    m_gridLayout->setObjectName(QStringLiteral("centralGridLayout"));
    m_gridLayout->setContentsMargins(32, 16, 32, 16);
    // These rows have no parent until they join the grid. Widgets put into them before that stay
    // children of the window, and move under the central widget when the row is added.
    m_headerLayout = new QHBoxLayout;
    m_toolbarLayout = new QHBoxLayout;
    m_bottomLayout = new QHBoxLayout;
    m_headerRightLayout = new QVBoxLayout;
    m_headerRightLayout->setAlignment(Qt::AlignRight);
    m_headerButtonLayout = new QHBoxLayout;
    m_checkedItemCount = 0;

    buildHeader();
    m_messageList = new CStackedList(this);
    m_messageList->setObjectName(QStringLiteral("messageList"));
    m_messageList->setAccessibleName(tr("Messages"));
    m_gridLayout->addWidget(m_messageList, 1, 0);

    buildToolbar();
    m_toolbarLayout->setContentsMargins(0, 16, 0, 0);
    m_gridLayout->addLayout(m_toolbarLayout, 2, 0);

    m_addNewMappingItem = new CAddNewMappingItem(this);
    m_addNewMappingItem->setObjectName(QStringLiteral("newMappingItem"));
    m_gridLayout->addWidget(m_addNewMappingItem, 3, 0);

    buildPages();
    m_gridLayout->addWidget(m_pageStack, 4, 0);

    // Takes the window's size as it stands now, so it comes after applyPlacement. The overlay is
    // in no layout: the grid neither places nor resizes it.
    m_waitingWidget = new CWaitingWidget(this, size());
    m_waitingWidget->setObjectName(QStringLiteral("waitingWidget"));

    buildBottomRow();
    m_gridLayout->addLayout(m_bottomLayout, 5, 0, Qt::AlignLeft | Qt::AlignVCenter);

    buildStatusBar();
    m_statusLeftLabel->setText(QString());
    // No row is ticked yet, so the buttons that work on ticked rows start disabled. This waits
    // until here because buildTaskButtons leaves them enabled.
    m_updateButton->setEnabled(false);
    m_backupButton->setEnabled(false);
    m_restoreButton->setEnabled(false);

    ui.centralWidget->setLayout(m_gridLayout);
    connectPages();
    // Tab goes from control to control; a scrolled view takes the focus only from a
    // click, so that no Tab stop is an invisible one.
    for (QWidget* view : {static_cast<QWidget*>(m_messageList), static_cast<QWidget*>(m_normalView),
                          static_cast<QWidget*>(m_settingsView), static_cast<QWidget*>(m_loginView)})
        view->setFocusPolicy(Qt::ClickFocus);
    // A view scrolls to the control that gets the focus, also when Tab comes from
    // outside it (the wrap from the header to the list's last row).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // `now` is null when the focus leaves the program, and a view may hold no page yet; both
        // cases are passed over. The casts give the braced list a single element type.
        for (QScrollArea* view : {static_cast<QScrollArea*>(m_messageList), static_cast<QScrollArea*>(m_normalView),
                                  static_cast<QScrollArea*>(m_settingsView), static_cast<QScrollArea*>(m_loginView)})
            if (now && view->widget() && view->widget()->isAncestorOf(now)) view->ensureWidgetVisible(now);
    });
    // Qt calls the slots of a signal in the order they were connected, so the view has already
    // scrolled to the new control when this one runs.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { followFocusAfterLogin(old, now); });

    // The program starts behind the overlay until the model first hides it.
    m_messageList->pauseTimer();
    m_waitingWidget->show();
    // Children made after the overlay, such as the status bar, would otherwise lie above it.
    m_waitingWidget->raise();

    // Left until the widgets, pages and connections are in place. The constructor sets
    // m_currentState after this returns, replacing what the chain's first switch stored.
    registerResponseChain();

    m_backgroundEnabled = m_model->backgroundEnabled();
    setBackgroundEnabled(m_backgroundEnabled);

    // Brings the window to the front once it is shown.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // The hint is cleared again, so the window does not stay above others. setWindowFlags hides a
    // window that is already shown, so both calls belong here, before the first show().
    setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
}

// Puts the logo on the left and, on the right, a column with the banner above the page buttons. It
// needs m_gridLayout and the header layouts, and adds the finished row to the grid itself, unlike
// buildToolbar and buildBottomRow, whose rows initializeStyle adds.
void CMainWindow::buildHeader() {
    m_headerLayout->setSpacing(0);
    m_logoButton = new QToolButton(this);
    m_logoButton->setObjectName(QStringLiteral("logoButton"));
    m_logoButton->setStyleSheet(
        QStringLiteral("QToolButton{ border:none; background-image:url(:/main/images/aerovanta-logo-white.png); "
                       "background-repeat: none;}"));
    m_logoButton->setMinimumSize(256, 64);
    m_logoButton->setMaximumSize(256, 64);
    // The logo does nothing: named for screen readers, no Tab stop.
    m_logoButton->setAccessibleName(tr("Aerovanta"));
    m_logoButton->setFocusPolicy(Qt::NoFocus);

    m_bannerLabel = new QLabel(this);
    m_bannerLabel->setObjectName(QStringLiteral("bannerLabel"));
    m_bannerLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The & makes Alt+L the button's shortcut, which reaches PageButton::event. The empty string
    // leaves the button without a tool tip.
    m_loginButton = toolButton<PageButton>(this, "loginButton", tr("&Login"),
                                           QStringLiteral(":/main/images/account.png"), QString(), 1, true);
    // The mode is stored on the button itself as well as used as its group id below; the two must
    // stay the same.
    m_loginButton->setProperty("Role", DISPLAY_MODE_LOGIN);
    m_addonListButton = toolButton<PageButton>(this, "addonListButton", tr("A&ddon List"),
                                               QStringLiteral(":/main/images/logging.png"), QString(), 1, true);
    m_addonListButton->setProperty("Role", DISPLAY_MODE_ADDON_LIST);
    m_addonMappingsButton = toolButton<PageButton>(this, "addonMappingsButton", tr("Addon &Mappings"),
                                                   QStringLiteral(":/main/images/mapping.png"), QString(), 2, true);
    m_addonMappingsButton->setProperty("Role", DISPLAY_MODE_ADDON_MAPPING);
    m_settingsButton = toolButton<PageButton>(this, "settingsButton", tr(" Se&ttings"),
                                              QStringLiteral(":/main/images/settings.png"), QString(), 3, true);
    // Named without the blank that spaces its text from its icon.
    m_settingsButton->setAccessibleName(tr("Settings"));

    // Each id is the display mode its button selects.
    m_headerButtonGroup = new QButtonGroup(this);
    m_headerButtonGroup->setObjectName(QStringLiteral("headerButtonGroup"));
    // A button group is exclusive unless told otherwise: checking one page button unchecks the
    // others, and a click on the checked one leaves it checked.
    m_headerButtonGroup->addButton(m_loginButton, DISPLAY_MODE_LOGIN);
    m_headerButtonGroup->addButton(m_addonListButton, DISPLAY_MODE_ADDON_LIST);
    m_headerButtonGroup->addButton(m_addonMappingsButton, DISPLAY_MODE_ADDON_MAPPING);
    m_headerButtonGroup->addButton(m_settingsButton, DISPLAY_MODE_SETTINGS);

    m_headerLayout->addWidget(m_logoButton);
    // Spare width is shared by the stretches on both sides of a 32 pixel gap, and the gap remains
    // when there is none to share.
    m_headerLayout->addStretch(1);
    m_headerLayout->addSpacing(32);
    m_headerLayout->addStretch(1);
    m_headerLayout->addLayout(m_headerRightLayout);
    m_headerRightLayout->addWidget(m_bannerLabel);
    m_headerRightLayout->addLayout(m_headerButtonLayout);
    // The joined button shapes meet without a gap.
    m_headerButtonLayout->setSpacing(0);
    m_headerButtonLayout->addStretch(1);
    m_headerButtonLayout->addWidget(m_loginButton);
    m_headerButtonLayout->addWidget(m_addonListButton);
    m_headerButtonLayout->addWidget(m_addonMappingsButton);
    m_headerButtonLayout->addWidget(m_settingsButton);
    m_gridLayout->addLayout(m_headerLayout, 0, 0, Qt::AlignLeft | Qt::AlignTop);
}

// Qt's default Tab order follows the creation of the widgets. They are built in the same order as
// they stand in the row, so a new button should be made at the point that matches its place.
void CMainWindow::buildToolbar() {
    buildSelectButton();
    buildTaskButtons();
    buildSortButton();
    buildViewButtons();
    buildFilterEdit();

    for (QWidget* widget : {m_selectButton, m_updateButton, m_backupButton, m_restoreButton, m_removeButton})
        m_toolbarLayout->addWidget(widget);
    // The stretch keeps the buttons for ticked rows at the left and pushes the rest to the right.
    // A hidden widget takes no room in the layout, so the buttons of different views can share
    // this row without gaps.
    m_toolbarLayout->addStretch(1);
    for (QWidget* widget : {static_cast<QWidget*>(m_refreshButton), static_cast<QWidget*>(m_sortButton),
                            static_cast<QWidget*>(m_scanButton), static_cast<QWidget*>(m_addButton),
                            static_cast<QWidget*>(m_saveMappingButton), static_cast<QWidget*>(m_saveSettingsButton),
                            static_cast<QWidget*>(m_filterEdit)})
        m_toolbarLayout->addWidget(widget);
}

// The select button, its select-all box and its menu.
void CMainWindow::buildSelectButton() {
    // The button has three parts that act on their own: its face, its menu arrow and the check box
    // laid over the face. A click on the box goes to the box's handlers, not to the button's.
    m_selectButton = new CWindowToolButton(this);
    // The select-all box on it is its child for screen readers, beside the menu that Qt
    // lists for a split button.
    CWindowAccess::menuIsChild(m_selectButton, QAccessible::ButtonMenu, true);
    m_selectButton->setObjectName(QStringLiteral("selectButton"));
    m_selectButton->setToolTip(QStringLiteral("Select all"));
    m_selectButton->setAccessibleName(tr("Select"));
    setButtonStyle(m_selectButton, 0, false);
    m_selectButton->setGeometry(0, 0, 64, 32);
    // The fixed size also resizes the button at once, so the height read below for centring the
    // box is already 32.
    m_selectButton->setFixedSize(64, 32);
    m_selectAllCheckBox = new QCheckBox(m_selectButton);
    // Its Toggle for screen readers clicks it, so that the rows follow.
    CWindowAccess::clickedByActions(m_selectAllCheckBox);
    m_selectAllCheckBox->setObjectName(QStringLiteral("selectAllCheckBox"));
    m_selectAllCheckBox->setAccessibleName(tr("Select all"));
    // Lets the box show that only some rows are ticked. Clicks step through that state as well:
    // unchecked, partly checked, checked, then unchecked again.
    m_selectAllCheckBox->setTristate(true);
    m_selectAllCheckBox->setCursor(Qt::PointingHandCursor);
    // At its own size, centred between the button's top and bottom.
    m_selectAllCheckBox->resize(m_selectAllCheckBox->sizeHint());
    // The box is a plain child outside any layout, so its place is computed by hand: a box 16
    // pixels high gets y = (32 - 16) / 2 = 8.
    m_selectAllCheckBox->move(18, (m_selectButton->height() - m_selectAllCheckBox->height()) / 2);

    m_selectMenu = new QMenu(this);
    m_selectMenu->setObjectName(QStringLiteral("selectMenu"));
    CWindowAccess::entriesCloseMenus(m_selectMenu);
    m_selectAllAction = menuAction(m_selectMenu, "selectAllAction", QStringLiteral("Select All"));
    m_selectNoneAction = menuAction(m_selectMenu, "selectNoneAction", QStringLiteral("Select None"));
    m_selectInverseAction = menuAction(m_selectMenu, "selectInverseAction", QStringLiteral("Select Inverse"));
    m_selectOutdatedAction = menuAction(m_selectMenu, "selectOutdatedAction", QStringLiteral("Select Outdated"));
    m_selectErroneousAction = menuAction(m_selectMenu, "selectErroneousAction", QStringLiteral("Select Erroneous"));
    m_selectMenu->addAction(m_selectAllAction);
    m_selectMenu->addAction(m_selectNoneAction);
    m_selectMenu->addAction(m_selectInverseAction);
    m_selectMenu->addSeparator();
    m_selectMenu->addAction(m_selectOutdatedAction);
    m_selectMenu->addSeparator();
    m_selectMenu->addAction(m_selectErroneousAction);
    // setMenu does not take ownership; the menu is freed through its parent, the window.
    m_selectButton->setMenu(m_selectMenu);
    // Splits the button: the face sends clicked, while the arrow part opens the menu.
    m_selectButton->setPopupMode(QToolButton::MenuButtonPopup);

    connect(m_selectAllAction, &QAction::triggered, m_selectAllAction, [this] { onSelectAllActionTriggered(); });
    connect(m_selectNoneAction, &QAction::triggered, m_selectNoneAction, [this] { onSelectNoneActionTriggered(); });
    connect(m_selectOutdatedAction, &QAction::triggered, this, &CMainWindow::onSelectOutdatedMenuItemClicked);
    connect(m_selectInverseAction, &QAction::triggered, this, &CMainWindow::onSelectInverseMenuItemClicked);
    connect(m_selectButton, &QToolButton::clicked, m_selectButton, [this] { onSelectAllButtonClicked(); });
    connect(m_selectErroneousAction, &QAction::triggered, this, &CMainWindow::onSelectErroneousMenuItemClicked);
    // stateChanged is also sent when code sets the state, clicked only for a real or simulated
    // click. A click therefore runs both handlers, this one first, while an update from code
    // reaches only this one.
    connect(m_selectAllCheckBox, &QCheckBox::stateChanged, m_selectAllCheckBox,
            [this](int state) { onSelectAllCheckBoxStateChanged(state); });
    connect(m_selectAllCheckBox, &QCheckBox::clicked, m_selectAllCheckBox, [this] { onSelectAllCheckBoxClicked(); });
}

// The buttons that act on the ticked rows, and Refresh.
void CMainWindow::buildTaskButtons() {
    m_updateButton = toolButton(this, "updateButton", tr("&Update"), QStringLiteral(":/main/images/update.png"),
                                QStringLiteral("Update selected item(s)"), 0, false);
    m_backupButton = toolButton(this, "backupButton", tr("&Backup"), QStringLiteral(":/main/images/backup.png"),
                                QStringLiteral("Backup selected item(s)"), 0, false);
    m_restoreButton = toolButton(this, "restoreButton", tr("&Restore"), QStringLiteral(":/main/images/restore.png"),
                                 QStringLiteral("Restore selected item(s)"), 0, false);
    m_removeButton = toolButton(this, "removeButton", tr("&Remove"), QStringLiteral(":/main/images/close-big.png"),
                                QStringLiteral("Remove selected item(s) from mapping"), 0, false);
    // Starts hidden, unlike the buttons beside it, which initializeStyle disables but leaves in
    // sight.
    m_removeButton->setVisible(false);
    m_refreshButton = toolButton(this, "refreshButton", tr("Re&fresh"), QStringLiteral(":/main/images/rescan.png"),
                                 QStringLiteral("Refresh current mapping"), 0, false);
    connect(m_updateButton, &QToolButton::clicked, m_updateButton, [this] { onBulkUpdateClicked(); });
    connect(m_backupButton, &QToolButton::clicked, m_backupButton, [this] { onBulkBackupClicked(); });
    connect(m_restoreButton, &QToolButton::clicked, this, &CMainWindow::onRestoreItemButtonClicked);
    connect(m_removeButton, &QToolButton::clicked, m_removeButton, [this] { onBulkRemoveClicked(); });
    connect(m_refreshButton, &QToolButton::clicked, this, &CMainWindow::onRefreshItemButtonClicked);
}

// The Sort button and its menu; checking "Sort by Name" runs its handler at once,
// which finds no list yet and so neither sorts nor stores anything.
void CMainWindow::buildSortButton() {
    auto* sort = new CWindowToolButton(this);
    // Qt would tell its face's click as a second Show menu: Press turns the order.
    // Marked before its text is set, which asks for its interface.
    CWindowAccess::menuIsChild(sort, QAccessible::ButtonMenu, true);
    m_sortButton =
        styledButton(sort, "sortButton", QStringLiteral("S&ort"), QStringLiteral(":/main/images/sortascending.png"),
                     QStringLiteral("Sort addon"), 0, false, false);
    // The split into face and arrow is set before the size, so that setButtonSize meets the button
    // in its final form; that is why styledButton was told not to size it.
    m_sortButton->setPopupMode(QToolButton::MenuButtonPopup);
    setButtonSize(m_sortButton);
    // The button is the menu's parent and frees it, since setMenu further down does not take
    // ownership.
    m_sortMenu = new QMenu(m_sortButton);
    m_sortMenu->setObjectName(QStringLiteral("sortMenu"));
    CWindowAccess::entriesCloseMenus(m_sortMenu);
    m_sortByNameAction = menuAction(m_sortMenu, "sortByNameAction", tr("Sort by Name"));
    m_sortBySimulatorAction = menuAction(m_sortMenu, "sortBySimulatorAction", tr("Sort by Simulator"));
    m_sortByStatusAction = menuAction(m_sortMenu, "sortByStatusAction", tr("Sort by Status"));
    for (QAction* action : {m_sortByNameAction, m_sortBySimulatorAction, m_sortByStatusAction})
        action->setCheckable(true);
    // changed is sent for any change of the action, unchecking included. When the user picks
    // another order, the handler of the entry that loses its check runs as well as that of the new
    // one. The entries were made checkable before these connections, so that step runs no handler.
    connect(m_sortByNameAction, &QAction::changed, m_sortByNameAction, [this] { onSortByNameChanged(); });
    connect(m_sortBySimulatorAction, &QAction::changed, m_sortBySimulatorAction,
            [this] { onSortBySimulatorChanged(); });
    connect(m_sortByStatusAction, &QAction::changed, m_sortByStatusAction, [this] { onSortByStatusChanged(); });
    m_sortBy = SORT_BY_NAME;
    // The group is exclusive by default, so a single sort key is checked at a time.
    m_sortActionGroup = new QActionGroup(this);
    m_sortActionGroup->setObjectName(QStringLiteral("sortActionGroup"));
    for (QAction* action : {m_sortByNameAction, m_sortBySimulatorAction, m_sortByStatusAction}) {
        m_sortActionGroup->addAction(action);
        m_sortMenu->addAction(action);
    }
    // Sent by the button's face alone; choosing an entry of the menu goes through the changed
    // handlers above.
    connect(m_sortButton, &QToolButton::clicked, this, &CMainWindow::onSortingItemTriggered);
    m_sortButton->setMenu(m_sortMenu);
    // Comes after the connections and the group, so that the handler does run and the entry
    // already excludes the other two.
    m_sortByNameAction->setChecked(true);
    m_sortingOrder = SORT_ASCENDING;
}

// The buttons that only some views show: Scan, Add and the two Save buttons.
void CMainWindow::buildViewButtons() {
    m_scanButton = toolButton(this, "scanButton", tr("Sca&n"), QStringLiteral(":/main/images/scan.png"),
                              QStringLiteral("Scan your hard drive for existing addons"), 0, false);
    m_scanButton->setVisible(false);
    // Goes straight to the model, so the model must exist before the toolbar is built.
    connect(m_scanButton, &QToolButton::clicked, m_model, &CMainWindowModel::onScanAddonClicked);
    m_addButton = toolButton(this, "addButton", tr("&Add"), QStringLiteral(":/main/images/plus.png"),
                             QStringLiteral("Add a mapping"), 0, false);
    // Its click is connected in connectPages, because the list page that receives it is not built
    // yet.
    m_addButton->setVisible(false);
    m_saveMappingButton = toolButton(this, "saveMappingButton", tr("&Save"), QStringLiteral(":/main/images/save.png"),
                                     QStringLiteral("Save your current mapping"), 0, false);
    m_saveMappingButton->setVisible(false);
    connect(m_saveMappingButton, &QToolButton::clicked, m_saveMappingButton, [this] { onSaveMappingClicked(); });
    // Both Save buttons answer to Alt+S. The key stays unambiguous as long as no more than one of
    // them is visible, so a view should not show the two together.
    m_saveSettingsButton = toolButton(this, "saveSettingsButton", tr("&Save"), QStringLiteral(":/main/images/save.png"),
                                      QStringLiteral("Save your current setting"), 0, false);
    m_saveSettingsButton->setVisible(false);
    connect(m_saveSettingsButton, &QToolButton::clicked, m_saveSettingsButton, [this] { onSaveSettingsClicked(); });
}

// The filter box and its clear button.
void CMainWindow::buildFilterEdit() {
    m_filterEdit = new QLineEdit(this);
    m_filterEdit->setObjectName(QStringLiteral("filterEdit"));
    m_filterEdit->setPlaceholderText(tr("Type to filter by name..."));
    m_filterEdit->setAccessibleName(tr("Filter by name"));
    m_filterEdit->setStyleSheet(formEditStylesheet());
    // The clear button's position below is worked out from this size: 228 + 28 = 256 puts it flush
    // with the right end, at the full height of 32. Change both together.
    m_filterEdit->setFixedSize(256, 32);
    m_filterEdit->setContentsMargins(5, 0, 0, 0);
    m_filterEdit->setMaxLength(24);
    // textChanged is sent for text set by code as well as for typing, so emptying the box from a
    // handler also updates the filter.
    connect(m_filterEdit, &QLineEdit::textChanged, this, &CMainWindow::setFilter);
    m_clearFilterButton = new CWindowToolButton(m_filterEdit);
    m_clearFilterButton->setObjectName(QStringLiteral("clearFilterButton"));
    m_clearFilterButton->setIcon(QIcon(QPixmap(QStringLiteral(":/main/images/clear.png"))));
    m_clearFilterButton->setAccessibleName(tr("Clear filter"));
    setButtonStyle(m_clearFilterButton, 3, false);
    m_clearFilterButton->setGeometry(228, 0, 28, 32);
    connect(m_clearFilterButton, &QToolButton::clicked, m_clearFilterButton, [this] { onClearFilterClicked(); });
}

// The stack holds three pages for the four modes of the header; DISPLAY_MODE_ADDON_MAPPING gets no
// page of its own here. The first page added, the list, becomes the current one until something
// switches the stack.
void CMainWindow::buildPages() {
    m_pageStack->setAutoFillBackground(true);
    m_normalView = new CNormalView(this);
    m_normalView->setObjectName(QStringLiteral("normalView"));
    m_normalView->setFrameShape(QFrame::NoFrame);
    // Marks the page with the display mode it belongs to, with the same values as the header
    // buttons' ids.
    m_normalView->setProperty("displayChain", DISPLAY_MODE_ADDON_LIST);
    m_normalView->setAutoFillBackground(true);
    m_normalView->setAccessibleName(listViewName(DISPLAY_MODE_ADDON_LIST));
    m_settingsView = new CSettingsView(this);
    m_settingsView->setObjectName(QStringLiteral("settingsView"));
    m_settingsView->setFrameShape(QFrame::NoFrame);
    m_settingsView->setProperty("displayChain", DISPLAY_MODE_SETTINGS);
    m_loginView = new CLoginView(this);
    m_loginView->setObjectName(QStringLiteral("loginView"));
    m_loginView->setFrameShape(QFrame::NoFrame);
    m_loginView->setProperty("displayChain", DISPLAY_MODE_LOGIN);
    m_pageStack->addWidget(m_normalView);
    m_pageStack->addWidget(m_settingsView);
    m_pageStack->addWidget(m_loginView);
}

void CMainWindow::buildBottomRow() {
    // Makes one button of the row, adds it to m_bottomLayout and returns it. The buttons appear
    // from left to right in the order of the calls.
    auto bottomButton = [this](char const* name, QString const& text, QString const& icon, QString const& toolTip) {
        auto* button = new CWindowToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(text);
        button->setIcon(QIcon(QPixmap(icon)));
        button->setToolTip(toolTip);
        // Equal minimum and maximum sizes fix the button at 164 x 32; setButtonSize is not used in
        // this row.
        button->setMinimumSize(164, 32);
        button->setMaximumSize(164, 32);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoRaise(true);
        setButtonStyle(button, 0, false);
        // Starts hidden, so the row takes no button space until a view shows it.
        button->setVisible(false);
        m_bottomLayout->addWidget(button);
        return button;
    };
    m_importMappingButton =
        bottomButton("importMappingButton", tr("&Import Mapping"), QStringLiteral(":/main/images/import.png"),
                     QStringLiteral("Import current mapping"));
    m_exportMappingButton =
        bottomButton("exportMappingButton", tr("&Export Mapping"), QStringLiteral(":/main/images/export.png"),
                     QStringLiteral("Export current mapping"));
    // Works on a copy of the palette and changes the background role alone, so the text and other
    // colours stay.
    QPalette white = m_exportMappingButton->palette();
    white.setBrush(QPalette::All, m_exportMappingButton->backgroundRole(), QBrush(Qt::white));
    m_exportMappingButton->setPalette(white);
    connect(m_importMappingButton, &QToolButton::clicked, m_importMappingButton, [this] { onImportMappingClicked(); });
    connect(m_exportMappingButton, &QToolButton::clicked, m_exportMappingButton, [this] { onExportMappingClicked(); });
}

void CMainWindow::buildStatusBar() {
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("windowStatusBar"));
    m_statusBar->setStyleSheet(QStringLiteral("QStatusBar::item {border: none;}"));
    clearBackground(m_statusBar);
    // The window takes ownership of the new bar and discards the old one, so no pointer to the
    // form's bar may be used after this.
    setStatusBar(m_statusBar);  // the form's status bar goes

    // Makes a label centred vertically, with the given side alignment and margins. The font is
    // sized in pixels, so the text height does not follow the system's points-per-inch setting.
    auto statusLabel = [this](char const* name, Qt::Alignment alignment, QMargins margins) {
        auto* label = new QLabel(m_statusBar);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(alignment | Qt::AlignVCenter);
        label->setContentsMargins(margins);
        QFont font = label->font();
        font.setPixelSize(11);
        label->setFont(font);
        return label;
    };
    m_statusLeftLabel = statusLabel("statusLeftLabel", Qt::AlignLeft, QMargins(32, 0, 0, 0));
    m_statusRightLabel = statusLabel("statusRightLabel", Qt::AlignRight, QMargins(0, 0, 16, 0));
    m_statusRightLabel->setText(tr("DATA PROVIDED BY TREMAVIK"));
    m_statusBar->addWidget(m_statusLeftLabel, 0);
    // The stretch of 1 against 0 gives this label all the width the left one leaves, and its right
    // alignment then puts the text at the window's edge. Labels added with addWidget are covered
    // while the bar shows a temporary message.
    m_statusBar->addWidget(m_statusRightLabel, 1);
}

// Joins the pages, the new mapping row and the Add button; it runs once, after all of them are
// built. A second call would connect everything twice and run each handler twice per signal.
void CMainWindow::connectPages() {
    connect(m_normalView, &CNormalView::onAddonAdded, this, &CMainWindow::addNewAddon);
    connect(m_normalView, &CNormalView::addonAddError, m_normalView,
            [this](Exception const& ex) { onAddonAddErrorReceived(ex); });
    connect(m_normalView, &CNormalView::onAddonRemoved, this, &CMainWindow::onAddonRemoved);
    connect(m_loginView, &CLoginView::validatingUser, m_loginView, [this] { onValidatingUser(); });
    connect(m_loginView, &CLoginView::loginNotSent, m_loginView,
            [this](QString const& reason) { onLoginNotSent(reason); });
    connect(m_loginView, &CLoginView::userAuthFailed, m_loginView,
            [this](Exception const& ex) { onUserAuthFailed(ex); });
    connect(m_settingsView, &CSettingsView::settingSaved, m_settingsView, [this] { onSettingSaved(); });
    connect(m_settingsView, &CSettingsView::settingSaveFailed, m_settingsView,
            [this](QString const& reason) { onSettingSaveFailed(reason); });
    connect(m_addButton, &QToolButton::clicked, m_normalView, &CNormalView::onAddAddonButtonClicked);
    // A signal passed on as another signal: errors from the new mapping row come out of the list
    // page's addonAddError and so reach onAddonAddErrorReceived, the same handler as the page's
    // own errors.
    connect(m_addNewMappingItem, &CAddNewMappingItem::onAddonAddError, m_normalView, &CNormalView::addonAddError);
    connect(m_addNewMappingItem, &CAddNewMappingItem::onRevertButtonClicked, m_normalView,
            &CNormalView::onAddonRevertButtonClicked);
    connect(m_addNewMappingItem, &CAddNewMappingItem::onAddonSelected, m_normalView, &CNormalView::onAddonSelected);
}

// The window keeps ownership of the widgets and the model that its accessors hand out; callers
// must not delete them.
CSettingsView* CMainWindow::settingsView() const {
    return m_settingsView;
}

QStackedWidget* CMainWindow::pageContainer() const {
    return m_pageStack;
}

CNormalView* CMainWindow::normalView() {
    return m_normalView;
}

CAddNewMappingItem* CMainWindow::addAddonItem() const {
    return m_addNewMappingItem;
}

CMainWindowModel* CMainWindow::model() const {
    return m_model;
}

// Changes the pointer alone. Connections made during construction, such as the Scan button's, stay
// with the model they were made to, and the new model does not become a child of the window here.
void CMainWindow::setModel(CMainWindowModel* model) {
    m_model = model;
}

int CMainWindow::checkedItemCount() const {
    return m_checkedItemCount;
}

int CMainWindow::sortBy() const {
    return m_sortBy;
}

int CMainWindow::sortingOrder() const {
    return m_sortingOrder;
}

bool CMainWindow::scanPromptShown() const {
    return m_scanPromptShown;
}

bool CMainWindow::autoScanRunning() const {
    return m_autoScanRunning;
}

bool CMainWindow::isBackgroundEnabled() const {
    return m_backgroundEnabled;
}

QMetaObject::Connection CMainWindow::connectOperationButtonClicked(
    QObject* context, std::function<void(CommandButtonClickedInfo const&)> handler) {
    // The lambda keeps its own copy of the handler for as long as the connection lasts. The
    // connection ends with the window, with `context`, or when the caller disconnects the returned
    // handle. The handler must not be empty: calling an empty std::function throws.
    return connect(this, &CMainWindow::operationButtonClicked, context,
                   [handler](CommandButtonClickedInfo const& info) { handler(info); });
}

QString CMainWindow::askForMappingFolder(QString const& title, QString const& startFolder) {
    // Blocks until the user answers; a cancelled dialog gives a null string, which the caller has
    // to check for.
    return QFileDialog::getExistingDirectory(this, title, startFolder, QFileDialog::DontConfirmOverwrite);
}

// Asks with a modal box and turns the result into an enum value before returning, since the
// buttons belong to the local box and are gone once it is destroyed.
EScanSaveAnswer CMainWindow::askSaveBeforeScan(QString const& title, QString const& text) {
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    QAbstractButton* abort = box.addButton(QMessageBox::Abort);
    QAbstractButton* proceed = box.addButton(tr("Save and Proceed"), QMessageBox::ActionRole);
    // Esc and the box's close button count as a click on Abort, so dismissing the question never
    // starts a save.
    box.setEscapeButton(abort);
    // Runs an event loop of its own: timers and other events are still handled while the box is
    // open.
    box.exec();
    if (box.clickedButton() == proceed) return SCAN_SAVE_AND_PROCEED;
    if (box.clickedButton() == abort) return SCAN_SAVE_ABORT;
    // Reached when the box ends without a clicked button, for instance when it is finished through
    // done(); kept apart from Abort so the caller can tell the two.
    return SCAN_SAVE_NEITHER_BUTTON;
}

bool CMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Holds nothing back itself: whether the event goes on to `watched` is decided by the base
    // class.
    return QMainWindow::eventFilter(watched, event);
}
