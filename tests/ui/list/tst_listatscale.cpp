#include <QAction>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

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
        const QString sims = cvtest::temporaryHome() + QStringLiteral("/sims");
        {
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("simulators/FSX"), sims + QStringLiteral("/FSX"));
            settings.setValue(QStringLiteral("simulators/XP11"), sims + QStringLiteral("/X-Plane 11"));
        }
        cvgui::clearCatalogues();
        // Names in an order of their own (the catalogue's order is the GUIDs').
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
};

CV_GUI_TEST_MAIN(TestListAtScale)
#include "tst_listatscale.moc"
