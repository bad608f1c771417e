// The window for keyboard and screen-reader users: the names the desktop's
// accessibility interface gives every control a user can reach, where the keyboard
// focus starts, and the order in which Tab and Shift+Tab go through the window.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QScrollArea>
#include <QSettings>
#include <QToolButton>

#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/ctranslator.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "rowfixture.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"
#include "ui/pages/cloginview.h"
#include "ui/pages/csettingsview.h"
#include "ui/pages/cwelcomeview.h"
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

using rowfixture::keyOf;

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

// The list's rows: one of every status a row is filled with, in the order they are
// listed (by name), with what a screen reader says for each. A row is never filled in
// error: it turns so when a task of it fails. Whether a row not updated by the
// program can be checked is asked of the connection when its status is applied: the
// DC-10 is filled online, the rest offline (as the model greys its rows when the
// connection goes, keeping their cycle).
struct StatusRow {
    QString name;
    int simulator;
    int cycle;
    int revision;
    int status;
    QString heard;  // the row's name for a screen reader
};
const QList<StatusRow> kStatusRows = {
    {QStringLiteral("Aerovanta Skyliner A320"), SIM_FSX, 1709, 1, STATUS_OUTDATED,
     QStringLiteral("Aerovanta Skyliner A320, FSX, outdated 1709 rev 1")},
    {QStringLiteral("Bravo Zephyr X"), SIM_P34, 1805, 1, STATUS_BACKUP,
     QStringLiteral("Bravo Zephyr X, P34, restored 1805 rev 1")},
    {QStringLiteral("Charlie CRJ-700"), SIM_XP11, 1806, 1, STATUS_CURRENT,
     QStringLiteral("Charlie CRJ-700, XP11, current 1806 rev 1")},
    {QStringLiteral("Delta DC-10"), SIM_FS9, -1, -1, STATUS_NOT_UPDATED,
     QStringLiteral("Delta DC-10, FS9, not updated yet")},
    {QStringLiteral("Echo Meridian E"), SIM_P3D, 1805, 2, STATUS_ERROR, QStringLiteral("Echo Meridian E, P3D, error")},
    {QStringLiteral("Foxtrot F-16"), SIM_XP10, 1805, 1, STATUS_NOT_UPDATED,
     QStringLiteral("Foxtrot F-16, XP10, not checkable offline")},
};

const QString kFilledOnline = QStringLiteral("Delta DC-10");

void addStatusRow(CMainWindow& window, StatusRow const& row) {
    const cvgui::AddonFixture addon = cvgui::addSupportedAddon(
        row.name, {{row.simulator, QStringLiteral("/Volumes/Sims/%1").arg(row.name)}}, 1806, 1);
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

// `offline`: the connection goes after the first row; otherwise all are filled online
// (and the F-16 is not updated yet either).
void fillRowOfEveryStatus(CMainWindow& window, bool offline = false) {
    if (!cvgui::answerProbe(QNetworkReply::NoError)) QTest::qFail("the probe does not answer", __FILE__, __LINE__);
    for (StatusRow const& row : kStatusRows)
        if (row.name == kFilledOnline) addStatusRow(window, row);
    if (offline && !cvgui::answerProbe(QNetworkReply::HostNotFoundError))
        QTest::qFail("the probe does not answer", __FILE__, __LINE__);
    for (StatusRow const& row : kStatusRows)
        if (row.name != kFilledOnline) addStatusRow(window, row);
    // As the model does after a fill: by name, unless the user keeps another order.
    window.sortItemByDefault();
}

// What a screen reader says for each row and for its controls: the row's buttons and
// its tick box named with the add-on. The list shows Update, Backup and Restore, the
// mapping view the change of folder.
Names rowNames(bool mappingLook) {
    Names names;
    for (StatusRow const& row : kStatusRows) {
        auto key = [&row](char const* objectName) { return row.name + QLatin1Char('/') + QLatin1String(objectName); };
        names.insert(key("addonListBackground"), row.heard);
        names.insert(key("rowCheckBox"), "Select " + row.name);
        if (mappingLook) {
            names.insert(key("rowFolderButton"), "Change folder " + row.name);
        } else {
            names.insert(key("rowUpdateButton"), "Update " + row.name);
            names.insert(key("rowBackupButton"), "Backup " + row.name);
            names.insert(key("rowRestoreButton"), "Restore " + row.name);
        }
    }
    return names;
}

// Puts the window into the view the tables name; `offline` as for
// fillRowOfEveryStatus.
void showView(CMainWindow& window, QString const& view, bool offline = false) {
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
        fillRowOfEveryStatus(window, offline);
    } else if (view == kMappingView) {
        fillRowOfEveryStatus(window, offline);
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
    void cleanup() {
        cvgui::clearCatalogues();
        CNetworkStatus::setProbeHook({});
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).remove(QStringLiteral("program/sortby"));
    }

    // Every control shown in a view, by what a screen reader says: the controls that
    // show no words of their own (icons, placeholders) and the add-on rows with their
    // controls by the exact names of the table; every other button, check box, line
    // edit and combo box by a name that is neither empty nor its object name. Each
    // exact name must be met: the table names shown controls only.
    void everyShownControlIsNamed_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<Names>("exact");
        QTest::newRow("login page") << kLoginPage
                                    << headerNames(false) + Names{{"usernameEdit", "User name"},
                                                                  {"passwordEdit", "Password"},
                                                                  {"messageCloseButton", "Close message"}};
        QTest::newRow("add-on list with a row of every status")
            << kAddonList
            << headerNames(true) + kSelectAndFilter +
                   Names{{"filterEdit", "Filter by name"}, {"clearFilterButton", "Clear filter"}} + rowNames(false);
        QTest::newRow("mapping view with the new-mapping row")
            << kMappingView
            << headerNames(true) + kSelectAndFilter + Names{{"revertButton", "Cancel"}} + rowNames(true);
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
        QTest::newRow("settings page") << kSettingsPage << headerNames(false) + settings;
    }
    void everyShownControlIsNamed() {
        QFETCH(QString, view);
        QFETCH(Names, exact);
        auto window = cvgui::makeWindow();
        showView(*window, view, true);
        if (QTest::currentTestFailed()) return;

        QStringList wrong;
        Names met;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window.get())) continue;
            const QString key = keyOf(widget);
            const QString name = heard(widget);
            if (exact.contains(key)) {
                met.insert(key, name);
                continue;
            }
            if (!isNamedKind(widget)) continue;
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
    }

    // A row is one group for a screen reader, which holds the row's controls; its name
    // follows the row's status as the model changes it: a finished update, a failed
    // one, a restore, and the connection lost.
    void rowIsOneGroupNamedByItsStatus_data() {
        QTest::addColumn<int>("cycle");
        QTest::addColumn<int>("revision");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("heard");
        QTest::newRow("updated") << 1806 << 1 << int(STATUS_CURRENT) << false << "Golf G-IV, FSXS, current 1806 rev 1";
        QTest::newRow("update failed") << 1806 << 1 << int(STATUS_ERROR) << false << "Golf G-IV, FSXS, error";
        QTest::newRow("restored") << 1802 << 3 << int(STATUS_BACKUP) << false << "Golf G-IV, FSXS, restored 1802 rev 3";
        QTest::newRow("being updated") << 1709 << 1 << int(STATUS_UPDATING) << false
                                       << "Golf G-IV, FSXS, updating 1709 rev 1";
        QTest::newRow("nothing installed")
            << 1806 << 0 << int(STATUS_CURRENT) << false << "Golf G-IV, FSXS, not updated yet";
        // The model greys the rows so when the connection goes, keeping their cycle.
        QTest::newRow("connection lost") << 1709 << 1 << int(STATUS_NOT_UPDATED) << true
                                         << "Golf G-IV, FSXS, not checkable offline";
    }
    void rowIsOneGroupNamedByItsStatus() {
        QFETCH(int, cycle);
        QFETCH(int, revision);
        QFETCH(int, status);
        QFETCH(bool, offline);
        QFETCH(QString, heard);
        auto window = cvgui::makeWindow();
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        QVERIFY(cvgui::answerProbe(QNetworkReply::NoError));
        const cvgui::AddonFixture addon =
            cvgui::addSupportedAddon(QStringLiteral("Golf G-IV"), {{SIM_FSXS, "/Volumes/Sims/Golf"}}, 1806, 1);
        CAddonListItem* row = rowfixture::addRow(*window, addon, 0, 1709, 1, STATUS_OUTDATED);
        QVERIFY(row);
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(row);
        QVERIFY(group);
        QCOMPARE(group->role(), QAccessible::Grouping);
        QCOMPARE(group->text(QAccessible::Name), QStringLiteral("Golf G-IV, FSXS, outdated 1709 rev 1"));
        QAccessibleInterface* update = QAccessible::queryAccessibleInterface(row->getButton(0));
        QVERIFY(update);
        bool holdsUpdate = false;
        for (QAccessibleInterface* up = update->parent(); up && !holdsUpdate; up = up->parent())
            holdsUpdate = up == group;
        QVERIFY2(holdsUpdate, "the row's Update button lies outside its group");

        // Offline, the model greys the row: the record of code 5 with its cycle.
        if (offline) QVERIFY(cvgui::answerProbe(QNetworkReply::HostNotFoundError));
        CommandInfo task{addon.addonGuid, addon.mappingGuids.value(0), COMMAND_UPDATE};
        AddonInstallationInfo info;
        info.cycle = cycle;
        info.revision = revision;
        info.color = status;
        info.installedPath = addon.folders.value(0);
        window->updateAddonStatus(&task, info);
        QCOMPARE(group->text(QAccessible::Name), heard);
    }

    // An add-on mapped for two simulators gives two rows of one name: the names of
    // their controls carry the simulator, as the rows' groups do, however the rows came
    // (one by one, or by the model's refill); a row whose name is its own keeps its
    // names, as does the remaining row once the other has gone.
    void rowsOfOneAddonNamedApart_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("told");  // the add-on as each row's controls tell it, by name
        const QStringList apart{"Aerovanta Skyliner A320, FSX", "Aerovanta Skyliner A320, P3D", "Bravo Zephyr X"};
        QTest::newRow("added one by one") << "one by one" << apart;
        QTest::newRow("a refill") << "refill" << apart;
        QTest::newRow("one of them removed") << "remove" << QStringList{"Aerovanta Skyliner A320", "Bravo Zephyr X"};
    }
    void rowsOfOneAddonNamedApart() {
        QFETCH(QString, how);
        QFETCH(QStringList, told);
        auto window = cvgui::makeWindow();
        window->switchView(DISPLAY_MODE_ADDON_LIST);
        const cvgui::AddonFixture twice = cvgui::addSupportedAddon(
            QStringLiteral("Aerovanta Skyliner A320"),
            {{SIM_FSX, "/Volumes/Sims/FSX/Skyliner"}, {SIM_P3D, "/Volumes/Sims/P3D/Skyliner"}}, 1806, 1);
        const cvgui::AddonFixture once =
            cvgui::addSupportedAddon(QStringLiteral("Bravo Zephyr X"), {{SIM_P34, "/Volumes/Sims/Zephyr"}}, 1806, 1);
        {
            const std::unique_ptr<CListFill> fill = how == QLatin1String("refill") ? window->beginListFill() : nullptr;
            QVERIFY(rowfixture::addRow(*window, twice, 0, 1709, 1, STATUS_OUTDATED));
            QVERIFY(rowfixture::addRow(*window, once, 0, 1709, 1, STATUS_OUTDATED));
            QVERIFY(rowfixture::addRow(*window, twice, 1, 1709, 1, STATUS_OUTDATED));
        }
        // As the model does after a fill: by name (the refill has sorted them so).
        window->sortItemByDefault();
        CNormalView* list = window->normalView();
        if (how == QLatin1String("remove"))
            list->removeItem(list->itemAt(twice.addonGuid, twice.mappingGuids.value(1)));
        QCOMPARE(list->itemCount(), told.size());

        QStringList wrong;
        for (int i = 0; i < list->itemCount(); ++i) {
            CAddonListItem* row = list->itemAt(i);
            // Its busy button too, made as the row's first task shows.
            row->showQueuedIcon();
            const QString addon = told.at(i);
            const Names names{{"rowCheckBox", "Select " + addon},           {"m_nameButton", addon},
                              {"m_busyButton", "Task of " + addon},         {"rowUpdateButton", "Update " + addon},
                              {"rowBackupButton", "Backup " + addon},       {"rowRestoreButton", "Restore " + addon},
                              {"rowFolderButton", "Change folder " + addon}};
            for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
                const QString name = heard(cvgui::find(row, it.key()));
                if (name != it.value())
                    wrong << QStringLiteral("%1 is \"%2\", not \"%3\"").arg(it.key(), name, it.value());
            }
            // The row's group names the simulator already.
            const QString group = heard(row);
            if (!group.startsWith(row->text() + ", " + CTranslator::translateSimulator(row->mappingSimulator()) + ", "))
                wrong << QStringLiteral("the row is \"%1\"").arg(group);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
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

    // The settings captions that blanks space on screen keep their text; a screen
    // reader hears their words alone.
    void paddedCaptionsHeardAsTheirWords_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("Language") << "languageLabel"
                                  << "Language "
                                  << "Language";
        QTest::newRow("backup Path") << "backupPathLabel"
                                     << "Path "
                                     << "Path";
        QTest::newRow("smallest chunk") << "chunkMinLabel"
                                        << " 512 KB "
                                        << "512 KB";
        QTest::newRow("largest chunk") << "chunkMaxLabel"
                                       << " 3 MB "
                                       << "3 MB";
    }
    void paddedCaptionsHeardAsTheirWords() {
        QFETCH(QString, label);
        QFETCH(QString, text);
        QFETCH(QString, name);
        auto window = cvgui::makeWindow();
        showView(*window, kSettingsPage);
        auto* caption = cvgui::find<QLabel>(window.get(), label);
        QVERIFY(caption);
        QCOMPARE(caption->text(), text);
        QCOMPARE(heard(caption), name);
    }

    // Every scroll area of the window takes the focus from a click into its empty
    // space: each has a name to be heard by, the list's view that of the page it
    // shows. The welcome panel, which the window does not show, has one too.
    void everyScrollAreaIsNamed_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("listName");
        QTest::newRow("login page") << kLoginPage << "Addon list";
        QTest::newRow("add-on list") << kAddonList << "Addon list";
        QTest::newRow("mapping view") << kMappingView << "Addon mappings";
        QTest::newRow("settings page") << kSettingsPage << "Addon list";
    }
    void everyScrollAreaIsNamed() {
        QFETCH(QString, view);
        QFETCH(QString, listName);
        auto window = cvgui::makeWindow();
        showView(*window, view);
        if (QTest::currentTestFailed()) return;
        const Names exact{{"normalView", listName},
                          {"settingsView", "Settings"},
                          {"loginView", "Login"},
                          {"messageList", "Messages"}};
        Names met;
        for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
            QVERIFY2(!heard(area).trimmed().isEmpty(), qPrintable(keyOf(area) + QStringLiteral(" is nameless")));
            met.insert(keyOf(area), heard(area));
        }
        for (auto it = exact.constBegin(); it != exact.constEnd(); ++it) QCOMPARE(met.value(it.key()), it.value());
        CWelcomeView welcome(nullptr);
        QCOMPARE(heard(&welcome), QStringLiteral("Welcome"));
    }

    // After a login the keyboard focus goes to a named control once the list has
    // filled: the first row's tick box, or the filter box when the list holds no row;
    // a list already there (a login again) gives it to its first row at once, and its
    // refill to the new first row. A focus the user placed before the list filled
    // stays. The login page sends the login; the model's switch to the list follows
    // when it holds, the list behind the overlay until the data index has filled it.
    void focusAfterALogin_data() {
        QTest::addColumn<int>("rowsBefore");  // rows the list shows when the login holds
        QTest::addColumn<QString>("placed");  // the control the user focuses before the fill
        QTest::addColumn<int>("rowsFilled");  // rows of the fill after the login; -1: no data index run
        QTest::addColumn<QString>("focus");   // "first row", or an object name
        QTest::newRow("the list fills") << 0 << "" << 3 << "first row";
        QTest::newRow("the list fills with no row") << 0 << "" << 0 << "filterEdit";
        QTest::newRow("a login again over a filled list") << 2 << "" << 3 << "first row";
        QTest::newRow("a login again over a filled list, no refill") << 2 << "" << -1 << "first row";
        QTest::newRow("the user on the filter before the fill") << 0 << "filterEdit" << 3 << "filterEdit";
        QTest::newRow("the user on Refresh before the fill") << 0 << "refreshButton" << 3 << "refreshButton";
        QTest::newRow("the user on Settings, a login again over a filled list")
            << 2 << "settingsButton" << 3 << "settingsButton";
    }
    void focusAfterALogin() {
        QFETCH(int, rowsBefore);
        QFETCH(QString, placed);
        QFETCH(int, rowsFilled);
        QFETCH(QString, focus);
        auto window = activeWindow();
        if (QTest::currentTestFailed()) return;
        CMainWindow* w = window.get();
        // The catalogues the data index ends with, and the model's fill from them.
        auto fill = [w](QString const& prefix, int rows) {
            cvgui::clearCatalogues();
            for (int i = 0; i < rows; ++i) {
                const QString name = QStringLiteral("%1 %2").arg(prefix).arg(i);
                const cvgui::AddonFixture addon = cvgui::addSupportedAddon(name, {{SIM_FSX, "/Volumes/Sims/" + name}});
                cvgui::addInstalledAddon(addon, 1805, 1);
            }
            w->model()->addMappedAddons(true);
            return w->normalView()->itemCount() == rows;
        };
        auto firstRowBox = [w]() -> QWidget* {
            CAddonListItem* row = w->normalView()->itemAt(0);
            return row ? row->checkboxAt(0) : nullptr;
        };
        if (rowsBefore) {
            w->switchView(DISPLAY_MODE_ADDON_LIST);
            QVERIFY(fill(QStringLiteral("Earlier"), rowsBefore));
        }
        w->switchView(DISPLAY_MODE_LOGIN);
        QTRY_COMPARE(QApplication::focusWidget(), cvgui::find<QWidget>(w, "usernameEdit"));
        cvgui::find(w, "passwordEdit")->setFocus(Qt::TabFocusReason);

        emit cvgui::find<CLoginView>(w, "loginView")->validatingUser();
        w->switchView(DISPLAY_MODE_ADDON_LIST);
        if (rowsFilled >= 0) w->displayWaitingWidget();
        QWidget* left = QApplication::focusWidget();
        QVERIFY2(left && !heard(left).trimmed().isEmpty(), qPrintable(left ? keyOf(left) : QStringLiteral("nothing")));
        if (rowsBefore) QCOMPARE(left, firstRowBox());
        if (!placed.isEmpty()) cvgui::find(w, placed)->setFocus(Qt::TabFocusReason);

        if (rowsFilled >= 0) {
            QVERIFY(fill(QStringLiteral("Later"), rowsFilled));
            w->hideWaitingWidget();
        }
        QWidget* expected = focus == QLatin1String("first row") ? firstRowBox() : cvgui::find<QWidget>(w, focus);
        QVERIFY(expected);
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        if (focus == QLatin1String("first row"))
            QCOMPARE(heard(expected),
                     rowsFilled < 0 ? QStringLiteral("Select Earlier 0") : QStringLiteral("Select Later 0"));
    }

    // Tab goes through a view in reading order, from the header's page buttons through
    // the toolbar to the page, and Shift+Tab the same way back: from the first row of
    // the list back to the header. A step "in:<name>" is any control inside the named
    // widget, "first row" any control of the list's first row.
    void tabOrder_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("arrange");
        QTest::addColumn<QStringList>("steps");
        // The stops of a row in the list's look, and in the mapping look.
        auto listRow = [](QString const& name) {
            return QStringList{name + "/rowCheckBox", name + "/rowUpdateButton", name + "/rowBackupButton",
                               name + "/rowRestoreButton"};
        };
        auto mappingRow = [](QString const& name) {
            return QStringList{name + "/rowCheckBox", name + "/rowFolderButton"};
        };
        QTest::newRow("login page with a message, round")
            << kLoginPage << QString()
            << QStringList{"usernameEdit",   "passwordEdit",       "loginFormButton", "loginButton",
                           "settingsButton", "messageCloseButton", "usernameEdit"};
        QTest::newRow("add-on list, a row ticked")
            << kAddonList << QString()
            << QStringList{"addonListButton",   "addonMappingsButton", "settingsButton", "selectButton",
                           "selectAllCheckBox", "updateButton",        "backupButton",   "restoreButton",
                           "refreshButton",     "sortButton",          "filterEdit",     "clearFilterButton"} +
                   listRow("Aerovanta Skyliner A320") + QStringList{"Bravo Zephyr X/rowCheckBox"};
        // Installed cycle and revision, up: DC-10 (none), A320 (1709 rev 1), Zephyr X
        // and F-16 (1805 rev 1, by name), Meridian E (1805 rev 2), CRJ-700 (1806 rev 1).
        QTest::newRow("add-on list sorted by status")
            << kAddonList << QStringLiteral("sort:sortByStatusAction")
            << QStringList{"clearFilterButton"} + listRow("Delta DC-10") + listRow("Aerovanta Skyliner A320") +
                   listRow("Bravo Zephyr X") + listRow("Foxtrot F-16") + QStringList{"Echo Meridian E/rowCheckBox"};
        // The model's refill: the rows are laid out and sorted at its end.
        QTest::newRow("add-on list refilled")
            << kAddonList << QStringLiteral("refill")
            << QStringList{"clearFilterButton"} + listRow("Aerovanta Skyliner A320") + listRow("Bravo Zephyr X") +
                   QStringList{"Charlie CRJ-700/rowCheckBox"};
        // The DC-10 between them is hidden.
        QTest::newRow("add-on list filtered")
            << kAddonList << QStringLiteral("filter:ch")
            << QStringList{"clearFilterButton"} + listRow("Charlie CRJ-700") + listRow("Echo Meridian E");
        // The new-mapping row (its target chooser disabled until an add-on is chosen)
        // stands above the list, Import and Export below it.
        QStringList mapping{"addonListButton",   "addonMappingsButton", "settingsButton", "selectButton",
                            "selectAllCheckBox", "removeButton",        "sortButton",     "scanButton",
                            "addButton",         "saveMappingButton",   "addonComboBox",  "revertButton"};
        for (StatusRow const& row : kStatusRows) mapping << mappingRow(row.name);
        mapping << QStringList{"importMappingButton", "exportMappingButton"};
        QTest::newRow("mapping view") << kMappingView << QString() << mapping;
        QTest::newRow("settings page") << kSettingsPage << QString()
                                       << QStringList{"loginButton", "settingsButton", "saveSettingsButton",
                                                      "in:settingsView"};
    }
    void tabOrder() {
        QFETCH(QString, view);
        QFETCH(QString, arrange);
        QFETCH(QStringList, steps);
        auto window = activeWindow();
        if (QTest::currentTestFailed()) return;
        showView(*window, view);
        if (view == kLoginPage) {
            // Login enabled, so that it is a stop.
            cvgui::find<QLineEdit>(window.get(), "usernameEdit")->setText("pilot");
            cvgui::find<QLineEdit>(window.get(), "passwordEdit")->setText("secret1");
        }
        // The list refilled by the model's way, a sort picked in the menu, or a filter typed.
        if (arrange == QLatin1String("refill")) {
            window->normalView()->clearList();
            const std::unique_ptr<CListFill> fill = window->beginListFill();
            fillRowOfEveryStatus(*window);
        }
        if (view == kAddonList) window->normalView()->itemAt(0)->pressCheckBox(0);
        if (arrange.startsWith(QLatin1String("sort:")))
            cvgui::trigger(window.get(), arrange.mid(5));
        else if (arrange.startsWith(QLatin1String("filter:")))
            QTest::keyClicks(cvgui::find<QLineEdit>(window.get(), "filterEdit"), arrange.mid(7));

        auto focused = [] { return QApplication::focusWidget(); };
        auto matches = [&window](QString const& step) {
            QWidget* now = QApplication::focusWidget();
            if (!now) return false;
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
