// The window's roads for keyboard and screen-reader users beyond the mouse: what the
// accessibility interface reports and does (open menus as their buttons' children,
// the select-all box, actions that do what a click does), the keys that open menus
// and take their entries, where the focus stays while a row's task runs, the
// new-mapping row's chooser, the focus frame of every control Tab reaches, and that
// the frame leaves what it frames painting as before (an open chooser's list).

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMetaEnum>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "commands/cprogramcommandqueue.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "rowfixture.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"
#include "ui/pages/csettingsview.h"
#include "ui/window/cmainwindow.h"

namespace {

// The rows of the list, by name: the first one has two backups.
const QStringList kRows = {QStringLiteral("Alpha A320"), QStringLiteral("Bravo B737"), QStringLiteral("Charlie C172")};
// An add-on not mapped yet, offered for X-Plane 11 in a folder of its own.
const QString kNewAddon = QStringLiteral("Delta DC-3");

const QDate kBackupDay(2018, 5, 24);

QString backupEntry(int cycle, int revision, QTime time) {
    return QStringLiteral("%1 rev %2 - %3")
        .arg(cycle)
        .arg(revision)
        .arg(QLocale::system().toString(QDateTime(kBackupDay, time), QLocale::ShortFormat));
}

using rowfixture::keyOf;

QString withoutAmpersands(QString text) {
    return text.remove(QLatin1Char('&'));
}

QString roleName(QAccessible::Role role) {
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// What a screen reader is told of an accessible object: role, name, check state and
// actions ("CheckBox \"Select all\" unchecked: Toggle,SetFocus").
QString told(QAccessibleInterface* face) {
    if (!face) return QStringLiteral("(none)");
    QString line = roleName(face->role()) + QStringLiteral(" \"") + face->text(QAccessible::Name) + QLatin1Char('"');
    const QAccessible::State state = face->state();
    if (state.checkable)
        line += state.checked           ? QStringLiteral(" checked")
                : state.checkStateMixed ? QStringLiteral(" mixed")
                                        : QStringLiteral(" unchecked");
    if (face->actionInterface()) line += QStringLiteral(": ") + face->actionInterface()->actionNames().join(',');
    return line;
}

// A menu entry that the menu shows when open (separators are no entries).
bool shown(QAccessibleInterface* entry) {
    auto* action = entry ? qobject_cast<QAction*>(entry->object()) : nullptr;
    return action && action->isVisible() && !action->isSeparator();
}

// An accessible menu's entries: "<entry>" or "<entry> > <sub-entry>|<sub-entry>"
// through its sub-menu; separators and entries not shown are left out.
QStringList menuEntries(QAccessibleInterface* menu) {
    QStringList entries;
    for (int i = 0; menu && i < menu->childCount(); ++i) {
        QAccessibleInterface* entry = menu->child(i);
        if (!shown(entry)) continue;
        QString line = entry->text(QAccessible::Name);
        if (entry->childCount() > 0) {
            QStringList inner;
            QAccessibleInterface* sub = entry->child(0);
            for (int j = 0; sub && j < sub->childCount(); ++j) {
                QAccessibleInterface* item = sub->child(j);
                if (shown(item)) inner << item->text(QAccessible::Name);
            }
            line += QStringLiteral(" > ") + inner.join('|');
        }
        entries << line;
    }
    return entries;
}

// The button's accessible child that is its menu. (A menu tells the application as
// its parent: Qt's menus are windows of their own.)
QString menuChild(QAccessibleInterface* button) {
    for (int i = 0; button && i < button->childCount(); ++i) {
        QAccessibleInterface* child = button->child(i);
        if (child && child->role() == QAccessible::PopupMenu)
            return QStringLiteral("menu child %1 of %2, index %3")
                .arg(i)
                .arg(button->childCount())
                .arg(button->indexOfChild(child));
    }
    return QStringLiteral("no menu child of %1").arg(button ? button->childCount() : 0);
}

// Runs `inside` once the menu that `open` opens is shown (in the menu's own loop), then
// closes the menu if `inside` left it open. False when no menu opened.
bool whileMenuOpen(std::function<void()> const& open, std::function<void(QMenu*)> const& inside) {
    bool ran = false;
    QObject context;
    std::function<void()> wait;
    int tries = 0;
    wait = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu && ++tries < 100) {
            QTimer::singleShot(20, &context, wait);
            return;
        }
        if (menu) {
            ran = true;
            inside(menu);
            // Every open menu and sub-menu.
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        }
    };
    QTimer::singleShot(0, &context, wait);
    open();
    // The search for the menu ends: found, or given up.
    return QTest::qWaitFor([&] { return ran || tries >= 100; }, 10000) && ran;
}

// The entries an open chooser list shows whose row in the picture of its popup is
// one plain colour: no text drawn there. `shown` counts the rows the list shows.
QStringList blankEntries(QComboBox* box, QImage const& popup, int* shown) {
    QStringList blank;
    *shown = 0;
    QAbstractItemView* list = box->view();
    const QPoint origin = list->viewport()->mapTo(list->window(), QPoint(0, 0));
    for (int i = 0; i < box->count(); ++i) {
        const QRect row = list->visualRect(box->model()->index(i, box->modelColumn()))
                              .intersected(list->viewport()->rect())
                              .translated(origin);
        if (row.isEmpty()) continue;
        ++*shown;
        const QImage part = popup.copy(row);
        bool plain = true;
        for (int y = 0; plain && y < part.height(); ++y)
            for (int x = 0; plain && x < part.width(); ++x) plain = part.pixel(x, y) == part.pixel(0, 0);
        if (plain) blank << box->itemText(i);
    }
    return blank;
}

// Counts the paint events a widget's ordinary delivery brings to it.
class PaintsSeen : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

class TestAssistiveRoads : public QObject {
    Q_OBJECT
    std::unique_ptr<CMainWindow> m_window;
    QList<cvgui::AddonFixture> m_addons;  // kRows, then kNewAddon
    rowfixture::QueueBlocker* m_blocker = nullptr;

    CAddonListItem* row(int index) const { return m_window->normalView()->itemAt(index); }
    QAccessibleInterface* face(QObject* object) const { return QAccessible::queryAccessibleInterface(object); }

    // What the window holds after an action: ticked rows, the sorting, the tasks
    // waiting (behind the blocker, which runs), the list's rows and the view.
    QString facts() const {
        CMainWindow& w = *m_window;
        return QStringLiteral("ticked %1, sort %2, tasks %3, rows %4, view %5")
            .arg(w.checkedItemCount())
            .arg(w.sortBy() | w.sortingOrder())
            .arg(CProgramCommandQueue::instance()->taskCount(-1))
            .arg(w.normalView()->itemCount())
            .arg(w.currentState());
    }

    // The list with three rows (the first with two backups), a task that keeps the
    // queue busy so that the rows' tasks wait, and the window active.
    void fillList() {
        const QString sims = cvtest::temporaryHome() + QStringLiteral("/sims/");
        for (QString const& name : kRows) {
            m_addons << cvgui::addSupportedAddon(name, {{SIM_XP11, sims + name}}, 1805, 2);
            cvgui::addInstalledAddon(m_addons.last(), 1805, 2);
        }
        m_addons << cvgui::addSupportedAddon(kNewAddon, {{SIM_XP11, sims + kNewAddon}}, 1805, 2);
        cvgui::writeBackups(
            m_addons[0].addonGuid, m_addons[0].mappingGuids[0], QStringLiteral("XP11"), m_addons[0].folders[0],
            {{QDateTime(kBackupDay, QTime(10, 0)), 1804, 1}, {QDateTime(kBackupDay, QTime(12, 0)), 1805, 2}});
        m_window = cvgui::makeWindow();
        m_window->switchView(DISPLAY_MODE_ADDON_LIST);
        // Filled as the model fills it, which connects the rows' buttons to it.
        m_window->model()->addMappedAddons(true);
        m_window->sortItemByDefault();
        if (m_window->normalView()->itemCount() != kRows.size()) QTest::qFail("rows missing", __FILE__, __LINE__);
        m_blocker = new rowfixture::QueueBlocker;
        if (!m_blocker->block()) QTest::qFail("the queue is busy", __FILE__, __LINE__);
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window.get())) QTest::qFail("the window is not active", __FILE__, __LINE__);
    }

    // An update of the first row waits in the queue: its busy button shows.
    void queueUpdateOfFirstRow() {
        CommandButtonClickedInfo update{row(0)->simGuid(), row(0)->mappingGuid(), COMMAND_UPDATE, 0, QVariant()};
        m_window->model()->onCommandButtonClicked(update);
    }

    // The list filled (and, for a ring, the first row's update queued) and the named
    // control shown with its actions; null, with the test failed, when it is not.
    QWidget* shownMenuControl(QString const& name) {
        fillList();
        if (QTest::currentTestFailed()) return nullptr;
        if (name.endsWith(QLatin1String("m_busyButton"))) queueUpdateOfFirstRow();
        QWidget* widget = control(name);
        if (!widget || !widget->isVisibleTo(m_window.get())) {
            QTest::qFail(qPrintable(name + QStringLiteral(" is not shown")), __FILE__, __LINE__);
            return nullptr;
        }
        QAccessibleInterface* button = face(widget);
        if (!button || !button->actionInterface()) {
            QTest::qFail(qPrintable(name + QStringLiteral(" has no actions")), __FILE__, __LINE__);
            return nullptr;
        }
        return widget;
    }

    // Where the keyboard is: the open menu and its active entry, or the focused control.
    static QString where() {
        QWidget* popup = QApplication::activePopupWidget();
        if (auto* menu = qobject_cast<QMenu*>(popup)) {
            QAction* active = menu->activeAction();
            return QStringLiteral("menu %1 at %2")
                .arg(menu->objectName(), active ? withoutAmpersands(active->text()) : QStringLiteral("-"));
        }
        if (popup) return QStringLiteral("popup ") + QLatin1String(popup->metaObject()->className());
        return QStringLiteral("focus ") + keyOf(QApplication::focusWidget());
    }

    // Presses the keys one after another, each on the open menu or the focused control,
    // and tells after each where the keyboard is and, when it changed, what the window
    // holds. A key that opens a menu runs the menu's loop: the next keys are pressed
    // inside it.
    QStringList pressKeys(QStringList const& keys) {
        QStringList seen;
        QString before = facts();
        int next = 0;
        QObject context;  // the timers below go with it
        std::function<void()> press;
        // Once a closed menu has handed the window its activation back: the offscreen
        // platform makes a shown menu the active window and leaves it so when the
        // menu closes; a desktop's window stays active.
        std::function<void(int)> observe = [&](int tries) {
            if (!QApplication::activePopupWidget() && QApplication::activeWindow() != m_window.get()) {
                QApplication::setActiveWindow(m_window.get());
                if (tries < 50) {
                    QTimer::singleShot(10, &context, [&observe, tries] { observe(tries + 1); });
                    return;
                }
            }
            QString line = where();
            const QString now = facts();
            if (now != before) line += QStringLiteral("; ") + now;
            before = now;
            seen << line;
            press();
        };
        press = [&] {
            if (next >= keys.size()) {
                // Nothing is left to close a menu the last key opened.
                while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
                return;
            }
            const int code = QKeySequence::fromString(keys[next++])[0];
            QTimer::singleShot(0, &context, [&observe] { observe(0); });
            QWidget* target = QApplication::activePopupWidget();
            if (!target) target = QApplication::focusWidget();
            if (!target) target = m_window.get();
            QTest::keyClick(target, Qt::Key(code & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask));
        };
        press();
        if (!QTest::qWaitFor([&] { return seen.size() >= keys.size(); }, 5000)) seen << QStringLiteral("(stuck)");
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        return seen;
    }

    // The new-mapping row open in the mapping view, on the add-on not mapped yet.
    void openNewMappingRow() {
        m_window->switchView(DISPLAY_MODE_ADDON_MAPPING);
        cvgui::click(m_window.get(), QStringLiteral("addButton"));
        auto* addons = cvgui::find<QComboBox>(m_window.get(), QStringLiteral("addonComboBox"));
        if (addons) addons->setCurrentIndex(addons->findText(kNewAddon));
    }

    QWidget* control(QString const& key) const {
        const int slash = key.indexOf(QLatin1Char('/'));
        if (slash < 0) return m_window->findChild<QWidget*>(key);
        for (int i = 0; i < m_window->normalView()->itemCount(); ++i)
            if (row(i)->text() == key.left(slash)) return row(i)->findChild<QWidget*>(key.mid(slash + 1));
        return nullptr;
    }

private slots:
    void init() {
        cvgui::keepServerLocal();
        cvgui::clearCatalogues();
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();
        CIOUtils::Path::saveSimulatorPath(SIM_XP11, cvtest::temporaryHome() + QStringLiteral("/sims"));
        m_addons.clear();
    }
    void cleanup() {
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        // Tasks the test left waiting go with their rows' Cancel.
        for (int i = 0; m_window && i < m_window->normalView()->itemCount(); ++i)
            if (auto* cancel = row(i)->findChild<QAction*>(QStringLiteral("m_cancelAction")))
                if (cancel->isEnabled() && row(i)->findChild<QWidget*>("m_busyButton")->isVisibleTo(row(i)))
                    cancel->trigger();
        if (m_blocker) m_blocker->release();
        m_blocker = nullptr;
        const bool idle = rowfixture::closeWindow(m_window);
        QVERIFY(idle);
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).remove(QStringLiteral("program/sortby"));
    }

    // What the accessibility interface reports of a control and what its actions do,
    // as the lines of a transcript: a row's open Restore menu (its backups, each with
    // Restore and Delete) and a ring's open Cancel menu are their buttons' children;
    // the select-all box is the Select button's child, a check box with its state;
    // Toggle on a row's box and on a page button does what a click does.
    void accessibilityCases_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QStringList>("transcript");
        const QString newest = backupEntry(1805, 2, QTime(12, 0));
        const QString older = backupEntry(1804, 1, QTime(10, 0));
        QTest::newRow("a row's Restore menu, open")
            << "Alpha A320/rowRestoreButton"
            << QStringList{"ButtonDropDown \"Restore Alpha A320\": ShowMenu,Press,SetFocus",
                           "no menu child of 0",
                           "open: menu child 0 of 1, index 0",
                           "entries: " + newest + " > Restore|Delete; " + older + " > Restore|Delete",
                           "press Restore of " + newest + ": ticked 0, sort 4, tasks 1, rows 3, view 1",
                           "closed: no menu child of 0"};
        QTest::newRow("a row's Cancel menu, open")
            << "Alpha A320/m_busyButton"
            << QStringList{"ButtonMenu \"Task of Alpha A320\": ShowMenu,SetFocus",
                           "no menu child of 0",
                           "open: menu child 0 of 1, index 0",
                           "entries: Cancel",
                           "press Cancel: ticked 0, sort 4, tasks 0, rows 3, view 1",
                           "closed: no menu child of 0"};
        QTest::newRow("the select-all box in the Select button")
            << "selectButton"
            << QStringList{"ButtonMenu \"Select\": ShowMenu,Press,SetFocus",
                           "child 0: CheckBox \"Select all\" unchecked: Toggle,SetFocus, index 0, parent the button",
                           "menu child 1 of 2, index 1",
                           "toggle: CheckBox \"Select all\" checked: Toggle,SetFocus; ticked 3, sort 4, tasks 0, "
                           "rows 3, view 1",
                           "toolbar: Update enabled, tooltip Unselect all"};
        QTest::newRow("a row's tick box")
            << "Bravo B737/rowCheckBox"
            << QStringList{
                   "CheckBox \"Select Bravo B737\" unchecked: Toggle,SetFocus",
                   "toggle: CheckBox \"Select Bravo B737\" checked: Toggle,SetFocus; ticked 1, sort 4, tasks 0, "
                   "rows 3, view 1",
                   "toolbar: Update enabled, tooltip Unselect all"};
        QTest::newRow("a page button of the header")
            << "addonMappingsButton"
            << QStringList{"CheckBox \"Addon Mappings\" unchecked: Toggle,SetFocus",
                           "toggle: CheckBox \"Addon Mappings\" checked: Toggle,SetFocus; ticked 0, sort 4, tasks 0, "
                           "rows 3, view 2",
                           "toolbar: Update disabled, tooltip Select all"};
    }
    void accessibilityCases() {
        QFETCH(QString, control);
        QFETCH(QStringList, transcript);
        fillList();
        if (QTest::currentTestFailed()) return;
        if (control.endsWith(QLatin1String("m_busyButton"))) queueUpdateOfFirstRow();
        QWidget* widget = this->control(control);
        QVERIFY2(widget, qPrintable(control + QStringLiteral(" is missing")));
        QAccessibleInterface* button = face(widget);
        QVERIFY(button && button->actionInterface());
        auto* toolbarUpdate = cvgui::find<QToolButton>(m_window.get(), QStringLiteral("updateButton"));
        auto* select = cvgui::find<QToolButton>(m_window.get(), QStringLiteral("selectButton"));

        QStringList seen{told(button)};
        if (qobject_cast<QToolButton*>(widget) && qobject_cast<QToolButton*>(widget)->menu() != nullptr &&
            qobject_cast<QToolButton*>(widget)->popupMode() == QToolButton::MenuButtonPopup) {
            // The select button: its box, then the menu Qt lists for a split button.
            QAccessibleInterface* box = button->child(0);
            seen << QStringLiteral("child 0: %1, index %2, parent %3")
                        .arg(told(box))
                        .arg(button->indexOfChild(box))
                        .arg(box && box->parent() == button ? QStringLiteral("the button")
                                                            : QStringLiteral("elsewhere"));
            seen << menuChild(button);
            if (box && box->actionInterface()) {
                box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                seen << QStringLiteral("toggle: ") + told(box) + QStringLiteral("; ") + facts();
            }
        } else if (qobject_cast<QToolButton*>(widget) && !qobject_cast<QToolButton*>(widget)->isCheckable()) {
            // A row's button with a menu: the menu only while it is open.
            seen << menuChild(button);
            const bool opened = whileMenuOpen(
                [button] { button->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction()); },
                [&](QMenu*) {
                    seen << QStringLiteral("open: ") + menuChild(button);
                    QAccessibleInterface* menu = nullptr;
                    for (int i = 0; i < button->childCount(); ++i)
                        if (button->child(i)->role() == QAccessible::PopupMenu) menu = button->child(i);
                    seen << QStringLiteral("entries: ") + menuEntries(menu).join(QStringLiteral("; "));
                    // The first entry's first action, through its sub-menu if it has one.
                    QAccessibleInterface* entry = menu ? menu->child(0) : nullptr;
                    QAccessibleInterface* item = entry;
                    QString path = entry ? entry->text(QAccessible::Name) : QString();
                    if (entry && entry->childCount() > 0 && entry->child(0)->childCount() > 0) {
                        item = entry->child(0)->child(0);
                        path = item->text(QAccessible::Name) + QStringLiteral(" of ") + path;
                    }
                    if (item && item->actionInterface()) {
                        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                        seen << QStringLiteral("press %1: %2").arg(path, facts());
                    }
                });
            QVERIFY2(opened, "no menu opened");
            seen << QStringLiteral("closed: ") + menuChild(face(this->control(control)));
        } else {
            // Toggle, as a screen reader ticks or presses.
            button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            seen << QStringLiteral("toggle: ") + told(button) + QStringLiteral("; ") + facts();
        }
        if (!control.contains(QLatin1Char('/')) || control.endsWith(QLatin1String("rowCheckBox")))
            seen << QStringLiteral("toolbar: Update %1, tooltip %2")
                        .arg(toolbarUpdate->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                             select->toolTip());
        QCOMPARE(seen, transcript);
    }

    // Keys on a focused control, one after another: after each, where the keyboard is
    // (the open menu at its active entry, or the focused control) and, where it
    // changed, what the window holds ("ticked 0, sort 4, tasks 0, rows 3, view 1" at
    // the start; "task": an update of the first row waits).
    void keyboardCases_data() {
        QTest::addColumn<QString>("arrange");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("seen");
        auto holds = [](int ticked, int sort, int tasks, int rows = 3, int view = 1) {
            return QStringLiteral("; ticked %1, sort %2, tasks %3, rows %4, view %5")
                .arg(ticked)
                .arg(sort)
                .arg(tasks)
                .arg(rows)
                .arg(view);
        };
        QTest::newRow("Space on Select ticks all; Alt+Down opens its menu on Select All")
            << "list"
            << "selectButton" << QStringList{"Space", "Alt+Down", "Down", "Return"}
            << QStringList{"focus selectButton" + holds(3, 4, 0), "menu selectMenu at Select All",
                           "menu selectMenu at Select None", "focus selectButton" + holds(0, 4, 0)};
        QTest::newRow("F4 opens the Select menu")
            << "list"
            << "selectButton" << QStringList{"F4", "Down", "Down", "Return"}
            << QStringList{"menu selectMenu at Select All", "menu selectMenu at Select None",
                           "menu selectMenu at Select Inverse", "focus selectButton" + holds(3, 4, 0)};
        QTest::newRow("Alt+Down opens the Sort menu on the first sort")
            << "list"
            << "sortButton" << QStringList{"Alt+Down", "Down", "Return"}
            << QStringList{"menu sortMenu at Sort by Name", "menu sortMenu at Sort by Simulator",
                           "focus sortButton" + holds(0, 8, 0)};
        QTest::newRow("F4 opens the Sort menu; Space still turns the order")
            << "list"
            << "sortButton" << QStringList{"F4", "Escape", "Space"}
            << QStringList{"menu sortMenu at Sort by Name", "focus sortButton", "focus sortButton" + holds(0, 5, 0)};
        QTest::newRow("Space on a ring opens Cancel on its entry; Enter cancels the task")
            << "task"
            << "Alpha A320/m_busyButton" << QStringList{"Space", "Return"}
            << QStringList{"menu m_cancelMenu at Cancel", "focus Alpha A320/rowUpdateButton" + holds(0, 4, 0)};
        QTest::newRow("Space on a row's Update: the ring holds the focus until the task ends")
            << "list"
            << "Alpha A320/rowUpdateButton" << QStringList{"Space", "Space", "Return"}
            << QStringList{"focus Alpha A320/m_busyButton" + holds(0, 4, 1), "menu m_cancelMenu at Cancel",
                           "focus Alpha A320/rowUpdateButton" + holds(0, 4, 0)};
        QTest::newRow("Space on a row's Backup: the ring holds the focus until the task ends")
            << "list"
            << "Bravo B737/rowBackupButton" << QStringList{"Space", "Space", "Return"}
            << QStringList{"focus Bravo B737/m_busyButton" + holds(0, 4, 1), "menu m_cancelMenu at Cancel",
                           "focus Bravo B737/rowBackupButton" + holds(0, 4, 0)};
        QTest::newRow("Space on a row's Restore opens its menu on the newest backup; Enter, Enter restores it")
            << "list"
            << "Alpha A320/rowRestoreButton" << QStringList{"Space", "Return", "Return"}
            << QStringList{"menu backupMenu at " + backupEntry(1805, 2, QTime(12, 0)),
                           "menu backupEntryMenu at Restore", "focus Alpha A320/m_busyButton" + holds(0, 4, 1)};
        QTest::newRow(
            "Space on the Restore of a row without backups opens its menu on No backup found; Enter closes it")
            << "list"
            << "Bravo B737/rowRestoreButton" << QStringList{"Space", "Return"}
            << QStringList{"menu backupMenu at No backup found", "focus Bravo B737/rowRestoreButton"};
        // The new row takes the focus.
        QTest::newRow("Down on the closed install-target chooser takes nothing; Enter takes the entry")
            << "new mapping"
            << "installTargetComboBox" << QStringList{"Down", "Return"}
            << QStringList{"focus installTargetComboBox", "focus Delta DC-3/rowCheckBox" + holds(0, 4, 0, 4, 2)};
    }
    void keyboardCases() {
        QFETCH(QString, arrange);
        QFETCH(QString, focus);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, seen);
        fillList();
        if (QTest::currentTestFailed()) return;
        if (arrange == QLatin1String("task")) queueUpdateOfFirstRow();
        if (arrange == QLatin1String("new mapping")) openNewMappingRow();
        QWidget* start = control(focus);
        QVERIFY2(start && start->isVisibleTo(m_window.get()), qPrintable(focus + QStringLiteral(" is not shown")));
        start->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), start);
        QCOMPARE(pressKeys(keys), seen);
    }

    // A row without backups: Space on its Restore opens the menu on its one entry, which
    // the menu tells screen readers is focused: "No backup found".
    void noBackupIsHeard() {
        fillList();
        if (QTest::currentTestFailed()) return;
        QWidget* restore = control(QStringLiteral("Bravo B737/rowRestoreButton"));
        QVERIFY(restore);
        restore->setFocus(Qt::TabFocusReason);
        QStringList heard;
        const bool opened = whileMenuOpen([restore] { QTest::keyClick(restore, Qt::Key_Space); },
                                          [&](QMenu* menu) {
                                              QAccessibleInterface* open = face(menu);
                                              for (int i = 0; open && i < open->childCount(); ++i)
                                                  if (open->child(i)->state().focused)
                                                      heard << QStringLiteral("focused: ") + told(open->child(i));
                                          });
        QVERIFY2(opened, "no menu opened");
        QCOMPARE(heard, QStringList{"focused: MenuItem \"No backup found\": Press"});
    }

    // Show menu answers at once and the menu opens after it: a screen reader waiting
    // for the answer would stall for as long as a menu opened inside the call stays.
    void showMenuReturnsAtOnce_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("menu");
        QTest::newRow("a row's Restore") << "Alpha A320/rowRestoreButton"
                                         << "backupMenu";
        QTest::newRow("a row's ring") << "Alpha A320/m_busyButton"
                                      << "m_cancelMenu";
        QTest::newRow("Select") << "selectButton"
                                << "selectMenu";
        QTest::newRow("Sort") << "sortButton"
                              << "sortMenu";
    }
    void showMenuReturnsAtOnce() {
        QFETCH(QString, control);
        QFETCH(QString, menu);
        QWidget* widget = shownMenuControl(control);
        if (!widget) return;
        QAccessibleInterface* button = face(widget);

        // Watches for the menu from the first event the loop handles, inside a
        // menu's own loop too, and tells whether the action had returned by then.
        bool returned = false;
        QString seen;
        QObject context;
        int tries = 0;
        std::function<void()> watch = [&] {
            auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!open || !open->isVisible()) {
                if (++tries < 250) QTimer::singleShot(10, &context, watch);
                return;
            }
            seen =
                QStringLiteral("%1 shown, the action %2")
                    .arg(open->objectName(), returned ? QStringLiteral("returned") : QStringLiteral("still running"));
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        };
        QTimer::singleShot(0, &context, watch);
        button->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        returned = true;
        QTRY_VERIFY(!seen.isEmpty() || tries >= 250);
        QCOMPARE(seen, menu + QStringLiteral(" shown, the action returned"));
    }

    // An entry of an open menu taken by a click and by the accessibility bus's Press
    // (a screen reader's): either way every menu closes at once and the focus goes to
    // the same place, the button the menu came from, or the row's ring once a task
    // waits on it, or the row's button once its task was cancelled.
    void pressOnAMenuEntry_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("entry");  // "<entry>" or "<entry> > <sub-entry>"
        QTest::addColumn<QStringList>("transcript");
        const QString newest = backupEntry(1805, 2, QTime(12, 0));
        for (QString const& road : {QStringLiteral("click"), QStringLiteral("Press")}) {
            auto row = [&road](QString const& what) { return (what + QStringLiteral(", ") + road).toUtf8(); };
            QTest::newRow(row(QStringLiteral("Select Inverse")).constData())
                << road << "selectButton"
                << "Select Inverse"
                << QStringList{"Select Inverse: ticked 3, sort 4, tasks 0, rows 3, view 1; menus closed",
                               "then focus selectButton"};
            QTest::newRow(row(QStringLiteral("Sort by Simulator")).constData())
                << road << "sortButton"
                << "Sort by Simulator"
                << QStringList{"Sort by Simulator: ticked 0, sort 8, tasks 0, rows 3, view 1; menus closed",
                               "then focus sortButton"};
            QTest::newRow(row(QStringLiteral("a row's Restore, Restore of the newest backup")).constData())
                << road << "Alpha A320/rowRestoreButton" << newest + " > Restore"
                << QStringList{newest + " > Restore: ticked 0, sort 4, tasks 1, rows 3, view 1; menus closed",
                               "then focus Alpha A320/m_busyButton"};
            QTest::newRow(row(QStringLiteral("a row's Restore, Delete of the newest backup")).constData())
                << road << "Alpha A320/rowRestoreButton" << newest + " > Delete"
                << QStringList{newest + " > Delete: ticked 0, sort 4, tasks 0, rows 3, view 1; menus closed",
                               "answered No: box: Remove backup", "then focus Alpha A320/rowRestoreButton"};
            QTest::newRow(row(QStringLiteral("a row's Cancel")).constData())
                << road << "Alpha A320/m_busyButton"
                << "Cancel"
                << QStringList{"Cancel: ticked 0, sort 4, tasks 0, rows 3, view 1; menus closed",
                               "then focus Alpha A320/rowUpdateButton"};
        }
    }
    void pressOnAMenuEntry() {
        QFETCH(QString, road);
        QFETCH(QString, control);
        QFETCH(QString, entry);
        QWidget* widget = shownMenuControl(control);
        if (!widget) return;
        QAccessibleInterface* button = face(widget);
        // Where a screen reader user is: on the button.
        button->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        QCOMPARE(QApplication::focusWidget(), widget);

        const QStringList path = entry.split(QStringLiteral(" > "));
        QStringList seen;
        const bool opened = whileMenuOpen(
            [button] { button->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction()); },
            [&](QMenu* menu) {
                if (road == QLatin1String("click")) {
                    QMenu* in = menu;
                    for (int step = 0; in && step < path.size(); ++step) {
                        QAction* action = nullptr;
                        for (QAction* candidate : in->actions())
                            if (withoutAmpersands(candidate->text()) == path[step]) action = candidate;
                        if (!action) break;
                        const QPoint spot = in->actionGeometry(action).center();
                        QTest::mouseMove(in, spot);
                        QTest::mouseClick(in, Qt::LeftButton, Qt::NoModifier, spot);
                        // A sub-menu opens under the pressed entry after a moment.
                        in = action->menu();
                        if (in && !QTest::qWaitFor([in] { return in->isVisible(); }, 5000)) in = nullptr;
                    }
                } else {
                    QAccessibleInterface* in = face(menu);
                    for (int step = 0; in && step < path.size(); ++step) {
                        QAccessibleInterface* found = nullptr;
                        for (int i = 0; i < in->childCount(); ++i)
                            if (in->child(i)->text(QAccessible::Name) == path[step]) found = in->child(i);
                        if (!found || !found->actionInterface()) break;
                        if (step + 1 == path.size()) {
                            found->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                            break;
                        }
                        // Into an entry's sub-menu, opened as a screen reader opens it.
                        found->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
                        auto* action = qobject_cast<QAction*>(found->object());
                        QMenu* sub = action ? action->menu() : nullptr;
                        if (!sub || !QTest::qWaitFor([sub] { return sub->isVisible(); }, 5000)) break;
                        in = face(sub);
                    }
                }
                QStringList open;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (qobject_cast<QMenu*>(top) && top->isVisible()) open << top->objectName();
                open.sort();
                seen << QStringLiteral("%1: %2; %3")
                            .arg(entry, facts(),
                                 open.isEmpty() ? QStringLiteral("menus closed")
                                                : QStringLiteral("menus open: ") + open.join(QStringLiteral(", ")));
            });
        QVERIFY2(opened, "no menu opened");
        if (path.last() == QLatin1String("Delete")) {
            // The question comes once the menus have gone.
            cvgui::ModalAnswer answer(QStringLiteral("No"));
            QTRY_VERIFY(answer.done());
            seen << QStringLiteral("answered No: ") + answer.seen().value(0).section(QLatin1Char(':'), 0, 1);
        }
        // The offscreen platform leaves a closed menu the active window; a desktop gives
        // the window its activation back.
        QApplication::setActiveWindow(m_window.get());
        QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
        seen << QStringLiteral("then ") + where();
        QFETCH(QStringList, transcript);
        QCOMPARE(seen, transcript);
    }

    // What a screen reader is told of a control after the window was brought into a
    // state, and what an action on it then does.
    void toldAndDone_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("ticked");  // the rows ticked first
        QTest::addColumn<QString>("action");  // none: only told
        QTest::addColumn<QStringList>("transcript");
        QTest::newRow("Sort: Press turns the order as Space does")
            << "sortButton"
            << ""
            << "Press"
            << QStringList{"ButtonMenu \"Sort\": ShowMenu,Press,SetFocus",
                           "Press: ticked 0, sort 5, tasks 0, rows 3, view 1"};
        QTest::newRow("the select-all box with one row of three ticked")
            << "selectAllCheckBox"
            << "Bravo B737"
            << "" << QStringList{"CheckBox \"Select all\" mixed: Toggle,SetFocus"};
        QTest::newRow("the select-all box with every row ticked")
            << "selectAllCheckBox"
            << "Alpha A320,Bravo B737,Charlie C172"
            << "" << QStringList{"CheckBox \"Select all\" checked: Toggle,SetFocus"};
        QTest::newRow("the select-all box, mixed, toggled: every row ticked")
            << "selectAllCheckBox"
            << "Charlie C172"
            << "Toggle"
            << QStringList{"CheckBox \"Select all\" mixed: Toggle,SetFocus",
                           "Toggle: ticked 3, sort 4, tasks 0, rows 3, view 1"};
    }
    void toldAndDone() {
        QFETCH(QString, control);
        QFETCH(QString, ticked);
        QFETCH(QString, action);
        QFETCH(QStringList, transcript);
        fillList();
        if (QTest::currentTestFailed()) return;
        for (QString const& name : ticked.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QWidget* box = this->control(name + QStringLiteral("/rowCheckBox"));
            QVERIFY2(box, qPrintable(name));
            QTest::mouseClick(box, Qt::LeftButton);
        }
        QAccessibleInterface* face = this->face(this->control(control));
        QVERIFY(face && face->actionInterface());
        QStringList seen{told(face)};
        if (!action.isEmpty()) {
            face->actionInterface()->doAction(action);
            seen << action + QStringLiteral(": ") + facts();
        }
        QCOMPARE(seen, transcript);
    }

    // A ring's Cancel menu, opened from the keyboard, when its task ends (dropped from
    // the queue here, which hides the ring as a finished task does): the menu closes
    // with the ring, and the focus goes to the row's button, as after any task.
    void cancelMenuEndsWithItsTask_data() {
        QTest::addColumn<QString>("start");  // Space on it starts the task; a ring: the task was queued elsewhere
        QTest::addColumn<bool>("pageLeft");  // the list left while the menu is open, the task still waiting
        QTest::addColumn<QString>("focusAfter");
        QTest::newRow("started by Space on the row's Update")
            << "Alpha A320/rowUpdateButton" << false << "Alpha A320/rowUpdateButton";
        QTest::newRow("started by Space on the row's Backup")
            << "Bravo B737/rowBackupButton" << false << "Bravo B737/rowBackupButton";
        QTest::newRow("started elsewhere, the ring reached by Tab")
            << "Alpha A320/m_busyButton" << false << "Alpha A320/rowUpdateButton";
        QTest::newRow("the list left for the settings page") << "Alpha A320/rowUpdateButton" << true << "";
    }
    void cancelMenuEndsWithItsTask() {
        QFETCH(QString, start);
        QFETCH(bool, pageLeft);
        QFETCH(QString, focusAfter);
        fillList();
        if (QTest::currentTestFailed()) return;
        const QString rowName = start.section(QLatin1Char('/'), 0, 0);
        const bool queuedElsewhere = start.endsWith(QLatin1String("m_busyButton"));
        if (queuedElsewhere) queueUpdateOfFirstRow();
        QWidget* first = control(start);
        QVERIFY2(first && first->isVisibleTo(m_window.get()), qPrintable(start + QStringLiteral(" is not shown")));
        first->setFocus(Qt::TabFocusReason);
        if (!queuedElsewhere) QTest::keyClick(first, Qt::Key_Space);
        QWidget* ring = control(rowName + QStringLiteral("/m_busyButton"));
        QVERIFY(ring);
        QTRY_COMPARE(QApplication::focusWidget(), ring);
        CAddonListItem* owner = rowfixture::rowOf(ring);
        const CommandInfo task{owner->simGuid(), owner->mappingGuid(), COMMAND_UPDATE};

        QStringList seen;
        QObject context;
        int tries = 0;
        std::function<void()> endTask = [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                if (++tries < 250) QTimer::singleShot(20, &context, endTask);
                return;
            }
            seen << QStringLiteral("open: ") + menu->objectName();
            if (pageLeft)
                m_window->switchView(DISPLAY_MODE_SETTINGS);
            else
                m_window->model()->removeCommand(task);
            seen << (menu->isVisible() ? QStringLiteral("ring gone, menu open")
                                       : QStringLiteral("ring gone, menu closed"));
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        };
        QTimer::singleShot(0, &context, endTask);
        QTest::keyClick(ring, Qt::Key_Space);  // the menu's own loop runs inside
        QCOMPARE(seen, (QStringList{"open: m_cancelMenu", "ring gone, menu closed"}));
        QVERIFY(!ring->isVisible());
        if (pageLeft) return;  // the task waits on; cleanup cancels it
        // The offscreen platform leaves a closed menu the active window; a desktop does not.
        QApplication::setActiveWindow(m_window.get());
        QTRY_COMPARE(keyOf(QApplication::focusWidget()), focusAfter);
        QCOMPARE(CProgramCommandQueue::instance()->taskCount(-1), 0);
    }

    // Every control that Tab reaches in a view shows that it has the focus: its
    // picture with the focus differs from its picture without.
    void focusFrames_data() {
        QTest::addColumn<int>("view");
        QTest::newRow("login page with a message") << int(DISPLAY_MODE_LOGIN);
        QTest::newRow("add-on list") << int(DISPLAY_MODE_ADDON_LIST);
        QTest::newRow("mapping view with the new-mapping row") << int(DISPLAY_MODE_ADDON_MAPPING);
        QTest::newRow("settings page") << int(DISPLAY_MODE_SETTINGS);
    }
    void focusFrames() {
        QFETCH(int, view);
        fillList();
        if (QTest::currentTestFailed()) return;
        m_window->switchView(view);
        // A message with its close button above the page.
        if (view == DISPLAY_MODE_LOGIN) {
            m_window->addMessage(7,
                                 QStringLiteral("Your session is expired. Please quit the program and login again."));
            QTRY_VERIFY(cvgui::find(m_window.get(), QStringLiteral("messageCloseButton"))->isVisibleTo(m_window.get()));
        }
        if (view == DISPLAY_MODE_ADDON_MAPPING) openNewMappingRow();
        if (view == DISPLAY_MODE_SETTINGS) m_window->settingsView()->setUserLoggedIn(true);
        if (view == DISPLAY_MODE_ADDON_LIST) row(0)->pressCheckBox(0);  // the toolbar's buttons enabled
        QWidget* first = cvgui::find(m_window.get(), QStringLiteral("settingsButton"));
        first->setFocus(Qt::TabFocusReason);
        // The picture of the control (a spin box or combo box whole, not its edit).
        auto picture = [](QWidget* widget) {
            QWidget* whole = widget;
            if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) ||
                qobject_cast<QComboBox*>(widget->parentWidget()))
                whole = widget->parentWidget();
            QCoreApplication::processEvents();
            return whole->grab().toImage();
        };
        QStringList reached;
        QStringList unframed;
        for (int step = 0; step < 300; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            const QString key = keyOf(focused);
            if (reached.contains(key)) break;
            reached << key;
            const QImage with = picture(focused);
            focused->clearFocus();
            const QImage without = picture(focused);
            focused->setFocus(Qt::TabFocusReason);
            if (with == without) unframed << key;
        }
        QVERIFY2(reached.size() > 2, qPrintable(reached.join(QStringLiteral(", "))));
        QVERIFY2(unframed.isEmpty(),
                 qPrintable(QStringLiteral("no focus shown: ") + unframed.join(QStringLiteral(", "))));
    }

    // A chooser opened from the keyboard shows its entries: its open list has the
    // focus then, and draws its rows as it would without. It marks its current entry
    // itself and takes no focus frame, also once a key moved the focus in it.
    void openChooserShowsItsEntries_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("chooser");
        QTest::newRow("new-mapping add-on") << int(DISPLAY_MODE_ADDON_MAPPING) << QStringLiteral("addonComboBox");
        QTest::newRow("new-mapping install target")
            << int(DISPLAY_MODE_ADDON_MAPPING) << QStringLiteral("installTargetComboBox");
        QTest::newRow("settings language") << int(DISPLAY_MODE_SETTINGS) << QStringLiteral("languageCombo");
        QTest::newRow("settings server, editable") << int(DISPLAY_MODE_SETTINGS) << QStringLiteral("serverUrlCombo");
    }
    void openChooserShowsItsEntries() {
        QFETCH(int, view);
        QFETCH(QString, chooser);
        fillList();
        if (QTest::currentTestFailed()) return;
        m_window->switchView(view);
        if (view == DISPLAY_MODE_ADDON_MAPPING) openNewMappingRow();
        auto* box = cvgui::find<QComboBox>(m_window.get(), chooser);
        QVERIFY(box && box->isVisible() && box->isEnabled());
        QVERIFY(box->count() > 0);
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
        QTRY_VERIFY(box->view()->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box->view()));
        // Tab in the open list leaves the focus there, now moved by the keyboard.
        QTest::keyClick(box->view(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box->view()));
        QWidget* popup = box->view()->window();
        QVERIFY(popup->isVisible());
        QCoreApplication::processEvents();
        const QImage focused = popup->grab().toImage();
        int shown = 0;
        const QStringList blank = blankEntries(box, focused, &shown);
        QVERIFY2(shown > 0, qPrintable(QString::number(box->count())));
        QVERIFY2(blank.isEmpty(), qPrintable(QStringLiteral("blank: ") + blank.join(QStringLiteral(", "))));
        box->view()->clearFocus();
        QCoreApplication::processEvents();
        QVERIFY2(popup->grab().toImage() == focused, "the open list looks different with the focus");
        box->hidePopup();
    }

    // A scrolled view that took the focus from a click paints as before: its
    // viewport's paint still goes its ordinary way (through the view's own filter,
    // which draws a scroll area's contents), with the frame on top.
    void focusedScrolledViewStillPaints_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("name");
        QTest::newRow("add-on list") << int(DISPLAY_MODE_ADDON_LIST) << QStringLiteral("normalView");
        QTest::newRow("settings page") << int(DISPLAY_MODE_SETTINGS) << QStringLiteral("settingsView");
    }
    void focusedScrolledViewStillPaints() {
        QFETCH(int, view);
        QFETCH(QString, name);
        fillList();
        if (QTest::currentTestFailed()) return;
        m_window->switchView(view);
        auto* scrolled = cvgui::find<QAbstractScrollArea>(m_window.get(), name);
        QVERIFY(scrolled && scrolled->isVisible() && (scrolled->focusPolicy() & Qt::ClickFocus));
        // The keyboard moved once: frames show from now on.
        cvgui::find(m_window.get(), QStringLiteral("settingsButton"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Behind any filter that the focus brings, as the view's own is.
        PaintsSeen seen;
        scrolled->viewport()->installEventFilter(&seen);
        scrolled->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(scrolled));
        seen.paints = 0;
        scrolled->grab();
        scrolled->viewport()->removeEventFilter(&seen);
        QVERIFY(seen.paints > 0);
    }
};

CV_GUI_TEST_MAIN(TestAssistiveRoads)
#include "tst_assistiveroads.moc"
