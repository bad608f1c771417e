// The window for keyboard and screen-reader users: the names the desktop's
// accessibility interface gives every control a user can reach, where the keyboard
// focus starts, and the order in which Tab and Shift+Tab go through the window.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QToolButton>

#include "guikit.h"
#include "rowfixture.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"
#include "ui/pages/csettingsview.h"
#include "ui/window/cmainwindow.h"

// Exact names by control key (see keyOf).
using Names = QMap<QString, QString>;
Q_DECLARE_METATYPE(Names)

namespace {

// What a screen reader says for a widget.
QString heard(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The add-on row a widget is part of (the row itself included); null outside the list.
CAddonListItem* rowOf(QWidget* widget) {
    for (QWidget* up = widget; up; up = up->parentWidget())
        if (auto* row = qobject_cast<CAddonListItem*>(up)) return row;
    return nullptr;
}

// A widget's key in the tables: its object name, or, for a part of an add-on row
// (whose parts repeat their names in every row), "<add-on name>/<object name>".
QString keyOf(QWidget* widget) {
    if (!widget) return QStringLiteral("(nothing)");
    if (CAddonListItem* row = rowOf(widget)) return row->text() + QLatin1Char('/') + widget->objectName();
    return widget->objectName();
}

// A button, check box, line edit or combo box a user operates. The edit of an
// editable combo box or of a spin box is part of it, not a control of its own.
bool isNamedKind(QWidget* widget) {
    if (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QLineEdit*>(widget) &&
        !qobject_cast<QComboBox*>(widget))
        return false;
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractSpinBox*>(up)) return false;
    return true;
}

const QStringList kSimulators = {"Flight Simulator 9", "Flight Simulator X", "FSX Steam", "Prepar3D",   "Prepar3D v2",
                                 "Prepar3D v3",        "Prepar3D v4",        "X-Plane 9", "X-Plane 10", "X-Plane 11"};
const QStringList kSimulatorPrefixes = {"fs9", "fsx", "fsxs", "p3d", "p32", "p33", "p34", "xp9", "xp10", "xp11"};

// The window's views as the tables name them.
const QString kLoginPage = QStringLiteral("login page");
const QString kAddonList = QStringLiteral("add-on list");
const QString kMappingView = QStringLiteral("mapping view");
const QString kSettingsPage = QStringLiteral("settings page");

// The list's rows: one of every status a row is filled with, in the order they
// are listed (by name).
void fillRowOfEveryStatus(CMainWindow& window) {
    struct Row {
        QString name;
        int simulator;
        int cycle;
        int revision;
        int status;
    };
    const QList<Row> rows = {
        {QStringLiteral("Aerovanta Skyliner A320"), SIM_FSX, 1709, 1, STATUS_OUTDATED},
        {QStringLiteral("Bravo Citation X"), SIM_P34, 1805, 1, STATUS_BACKUP},
        {QStringLiteral("Charlie CRJ-700"), SIM_XP11, 1806, 1, STATUS_CURRENT},
        {QStringLiteral("Delta DC-10"), SIM_FS9, -1, -1, STATUS_NOT_UPDATED},
        {QStringLiteral("Echo E-Jets"), SIM_P3D, 1805, 2, STATUS_ERROR},
    };
    for (Row const& row : rows) {
        const cvgui::AddonFixture addon = cvgui::addSupportedAddon(
            row.name, {{row.simulator, QStringLiteral("/Volumes/Sims/%1").arg(row.name)}}, 1806, 1);
        // A row is never filled in error: it turns so when a task of it fails.
        ListItemMappingInfo info = cvgui::rowRecord(addon, 0, row.cycle, row.revision,
                                                    row.status == STATUS_ERROR ? int(STATUS_OUTDATED) : row.status);
        info.backup = row.status == STATUS_BACKUP;
        window.addMappedAddons(&info, true);
        if (row.status == STATUS_ERROR) {
            CommandInfo failed{addon.addonGuid, addon.mappingGuids.value(0), COMMAND_UPDATE};
            AddonInstallationInfo error;
            error.cycle = row.cycle;
            error.revision = row.revision;
            error.color = STATUS_ERROR;
            window.updateAddonStatus(&failed, error);
        }
    }
}

// Puts the window into the view the tables name.
void showView(CMainWindow& window, QString const& view) {
    // From the list, so that the overlay of the start is gone.
    window.switchView(DISPLAY_MODE_ADDON_LIST);
    if (view == kLoginPage) {
        window.switchView(DISPLAY_MODE_LOGIN);
        // A message with its close button above the page.
        window.addMessage(7, QStringLiteral("Your session is expired. Please quit the program and login again."));
        // The list shows its new row once the event loop has run.
        const bool shown = QTest::qWaitFor([&window] {
            auto* close = window.findChild<QWidget*>(QStringLiteral("messageCloseButton"));
            return close && close->isVisibleTo(&window);
        });
        if (!shown) QTest::qFail("the message is not shown", __FILE__, __LINE__);
    } else if (view == kAddonList) {
        fillRowOfEveryStatus(window);
    } else if (view == kMappingView) {
        fillRowOfEveryStatus(window);
        window.switchView(DISPLAY_MODE_ADDON_MAPPING);
        cvgui::click(&window, QStringLiteral("addButton"));  // the new-mapping row
    } else if (view == kSettingsPage) {
        window.switchView(DISPLAY_MODE_SETTINGS);
        // Every section shown, as for a logged-in user.
        window.settingsView()->setUserLoggedIn(true);
    }
}

Names headerNames(bool loggedIn) {
    Names names{{"logoButton", "Aerovanta"}, {"settingsButton", "Settings"}};
    if (loggedIn) {
        names.insert("addonListButton", "Addon List");
        names.insert("addonMappingsButton", "Addon Mappings");
    } else {
        names.insert("loginButton", "Login");
    }
    return names;
}

Names operator+(Names names, Names const& more) {
    for (auto it = more.constBegin(); it != more.constEnd(); ++it) names.insert(it.key(), it.value());
    return names;
}

const Names kSelectAndFilter{{"selectButton", "Select"}, {"selectAllCheckBox", "Select all"}};

}  // namespace

class TestKeyboardAccess : public QObject {
    Q_OBJECT

    // The window shown, active, so that the keyboard focus is real.
    std::unique_ptr<CMainWindow> activeWindow() {
        auto window = cvgui::makeWindow();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) QTest::qFail("the window is not active", __FILE__, __LINE__);
        return window;
    }

private slots:
    void init() { cvgui::keepServerLocal(); }
    void cleanup() { cvgui::clearCatalogues(); }

    // Every control shown in a view, by what a screen reader says: the controls that
    // show no words of their own (icons, placeholders) by the exact names of the
    // table; every other button, check box, line edit and combo box by a name that
    // is neither empty nor its object name. Each exact name must be met: the table
    // names shown controls only. Until the rows are named with their add-ons
    // (`rowsNamed`), the parts of the rows are left out of the second rule.
    void everyShownControlIsNamed_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<Names>("exact");
        QTest::addColumn<bool>("rowsNamed");
        QTest::newRow("login page") << kLoginPage
                                    << headerNames(false) + Names{{"usernameEdit", "User name"},
                                                                  {"passwordEdit", "Password"},
                                                                  {"messageCloseButton", "Close message"}}
                                    << false;
        QTest::newRow("add-on list with a row of every status")
            << kAddonList
            << headerNames(true) + kSelectAndFilter +
                   Names{{"filterEdit", "Filter by name"}, {"clearFilterButton", "Clear filter"}}
            << false;
        QTest::newRow("mapping view with the new-mapping row")
            << kMappingView << headerNames(true) + kSelectAndFilter + Names{{"revertButton", "Cancel"}} << false;
        Names settings{{"backupPathEdit", "Backup path"},          {"backupFolderButton", "Open location"},
                       {"chunkSizeSlider", "Download chunk size"}, {"proxyUrlEdit", "Proxy URL"},
                       {"proxyPortSpinBox", "Proxy port"},         {"proxyUsernameEdit", "Proxy user name"},
                       {"proxyPasswordEdit", "Proxy password"},    {"proxyDomainEdit", "Proxy domain"}};
        for (int i = 0; i < kSimulators.size(); ++i) {
            settings.insert(kSimulatorPrefixes[i] + "PathEdit", kSimulators[i] + " folder");
            settings.insert(kSimulatorPrefixes[i] + "PathButton", "Choose " + kSimulators[i] + " folder");
            // Seven boxes read "Enable automatic search for this simulator".
            if (i < 7)
                settings.insert(kSimulatorPrefixes[i] + "AutoSearchCheckbox",
                                "Enable automatic search for " + kSimulators[i]);
        }
        QTest::newRow("settings page") << kSettingsPage << headerNames(false) + settings << false;
    }
    void everyShownControlIsNamed() {
        QFETCH(QString, view);
        QFETCH(Names, exact);
        QFETCH(bool, rowsNamed);
        auto window = cvgui::makeWindow();
        showView(*window, view);
        if (QTest::currentTestFailed()) return;

        QStringList wrong;
        Names met;
        int rowParts = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window.get())) continue;
            const QString key = keyOf(widget);
            const QString name = heard(widget);
            if (exact.contains(key)) {
                met.insert(key, name);
                continue;
            }
            if (!isNamedKind(widget)) continue;
            if (rowOf(widget) && !rowsNamed) {
                ++rowParts;
                continue;
            }
            if (name.trimmed().isEmpty() || name == widget->objectName())
                wrong << QStringLiteral("%1 (%2): \"%3\"").arg(key, widget->metaObject()->className(), name);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("nameless: ") + wrong.join(QStringLiteral("; "))));
        for (auto it = exact.constBegin(); it != exact.constEnd(); ++it) {
            QVERIFY2(met.contains(it.key()), qPrintable(it.key() + QStringLiteral(" is not shown")));
            QVERIFY2(
                met.value(it.key()) == it.value(),
                qPrintable(
                    QStringLiteral("%1 is named \"%2\", not \"%3\"").arg(it.key(), met.value(it.key()), it.value())));
        }
        if (view == kAddonList || view == kMappingView) QVERIFY(rowParts > 0);
    }

    // The login page opens with the keyboard in the user name, at the start and each
    // time it is shown again; the logo takes no focus.
    void loginPageOpensInTheUserName() {
        auto window = activeWindow();
        if (QTest::currentTestFailed()) return;
        auto* user = cvgui::find<QLineEdit>(window.get(), "usernameEdit");
        QCOMPARE(window->currentState(), int(DISPLAY_MODE_ADDON_LIST));  // the login page of the start
        QTRY_COMPARE(QApplication::focusWidget(), user);

        window->switchView(DISPLAY_MODE_ADDON_LIST);
        cvgui::find(window.get(), "settingsButton")->setFocus(Qt::TabFocusReason);
        window->switchView(DISPLAY_MODE_LOGIN);
        QCOMPARE(QApplication::focusWidget(), user);
        QTest::keyClicks(QApplication::focusWidget(), "pilot");
        QCOMPARE(user->text(), QStringLiteral("pilot"));
        QCOMPARE(cvgui::find(window.get(), "logoButton")->focusPolicy(), Qt::NoFocus);
    }

    // Tab goes through a view in reading order, from the header's page buttons through
    // the toolbar to the page, and Shift+Tab the same way back: from the first row of
    // the list back to the header. A step "in:<name>" is any control inside the named
    // widget, "first row" any control of the list's first row.
    void tabOrder_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("login page with a message, round")
            << kLoginPage << QStringList{"usernameEdit",   "passwordEdit",       "loginFormButton", "loginButton",
                                         "settingsButton", "messageCloseButton", "usernameEdit"};
        QTest::newRow("add-on list, a row ticked")
            << kAddonList
            << QStringList{"addonListButton",   "addonMappingsButton", "settingsButton", "selectButton",
                           "selectAllCheckBox", "updateButton",        "backupButton",   "restoreButton",
                           "refreshButton",     "sortButton",          "filterEdit",     "clearFilterButton",
                           "first row"};
        QTest::newRow("settings page") << kSettingsPage
                                       << QStringList{"loginButton", "settingsButton", "saveSettingsButton",
                                                      "in:settingsView"};
    }
    void tabOrder() {
        QFETCH(QString, view);
        QFETCH(QStringList, steps);
        auto window = activeWindow();
        if (QTest::currentTestFailed()) return;
        showView(*window, view);
        if (view == kLoginPage) {
            // Login enabled, so that it is a stop.
            cvgui::find<QLineEdit>(window.get(), "usernameEdit")->setText("pilot");
            cvgui::find<QLineEdit>(window.get(), "passwordEdit")->setText("secret1");
        }
        if (view == kAddonList) window->normalView()->itemAt(0)->pressCheckBox(0);

        auto focused = [] { return QApplication::focusWidget(); };
        auto matches = [&window](QString const& step) {
            QWidget* now = QApplication::focusWidget();
            if (!now) return false;
            if (step == QLatin1String("first row")) return window->normalView()->itemAt(0)->isAncestorOf(now);
            if (step.startsWith(QLatin1String("in:"))) {
                QWidget* container = window->findChild<QWidget*>(step.mid(3));
                return container && container->isAncestorOf(now);
            }
            return keyOf(now) == step;
        };
        cvgui::find(window.get(), steps.first())->setFocus(Qt::TabFocusReason);
        QStringList went{keyOf(focused())};
        for (int i = 1; i < steps.size(); ++i) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            went << keyOf(focused());
            QVERIFY2(matches(steps[i]), qPrintable(QStringLiteral("Tab: ") + went.join(QStringLiteral(", "))));
        }
        went = QStringList{keyOf(focused())};
        for (int i = steps.size() - 2; i >= 0; --i) {
            QTest::keyClick(focused(), Qt::Key_Tab, Qt::ShiftModifier);
            went << keyOf(focused());
            QVERIFY2(matches(steps[i]), qPrintable(QStringLiteral("Shift+Tab: ") + went.join(QStringLiteral(", "))));
        }
    }

    // Shift+Tab from the header's first page button wraps to the list's last row,
    // which the list scrolls into view.
    void focusedRowIsScrolledIntoView() {
        auto window = activeWindow();
        if (QTest::currentTestFailed()) return;
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("Addon %1").arg(i, 2, 10, QLatin1Char('0'));
            const cvgui::AddonFixture addon = cvgui::addSupportedAddon(name, {{SIM_FSX, "/Volumes/Sims/" + name}});
            QVERIFY(rowfixture::addRow(*window, addon, 0, 1805, 2, STATUS_CURRENT));
        }
        CNormalView* list = window->normalView();
        QWidget* viewport = list->viewport();
        auto inView = [viewport](QWidget* widget) {
            return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
        };
        QTRY_VERIFY(!inView(list->itemAt(19)));

        cvgui::find(window.get(), "addonListButton")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY2(list->itemAt(19)->isAncestorOf(focused), qPrintable(keyOf(focused)));
        QVERIFY(inView(focused));
    }

    // A whole round of Tab on the list reaches each page button once and never the
    // logo; the page buttons stay Tab stops after they had the focus, though Qt takes
    // the other buttons of an exclusive group out of the chain.
    void tabRoundOfTheList() {
        auto window = activeWindow();
        if (QTest::currentTestFailed()) return;
        showView(*window, kAddonList);
        QWidget* start = cvgui::find(window.get(), "addonMappingsButton");
        start->setFocus(Qt::TabFocusReason);
        QStringList round;
        do {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            round << keyOf(QApplication::focusWidget());
        } while (QApplication::focusWidget() != start && round.size() < 200);
        QCOMPARE(round.last(), QStringLiteral("addonMappingsButton"));
        QCOMPARE(round.count("addonListButton"), 1);
        QCOMPARE(round.count("settingsButton"), 1);
        QVERIFY(!round.contains("logoButton"));
        QVERIFY(!round.contains("normalView") && !round.contains("messageList"));
        for (char const* name : {"addonListButton", "addonMappingsButton", "settingsButton"})
            QVERIFY(cvgui::find(window.get(), name)->focusPolicy() & Qt::TabFocus);
    }
};

CV_GUI_TEST_MAIN(TestKeyboardAccess)
#include "tst_keyboardaccess.moc"
