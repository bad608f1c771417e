#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "commands/cinstaller.h"
#include "dataindex/indexinfo.h"
#include "testhome.h"

// The package installer copies an unpacked package into an add-on folder by the
// package's "index.xml".
class TestInstaller : public QObject {
    Q_OBJECT

    QString m_package;
    QString m_target;
    QString m_outside;
    std::unique_ptr<QTemporaryDir> m_dir;

    static void write(QString const& path, QByteArray const& content) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // The installer's reports, in order (code, message).
    struct Reports {
        QList<QPair<int, QString>> list;
        explicit Reports(CInstaller* installer) {
            QObject::connect(installer, &CInstaller::error, installer,
                             [this](ErrorCode::EErrorCode code, QString message) {
                                 list.append({code, message});
                             });
        }
        int count() const { return list.size(); }
    };

    static QByteArray read(QString const& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void writeIndex(QByteArray const& simulatorElements) {
        write(m_package + "/index.xml",
              "<?xml version=\"1.0\"?>\n<files cycle=\"2301\" revision=\"2\">" + simulatorElements + "</files>\n");
    }

private Q_SLOTS:
    void initTestCase() { registerDataIndexMetaTypes(); }

    void init() {
        m_dir.reset(new QTemporaryDir);
        m_package = m_dir->path() + "/package";
        m_target = m_dir->path() + "/addon/target";
        m_outside = m_dir->path() + "/addon";
        QDir().mkpath(m_package);
        QDir().mkpath(m_target);
    }

    void installsNestedEntriesBySource() {
        writeIndex(
            "<sim simulator=\"XP11\">"
            "<file source=\"top.dat\" destination=\"top.txt\"/>"
            "<directory name=\"a\"><directory name=\"b\"><file source=\"deep\\g.dat\" destination=\"g.dat\"/>"
            "</directory><file name=\"f.dat\"/></directory>"
            "<directory name=\"empty\"/>"
            "</sim><sim simulator=\"FSX\"><file name=\"fsx.dat\"/></sim>");
        write(m_package + "/top.dat", "top");
        write(m_package + "/deep/g.dat", "gee");
        write(m_package + "/f.dat", "eff");
        write(m_package + "/fsx.dat", "fsx");
        CInstaller installer;
        Reports errors(&installer);
        installer.install(m_package, m_target, " xp11 ");
        QCOMPARE(errors.count(), 0);
        QCOMPARE(read(m_target + "/top.txt"), QByteArray("top"));
        QCOMPARE(read(m_target + "/a/b/g.dat"), QByteArray("gee"));
        QCOMPARE(read(m_target + "/a/f.dat"), QByteArray("eff"));
        QVERIFY(!QFile::exists(m_target + "/fsx.dat"));
        // A directory entry is no file of its own and creates nothing by itself.
        QVERIFY(!QFileInfo::exists(m_target + "/empty"));
        QVERIFY(!QFileInfo::exists(m_target + "/a/b/b"));

        // Installing again puts a fresh copy over every destination.
        write(m_target + "/top.txt", "changed locally");
        installer.install(m_package, m_target, "XP11");
        QCOMPARE(read(m_target + "/top.txt"), QByteArray("top"));
    }

    void userTakesTheFirstElement() {
        writeIndex(
            "<sim simulator=\"FS9\"><file name=\"one.dat\"/></sim><sim simulator=\"XP11\"><file "
            "name=\"two.dat\"/></sim>");
        write(m_package + "/one.dat", "1");
        write(m_package + "/two.dat", "2");
        CInstaller installer;
        installer.install(m_package, m_target, "USER");
        QVERIFY(QFile::exists(m_target + "/one.dat"));
        QVERIFY(!QFile::exists(m_target + "/two.dat"));
    }

    void failuresAreReportedInOrderAndTheRestIsCopied() {
        writeIndex(
            "<sim simulator=\"XP11\">"
            "<file name=\"missing1.dat\"/><file name=\"ok.dat\"/>"
            "<file source=\"../secret.txt\" destination=\"stolen.txt\"/>"
            "<file source=\"ok.dat\" destination=\"../escaped.txt\"/>"
            "<directory name=\"..\"><directory name=\"..\"><file source=\"ok.dat\" destination=\"far.txt\"/>"
            "</directory></directory>"
            "<file name=\"missing2.dat\"/>"
            "</sim>");
        write(m_package + "/ok.dat", "ok");
        write(m_dir->path() + "/secret.txt", "secret");
        write(m_target + "/missing2.dat", "kept");
        CInstaller installer;
        Reports errors(&installer);
        installer.install(m_package, m_target, "XP11");
        QCOMPARE(errors.count(), 5);
        const QStringList expected = {"missing1.dat", "secret.txt", "escaped.txt", "far.txt", "missing2.dat"};
        for (int i = 0; i < errors.count(); ++i) {
            QCOMPARE(errors.list.at(i).first, int(ErrorCode::FileError));
            const QString message = errors.list.at(i).second;
            QVERIFY2(message.startsWith("Unable to copy file from '") && message.contains(expected.at(i)),
                     qPrintable(message));
        }
        QCOMPARE(read(m_target + "/ok.dat"), QByteArray("ok"));
        // A failed copy leaves the file that was there; nothing lands outside the target.
        QCOMPARE(read(m_target + "/missing2.dat"), QByteArray("kept"));
        QVERIFY(!QFile::exists(m_target + "/stolen.txt"));
        QVERIFY(!QFile::exists(m_outside + "/escaped.txt"));
        QVERIFY(!QFile::exists(m_dir->path() + "/far.txt"));
        QVERIFY(!QFile::exists(m_outside + "/far.txt"));
    }

    void unreadableFileListCopiesNothing_data() {
        QTest::addColumn<QByteArray>("index");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not xml") << QByteArray("<files><sim");
    }
    void unreadableFileListCopiesNothing() {
        QFETCH(QByteArray, index);
        if (!index.isNull()) write(m_package + "/index.xml", index);
        write(m_package + "/a.dat", "a");
        CInstaller installer;
        Reports errors(&installer);
        installer.install(m_package, m_target, "XP11");
        QCOMPARE(errors.count(), 1);
        QCOMPARE(QDir(m_target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    }

    void noMatchingSimulatorIsQuiet() {
        writeIndex("<sim simulator=\"FSX\"><file name=\"a.dat\"/></sim>");
        write(m_package + "/a.dat", "a");
        CInstaller installer;
        Reports errors(&installer);
        installer.install(m_package, m_target, "XP11");
        QCOMPARE(errors.count(), 0);
        QCOMPARE(QDir(m_target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    }
};

CV_TEST_MAIN(TestInstaller)
#include "tst_installer.moc"
