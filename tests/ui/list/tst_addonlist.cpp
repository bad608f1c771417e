/*
 * Drives the add-on list widget with small sets of hand-made rows and checks what it then holds,
 * shows and lays out. Rows are built unparented, named through their object name and handed to the
 * list, so the helpers can compare three views of it as plain name lists: the list's own order,
 * the rows not hidden, and the rows in the page's layout. Data functions supply the cases for
 * height, filter and sort; the other tests walk one list through a sequence of steps in which each
 * check depends on the calls before it.
 */
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "guikit.h"
#include "ui/list/caddonlistitem.h"
#include "ui/list/cnormalview.h"
#include "ui/list/cnormalviewpage.h"

namespace {

// A saved row of that name, simulator and installed data, with four buttons.
CAddonListItem* makeRow(QString const& name, QString const& simulator = QStringLiteral("FSX"), int cycle = 1805,
                        int revision = 1) {
    // The second argument marks the row as saved; a row made with false makes its list report a
    // change. The row has no parent here, so the caller must hand it to a list or free it.
    auto* row = new CAddonListItem(nullptr, true);
    AddonInstallationInfo info;
    info.cycle = cycle;
    info.revision = revision;
    info.color = STATUS_CURRENT;
    info.installedPath = QStringLiteral("/sims/") + name;
    row->setAddonListInfo(info);
    row->setText(name);
    row->setSimulator(simulator);
    // The helpers below identify rows by object name, so it has to equal the visible name for the
    // expected lists to match.
    row->setObjectName(name);
    for (int i = 0; i < 4; ++i) row->addButton(new QToolButton(row));
    return row;
}

// The rows in the page's layout, by name, top to bottom.
QStringList laidOut(CNormalView& list) {
    // The page is fetched from the list on each call because clearList() replaces it; a layout
    // pointer kept across a refill would dangle. The cast is unchecked and relies on the list's
    // widget being a CNormalViewPage. Layout items without a widget, such as spacers, are skipped.
    QStringList names;
    QVBoxLayout* layout = static_cast<CNormalViewPage*>(list.widget())->contentLayout();
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget()) names << w->objectName();
    return names;
}

// The rows of the list, in list order, by name.
QStringList listed(CNormalView& list) {
    QStringList names;
    for (int i = 0; i < list.itemCount(); ++i) names << list.itemAt(i)->objectName();
    return names;
}

// Names of the rows not explicitly hidden, in list order. isHidden() is used instead of
// isVisible() because the latter is false for every row while the list itself was never shown, as
// in the filter and sort tests.
QStringList shown(CNormalView& list) {
    QStringList names;
    for (int i = 0; i < list.itemCount(); ++i)
        if (!list.itemAt(i)->isHidden()) names << list.itemAt(i)->objectName();
    return names;
}

// Reads the height limit set on the page, not its current geometry, so the value can be checked
// without showing the list or waiting for a layout pass.
int pageHeight(CNormalView& list) {
    return list.widget()->maximumHeight();
}

// Null when the list has no such label; the callers dereference the result unchecked.
QLabel* emptyLabel(CNormalView& list) {
    return list.findChild<QLabel*>(QStringLiteral("emptyListLabel"));
}

// One input row of a data-driven test, in the order of makeRow's parameters, so that brace lists
// in the data functions read as rows.
struct RowSpec {
    QString name;
    QString simulator;
    int cycle;
    int revision;
};

}  // namespace

// Lets QList<RowSpec> be a test data column. The macro specialises a Qt template, so it must stand
// at global scope, which is why the unnamed namespace is closed before it and opened again after.
Q_DECLARE_METATYPE(RowSpec)

namespace {

// Adds the rows in the order given, without the mapping look. Sort cases depend on that order,
// since it decides ties.
void fill(CNormalView& list, QList<RowSpec> const& rows) {
    for (RowSpec const& r : rows) list.addItem(makeRow(r.name, r.simulator, r.cycle, r.revision), false);
}

}  // namespace

// The add-on list: its height, filter, sort orders, changed mark and refill.
class TestAddonList : public QObject {
    Q_OBJECT
private slots:
    // The expected heights come to 40 per row, with 48 as the least for a list that has rows: one
    // row gives 48 and not 40, two give 80, ten give 400. An empty list takes no height.
    void heightAndEmptyText_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 48;
        QTest::newRow("two") << 2 << 80;
        QTest::newRow("ten") << 10 << 400;
    }

    void heightAndEmptyText() {
        QFETCH(int, rows);
        CNormalView list(nullptr);
        list.resize(800, 500);
        list.setWelcomeText("nothing mapped");
        // The label's isVisible() below is true only once the list itself is shown, and the row
        // geometry needs a layout pass.
        list.show();
        for (int i = 0; i < rows; ++i) list.addItem(makeRow(QString("row %1").arg(i)), false);
        list.updateHeight();
        QTEST(pageHeight(list), "height");
        QCOMPARE(emptyLabel(list)->isVisible(), rows == 0);
        QCOMPARE(emptyLabel(list)->text(), QStringLiteral("nothing mapped"));
        // Every row gets its full height.
        for (int i = 0; i < rows; ++i) {
            // Layouts settle in the event loop, so the height is polled. bottom() is top + height
            // - 1, so a row that ends exactly at the page's edge still passes the strict
            // comparison.
            QTRY_COMPARE(list.itemAt(i)->height(), 36);
            QVERIFY(list.itemAt(i)->geometry().bottom() < list.widget()->height());
        }
    }

    void filter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<int>("height");
        QTest::newRow("any case") << "AEROVANTA" << QStringList{"Aerovanta A320", "aerovanta a380"} << 80;
        // The match may span a space: "a a3" is found in "Aerovanta A320" across the two words,
        // ignoring case.
        QTest::newRow("inside a name") << "a a3" << QStringList{"Aerovanta A320", "aerovanta a380"} << 80;
        QTest::newRow("one") << "737" << QStringList{"Brantel 737"} << 48;
        QTest::newRow("none") << "halcyon" << QStringList{} << 0;
        QTest::newRow("empty") << "" << QStringList{"Brantel 737", "Aerovanta A320", "aerovanta a380"} << 120;
    }

    void filter() {
        QFETCH(QString, filter);
        QFETCH(QStringList, visible);
        CNormalView list(nullptr);
        fill(
            list,
            {{"Brantel 737", "FSX", 1805, 1}, {"Aerovanta A320", "XP11", 1805, 1}, {"aerovanta a380", "P34", 1805, 1}});
        list.setFilter(filter);
        QCOMPARE(shown(list), visible);
        // A filtered row is taken out of the layout as well as hidden, so it leaves no gap, while
        // itemCount() below still counts it.
        QCOMPARE(laidOut(list), visible);
        QTEST(pageHeight(list), "height");
        QCOMPARE(list.itemCount(), 3);
        // Holds for the "halcyon" case too: a filter that matches nothing gives height 0, yet the
        // empty-list text stays hidden because the list still has rows.
        QVERIFY(emptyLabel(list)->isHidden());
        // Cleared again: every row, in list order.
        list.setFilter(QString());
        QCOMPARE(laidOut(list), (QStringList{"Brantel 737", "Aerovanta A320", "aerovanta a380"}));
        QCOMPARE(shown(list), laidOut(list));
        QCOMPARE(pageHeight(list), 120);
    }

    // Keys used here are 4 for name, 8 for simulator and 16 for status; order 0 ascends and 1
    // descends.
    void sort_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<RowSpec>>("rows");
        QTest::addColumn<QStringList>("sorted");

        // Code-unit order of the simulator codes: "P3D" after "P34", "XP9" after "XP11".
        const QStringList codes{"FS9", "FSX",  "FSXS", "P32",  "P33",  "P34",
                                "P3D", "TOOL", "USER", "XP10", "XP11", "XP9"};
        QList<RowSpec> bySimulator;
        // Filled from last code to first, so the ascending case has to turn the whole list round.
        for (int i = codes.size() - 1; i >= 0; --i) bySimulator << RowSpec{"on " + codes[i], codes[i], 1805, 1};
        QStringList codeNames;
        for (QString const& code : codes) codeNames << "on " + code;
        QStringList reversed(codeNames.crbegin(), codeNames.crend());
        QTest::newRow("simulator, ascending") << 8 << 0 << bySimulator << codeNames;
        QTest::newRow("simulator, descending") << 8 << 1 << bySimulator << reversed;
        // Equal simulators in name order, in the same direction.
        const QList<RowSpec> sameSimulator{{"b", "XP11", 1805, 1}, {"c", "FSX", 1805, 1}, {"a", "XP11", 1805, 1}};
        QTest::newRow("simulator ties, ascending") << 8 << 0 << sameSimulator << QStringList{"c", "a", "b"};
        QTest::newRow("simulator ties, descending") << 8 << 1 << sameSimulator << QStringList{"b", "a", "c"};

        // Status compares the cycle first, then the revision, then the name: 1804/9 comes before
        // 1805/2 despite its higher revision, and -1/-1 comes before both. "a" and "b" tie at
        // 1804/9 and fall into name order.
        const QList<RowSpec> statuses{{"d", "FSX", 1805, 2},
                                      {"b", "FSX", 1804, 9},
                                      {"new", "FSX", -1, -1},
                                      {"a", "FSX", 1804, 9},
                                      {"c", "FSX", 1805, 2}};
        QTest::newRow("status, ascending") << 16 << 0 << statuses << QStringList{"new", "a", "b", "c", "d"};
        QTest::newRow("status, descending") << 16 << 1 << statuses << QStringList{"d", "c", "b", "a", "new"};

        // Names that differ only in letter case keep their order both ways.
        const QList<RowSpec> names{
            {"Zulu", "FSX", 1805, 1}, {"abc", "FSX", 1805, 1}, {"ABC", "XP11", 1805, 1}, {"Mike", "P34", 1805, 1}};
        QTest::newRow("name, ascending") << 4 << 0 << names << QStringList{"abc", "ABC", "Mike", "Zulu"};
        // Descending is not the ascending result reversed, which would put "ABC" before "abc";
        // equal names keep the order in which they were added.
        QTest::newRow("name, descending") << 4 << 1 << names << QStringList{"Zulu", "Mike", "abc", "ABC"};
        // A key that is none of the known ones sorts by name and still honours the direction.
        QTest::newRow("unknown key 12") << 12 << 0 << names << QStringList{"abc", "ABC", "Mike", "Zulu"};
        QTest::newRow("unknown key 0") << 0 << 1 << names << QStringList{"Zulu", "Mike", "abc", "ABC"};
    }

    void sort() {
        QFETCH(int, key);
        QFETCH(int, order);
        QFETCH(QList<RowSpec>, rows);
        QFETCH(QStringList, sorted);
        CNormalView list(nullptr);
        fill(list, rows);
        list.sort(key, order, DISPLAY_MODE_ADDON_LIST);
        QCOMPARE(listed(list), sorted);
        QCOMPARE(laidOut(list), sorted);
    }

    // A filter that hides every row leaves the order alone; one that hides some keeps
    // the hidden rows in their sorted place, hidden.
    void sortUnderFilter() {
        CNormalView list(nullptr);
        fill(list, {{"Delta", "FSX", 1805, 1},
                    {"Bravo", "FSX", 1805, 1},
                    {"Charlie", "FSX", 1805, 1},
                    {"Alpha", "FSX", 1805, 1}});
        list.setFilter("zzz");
        list.sort(4, 0, DISPLAY_MODE_ADDON_LIST);
        QCOMPARE(listed(list), (QStringList{"Delta", "Bravo", "Charlie", "Alpha"}));

        // All four rows are sorted, not just the two that match, so Bravo and Delta take their
        // places in list order while only the matches count towards the height of 80.
        list.setFilter("h");  // Charlie and Alpha
        list.sort(4, 0, DISPLAY_MODE_ADDON_LIST);
        QCOMPARE(listed(list), (QStringList{"Alpha", "Bravo", "Charlie", "Delta"}));
        QCOMPARE(shown(list), (QStringList{"Alpha", "Charlie"}));
        QCOMPARE(pageHeight(list), 80);
        list.sort(4, 1, DISPLAY_MODE_ADDON_LIST);
        QCOMPARE(listed(list), (QStringList{"Delta", "Charlie", "Bravo", "Alpha"}));
        QCOMPARE(shown(list), (QStringList{"Charlie", "Alpha"}));
        list.setFilter(QString());
        // Clearing the filter lays the rows out in the last sorted order, not in the order they
        // were added.
        QCOMPARE(laidOut(list), (QStringList{"Delta", "Charlie", "Bravo", "Alpha"}));
    }

    // A removed row is a change until save(); an unsaved row stays one.
    void changedMark() {
        CNormalView list(nullptr);
        fill(list, {{"a", "FSX", 1805, 1}, {"b", "FSX", 1805, 1}});
        QVERIFY(!list.isChanged());
        QPointer<CAddonListItem> removed = list.itemAt(0);
        list.removeItemAt(0);
        QVERIFY(list.isChanged());
        QCOMPARE(list.itemCount(), 1);
        // The row leaves the list at once but is deleted later from the event loop, so the pointer
        // is polled until it clears.
        QTRY_VERIFY(removed.isNull());
        list.save();
        QVERIFY(!list.isChanged());

        auto* unsaved = new CAddonListItem(nullptr, false);
        list.addItem(unsaved, false);
        QVERIFY(list.isChanged());
        // The list's save() forgets removals but does not save its rows; the mark clears only
        // after the row's own save(). Changing a saved row's path then sets it again.
        list.save();
        QVERIFY(list.isChanged());
        unsaved->save();
        QVERIFY(!list.isChanged());
        list.itemAt(0)->setPath("/sims/elsewhere");
        QVERIFY(list.isChanged());
    }

    // The mapping look given by addItem, and the rows found by their guids.
    void mappingLookAndLookup() {
        CNormalView list(nullptr);
        CAddonListItem* scanned = makeRow("scanned");
        CAddonListItem* byHand = makeRow("by hand");
        AddonInstallationInfo manual;
        manual.cycle = 1805;
        manual.revision = 1;
        manual.color = STATUS_CURRENT;
        // This flag alone separates the two rows' labels: set gives "Manual", unset gives
        // "Automatic", and only the unset row is counted as automatically mapped below.
        manual.specified = true;
        byHand->setAddonListInfo(manual);
        list.addItem(scanned, true);
        list.addItem(byHand, true);
        // With the mapping look only the last of the four buttons stays unhidden, so a row needs
        // all four before it is added.
        for (CAddonListItem* row : {scanned, byHand})
            for (int i = 0; i < 4; ++i) QCOMPARE(!row->getButton(i)->isHidden(), i == 3);
        QVERIFY(!scanned->findChild<QLabel*>("m_pathLabel")->isHidden());
        QCOMPARE(scanned->getPlatofrmLabel()->text(), QStringLiteral("Automatic"));
        QCOMPARE(scanned->getPlatofrmLabel()->toolTip(),
                 QStringLiteral("This addon was automatically found by scanning"));
        QCOMPARE(byHand->getPlatofrmLabel()->text(), QStringLiteral("Manual"));
        QCOMPARE(byHand->getPlatofrmLabel()->toolTip(), QStringLiteral("This addon was manually added"));
        QCOMPARE(list.getAutomaticallyMappedAddonCount(), 1);

        const QUuid addon = QUuid::createUuid();
        const QUuid mapping = QUuid::createUuid();
        for (CAddonListItem* row : {scanned, byHand}) {
            row->setSimGuid(addon);
            row->setMappingGuid(mapping);
        }
        // No duplicate check: the first of two equal rows.
        QCOMPARE(list.itemAt(addon, mapping), scanned);
        QVERIFY(list.itemAt(addon, QUuid::createUuid()) == nullptr);
        list.setPathLabelVisible(false);
        QVERIFY(byHand->findChild<QLabel*>("m_pathLabel")->isHidden());
    }

    // A refill: the old rows are freed at once, with their page, before any new row is
    // made; the changed mark stays.
    void refill() {
        CNormalView list(nullptr);
        list.show();
        fill(list, {{"a", "FSX", 1805, 1}, {"b", "FSX", 1805, 1}});
        list.removeItemAt(1);
        list.setFilter("a");
        QPointer<CAddonListItem> old = list.itemAt(0);
        QPointer<QWidget> oldPage = list.widget();
        // No event loop runs between removeItemAt() and this count, so the removed "b" is still
        // alive and counted. clearList() then frees both "a" and "b", hence the difference of 2.
        const int rowsBefore = CAddonListItem::liveCount();
        list.clearList();
        QVERIFY(old.isNull());
        QVERIFY(oldPage.isNull());
        // The removed row, still a child of the page, goes with it.
        QCOMPARE(CAddonListItem::liveCount(), rowsBefore - 2);
        QCOMPARE(list.itemCount(), 0);
        QVERIFY(list.widget() != nullptr);
        QCOMPARE(pageHeight(list), 0);
        QVERIFY(emptyLabel(list)->isVisible());
        // Removing "b" was never saved, and emptying the list does not count as saving.
        QVERIFY(list.isChanged());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source
// file, and it must come after the class.
CV_GUI_TEST_MAIN(TestAddonList)
#include "tst_addonlist.moc"
