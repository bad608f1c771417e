/*
 * Checks the frame of the main window: the state it is built in, the names and sizes of its
 * controls, its placement on the screen, its theme, its waiting overlay and its dialogs. Many
 * tests build a window, look its controls up by object name and compare what Qt reports for them,
 * so the names act as the contract between window and tests. The placement and style sheet tables
 * call static functions of CMainWindow and need no window. Tests that must act before or during
 * the show construct CMainWindow themselves, after setting the passive start. Nothing is carried
 * from one slot to the next in the class itself.
 */
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>

#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "ui/widgets/cwaitingwidget.h"
#include "ui/window/cmainwindow.h"

using cvgui::state;

namespace {

// The tool-button style sheet as given, with "%0" for the border of the shape.
const QString kButtonTemplate = QStringLiteral(
    "QToolButton  { \tbackground-color: rgb(255, 255, 255);\tborder: 1px solid rgb(173, 173, 173);\t%0\tcolor: "
    "rgb(51, 51, 51);}QToolButton:checked , QToolButton:hover  { \tbackground-color: rgb(235, 235, 235);\tborder: "
    "1px solid rgb(173, 173, 173);\t%0\tcolor: rgb(51, 51, 51);}QToolButton::menu-button  { \tbackground-color: "
    "rgb(255, 255, 255);\tborder: 1px solid rgb(173, 173, 173);\tborder-top-right-radius: "
    "4px;\tborder-bottom-right-radius: 4px;\tcolor: rgb(51, 51, 51);}QToolButton::menu-button:hover  { "
    "\tbackground-color: rgb(235, 235, 235);\tborder: 1px solid rgb(173, 173, 173);\tborder-top-right-radius: "
    "4px;\tborder-bottom-right-radius: 4px;\tcolor: rgb(51, 51, 51);}QToolButton::disabled { \tbackground-color: "
    "rgb(255, 255, 255);\tborder: 1px solid rgb(173, 173, 173);\t%0\tcolor: rgb(112, 112, 112);}");

// Every control the frame builds, by object name.
const QStringList kControls = {"logoButton",
                               "bannerLabel",
                               "loginButton",
                               "addonListButton",
                               "addonMappingsButton",
                               "settingsButton",
                               "headerButtonGroup",
                               "messageList",
                               "selectButton",
                               "selectAllCheckBox",
                               "selectMenu",
                               "selectAllAction",
                               "selectNoneAction",
                               "selectInverseAction",
                               "selectOutdatedAction",
                               "selectErroneousAction",
                               "updateButton",
                               "backupButton",
                               "restoreButton",
                               "removeButton",
                               "refreshButton",
                               "sortButton",
                               "sortMenu",
                               "sortByNameAction",
                               "sortBySimulatorAction",
                               "sortByStatusAction",
                               "sortActionGroup",
                               "scanButton",
                               "addButton",
                               "saveMappingButton",
                               "saveSettingsButton",
                               "filterEdit",
                               "clearFilterButton",
                               "newMappingItem",
                               "pageStack",
                               "normalView",
                               "settingsView",
                               "loginView",
                               "importMappingButton",
                               "exportMappingButton",
                               "windowStatusBar",
                               "statusLeftLabel",
                               "statusRightLabel",
                               "waitingWidget"};

// Names that the style sheets of the rows and messages select: no control of the
// frame may carry them.
const QStringList kStyleSheetNames = {"backgroundLabel", "addonListBackground", "m_backgroundLabel", "m_pathLabel"};

// Reads the Active colour group outright, so the result does not depend on whether the test window
// has the focus at that moment.
QColor brushColor(QWidget* widget, QPalette::ColorRole role) {
    return widget->palette().brush(QPalette::Active, role).color();
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestMainWindowFrame : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again before each row of a data table, so
    // the setting is in place before a window is built.
    void init() { cvgui::keepServerLocal(); }

    void constructionShowsTheLoginPageBehindTheOverlay() {
        auto window = cvgui::makeWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Aerovanta Cyclevane"));
        QCOMPARE(window->minimumSize(), QSize(960, 480));
        // The mode and the page are separate things here: the window already reports the add-on
        // list as its mode while the page stack below still shows the login page.
        QCOMPARE(window->currentState(), int(DISPLAY_MODE_ADDON_LIST));
        QCOMPARE(window->sortBy(), int(SORT_BY_NAME));
        QCOMPARE(window->sortingOrder(), int(SORT_ASCENDING));
        QCOMPARE(window->checkedItemCount(), 0);
        QVERIFY(!window->scanPromptShown());
        QVERIFY(!window->autoScanRunning());
        QVERIFY(window->isBackgroundEnabled());
        // The window is the model's QObject parent, so the model is deleted together with it.
        QCOMPARE(window->model()->parent(), window.get());

        QWidget* w = window.get();
        // Taken before the checks because a failing QVERIFY2 in the loop below would not say which
        // name was wrong; the dump is printed as its message instead.
        const QString dump = cvgui::dump(w);
        QCOMPARE(state(w, "loginButton"), QStringLiteral("shown checked"));
        QCOMPARE(state(w, "settingsButton"), QStringLiteral("shown unchecked"));
        QCOMPARE(state(w, "addonListButton"), QStringLiteral("hidden unchecked"));
        QCOMPARE(state(w, "addonMappingsButton"), QStringLiteral("hidden unchecked"));
        for (const char* name : {"selectButton", "removeButton", "refreshButton", "sortButton", "scanButton",
                                 "addButton", "saveMappingButton", "saveSettingsButton", "filterEdit", "newMappingItem",
                                 "importMappingButton", "exportMappingButton"})
            QVERIFY2(state(w, name) == QStringLiteral("hidden"), qPrintable(dump));
        // These three are also disabled, unlike the controls above. The comparison is with the
        // whole state text, so a button that is hidden but enabled fails.
        for (const char* name : {"updateButton", "backupButton", "restoreButton"})
            QCOMPARE(state(w, name), QStringLiteral("hidden disabled"));
        QCOMPARE(state(w, "waitingWidget"), QStringLiteral("shown"));
        // The page's index in the stack is not its mode: the login page sits at index 2 and
        // belongs to mode 4.
        QCOMPARE(window->pageContainer()->currentIndex(), 2);
        QCOMPARE(window->pageContainer()->currentWidget(), cvgui::find(w, "loginView"));
        QCOMPARE(cvgui::find<QLabel>(w, "statusLeftLabel")->text(), QString());
        QCOMPARE(cvgui::find<QLabel>(w, "statusRightLabel")->text(), QStringLiteral("DATA PROVIDED BY TREMAVIK"));
        QCOMPARE(window->statusBar(), cvgui::find<QStatusBar>(w, "windowStatusBar"));
        QCOMPARE(cvgui::find<QAction>(w, "sortByNameAction")->isChecked(), true);
        // The pages and the modes that show them.
        QCOMPARE(cvgui::find(w, "normalView")->property("displayChain").toInt(), 1);
        // A missing property would read as 0 through toInt(), which matches none of the expected
        // modes, so these lines also prove that the property is set.
        QCOMPARE(cvgui::find(w, "settingsView")->property("displayChain").toInt(), 3);
        QCOMPARE(cvgui::find(w, "loginView")->property("displayChain").toInt(), 4);
        // The header's ids are the modes the buttons select.
        auto* group = cvgui::find<QButtonGroup>(w, "headerButtonGroup");
        // id() returns -1 for a button outside the group, so these four comparisons check
        // membership as well as the number.
        QCOMPARE(group->id(cvgui::find<QAbstractButton>(w, "loginButton")), 4);
        QCOMPARE(group->id(cvgui::find<QAbstractButton>(w, "addonListButton")), 1);
        QCOMPARE(group->id(cvgui::find<QAbstractButton>(w, "addonMappingsButton")), 2);
        QCOMPARE(group->id(cvgui::find<QAbstractButton>(w, "settingsButton")), 3);
        QVERIFY(group->exclusive());
        // The window icon holds every size of the program icon.
        QCOMPARE(window->windowIcon().availableSizes(),
                 (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)}));
        cvgui::grabPng(w, "construction");
    }

    void everyControlIsNamedOnce() {
        auto window = cvgui::makeWindow();
        for (QString const& name : kControls) {
            // The search is recursive and asks for QObject, so it finds actions, menus and button
            // groups as well as widgets. Two objects sharing a name would make a lookup by name
            // ambiguous, hence exactly one.
            const QList<QObject*> found = window->findChildren<QObject*>(name);
            QVERIFY2(found.size() == 1, qPrintable(QStringLiteral("%1 found %2 times").arg(name).arg(found.size())));
        }
        // This search is recursive too, so a page or message that carries one of these names right
        // after construction fails as well.
        for (QString const& name : kStyleSheetNames)
            QVERIFY2(window->findChildren<QObject*>(name).isEmpty(), qPrintable(name));

        // Controls of the frame itself; the pages, the message list, the overlay and
        // the new-mapping row name their own.
        const QList<QObject*> owners = {
            cvgui::find(window.get(), "normalView"),    cvgui::find(window.get(), "settingsView"),
            cvgui::find(window.get(), "loginView"),     cvgui::find(window.get(), "messageList"),
            cvgui::find(window.get(), "waitingWidget"), cvgui::find(window.get(), "newMappingItem")};
        // Walks every descendant, drops what is not the frame's own work, and demands a name from
        // whatever is left that counts as a control.
        for (QObject* object : window->findChildren<QObject*>()) {
            bool owned = false;
            // The climb starts at the parent, so an owner does not count as owned by itself and
            // stays subject to the check; only what lies beneath it is left out.
            for (QObject* up = object->parent(); up && !owned; up = up->parent()) owned = owners.contains(up);
            // Qt gives names with the prefix "qt_" to helper objects inside its own widgets, such
            // as the viewport of a scroll area.
            if (owned || object->objectName().startsWith(QLatin1String("qt_"))) continue;
            auto* action = qobject_cast<QAction*>(object);
            if (action && action->isSeparator()) continue;
            // A menu's own action stands for the menu.
            if (auto* menu = qobject_cast<QMenu*>(object->parent()); menu && menu->menuAction() == action) continue;
            // qobject_cast accepts subclasses, so a QToolButton or QCheckBox counts as a
            // QAbstractButton. Plain container widgets and layouts match none of the types and may
            // stay unnamed. The message below can use the parent freely, because an object found
            // by findChildren() has one.
            const bool control = qobject_cast<QAbstractButton*>(object) || qobject_cast<QLineEdit*>(object) ||
                                 qobject_cast<QLabel*>(object) || qobject_cast<QMenu*>(object) || action ||
                                 qobject_cast<QButtonGroup*>(object) || qobject_cast<QActionGroup*>(object) ||
                                 qobject_cast<QStackedWidget*>(object) || qobject_cast<QScrollArea*>(object);
            if (control)
                QVERIFY2(!object->objectName().isEmpty(),
                         qPrintable(QStringLiteral("an unnamed %1 under %2")
                                        .arg(QString::fromLatin1(object->metaObject()->className()),
                                             object->parent()->objectName())));
        }
    }

    // The state column holds Qt::WindowState bits: 1 is minimized, 2 maximized, 8 active. Rows
    // that expect a maximized window leave the expected rectangle empty, since placement() below
    // does not compare it.
    void placement_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<int>("state");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1920, 1080);
        // The fallback of 800 by 600 in the middle of the screen: (1920 - 800) / 2 = 560 and (1080
        // - 600) / 2 = 240.
        const QRect centred(560, 240, 800, 600);
        QTest::newRow("maximized") << QRect(10, 10, 960, 700) << 2 << screen << true << QRect();
        // The maximized bit has to be found among others: 2 | 8 is 10, so comparing the state for
        // equality with 2 would miss it.
        QTest::newRow("maximized and active") << QRect(0, 0, 960, 700) << (2 | 8) << screen << true << QRect();
        QTest::newRow("minimized only") << QRect(10, 10, 960, 700) << 1 << screen << false << QRect(10, 10, 960, 700);
        QTest::newRow("fits") << QRect(100, 50, 960, 700) << 0 << screen << false << QRect(100, 50, 960, 700);
        // Touching the limit still fits: 960 + 960 = 1920 and 380 + 700 = 1080.
        QTest::newRow("right edge on the area's width")
            << QRect(960, 380, 960, 700) << 0 << screen << false << QRect(960, 380, 960, 700);
        // 961 + 960 = 1921 exceeds the width of 1920 by one, so the stored rectangle is given up
        // as a whole, its size included.
        QTest::newRow("one pixel too wide") << QRect(961, 10, 960, 700) << 0 << screen << false << centred;
        // The same limit for the height: 381 + 700 = 1081 against 1080.
        QTest::newRow("one pixel too high") << QRect(10, 381, 960, 700) << 0 << screen << false << centred;
        // A stored position has to be above 0 on both axes. This row and the next three would all
        // fit the screen by their right and bottom edges, yet each falls back to the centre.
        QTest::newRow("x 0, the first start") << QRect(0, 0, 960, 700) << 0 << screen << false << centred;
        QTest::newRow("x 0") << QRect(0, 10, 960, 700) << 0 << screen << false << centred;
        QTest::newRow("y 0") << QRect(10, 0, 960, 700) << 0 << screen << false << centred;
        QTest::newRow("negative") << QRect(-5, 10, 960, 700) << 0 << screen << false << centred;
        // The sizes of the area count, not its edges; the request is centred in it.
        QTest::newRow("area below a menu bar, by its sizes")
            << QRect(10, 300, 960, 753) << 0 << QRect(0, 27, 1920, 1053) << false << QRect(10, 300, 960, 753);
        // The offset of the area is added to the centring: 27 + (1053 - 600) / 2 = 27 + 226 = 253,
        // with the half pixel dropped. The row before is kept because 300 + 753 = 1053 equals the
        // area's height, even though its own top is at 27.
        QTest::newRow("area below a menu bar, centred")
            << QRect(0, 0, 960, 700) << 0 << QRect(0, 27, 1920, 1053) << false << QRect(560, 253, 800, 600);
        // The 800 by 600 fallback fills this area exactly, so both offsets come out as 0.
        QTest::newRow("area smaller than the request")
            << QRect(0, 0, 960, 700) << 0 << QRect(0, 0, 800, 600) << false << QRect(0, 0, 800, 600);
    }

    void placement() {
        QFETCH(QRect, stored);
        QFETCH(int, state);
        QFETCH(QRect, available);
        QFETCH(bool, maximized);
        QFETCH(QRect, expected);
        const WindowPlacement where = CMainWindow::placement(stored, state, available);
        QCOMPARE(where.maximized, maximized);
        // For a maximized window the rectangle is left unchecked, so the table makes no promise
        // about what geometry then holds.
        if (!maximized) QCOMPARE(where.geometry, expected);
    }

    // With nothing stored the window takes the centred request, held to its minimum.
    void firstStartIsPlacedByTheCentredRequest() {
        // Set before the constructor runs, as in the other tests here that build CMainWindow
        // directly.
        CMainWindowModel::setPassiveStart(true);
        CMainWindow window(nullptr);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The expected position is worked out with placement() from the real screen, so the test
        // does not assume a resolution. The x of 0 in the stored rectangle forces the centred
        // fallback.
        const QRect request = CMainWindow::placement(QRect(0, 0, 960, 700), 0, available).geometry;
        QCOMPARE(window.geometry().topLeft(), request.topLeft());
        // expandedTo() takes the larger value on each axis: a request of 800 by 600 against the
        // minimum of 960 by 480 gives 960 by 600. The top left corner stays that of the narrower
        // request, so the window grows to the right and is not centred again.
        QCOMPARE(window.geometry().size(), request.size().expandedTo(QSize(960, 480)));
        QVERIFY(!(window.windowState() & Qt::WindowMaximized));
    }

    // Each row gives the text that stands in for "%0". The types 1, 2 and 3 are the left end, the
    // middle and the right end of a joined row of buttons; 0 and the two values tried outside that
    // range give a single button.
    void buttonStyleSheets_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("border");
        QTest::newRow("single") << 0 << "\tborder-radius: 4px;";
        QTest::newRow("left end")
            << 1 << "\tborder-right: none;\tborder-top-left-radius: 4px;\tborder-bottom-left-radius: 4px;";
        // Without a right border, the left border of the next button is the one line between the
        // two; otherwise the joint would be drawn twice as thick.
        QTest::newRow("middle") << 2 << "\tborder-right: none;";
        QTest::newRow("right end") << 3 << "\tborder-top-right-radius: 4px;\tborder-bottom-right-radius: 4px;";
        QTest::newRow("5 as single") << 5 << "\tborder-radius: 4px;";
        QTest::newRow("-1 as single") << -1 << "\tborder-radius: 4px;";
    }

    void buttonStyleSheets() {
        QFETCH(int, type);
        QFETCH(QString, border);
        // Pins the length of the expected text itself, counted with its "%0" marks still in place,
        // so an accidental edit of the long literal is noticed apart from a change in the window's
        // code.
        QCOMPARE(kButtonTemplate.size(), 787);
        // The template is copied first because replace() changes the string it is called on. It
        // fills in all the marks, so the normal, the checked and hover, and the disabled rules get
        // the same border.
        QCOMPARE(CMainWindow::toolbarButtonStylesheet(type), QString(kButtonTemplate).replace("%0", border));
    }

    void buttonsAreSizedByTheirText() {
        auto window = cvgui::makeWindow();
        auto* sort = cvgui::find<QToolButton>(window.get(), "sortButton");
        auto* update = cvgui::find<QToolButton>(window.get(), "updateButton");
        auto* settings = cvgui::find<QToolButton>(window.get(), "settingsButton");
        // Bold 13 px; the "&" of the mnemonic counts.
        QCOMPARE(sort->font().pixelSize(), 13);
        QCOMPARE(sort->font().weight(), int(QFont::Bold));
        // Measured with the button's own font, so the expected width follows the fonts of the
        // machine. The sort button gets 42 px beside its text where the two below get 24.
        QCOMPARE(sort->size(), QSize(sort->fontMetrics().horizontalAdvance("S&ort") + 42, 32));
        QCOMPARE(update->size(), QSize(update->fontMetrics().horizontalAdvance("&Update") + 24, 32));
        // The leading space of the text is part of the measured width, like the "&".
        QCOMPARE(settings->size(), QSize(settings->fontMetrics().horizontalAdvance(" Se&ttings") + 24, 32));
        // Equal minimum and maximum sizes mean the button is fixed, so a layout can neither
        // stretch nor squeeze it.
        QCOMPARE(sort->minimumSize(), sort->maximumSize());
        QCOMPARE(settings->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(settings->cursor().shape(), Qt::PointingHandCursor);
        // In the header the settings button is the right end, login the left end and the mappings
        // button a middle piece, so the types must match the order in which they stand.
        QCOMPARE(settings->styleSheet(), CMainWindow::toolbarButtonStylesheet(3));
        QCOMPARE(cvgui::find<QToolButton>(window.get(), "loginButton")->styleSheet(),
                 CMainWindow::toolbarButtonStylesheet(1));
        QCOMPARE(cvgui::find<QToolButton>(window.get(), "addonMappingsButton")->styleSheet(),
                 CMainWindow::toolbarButtonStylesheet(2));
        QCOMPARE(cvgui::find<QToolButton>(window.get(), "selectButton")->size(), QSize(64, 32));
        QCOMPARE(cvgui::find<QLineEdit>(window.get(), "filterEdit")->maxLength(), 24);
    }

    // The select-all box at its own size, 18 px in and centred between the select
    // button's top and bottom borders (the button draws them at y 0 and 31).
    void selectAllBoxIsCentred() {
        auto window = cvgui::makeWindow();
        // The select button is hidden in a new window, so the list view is opened before its
        // geometry is read and its picture taken.
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        auto* button = cvgui::find<QToolButton>(window.get(), "selectButton");
        auto* box = cvgui::find<QCheckBox>(window.get(), "selectAllCheckBox");
        QCOMPARE(box->parentWidget(), button);
        QCOMPARE(box->size(), box->sizeHint());
        // 32 px of button less a border row at the top and one at the bottom leave 30 rows for the
        // box.
        QVERIFY(box->height() < 30);
        QCOMPARE(box->x(), 18);
        // Integer division rounds down, so a box of 17 px sits at y 7 with 7 px above it and 8
        // below. That is why the comparison further down allows a difference of 1.
        QCOMPARE(box->y(), (32 - box->height()) / 2);
        const int above = box->y();
        // QRect::bottom() is the last row inside the rectangle, y + height - 1. With a box of 16
        // px at y 8 it is 23, and 32 - 23 - 1 = 8 px remain below.
        const int below = button->height() - box->geometry().bottom() - 1;
        QVERIFY2(qAbs(above - below) <= 1, qPrintable(QStringLiteral("%1 px above, %2 below").arg(above).arg(below)));
        // Clear of the top border: the button's own white between them.
        const QImage picture = button->grab().toImage();
        // grab() draws the button with its children, so a box that reached up to row 2 would show
        // in this pixel.
        QCOMPARE(picture.pixelColor(box->geometry().center().x(), 2), QColor(255, 255, 255));
    }

    void readIcoFile() {
        const QIcon icon = CMainWindow::readIcoFile(":/icons/AVFMSClient.ico");
        QCOMPARE(icon.availableSizes().size(), 4);
        QVERIFY(!icon.pixmap(48, 48).isNull());
        // A file that cannot be read yields a null icon that the caller can test for.
        QVERIFY(CMainWindow::readIcoFile(":/icons/missing.ico").isNull());
        QVERIFY(CMainWindow::readIcoFile(QString()).isNull());
    }

    // Theme on: the background image over the whole window, white logo and texts;
    // off: white, black logo and texts, the page area grey.
    void theme() {
        auto window = cvgui::makeWindow();
        QWidget* w = window.get();
        auto* banner = cvgui::find<QLabel>(w, "bannerLabel");
        auto* left = cvgui::find<QLabel>(w, "statusLeftLabel");
        auto* right = cvgui::find<QLabel>(w, "statusRightLabel");
        auto* pages = cvgui::find<QStackedWidget>(w, "pageStack");
        auto* logo = cvgui::find<QToolButton>(w, "logoButton");
        window->switchView(DISPLAY_MODE_ADDON_LIST);

        // A new window has the background on, so switching it off first makes this call and the
        // later one real changes.
        window->setBackgroundEnabled(false);
        QCOMPARE(w->palette().brush(QPalette::Active, QPalette::Window).style(), Qt::SolidPattern);
        QCOMPARE(brushColor(w, QPalette::Window), QColor(Qt::white));
        // Which palette role paints the text depends on the widget, so each label is asked for its
        // own foreground role.
        QCOMPARE(brushColor(banner, banner->foregroundRole()), QColor(0, 0, 0, 255));
        QCOMPARE(brushColor(left, left->foregroundRole()), QColor(Qt::black));
        QCOMPARE(brushColor(right, right->foregroundRole()), QColor(Qt::black));
        QCOMPARE(brushColor(pages, pages->backgroundRole()), QColor(230, 230, 230));
        QVERIFY(logo->styleSheet().contains("aerovanta-logo-black.png"));
        const QImage off = w->grab().toImage();
        QCOMPARE(off.pixelColor(8, 8), QColor(Qt::white));

        window->setBackgroundEnabled(true);
        // textureImage() is null for a brush without a texture, so the check below tells the
        // picture apart from a plain colour.
        const QImage texture = w->palette().brush(QPalette::Active, QPalette::Window).textureImage();
        QVERIFY(!texture.isNull());
        // Scaled to cover the window, keeping the picture's proportions.
        QVERIFY(texture.width() >= w->width() && texture.height() >= w->height());
        // Covering with kept proportions means that one side matches exactly and the other may
        // stick out. A picture of 1600 by 1000 over a window of 960 by 480 is scaled by the larger
        // of 0.6 and 0.48, to 960 by 600.
        QVERIFY(texture.width() == w->width() || texture.height() == w->height());
        QCOMPARE(brushColor(banner, banner->foregroundRole()), QColor(255, 255, 255, 255));
        QCOMPARE(brushColor(left, left->foregroundRole()), QColor(Qt::white));
        QCOMPARE(brushColor(right, right->foregroundRole()), QColor(Qt::white));
        // An alpha of 192 is about three quarters opaque, so the background picture stays faintly
        // visible behind the pages.
        QCOMPARE(brushColor(pages, pages->backgroundRole()), QColor(255, 255, 255, 192));
        QVERIFY(logo->styleSheet().contains("aerovanta-logo-white.png"));
        const QImage on = w->grab().toImage();
        // The night sky at the top left corner.
        QVERIFY2(on.pixelColor(8, 8).lightness() < 80, qPrintable(on.pixelColor(8, 8).name()));

        // The picture is scaled once per size of the window: the theme applied again
        // keeps it, a new size scales it anew.
        window->setBackgroundEnabled(false);
        window->setBackgroundEnabled(true);
        // Equal cache keys mean the brush holds the same image data, not merely equal pixels;
        // scaling again would produce a new key.
        QCOMPARE(w->palette().brush(QPalette::Active, QPalette::Window).textureImage().cacheKey(), texture.cacheKey());
        window->resize(1300, 900);
        // A window system may apply a resize later, so the size is polled while events run. The
        // texture is read only after that.
        QTRY_COMPARE(w->size(), QSize(1300, 900));
        const QImage larger = w->palette().brush(QPalette::Active, QPalette::Window).textureImage();
        QVERIFY(larger.width() >= 1300 && larger.height() >= 900);
        QVERIFY(larger.cacheKey() != texture.cacheKey());
        window->setBackgroundEnabled(true);
        QCOMPARE(w->palette().brush(QPalette::Active, QPalette::Window).textureImage().cacheKey(), larger.cacheKey());
        cvgui::grabPng(w, "theme-on");
    }

    void overlayFollowsTheWindow() {
        auto window = cvgui::makeWindow();
        auto* overlay = cvgui::find<CWaitingWidget>(window.get(), "waitingWidget");
        // The fit may come from the timer that the show starts, so the comparison is retried
        // instead of made once.
        QTRY_COMPARE(overlay->size(), window->size());
        QCOMPARE(overlay->pos(), QPoint(0, 0));
        window->resize(1100, 760);
        QTRY_COMPARE(overlay->size(), QSize(1100, 760));
    }

    // Shown maximized, the overlay takes the screen's full size 200 ms later.
    void overlayOfAMaximizedWindowTakesTheScreen() {
        CMainWindowModel::setPassiveStart(true);
        CMainWindow window(nullptr);
        // Set before show(), so that the window is already maximized when the show starts its
        // timer.
        window.setWindowState(Qt::WindowMaximized);
        window.show();
        auto* overlay = cvgui::find<CWaitingWidget>(&window, "waitingWidget");
        // This is the full geometry of the screen, not the available one, so the area of panels
        // and docks is included.
        QTRY_COMPARE(overlay->size(), QGuiApplication::primaryScreen()->geometry().size());
    }

    // The show timer belongs to the window: 200 ms after the show it fits the
    // overlay to the window, and for a window gone before then it runs nothing. The
    // gone window's overlay is kept past it, so a timer that ran would be seen there.
    void windowGoneBeforeTheShowTimer() {
        CMainWindowModel::setPassiveStart(true);
        // A size no fit to a window would give, so any change of the overlay can be seen.
        const QSize marked(3, 3);
        CMainWindow kept(nullptr);
        kept.show();
        auto* keptOverlay = cvgui::find<CWaitingWidget>(&kept, "waitingWidget");
        keptOverlay->setFixedSize(marked);
        // Proves that the timer does change an overlay marked this way. Without this half, an
        // unchanged size in the second half would mean little.
        QTRY_COMPARE(keptOverlay->size(), kept.size());

        // Created with new because it has to be deleted in the middle of the test, before its
        // timer is due.
        auto* window = new CMainWindow(nullptr);
        window->show();
        QWidget holder;
        // QPointer turns null when the widget is destroyed, so the check after the wait can tell a
        // deleted overlay from a living one without touching freed memory.
        QPointer<CWaitingWidget> overlay = cvgui::find<CWaitingWidget>(window, "waitingWidget");
        // Deleting a window deletes its children, so the overlay has to move to another parent
        // first. From here on the holder owns it and deletes it at the end of the test.
        overlay->setParent(&holder);
        overlay->setFixedSize(marked);
        delete window;
        QTest::qWait(300);  // a fixed wait: the timer's moment passes, and nothing may happen
        QVERIFY(overlay);
        QCOMPARE(overlay->size(), marked);
    }

    void rowButtonsReachTheHandlerTheModelConnects() {
        auto window = cvgui::makeWindow();
        QList<CommandButtonClickedInfo> received;
        // A bare pointer, since the test ends the connection by deleting the context itself.
        auto* context = new QObject;
        const QMetaObject::Connection connection = window->connectOperationButtonClicked(
            context, [&received](CommandButtonClickedInfo const& info) { received << info; });
        QVERIFY(connection);
        const QUuid addon = QUuid::createUuid();
        emit window->operationButtonClicked(CommandButtonClickedInfo{addon, QUuid(), 1, 0, QVariant()});
        // Sender and receiver live in one thread, so the handler has already run when emit returns
        // and no event loop is needed.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].addonGuid, addon);
        QCOMPARE(received[0].command, 1);
        // The connection goes with its context.
        delete context;
        // With the context gone this signal reaches no handler, so the count below stays at 1.
        emit window->operationButtonClicked(CommandButtonClickedInfo{});
        QCOMPARE(received.size(), 1);
    }

    void modelDialogs() {
        auto window = cvgui::makeWindow();
        const QString folder = cvtest::temporaryHome() + "/Chosen Folder";
        QVERIFY(QDir().mkpath(folder));
        {
            // A modal dialog blocks its caller until it is closed, so the object that answers it
            // must exist before the call. The braces end each answer before the next one is set
            // up.
            cvgui::ModalAnswer answer(folder);
            // QDir normalises the returned path, so a trailing slash would not fail the
            // comparison.
            QCOMPARE(QDir(window->askForMappingFolder("Please select a path", cvtest::temporaryHome())).absolutePath(),
                     folder);
            QCOMPARE(answer.seen(), QStringList{"file dialog: Please select a path"});
        }
        {
            cvgui::ModalAnswer answer(cvgui::ModalAnswer::cancel);
            // Cancelling returns an empty string and not the folder the dialog was opened in, so
            // the caller can tell it from a choice.
            QCOMPARE(window->askForMappingFolder("Please select a path", folder), QString());
        }
        const QString text = "Your current edits have to be saved.\r\nWould you like to save the edits?";
        {
            cvgui::ModalAnswer answer("Save and Proceed");
            QCOMPARE(window->askSaveBeforeScan("Scan for addons", text), SCAN_SAVE_AND_PROCEED);
            // The title and the text must arrive unchanged in the box, the "\r\n" included.
            QCOMPARE(answer.seen(), QStringList{"box: Scan for addons: " + text});
        }
        {
            cvgui::ModalAnswer answer("Abort");
            QCOMPARE(window->askSaveBeforeScan("Scan for addons", text), SCAN_SAVE_ABORT);
        }
        {
            // Escape counts as Abort.
            cvgui::ModalAnswer answer(cvgui::ModalAnswer::cancel);
            QCOMPARE(window->askSaveBeforeScan("Scan for addons", text), SCAN_SAVE_ABORT);
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included below; without
// it the class would lack its meta-object and fail to link.
CV_GUI_TEST_MAIN(TestMainWindowFrame)
#include "tst_mainwindowframe.moc"
