/*
 * Runs CInstaller::install() on throwaway folders and judges it by the files on disk, the signals
 * it emitted and the journals left over. Before every test and data row, init() builds an empty
 * package folder and an empty target; the test then writes an index and payload files, attaches a
 * Reports to the installer and calls install(). The journal folder and the hooks of
 * CInstallJournal are static and outlive a test, so a test that sets a hook has to clear it again.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "commands/cinstaller.h"
#include "commands/cinstalljournal.h"
#include "dataindex/indexinfo.h"
#include "filesizelimit.h"
#include "lockedfile.h"
#include "testfiles.h"
#include "testhome.h"

// The package installer copies an unpacked package into an add-on folder by the
// package's "index.xml".
class TestInstaller : public QObject {
    Q_OBJECT

    QString m_package;
    QString m_target;
    QString m_outside;
    // Owns the whole temporary tree; replacing it in init() deletes the tree of the test before.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Creates missing parent folders, so nested paths can be given directly, and truncates, so a
    // second write replaces the content. A failed QVERIFY returns from this helper only: the test
    // is marked failed but its body runs on.
    static void write(QString const& path, QByteArray const& content) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // The installer's reports, in order (code, message).
    struct Reports {
        QList<QPair<int, QString>> list;
        // The lambda holds this object's address, so a Reports must not be copied or moved, and
        // must be connected before install() or early errors go uncounted.
        explicit Reports(CInstaller* installer) {
            QObject::connect(installer, &CInstaller::error, installer,
                             [this](ErrorCode::EErrorCode code, QString message) {
                                 list.append({code, message});
                             });
        }
        int count() const { return list.size(); }
    };

    // The marker text keeps a file that cannot be opened distinct from an empty one, and shows up
    // readably in a failed comparison.
    static QByteArray read(QString const& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Hidden entries are listed too, so a leftover whose name starts with a dot also counts. A
    // journal folder that does not exist gives an empty list.
    static QStringList journals() {
        return QDir(CInstallJournal::journalFolder()).entryList(QDir::Files | QDir::Hidden);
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

    // Directory names build the destination only, while sources are looked up from the package
    // root: "f.dat" at the root lands in "a/f.dat". The escaped backslash reaches the index as
    // "deep\g.dat" and has to find "deep/g.dat".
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
        // The padded lower-case name has to match "XP11", so blanks around it and letter case must
        // not count.
        installer.install(m_package, m_target, " xp11 ");
        QCOMPARE(errors.count(), 0);
        QCOMPARE(read(m_target + "/top.txt"), QByteArray("top"));
        QCOMPARE(read(m_target + "/a/b/g.dat"), QByteArray("gee"));
        QCOMPARE(read(m_target + "/a/f.dat"), QByteArray("eff"));
        QVERIFY(!QFile::exists(m_target + "/fsx.dat"));
        // A directory entry is no file of its own and creates nothing by itself.
        QVERIFY(!QFileInfo::exists(m_target + "/empty"));
        // This path would appear if the name of the inner directory were applied twice.
        QVERIFY(!QFileInfo::exists(m_target + "/a/b/b"));

        // Installing again puts a fresh copy over every destination.
        write(m_target + "/top.txt", "changed locally");
        installer.install(m_package, m_target, "XP11");
        QCOMPARE(read(m_target + "/top.txt"), QByteArray("top"));
        // Nothing of the installation's own is left behind.
        QCOMPARE(cvtest::snapshot(m_target).keys(), (QList<QString>{"a/b/g.dat", "a/f.dat", "top.txt"}));
        QCOMPARE(journals(), QStringList());
    }

    // No element is called "USER"; the name selects whichever comes first, here FS9, and the XP11
    // element after it is ignored.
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

    // Every refused entry is told, in list order, and none of the package is installed:
    // the add-on folder stays as it was.
    void refusedEntriesInstallNothing() {
        // Of the six file entries only the plain "ok.dat" is acceptable, which leaves the five
        // errors expected below. Two nested ".." directories lead from "addon/target" up to the
        // temporary root, so "far.txt" would land there.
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
        // The file really exists, so its entry is refused for leading out of the package and not
        // for a missing source.
        write(m_dir->path() + "/secret.txt", "secret");
        // The target already holds a file under the name of a missing source; the refusal must not
        // cost the user that file.
        write(m_target + "/missing2.dat", "kept");
        write(m_target + "/ok.dat", "old ok");
        // Taken one level above the target, so that "../escaped.txt", which would land in "addon",
        // shows up as a difference.
        const QMap<QString, QByteArray> before = cvtest::snapshot(m_dir->path() + "/addon");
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
        // Nothing changed, nothing landed outside the target.
        QCOMPARE(cvtest::snapshot(m_dir->path() + "/addon"), before);
        // The temporary root lies above the snapshot, so this name needs a check of its own.
        QVERIFY(!QFile::exists(m_dir->path() + "/far.txt"));
        QCOMPARE(journals(), QStringList());
    }

    // A file that cannot be written or cannot be replaced (a locked one, by its flag or
    // as the rename finds it) leaves the folder as it was and says why.
    void failedInstallChangesNothing_data() {
        // The fault picks the obstacle set up in the test. In the message, %1 stands for the
        // package folder and %2 for the target.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("full disk") << "full"
                                   << "Unable to copy file from '%1/big.dat' to '%2/big.dat'. %2 cannot be "
                                      "written (File too large).";
        QTest::newRow("rename refused") << "seam"
                                        << "Cannot replace '%2/b.dat'.";
        QTest::newRow("immutable file") << "immutable"
                                        << "Cannot replace '%2/b.dat'.";
    }
    void failedInstallChangesNothing() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        writeIndex(
            "<sim simulator=\"XP11\"><file name=\"a.dat\"/><file name=\"b.dat\"/><file name=\"big.dat\"/>"
            "<directory name=\"new\"><file name=\"c.dat\"/></directory></sim>");
        write(m_package + "/a.dat", "new a");
        write(m_package + "/b.dat", "new b");
        // With 64 KiB this is the one file over the 16 KiB limit of the "full" row; the entries
        // before it fit, so the failure comes in the middle of the list.
        write(m_package + "/big.dat", QByteArray(64 * 1024, 'x'));
        write(m_package + "/c.dat", "new c");
        write(m_target + "/a.dat", "old a");
        write(m_target + "/b.dat", "old b");
        const QMap<QString, QByteArray> before = cvtest::snapshot(m_target);
        std::unique_ptr<cvtest::FileSizeLimit> limit;
        std::unique_ptr<cvtest::LockedFile> locked;
        if (fault == "full") {
            limit.reset(new cvtest::FileSizeLimit(16 * 1024));
            QVERIFY(limit->applied());
        } else if (fault == "seam") {
            const QString refused = m_target + "/b.dat";
            // Returning false refuses the rename. The path is captured by value because the hook
            // outlives this block.
            CInstallJournal::setRenameHook(
                [refused](QString const& from, QString const& to) { return from != refused && to != refused; });
        } else {
            locked.reset(new cvtest::LockedFile(m_target + "/b.dat"));
            if (!locked->locked()) QSKIP("chattr +i cannot be set here");
        }
        CInstaller installer;
        Reports errors(&installer);
        installer.install(m_package, m_target, "XP11");
        // Cleared before the checks, since a failing QCOMPARE returns at once and would leave the
        // hook set for later tests.
        CInstallJournal::setRenameHook(nullptr);
        limit.reset();
        QCOMPARE(errors.count(), 1);
        // Uses replace() because arg() fills the lowest marker present: in a message with only %2
        // it would insert the package path.
        QCOMPARE(errors.list.at(0).second, QString(message).replace("%1", m_package).replace("%2", m_target));
        QCOMPARE(cvtest::snapshot(m_target), before);
        // The snapshot lists files, not folders, so an empty "new" left behind would only be seen
        // here.
        QVERIFY(!QFileInfo::exists(m_target + "/new"));
        QCOMPARE(journals(), QStringList());
    }

    // Comments in "index.xml" are no entries: the package installs.
    void commentsAreNoEntries() {
        writeIndex("<!-- before --><sim simulator=\"XP11\"><!-- first --><file name=\"a.dat\"/></sim>");
        write(m_package + "/a.dat", "a");
        CInstaller installer;
        Reports errors(&installer);
        installer.install(m_package, m_target, "XP11");
        QCOMPARE(errors.count(), 0);
        QCOMPARE(read(m_target + "/a.dat"), QByteArray("a"));
    }

    void unreadableFileListCopiesNothing_data() {
        QTest::addColumn<QByteArray>("index");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not xml") << QByteArray("<files><sim");
    }
    void unreadableFileListCopiesNothing() {
        QFETCH(QByteArray, index);
        // The null array of the "missing" row means that no index is written at all; the other row
        // writes XML that breaks off inside a tag.
        if (!index.isNull()) write(m_package + "/index.xml", index);
        write(m_package + "/a.dat", "a");
        CInstaller installer;
        Reports errors(&installer);
        installer.install(m_package, m_target, "XP11");
        QCOMPARE(errors.count(), 1);
        QCOMPARE(QDir(m_target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    }

    // A package without an element for the simulator is not an error: nothing is reported and
    // nothing is copied.
    void noMatchingSimulatorIsQuiet() {
        writeIndex("<sim simulator=\"FSX\"><file name=\"a.dat\"/></sim>");
        write(m_package + "/a.dat", "a");
        CInstaller installer;
        Reports errors(&installer);
        installer.install(m_package, m_target, "XP11");
        QCOMPARE(errors.count(), 0);
        QCOMPARE(QDir(m_target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    }

    // A killed installation's journal waits in the folder and its leftovers (the replaced
    // file kept, the new file not yet in place) were removed meanwhile: the next installation into the folder ends that
    // journal first, tells once (a notice, no failure) that the folder was left as found, then installs.
    void waitingJournalIsEndedFirst() {
        write(m_target + "/a.dat", "old a");
        write(m_target + "/b.dat", "old b");
        // Returning false stops the commit at that point as a kill would: "a.dat" is already
        // replaced, "b.dat" is not.
        CInstallJournal::setStepHook([](CInstallJournal::Moment moment, int count) {
            return !(moment == CInstallJournal::Moment::Placed && count == 1);
        });
        {
            // The inner scope ends this journal object before the installer starts, because the
            // journal of an installation still running is left alone.
            CInstallJournal killed(m_target);
            const QString a = killed.addFile(m_target + "/a.dat");
            const QString b = killed.addFile(m_target + "/b.dat");
            QString error;
            QVERIFY2(killed.open(&error), qPrintable(error));
            // addFile() only hands out the temporary names; the content is written there after
            // open() and before commit().
            write(a, "killed a");
            write(b, "killed b");
            QVERIFY(!killed.commit(&error));
        }
        // Without this the hook would also stop the real installation below after its first file.
        CInstallJournal::setStepHook(nullptr);
        QCOMPARE(journals().filter(".journal").size(), 1);
        // Both destinations lie directly in the target, so their leftovers do too and no search of
        // subfolders is needed. The names start with a dot, hence the Hidden filter.
        for (QString const& name : QDir(m_target).entryList({".cvinstall-*"}, QDir::Files | QDir::Hidden))
            QVERIFY(QFile::remove(m_target + "/" + name));

        writeIndex("<sim simulator=\"XP11\"><file name=\"a.dat\"/><file name=\"b.dat\"/></sim>");
        write(m_package + "/a.dat", "new a");
        write(m_package + "/b.dat", "new b");
        CInstaller installer;
        Reports errors(&installer);
        QStringList notices;
        connect(&installer, &CInstaller::notice, this, [&notices](QString message) { notices << message; });
        installer.install(m_package, m_target, "XP11");
        QCOMPARE(errors.count(), 0);
        // The notice has its own signal, so ending the old journal must leave the error count at
        // zero.
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains("left as found"), qPrintable(notices.first()));
        // The target held "killed a" and "old b" when the installation began; both must now carry
        // the package's content.
        QCOMPARE(read(m_target + "/a.dat"), QByteArray("new a"));
        QCOMPARE(read(m_target + "/b.dat"), QByteArray("new b"));
        QCOMPARE(journals(), QStringList());
    }
};

CV_TEST_MAIN(TestInstaller)
#include "tst_installer.moc"
