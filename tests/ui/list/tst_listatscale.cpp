#include <QAction>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "dataindex/cbackupconfigserializer.h"
#include "foundation/cioutils.h"
#include "guikit.h"
#include "model/cmainwindowmodel.h"
#include "rowfixture.h"
#include "ui/list/cnormalviewpage.h"

namespace {

const int kRows = 1000;

// Counts the events of one kind per receiver of a class (when `when` says so), for
// the whole process.
class EventCounter : public QObject {
public:
    EventCounter(QEvent::Type type, char const* className, std::function<bool(QObject*)> when = {})
        : m_type(type), m_className(className), m_when(std::move(when)) {
        qApp->installEventFilter(this);
    }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    QHash<QObject*, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == m_type && watched->inherits(m_className) && (!m_when || m_when(watched)))
            ++counts[watched];
        return false;
    }

private:
    QEvent::Type m_type;
    char const* m_className;
    std::function<bool(QObject*)> m_when;
};

// The rows in the order the page lays them out.
QList<CAddonListItem*> laidOutRows(CNormalView* list) {
    QList<CAddonListItem*> rows;
    auto* page = qobject_cast<CNormalViewPage*>(list->widget());
    for (int i = 0; page && i < page->contentLayout()->count(); ++i)
        if (auto* row = qobject_cast<CAddonListItem*>(page->contentLayout()->itemAt(i)->widget())) rows << row;
    return rows;
}

// A thousand supported and installed add-ons named "Jet 0000" to "Jet 0999", in an
// order of their own (the catalogue's order is the GUIDs'), on two simulators.
QList<cvgui::AddonFixture> thousandAddons() {
    const QString sims = cvtest::temporaryHome() + QStringLiteral("/sims");
    {
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("simulators/FSX"), sims + QStringLiteral("/FSX"));
        settings.setValue(QStringLiteral("simulators/XP11"), sims + QStringLiteral("/X-Plane 11"));
    }
    cvgui::clearCatalogues();
    QList<cvgui::AddonFixture> addons;
    for (int i = 0; i < kRows; ++i) {
        const int simulator = i % 2 ? 2 : 4096;
        const QString folder = sims + (i % 2 ? QStringLiteral("/FSX/SimObjects/Airplanes/Jet %1")
                                             : QStringLiteral("/X-Plane 11/Aircraft/Jet %1/navdata"))
                                          .arg(i);
        addons << cvgui::addSupportedAddon(QStringLiteral("Jet %1").arg((i * 7919) % kRows, 4, 10, QChar('0')),
                                           {{simulator, folder}}, 1806, 1);
        cvgui::addInstalledAddon(addons.last(), i % 3 ? 1805 : 1806, 1);
    }
    return addons;
}

CAddonListItem* rowOf(QWidget* control) {
    while (control && !qobject_cast<CAddonListItem*>(control)) control = control->parentWidget();
    return qobject_cast<CAddonListItem*>(control);
}

QList<CAddonListItem*> listRows(CNormalView* list) {
    QList<CAddonListItem*> rows;
    for (int i = 0; i < list->itemCount(); ++i) rows << list->itemAt(i);
    return rows;
}

// The rows in the order Tab reaches their tick boxes, starting at the list.
QList<CAddonListItem*> tabOrder(CNormalView* list) {
    QList<CAddonListItem*> rows;
    for (QWidget* w = list->nextInFocusChain(); w && w != list; w = w->nextInFocusChain())
        if (w->objectName() == QLatin1String("rowCheckBox")) rows << rowOf(w);
    return rows;
}

// The part of the window's screen picture where the list shows, and the same part
// drawn afresh from the window's controls.
QImage onScreen(CNormalView* list) {
    QWidget* window = list->window();
    const QRect area(list->viewport()->mapTo(window, QPoint()), list->viewport()->size());
    return window->screen()
        ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage drawnAfresh(CNormalView* list) {
    QWidget* window = list->window();
    const QRect area(list->viewport()->mapTo(window, QPoint()), list->viewport()->size());
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// What the window put on screen is the list as it now stands: no row left unpainted,
// none left over where rows went; every control is drawn and updated as usual, and a
// row shown paints its own changes afterwards.
void checkDrawnAsItStands(CNormalView* list) {
    QCOMPARE(onScreen(list), drawnAfresh(list));
    for (QWidget* control : list->widget()->findChildren<QWidget*>()) {
        QVERIFY2(control->updatesEnabled(), qPrintable(control->objectName()));
        QVERIFY2(!control->testAttribute(Qt::WA_DontShowOnScreen), qPrintable(control->objectName()));
    }
    const QList<CAddonListItem*> shown = laidOutRows(list);
    if (shown.isEmpty()) return;
    const QImage beforeTick = onScreen(list);
    shown.first()->pressCheckBox(0);
    QTRY_VERIFY(onScreen(list) != beforeTick);
    QTRY_COMPARE(onScreen(list), drawnAfresh(list));
}

QStringList entries(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    return texts;
}

}  // namespace

// The list at scale: a refill of a thousand rows does the work of each row once, reads
// the backups and the simulator roots once for all of them, and leaves the rows sorted
// and filtered.
class TestListAtScale : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        CBackupConfigSerializer::setReadHook({});
        CIOUtils::Path::setRootsReadHook({});
    }

    void thousandRowRefill() {
        const QList<cvgui::AddonFixture> addons = thousandAddons();
        // Two mappings with backups: two archives, and one.
        const QDateTime day(QDate(2018, 5, 24), QTime(9, 15));
        cvgui::writeBackups(addons[0].addonGuid, addons[0].mappingGuids[0], "XP11", addons[0].folders[0],
                            {{day, 1804, 1}, {day.addDays(1), 1805, 1}});
        cvgui::writeBackups(addons[1].addonGuid, addons[1].mappingGuids[0], "FSX", addons[1].folders[0],
                            {{day, 1804, 2}});
        if (QTest::currentTestFailed()) return;

        auto window = cvgui::makeWindow();
        CMainWindow& w = *window;
        w.switchView(DISPLAY_MODE_ADDON_LIST);
        cvgui::find<QLineEdit>(&w, "filterEdit")->setText(QStringLiteral("7"));

        int backupReads = 0;
        int rootReads = 0;
        CBackupConfigSerializer::setReadHook([&backupReads] { ++backupReads; });
        CIOUtils::Path::setRootsReadHook([&rootReads] { ++rootReads; });
        EventCounter polished(QEvent::Polish, "CAddonListItem");
        EventCounter layoutRequests(QEvent::LayoutRequest, "CNormalViewPage");
        // Every size the page takes with its rows lays them all out again (the second
        // one: the scroll bar that the filled page brings takes its width).
        EventCounter resized(QEvent::Resize, "CNormalViewPage",
                             [](QObject* page) { return page->findChild<CAddonListItem*>() != nullptr; });

        w.model()->addMappedAddons(true);
        QTest::qWait(200);  // a fixed wait: what the fill left to the event loop may not add to the counts

        CNormalView* list = w.normalView();
        const QList<CAddonRowView*> rows = list->items();
        QCOMPARE(rows.size(), kRows);
        QCOMPARE(polished.counts.size(), kRows);
        for (CAddonRowView* row : rows) QCOMPARE(polished.counts.value(dynamic_cast<CAddonListItem*>(row)), 1);
        QVERIFY2(layoutRequests.counts.value(list->widget()) <= 2,
                 qPrintable(QString::number(layoutRequests.counts.value(list->widget()))));
        QVERIFY2(resized.counts.value(list->widget()) <= 2,
                 qPrintable(QString::number(resized.counts.value(list->widget()))));
        QCOMPARE(backupReads, 1);
        QVERIFY2(rootReads <= 1, qPrintable(QString::number(rootReads)));

        // Sorted by name; the filter's rows shown and laid out, the others hidden.
        const QList<CAddonListItem*> shown = laidOutRows(list);
        QStringList names;
        for (CAddonListItem* row : shown) {
            QVERIFY(row->isVisibleTo(&w));
            names << row->text();
        }
        QStringList expected;
        for (cvgui::AddonFixture const& addon : addons)
            if (addon.name.contains(QLatin1Char('7'))) expected << addon.name;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(names, expected);
        for (CAddonRowView* row : rows) {
            auto* item = dynamic_cast<CAddonListItem*>(row);
            QCOMPARE(item->isVisibleTo(&w), item->text().contains(QLatin1Char('7')));
        }
        QCOMPARE(list->widget()->height(), expected.size() * 40);
        QCOMPARE(w.checkedItemCount(), 0);

        auto rowOf = [list](cvgui::AddonFixture const& addon) {
            return list->itemAt(addon.addonGuid, addon.mappingGuids[0]);
        };
        // The folders in their display form, from the roots read once.
        QCOMPARE(rowOf(addons[1])->findChild<QLabel*>("m_pathLabel")->text(),
                 CIOUtils::Path::trimDirectoryA(addons[1].folders[0], 20));
        QVERIFY(rowOf(addons[1])->findChild<QLabel*>("m_pathLabel")->text().startsWith(QLatin1String("<FSX>/")));

        cvgui::grabPng(&w, "thousand-rows-filtered");

        // The fill made no menu; each row's menu, opened, lists its own backups, newest
        // first, read as it opens.
        QCOMPARE(list->findChildren<QMenu*>().size(), 0);
        cvgui::find<QLineEdit>(&w, "filterEdit")->clear();
        const QString format = QStringLiteral("%1 rev %2 - %3");
        auto entry = [&format](int cycle, int revision, QDateTime const& date) {
            return format.arg(cycle).arg(revision).arg(QLocale::system().toString(date, QLocale::ShortFormat));
        };
        QCOMPARE(entries(rowfixture::openRestoreMenu(rowOf(addons[0]))),
                 (QStringList{entry(1805, 1, day.addDays(1)), entry(1804, 1, day)}));
        QCOMPARE(entries(rowfixture::openRestoreMenu(rowOf(addons[1]))), QStringList{entry(1804, 2, day)});
        QCOMPARE(entries(rowfixture::openRestoreMenu(rowOf(addons[2]))), QStringList{"No backup found"});
        QCOMPARE(backupReads, 4);
        QVERIFY(rowfixture::closeWindow(window));
    }

    // A fill is one step: however its filling code is left, the list ends laid out
    // and shown, and the next fill adds in bulk again.
    void fillAsOneStep_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("left early") << "early";
        QTest::newRow("list cleared inside") << "cleared";
        QTest::newRow("begun twice") << "twice";
    }

    void fillAsOneStep() {
        QFETCH(QString, way);
        cvgui::clearCatalogues();
        QList<cvgui::AddonFixture> addons;
        for (char const* name : {"Delta", "Bravo", "Charlie", "Alpha"})
            addons << cvgui::addSupportedAddon(name, {{2, QStringLiteral("/sims/FSX/") + name}}, 1806, 1);
        auto window = cvgui::makeWindow();
        CMainWindow& w = *window;
        w.switchView(DISPLAY_MODE_ADDON_LIST);
        CNormalView* list = w.normalView();
        auto names = [list] {
            QStringList texts;
            for (CAddonListItem* row : listRows(list)) {
                if (!row->isVisibleTo(list)) return QStringList{QStringLiteral("hidden ") + row->text()};
                texts << row->text();
            }
            return texts;
        };

        {
            // The filling code; false where the fill did not stay one step in bulk.
            bool inBulk = true;
            auto fillSome = [&]() -> std::unique_ptr<CListFill> {
                list->clearList();
                std::unique_ptr<CListFill> fill = w.beginListFill();
                rowfixture::addRow(w, addons[0], 0, 1805, 1, STATUS_OUTDATED);
                if (way == QLatin1String("early")) return nullptr;  // the fill goes here
                if (way == QLatin1String("twice")) {
                    std::unique_ptr<CListFill> inner = w.beginListFill();
                    inBulk = inBulk && !inner;
                    rowfixture::addRow(w, addons[1], 0, 1805, 1, STATUS_OUTDATED);
                }
                if (way == QLatin1String("cleared")) {
                    list->clearList();
                    rowfixture::addRow(w, addons[1], 0, 1805, 1, STATUS_OUTDATED);
                    rowfixture::addRow(w, addons[3], 0, 1805, 1, STATUS_OUTDATED);
                }
                // The rows wait on the hidden page.
                inBulk = inBulk && list->isBulkAdding() && !list->widget()->isVisible() &&
                         !list->itemAt(0)->isVisibleTo(list);
                return fill;
            };
            std::unique_ptr<CListFill> fill = fillSome();
            QVERIFY(inBulk);
            QCOMPARE(fill != nullptr, way != QLatin1String("early"));
        }
        QVERIFY(!list->isBulkAdding());
        QVERIFY(list->widget()->isVisible());
        const QStringList first = way == QLatin1String("early")     ? QStringList{"Delta"}
                                  : way == QLatin1String("cleared") ? QStringList{"Alpha", "Bravo"}
                                                                    : QStringList{"Bravo", "Delta"};
        QCOMPARE(names(), first);
        QCOMPARE(list->widget()->height(), first.size() == 1 ? 48 : first.size() * 40);

        // The next fill: its rows wait on the hidden page, then stand sorted and shown.
        EventCounter polished(QEvent::Polish, "CAddonListItem");
        list->clearList();
        {
            std::unique_ptr<CListFill> fill = w.beginListFill();
            QVERIFY(fill);
            for (cvgui::AddonFixture const& addon : addons) rowfixture::addRow(w, addon, 0, 1805, 1, STATUS_OUTDATED);
            QVERIFY(list->isBulkAdding());
            QVERIFY(!list->widget()->isVisible());
            QVERIFY(!list->itemAt(3)->isVisible());
        }
        QCOMPARE(names(), (QStringList{"Alpha", "Bravo", "Charlie", "Delta"}));
        QCOMPARE(polished.counts.size(), 4);
        for (int count : qAsConst(polished.counts)) QCOMPARE(count, 1);
        QCOMPARE(tabOrder(list), listRows(list));
        QTRY_COMPARE(onScreen(list), drawnAfresh(list));
        checkDrawnAsItStands(list);
        QVERIFY(rowfixture::closeWindow(window));
    }

    // A filter change on a thousand rows shows and hides only the rows whose
    // visibility changes and lays the page out once; the rows stay sorted, Tab goes
    // through them in list order, and the ticks stay counted.
    void filterChanges_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("tickEvery");  // every n-th row in list order ticked; 0: none
        QTest::newRow("narrow") << "1"
                                << "17" << 0;
        QTest::newRow("narrow to one row") << ""
                                           << "Jet 0123" << 0;
        QTest::newRow("widen") << "17"
                               << "1" << 0;
        QTest::newRow("clear") << "17"
                               << "" << 0;
        QTest::newRow("clear from one row") << "jet 0123"
                                            << "" << 0;
        QTest::newRow("matching nothing") << "1"
                                          << "zzz" << 0;
        QTest::newRow("from nothing") << "zzz"
                                      << "3" << 0;
        QTest::newRow("unchanged rows") << "Jet"
                                        << "JET 0" << 0;
        QTest::newRow("while rows are ticked") << ""
                                               << "5" << 3;
    }

    void filterChanges() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, tickEvery);
        CMainWindow& w = filledWindow();
        CNormalView* list = w.normalView();
        QCOMPARE(list->itemCount(), kRows);
        auto* edit = cvgui::find<QLineEdit>(&w, "filterEdit");
        edit->setText(from);
        cvgui::trigger(&w, "selectNoneAction");
        int ticked = 0;
        for (int i = 0; tickEvery && i < list->itemCount(); i += tickEvery, ++ticked) list->itemAt(i)->pressCheckBox(0);
        QCOMPARE(w.checkedItemCount(), ticked);
        const Qt::CheckState selectAll = cvgui::find<QCheckBox>(&w, "selectAllCheckBox")->checkState();
        QCOMPARE(selectAll, ticked ? Qt::PartiallyChecked : Qt::Unchecked);
        QTRY_COMPARE(onScreen(list), drawnAfresh(list));  // what the set-up changed is done
        const QList<CAddonListItem*> rows = listRows(list);
        QHash<CAddonListItem*, bool> wasShown;
        for (CAddonListItem* row : rows) wasShown.insert(row, row->isVisibleTo(&w));

        EventCounter layoutRequests(QEvent::LayoutRequest, "CNormalViewPage");
        EventCounter shows(QEvent::Show, "CAddonListItem");
        EventCounter hides(QEvent::Hide, "CAddonListItem");
        edit->setText(to);
        QTest::qWait(100);  // a fixed wait: what the change left to the event loop counts too

        QVERIFY2(layoutRequests.counts.value(list->widget()) <= 2,
                 qPrintable(QString::number(layoutRequests.counts.value(list->widget()))));
        QStringList expected;
        int changed = 0;
        for (CAddonListItem* row : rows) {
            const bool shown = to.isEmpty() || row->text().contains(to, Qt::CaseInsensitive);
            QCOMPARE(row->isVisibleTo(&w), shown);
            if (shown) expected << row->text();
            const bool appears = shown && !wasShown.value(row);
            const bool goes = !shown && wasShown.value(row);
            changed += appears || goes;
            QCOMPARE(shows.counts.value(row), appears ? 1 : 0);
            QCOMPARE(hides.counts.value(row), goes ? 1 : 0);
        }
        QVERIFY(changed > 0 || QByteArray(QTest::currentDataTag()) == "unchanged rows");
        // Sorted by name, the list as before; the page lays out the shown rows in that
        // order at their height.
        QCOMPARE(listRows(list), rows);
        QStringList names;
        for (CAddonListItem* row : rows) names << row->text();
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);
        QStringList laidOut;
        for (CAddonListItem* row : laidOutRows(list)) laidOut << row->text();
        QCOMPARE(laidOut, expected);
        QCOMPARE(list->widget()->height(), expected.size() == 1 ? 48 : expected.size() * 40);
        int top = -1;
        for (CAddonListItem* row : laidOutRows(list)) {
            QVERIFY(row->geometry().top() > top);
            top = row->geometry().top();
        }
        QCOMPARE(tabOrder(list), rows);
        QCOMPARE(w.checkedItemCount(), ticked);
        QCOMPARE(cvgui::find<QCheckBox>(&w, "selectAllCheckBox")->checkState(), selectAll);
        checkDrawnAsItStands(list);
    }

    // Filter changes leave the list scrolling by a two-finger touch pan, as after the
    // fill: the list stops listening for the pan only while it shows and hides rows.
    void touchPanAfterFilterChanges() {
        CMainWindow& w = filledWindow();
        CNormalView* list = w.normalView();
        QCOMPARE(list->itemCount(), kRows);
        auto* edit = cvgui::find<QLineEdit>(&w, "filterEdit");
        for (QString const& filter : {QStringLiteral("1"), QString()}) edit->setText(filter);
        QCOMPARE(laidOutRows(list).size(), kRows);
        list->verticalScrollBar()->setValue(0);

        QTouchDevice* device = QTest::createTouchDevice();
        QWidget* viewport = list->viewport();
        const QPoint a = viewport->rect().center() - QPoint(20, 0);
        const QPoint b = viewport->rect().center() + QPoint(20, 0);
        QTest::touchEvent(viewport, device).press(0, a, viewport).press(1, b, viewport);
        for (int step = 1; step <= 10; ++step) {
            QTest::touchEvent(viewport, device)
                .move(0, a - QPoint(0, 12 * step), viewport)
                .move(1, b - QPoint(0, 12 * step), viewport);
        }
        QTest::touchEvent(viewport, device)
            .release(0, a - QPoint(0, 120), viewport)
            .release(1, b - QPoint(0, 120), viewport);
        QTRY_VERIFY2(list->verticalScrollBar()->value() > 0,
                     qPrintable(QString::number(list->verticalScrollBar()->value())));
    }

    void cleanupTestCase() {
        if (m_filled) QVERIFY(rowfixture::closeWindow(m_filled));
    }

private:
    // The window with a thousand rows, filled once for the tests that share it.
    CMainWindow& filledWindow() {
        if (!m_filled) {
            m_addons = thousandAddons();
            m_filled = cvgui::makeWindow();
            m_filled->switchView(DISPLAY_MODE_ADDON_LIST);
            m_filled->model()->addMappedAddons(true);
        }
        return *m_filled;
    }

    QList<cvgui::AddonFixture> m_addons;
    std::unique_ptr<CMainWindow> m_filled;
};

CV_GUI_TEST_MAIN(TestListAtScale)
#include "tst_listatscale.moc"
