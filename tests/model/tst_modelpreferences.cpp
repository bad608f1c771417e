/*
 * Checks the settings, ticked rows, backup lists and random numbers of CMainWindowModel against
 * real files in a temporary home. Every test gets a fresh home, a fake window and a passively
 * started model. The helper functions open the settings file on their own, beside the model, so a
 * test can see what the model wrote and change what it reads next. Backup tests write real
 * archives with a matching "backup.index" and then query the model. Messages are checked through
 * the calls that the fake window records.
 */
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>
#include <limits>

#include "dataindex/serializertypes.h"
#include "fakewindow.h"
#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "model/cmainwindowmodel.h"
#include "testfiles.h"
#include "testhome.h"

using modeltest::FakeWindow;

namespace {

const QUuid kAddon("{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}");
const QUuid kOtherAddon("{1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
const QUuid kMapping("{00000000-0000-0000-0000-0000000000aa}");
const QUuid kOtherMapping("{00000000-0000-0000-0000-0000000000bb}");
const QUuid kThirdMapping("{00000000-0000-0000-0000-0000000000cc}");

// Reads through a QSettings object of its own, so the result does not come from any value kept in
// the model. A missing key gives an invalid QVariant, which toInt() turns into 0.
QVariant stored(QString const& key) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    return settings.value(key);
}

// The value reaches the file at the latest when the local QSettings object is destroyed, so a
// model call after this function finds it there.
void store(QString const& key, QVariant const& value) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

// Lists the mapping guids stored as ticked. Sorting makes comparisons independent of the order in
// which QSettings returns the keys.
QStringList checkedGroup() {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("mapping"));
    QStringList keys = settings.childKeys();
    keys.sort();
    return keys;
}

// Rows made here differ only in their mapping guid; they all belong to kAddon.
ListItemMappingInfo rowInfo(QUuid const& mapping) {
    ListItemMappingInfo info;
    info.name = QStringLiteral("Alpha");
    info.simulatorName = QStringLiteral("XP11");
    info.installedPath = QStringLiteral("/sims/xp11/alpha");
    info.addonGuid = kAddon;
    info.mappingGuid = mapping;
    return info;
}

// An archive in the backup folder and its "file" element for "backup.index".
QString archive(QString const& name) {
    // Random content gives each archive its own hash. The hash is taken from the written file, so
    // the index entry matches what is on disk and the archive counts as intact.
    QByteArray bytes(2048, Qt::Uninitialized);
    for (auto& b : bytes) b = char(QRandomGenerator::global()->bounded(256));
    const QString path = CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), name);
    cvtest::writeFile(path, bytes);
    return QStringLiteral("<file hash=\"%1\" cycle=\"1801\" revision=\"1\" name=\"%2\"/>")
        .arg(CIOUtils::hashFile(path), name);
}

// Builds "<guid>_<time>.bak". The time is not checked, which lets a test pass "unreadable" to get
// an archive without a date.
QString archiveName(QUuid const& mapping, QString const& time) {
    return CStringUtils::guidToString(mapping) + QLatin1Char('_') + time + QStringLiteral(".bak");
}

}  // namespace

class TestModelPreferences : public QObject {
    Q_OBJECT
    FakeWindow* m_window = nullptr;
    CMainWindowModel* m_model = nullptr;

private slots:
    // Has to be set before init() builds the first model; it then holds for all tests of this
    // program.
    void initTestCase() { CMainWindowModel::setPassiveStart(true); }

    void init() {
        // The home is reset before the model exists, so the model cannot meet settings left by the
        // previous test.
        cvtest::resetTemporaryHome();
        m_window = new FakeWindow;
        m_model = new CMainWindowModel(m_window);
    }

    void cleanup() {
        // The window takes its model with it. Deleting m_model as well would free it twice, so the
        // pointer is only cleared.
        delete m_window;
        m_window = nullptr;
        m_model = nullptr;
    }

    void defaultsWithoutSettingsFile() {
        QVERIFY(!QFile::exists(CIOUtils::Path::defaultConfigPath()));
        QVERIFY(m_model->canAskForScanning());
        QVERIFY(!m_model->isRemeberSorting());
        QCOMPARE(m_model->sortingOrder(), int(SORT_ASCENDING));
        QCOMPARE(m_model->sortBy(), int(SORT_BY_NAME));
        QCOMPARE(m_model->windowState(), 0);
        QVERIFY(m_model->backgroundEnabled());
        QCOMPARE(m_model->windowGeometry(), QRect(0, 0, 960, 700));
        QVERIFY(!m_model->isItemChecked(kMapping));
        // Reading creates nothing.
        QVERIFY(!QFile::exists(CIOUtils::Path::defaultConfigPath()));
    }

    // Every write goes to the file at once and leaves it (and its folder) private.
    void storedValuesRoundTrip() {
        // Field and direction share one stored number, here 17; sortingOrder() and sortBy() each
        // take their own part out of it.
        m_model->saveSorting(SORT_BY_STATUS | SORT_DESCENDING);
        QCOMPARE(stored("program/sortby").toInt(), 17);
        QCOMPARE(m_model->sortingOrder(), int(SORT_DESCENDING));
        QCOMPARE(m_model->sortBy(), int(SORT_BY_STATUS));
        m_model->saveWindowGeometry(QRect(12, 34, 1000, 600));
        QCOMPARE(m_model->windowGeometry(), QRect(12, 34, 1000, 600));
        m_model->saveWindowState(Qt::WindowMaximized | Qt::WindowActive);
        QCOMPARE(stored("window/state").toInt(), int(Qt::WindowMaximized | Qt::WindowActive));
        // Qt::WindowMaximized is 2 and Qt::WindowActive is 8, so both flags come back as 10.
        QCOMPARE(m_model->windowState(), 10);
        m_model->setCanAskForScanning(false);
        QVERIFY(!m_model->canAskForScanning());
        // These two keys are written past the model, which shows that it reads them at each call
        // and not just when it is built.
        store("program/remembersorting", true);
        store("program/usetheme", false);
        QVERIFY(m_model->isRemeberSorting());
        QVERIFY(!m_model->backgroundEnabled());

        // QFile also reports the current user's own permission bits. The mask drops them, and the
        // comparison then demands owner read and write and nothing for group or others.
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileDevice::Permissions file = QFile::permissions(CIOUtils::Path::defaultConfigPath());
        QCOMPARE(file & (owner | others), owner);
        // For the folder only the group and other bits are checked, since its owner also needs the
        // execute bit to enter it.
        QCOMPARE(QFile::permissions(QDir::cleanPath(CIOUtils::Path::defaultDataPath())) & others,
                 QFileDevice::Permissions());
    }

    // Each write keeps the file private, also when it loosened in between.
    void everyWriteKeepsTheFilePrivate_data() {
        QTest::addColumn<int>("write");
        const char* const names[] = {"scan question", "sorting",     "geometry",
                                     "window state",  "ticked rows", "ticked rows removed"};
        // The row number is the case number of the switch in the test, so names and cases must
        // stay in the same order.
        for (int i = 0; i < 6; ++i) QTest::newRow(names[i]) << i;
    }

    void everyWriteKeepsTheFilePrivate() {
        QFETCH(int, write);
        // Creates the file first, because there must be something whose permissions can be
        // loosened.
        store("program/other", 1);
        QFile::setPermissions(CIOUtils::Path::defaultConfigPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                       QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Gives saveCheckedGroup() a row to store in case 4.
        m_window->list.appendRow(rowInfo(kMapping), true)->ticked = true;
        switch (write) {
            case 0:
                m_model->setCanAskForScanning(true);
                break;
            case 1:
                m_model->saveSorting(8);
                break;
            case 2:
                m_model->saveWindowGeometry(QRect(1, 1, 800, 600));
                break;
            case 3:
                m_model->saveWindowState(Qt::WindowNoState);
                break;
            case 4:
                m_model->saveCheckedGroup();
                break;
            case 5:
                m_model->removeCheckedGroup();
                break;
        }
        const QFileDevice::Permissions others =
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(CIOUtils::Path::defaultConfigPath()) & others, QFileDevice::Permissions());
    }

    // The window's close: the group is removed, then only the ticked rows are stored;
    // they are read back only while sorting is remembered.
    void tickedRows() {
        // A leftover key of a mapping that has no row in the list; it must be gone after the
        // close.
        store("mapping/" + CStringUtils::guidToString(kThirdMapping), true);
        m_window->list.appendRow(rowInfo(kMapping), true)->ticked = true;
        m_window->list.appendRow(rowInfo(kOtherMapping), true);
        m_model->removeCheckedGroup();
        m_model->saveCheckedGroup();
        QCOMPARE(checkedGroup(), QStringList{CStringUtils::guidToString(kMapping)});

        // The key is in the file, but "program/remembersorting" is not set yet, so the row still
        // counts as unchecked.
        QVERIFY(!m_model->isItemChecked(kMapping));
        store("program/remembersorting", true);
        QVERIFY(m_model->isItemChecked(kMapping));
        QVERIFY(!m_model->isItemChecked(kOtherMapping));
        m_model->setItemUnchecked(kMapping);
        QVERIFY(!m_model->isItemChecked(kMapping));
        // Unchecking removes the key instead of storing false under it.
        QCOMPARE(checkedGroup(), QStringList());

        // A close without a ticked row leaves no group.
        m_window->list.rows.first()->ticked = false;
        m_model->removeCheckedGroup();
        m_model->saveCheckedGroup();
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        QVERIFY(!settings.childGroups().contains(QStringLiteral("mapping")));
    }

    // The backup menu of a mapping lists that mapping's intact archives only, newest
    // first; an unreadable time goes last.
    void backupListOfOneMapping() {
        // The archive of kOtherMapping stands on purpose inside the element whose mappingGuid is
        // kMapping. Its file name alone tells whose it is, and the entries are out of date order
        // so that the sorting shows.
        const QString mine =
            archive(archiveName(kMapping, "20180102030405")) + archive(archiveName(kOtherMapping, "20180105000000")) +
            archive(archiveName(kMapping, "20180301000000")) + archive(archiveName(kMapping, "unreadable")) +
            archive(archiveName(kMapping, "20180201000000"));
        const QString other = archive(archiveName(kThirdMapping, "20190101000000"));
        cvtest::writeFile(
            CIOUtils::Path::defaultBackupIndexFilePath(),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<backupfiles>"
                           "<addon guid=\"%1\" mappingGuid=\"%2\">%3</addon>"
                           "<addon guid=\"%4\" mappingGuid=\"%5\">%6</addon></backupfiles>\n")
                .arg(CStringUtils::guidToString(kAddon), CStringUtils::guidToString(kMapping), mine,
                     CStringUtils::guidToString(kOtherAddon), CStringUtils::guidToString(kThirdMapping), other)
                .toUtf8());
        // Kept to prove at the end that queries do not rewrite the index.
        const QByteArray indexBefore = cvtest::readFile(CIOUtils::Path::defaultBackupIndexFilePath());

        // The caller owns the returned objects and has to delete them.
        const QList<AddonBackupInfo*> backups = m_model->queryBackupItems(kAddon, kMapping);
        QStringList names;
        for (AddonBackupInfo* info : backups) {
            names << info->name;
            QCOMPARE(info->path, CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(),
                                                            info->name + QStringLiteral(".bak")));
        }
        const QString mapping = CStringUtils::guidToString(kMapping);
        QCOMPARE(names, (QStringList{mapping + "_20180301000000", mapping + "_20180201000000",
                                     mapping + "_20180102030405", mapping + "_unreadable"}));
        // The name's time 20180301000000 is read as year, month, day, hour, minute and second:
        // midnight on 1 March 2018.
        QCOMPARE(backups.first()->date, QDateTime(QDate(2018, 3, 1), QTime(0, 0)));
        qDeleteAll(backups);

        const QList<AddonBackupInfo*> others = m_model->queryBackupItems(kAddon, kOtherMapping);
        QCOMPARE(others.size(), 1);
        QCOMPARE(others.first()->name, CStringUtils::guidToString(kOtherMapping) + "_20180105000000");
        qDeleteAll(others);

        QVERIFY(m_model->queryBackupItems(QUuid::createUuid(), kMapping).isEmpty());
        // Both guids are known, but kOtherAddon has archives of kThirdMapping only, so the pair
        // matches nothing.
        QVERIFY(m_model->queryBackupItems(kOtherAddon, kMapping).isEmpty());
        QCOMPARE(cvtest::readFile(CIOUtils::Path::defaultBackupIndexFilePath()), indexBefore);
    }

    // A refused "backup.index" lists no backups, and the window says why and what
    // brings them back: at each click on a row's backups, and once for the fills of
    // the list until the file reads again.
    void refusedBackupIndexIsTold() {
        const QString index = CIOUtils::Path::defaultBackupIndexFilePath();
        const QString entry = archive(archiveName(kMapping, "20180102030405"));
        const QString readable = QStringLiteral("<backupfiles><addon guid=\"%1\">%2</addon></backupfiles>\n")
                                     .arg(CStringUtils::guidToString(kAddon), entry);
        // Cutting the text in half leaves elements unclosed, so it is no longer well-formed XML.
        cvtest::writeFile(index, readable.left(readable.size() / 2).toUtf8());
        // Counts the messages by their fixed beginning and end; the text between them varies with
        // the path and the cause.
        auto told = [this] {
            int count = 0;
            for (QString const& call : qAsConst(m_window->calls)) {
                if (call.startsWith(QStringLiteral("addMessage(6, The backup index '")) &&
                    call.endsWith(QStringLiteral("); no backups are listed. The next backup lists the archives of the "
                                                 "backup folder again.)")))
                    ++count;
            }
            return count;
        };

        QVERIFY(m_model->queryBackupItems(kAddon, kMapping).isEmpty());
        QVERIFY(m_model->queryBackupItems(kAddon, kMapping).isEmpty());
        // Two queries for one row give two messages. The two fills below add just one more, which
        // makes three.
        QCOMPARE(told(), 2);
        QVERIFY(m_model->queryAllBackupItems().isEmpty());
        QVERIFY(m_model->queryAllBackupItems().isEmpty());
        QCOMPARE(told(), 3);

        // Read again, then refused again: told again.
        cvtest::writeFile(index, readable.toUtf8());
        // This successful read is what lets the next refusal be told again, raising the count from
        // three to four.
        QCOMPARE(m_model->queryAllBackupItems().size(), 1);
        const QList<AddonBackupInfo*> listed = m_model->queryBackupItems(kAddon, kMapping);
        // The size is taken before the objects are deleted, because a failing QCOMPARE leaves the
        // function at once and would skip the cleanup.
        const int count = listed.size();
        qDeleteAll(listed);
        QCOMPARE(count, 1);
        cvtest::writeFile(index, "not xml");
        QVERIFY(m_model->queryAllBackupItems().isEmpty());
        QCOMPARE(told(), 4);
    }

    void randomNumbersStayInBounds_data() {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("small") << 3 << 5;
        QTest::newRow("negative") << -4 << -2;
        QTest::newRow("one value") << 7 << 7;
        // With low above high there is no valid range; the expected result is low, here 9.
        QTest::newRow("reversed") << 9 << 2;
        QTest::newRow("whole range") << std::numeric_limits<int>::min() << std::numeric_limits<int>::max();
    }

    void randomNumbersStayInBounds() {
        QFETCH(int, low);
        QFETCH(int, high);
        QSet<int> seen;
        for (int i = 0; i < 200; ++i) {
            const int value = CMainWindowModel::randInt(low, high);
            // A reversed range cannot satisfy both bounds, so these two checks let it pass and the
            // comparison with low takes over.
            QVERIFY(value >= low || high < low);
            QVERIFY(value <= high || high < low);
            if (high < low) QCOMPARE(value, low);
            seen.insert(value);
        }
        // Applies to 3 to 5 and -4 to -2, where 200 draws must hit all three values, both ends
        // included. The subtraction is done in 64 bits because the whole int range, 4294967295
        // wide, would overflow an int.
        if (qint64(high) - low == 2) QCOMPARE(seen.size(), 3);
    }
};

CV_TEST_MAIN(TestModelPreferences)
#include "tst_modelpreferences.moc"
