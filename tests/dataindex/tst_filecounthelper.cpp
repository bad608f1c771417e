/*
 * Builds a small folder tree once, then checks the totals CFileCountHelper reports for it by
 * signal. Tests read that tree through m_root and leave it unchanged, so the expected counts
 * depend on what initTestCase creates. A new file there can shift several rows at once.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "dataindex/cfilecounthelper.h"
#include "testhome.h"

namespace {
// Creates missing parent folders first, because opening a file for writing does not make them. The
// return type must stay void, since a failing QVERIFY leaves the function with a plain return.
void touch(QString const& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}
}  // namespace

class TestFileCountHelper : public QObject {
    Q_OBJECT
    QString m_root;

private slots:
    void initTestCase() {
        m_root = QDir::tempPath() + "/count";
        touch(m_root + "/a.dat");
        touch(m_root + "/b.dat");
        touch(m_root + "/c.txt");
        touch(m_root + "/x.dat/inner.txt");
        touch(m_root + "/x.dat/deeper/one.bin");
        touch(m_root + "/sub/two.txt");
        // Appears in no expected total, so "*.dat" in the root gives 3 and not 4.
        touch(m_root + "/.hidden.dat");
        QDir().mkpath(m_root + "/empty");
    }

    void counting_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<int>("count");
        QTest::newRow("pattern, a matching folder counts once") << ""
                                                                << "*.dat" << false << 3;
        // The 4 is a.dat and b.dat plus inner.txt and deeper/one.bin, which count although their
        // own names do not match "*.dat".
        QTest::newRow("pattern, recursive enters matching folders") << ""
                                                                    << "*.dat" << true << 4;
        // Files alone make up the 6: a.dat, b.dat, c.txt, inner.txt, one.bin and two.txt.
        QTest::newRow("everything recursive") << ""
                                              << "*" << true << 6;
        QTest::newRow("nothing matches") << ""
                                         << "*.none" << true << 0;
        QTest::newRow("empty folder") << "/empty"
                                      << "*" << true << 0;
        QTest::newRow("missing folder") << "/missing"
                                        << "*" << false << 0;
    }
    void counting() {
        QFETCH(QString, folder);
        QFETCH(QString, pattern);
        QFETCH(bool, recursive);
        QFETCH(int, count);
        CFileCountHelper helper;
        QStringList order;
        connect(&helper, &CFileCountHelper::fileCountCompleted, [&](int n) { order << QString::number(n); });
        connect(&helper, &CFileCountHelper::taskDone, [&] { order << "taskDone"; });
        helper.initialize(m_root + folder, pattern, recursive);
        helper.getFileCount();
        // Comparing the whole list proves one count, then one taskDone, both delivered before
        // getFileCount returns.
        QCOMPARE(order, (QStringList{QString::number(count), "taskDone"}));
    }

    void countGrowsUntilInitialized() {
        CFileCountHelper helper;
        QSignalSpy completed(&helper, &CFileCountHelper::fileCountCompleted);
        helper.initialize(m_root, "*.txt", false);
        helper.getFileCount();
        // Without a new initialize the total carries over: c.txt gives 1, then 1 + 1 = 2, and
        // initialize brings it back to 1.
        helper.getFileCount();
        QCOMPARE(completed.at(0).at(0).toInt(), 1);
        QCOMPARE(completed.at(1).at(0).toInt(), 2);
        helper.initialize(m_root, "*.txt", false);
        helper.getFileCount();
        QCOMPARE(completed.at(2).at(0).toInt(), 1);
    }
};

CV_TEST_MAIN(TestFileCountHelper)
#include "tst_filecounthelper.moc"
