/*
 * Runs cvtool with real arguments and judges it by exit code, printed lines and the files it
 * leaves on disk. The setup slot writes one add-on folder, keeps a snapshot of it and logs in
 * once; the later slots share that folder, the stored session and the backup directory. The long
 * case is a chain in which each step needs the one before: back up with an escaping entry, see the
 * restore refused, back up again without that entry, restore, then view. Snapshots taken around a
 * step show whether it touched the add-on folder.
 */
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "cvtoolrun.h"
#include "cvtoolworld.h"
#include "dataindex/cdataindexserializer.h"
#include "dataindex/indexinfo.h"
#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "standinserver.h"
#include "testfiles.h"
#include "testhome.h"

// cvtool backup and restore end to end: a stand-in server, a stored session, the
// catalogues loaded from the server's data index and "mapping.index".
namespace {

using cvtest::readFile;
using cvtest::snapshot;
using cvtest::writeFile;

const QUuid kAddon("{3d2c1b0a-9f8e-4d7c-8b6a-5f4e3d2c1b0a}");
const QUuid kMapping("{11112222-3333-4444-8555-666677778888}");
const QString kIndexId = QStringLiteral("{a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d}");

using Run = cvtest::CvtoolRun;

}  // namespace

class TestCvtoolCommands : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_root;
    std::unique_ptr<standin::Server> m_server;
    QString m_addonFolder;
    QMap<QString, QByteArray> m_original;

    Run cvtool(QStringList const& args, bool noReveal = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (noReveal) env.insert(QStringLiteral("CVTOOL_NO_REVEAL"), QStringLiteral("1"));
        return cvtest::runCvtool(args, env, 90000);
    }

    // Gives bare file names, so callers join them with the backup directory. A directory that does
    // not exist yields an empty list.
    QStringList archives() const {
        return QDir(CIOUtils::Path::defaultBackupDirectory()).entryList({QStringLiteral("*.bak")}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        m_addonFolder = cvtest::temporaryHome() + "/X-Plane 11/Aircraft/Test Jet";
        cmdtest::setUpWorld(m_root.path(), m_server,
                            {kAddon, kMapping, "Test Jet", "testjet.zip", kIndexId, 1001, m_addonFolder});
        // A failed check inside setUpWorld returns from that helper only, so the failure has to be
        // looked up here before the setup goes on.
        if (QTest::currentTestFailed()) return;

        // The add-on folder with its file mapping.
        writeFile(m_addonFolder + "/" + CStringUtils::guidToString(kAddon) + ".index",
                  R"(<index cycle="2401" revision="2"><sim simulator="XP11">
<file name="earth_fix.dat"/><directory name="nav"><file name="earth_nav.dat"/></directory>
<file name="../../escape.txt"/></sim></index>)");
        // Content that does not compress away.
        QByteArray fixes;
        // Each random 32-bit number takes at most 7 digits in base 36, so with its blank a turn
        // adds up to 8 bytes and the whole file stays within 4800.
        for (int i = 0; i < 600; ++i) fixes += QByteArray::number(QRandomGenerator::global()->generate(), 36) + ' ';
        writeFile(m_addonFolder + "/earth_fix.dat", fixes);
        writeFile(m_addonFolder + "/nav/earth_nav.dat", QByteArray("NAV ").repeated(600));
        // Taken once all files are written, so it holds the file mapping too. Keys are paths
        // relative to the folder, such as "nav/earth_nav.dat".
        m_original = snapshot(m_addonFolder);

        // Every cvtool call is a run of its own, so the session must be stored here for backup,
        // restore and file-password to find later.
        const Run login = cvtool({"login", "pilot", "pilot-pass"});
        QCOMPARE(login.exitCode, 0);
    }

    // Exit code 2 marks arguments that are refused, apart from 1 for a run that failed. The cases
    // are an id that is no GUID, a restore mode other than the 1 and 2 used below, and a missing
    // mapping id.
    void usage() {
        QCOMPARE(cvtool({"backup", "not-a-guid", kMapping.toString()}).exitCode, 2);
        QCOMPARE(cvtool({"restore", "a.bak", "3", kAddon.toString(), kMapping.toString()}).exitCode, 2);
        QCOMPARE(cvtool({"restore", "a.bak", "1", kAddon.toString()}).exitCode, 2);
    }

    void backupRestoreAndView() {
        const Run backup = cvtool({"backup", CStringUtils::guidToString(kAddon), kMapping.toString()});
        QVERIFY2(backup.lines.contains("taskStarted()"), qPrintable(backup.lines.join('\n')));
        // The escaping entry is refused and reported; the rest is archived.
        QVERIFY2(backup.lines.filter("taskError(4, 5, Unable to compress file").size() == 1,
                 qPrintable(backup.lines.join('\n')));
        // The task reports completion with 0 although one entry failed; only the taskError line
        // and the exit code tell of the failure.
        QVERIFY2(backup.lines.contains("taskCompleted(0)"), qPrintable(backup.lines.join(QLatin1Char(10))));
        QCOMPARE(backup.exitCode, 1);  // a file could not be archived
        QCOMPARE(archives().size(), 1);
        const QString archive = CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), archives()[0]);
        QVERIFY(archives()[0].startsWith(CStringUtils::guidToString(kMapping) + "_"));
        // The hash is computed from the archive as it lies on disk, so an entry recorded before
        // the archive got its final bytes would not match.
        QVERIFY(readFile(CIOUtils::Path::defaultBackupIndexFilePath()).contains(CIOUtils::hashFile(archive).toUtf8()));
        QCOMPARE(snapshot(m_addonFolder), m_original);

        // The password is the stored user's.
        const Run password = cvtool({"file-password", "1001"});
        QCOMPARE(password.exitCode, 0);
        QProcess unzip;
        // Needs an unzip program on the path; if it cannot be started, the wait below fails. The
        // option -t checks the entries without writing them out.
        unzip.start("unzip", {"-P", password.lines.value(0).trimmed(), "-t", archive});
        QVERIFY(unzip.waitForFinished(30000));
        QVERIFY2(unzip.exitCode() == 0, unzip.readAllStandardOutput().constData());
        // Without this counter-check an archive that is not encrypted would pass the test above
        // with whatever password is given.
        unzip.start("unzip", {"-P", "wrong", "-t", archive});
        QVERIFY(unzip.waitForFinished(30000));
        QVERIFY(unzip.exitCode() != 0);

        // One file is altered and one removed, so a restore that went ahead would show either by
        // overwriting or by creating a file.
        writeFile(m_addonFolder + "/earth_fix.dat", "changed");
        QFile::remove(m_addonFolder + "/nav/earth_nav.dat");
        const QMap<QString, QByteArray> changed = snapshot(m_addonFolder);
        // The archived file mapping still names the escaping file: a restore into the
        // folder refuses the whole archive and changes nothing.
        const Run refused = cvtool({"restore", archive, "1", kAddon.toString(), kMapping.toString()});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.lines.contains(
                     "taskError(3, 7, ../../escape.txt leads outside the add-on folder; nothing was changed.)"),
                 qPrintable(refused.lines.join('\n')));
        QCOMPARE(snapshot(m_addonFolder), changed);

        // An archive of a file mapping that stays inside restores everything.
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();
        const QString mappingName = CStringUtils::guidToString(kAddon) + ".index";
        QByteArray inside = m_original.value(mappingName);
        // Matches the exact text written in initTestCase. If the two drift apart, nothing is
        // replaced, the escaping entry stays and the next backup no longer exits with 0.
        inside.replace("<file name=\"../../escape.txt\"/>", "");
        writeFile(m_addonFolder + "/" + mappingName, inside);
        writeFile(m_addonFolder + "/earth_fix.dat", m_original.value("earth_fix.dat"));
        writeFile(m_addonFolder + "/nav/earth_nav.dat", m_original.value("nav/earth_nav.dat"));
        const Run clean = cvtool({"backup", CStringUtils::guidToString(kAddon), kMapping.toString()});
        QCOMPARE(clean.exitCode, 0);
        // The backup directory was removed before this run, so the archive counted here cannot be
        // the earlier one.
        QCOMPARE(archives().size(), 1);
        const QString cleanArchive =
            CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), archives()[0]);
        writeFile(m_addonFolder + "/earth_fix.dat", "changed");
        QFile::remove(m_addonFolder + "/nav/earth_nav.dat");
        const Run restore = cvtool({"restore", cleanArchive, "1", kAddon.toString(), kMapping.toString()});
        QVERIFY2(restore.lines.contains("taskCompleted(0)"), qPrintable(restore.lines.join('\n')));
        QCOMPARE(restore.exitCode, 0);
        QMap<QString, QByteArray> now = snapshot(m_addonFolder);
        // take() returns the mapping and drops it from the map, leaving the data files for the
        // comparison below. The mapping is checked alone because it now carries a backup mark that
        // the text put into the folder did not have.
        QVERIFY(now.take(mappingName).contains("backup=\"1\""));
        QMap<QString, QByteArray> expected = m_original;
        expected.remove(mappingName);
        QCOMPARE(now, expected);

        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        // Mode 2 unpacks the archive to a temporary place for viewing, where mode 1 writes into
        // the add-on folder.
        const Run view = cvtool({"restore", cleanArchive, "2", kAddon.toString(), kMapping.toString()});
        QVERIFY2(view.lines.contains("taskCompleted(0)"), qPrintable(view.lines.join('\n')));
        const QStringList revealed = view.lines.filter("reveal(");
        QCOMPARE(revealed.size(), 1);
        // "reveal(" is 7 characters and the closing bracket 1, hence the 8. For "reveal(/tmp/x)",
        // 14 characters long, this takes 6 from position 7: "/tmp/x".
        const QString indexPath = revealed[0].mid(7, revealed[0].size() - 8);
        QVERIFY(indexPath.startsWith(QDir::cleanPath(CIOUtils::Path::toNativePath(CIOUtils::Path::tempPath()))));
        // The revealed path is a file at the top of the unpacked tree, so its directory is the
        // root that the archived relative paths hang from.
        QCOMPARE(readFile(QFileInfo(indexPath).absolutePath() + "/nav/earth_nav.dat"),
                 m_original.value("nav/earth_nav.dat"));
        QCOMPARE(snapshot(m_addonFolder), before);
    }
};

CV_TEST_MAIN(TestCvtoolCommands)
#include "tst_cvtoolcommands.moc"
