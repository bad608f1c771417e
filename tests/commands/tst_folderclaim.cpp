#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "commands/cfolderclaim.h"
#include "commands/cinstalljournal.h"
#include "cvtoolrun.h"
#include "cvtoolworld.h"
#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "standinserver.h"
#include "testfiles.h"
#include "testhome.h"

// One installation at a time per add-on folder, across processes: while this test holds
// the folder's claim, cvtool's install, update and restore into that folder are each
// refused with the message and change nothing; a claim whose holder was killed is taken
// over, and the installation it left is finished before the next one begins.
namespace {

using cvtest::readFile;
using cvtest::snapshot;
using cvtest::writeFile;

const QUuid kAddon("{6a5b4c3d-2e1f-4a0b-9c8d-7e6f5a4b3c2d}");
const QUuid kMapping("{33334444-5555-4666-8777-888899990000}");
const QString kIndexId = QStringLiteral("{c2d3e4f5-a6b7-4c8d-9e0f-1a2b3c4d5e6f}");
const int kUserId = 3003;
const int kFiles = 12;

QString fileName(int i) {
    return QStringLiteral("nav%1/f%2.dat").arg(i % 3).arg(i);
}

QByteArray fileMapping(int cycle) {
    QByteArray xp11;
    for (int d = 0; d < 3; ++d) {
        xp11 += QStringLiteral("<directory name=\"nav%1\">").arg(d).toUtf8();
        for (int i = d; i < kFiles; i += 3) xp11 += QStringLiteral("<file name=\"f%1.dat\"/>").arg(i).toUtf8();
        xp11 += "</directory>";
    }
    return "<files cycle=\"" + QByteArray::number(cycle) + "\"><sim simulator=\"XP11\">" + xp11 + "</sim></files>";
}

// The data of one cycle: every file names the cycle.
QMap<QString, QByteArray> cycleData(QString const& indexName, int cycle) {
    QMap<QString, QByteArray> data;
    data.insert(indexName, fileMapping(cycle));
    for (int i = 0; i < kFiles; ++i)
        data.insert(fileName(i), QStringLiteral("cycle %1 file %2 ").arg(cycle).arg(i).toUtf8().repeated(200));
    return data;
}

}  // namespace

class TestFolderClaim : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    std::unique_ptr<standin::Server> m_server;
    QString m_addonFolder;
    QString m_link;  // another path to the add-on folder
    QString m_indexName;
    QMap<QString, QByteArray> m_current;  // the folder's data when each case begins
    QMap<QString, QByteArray> m_updated;  // after the update
    QMap<QString, QByteArray> m_restored;
    QMap<QString, QByteArray> m_installed;  // after cvtool install (its file mapping stays)
    QString m_unpacked;
    QString m_archive;

    static QProcessEnvironment environment(int renameDelayMs = 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CVTOOL_NO_REVEAL"), QStringLiteral("1"));
        if (renameDelayMs > 0)
            env.insert(QStringLiteral("CVTOOL_TEST_RENAME_DELAY_MS"), QString::number(renameDelayMs));
        return env;
    }
    static cvtest::CvtoolRun cvtool(QStringList const& args) { return cvtest::runCvtool(args, environment(), 60000); }

    void putData(QMap<QString, QByteArray> const& data) {
        QDir(m_addonFolder).removeRecursively();
        for (auto it = data.cbegin(); it != data.cend(); ++it) writeFile(m_addonFolder + "/" + it.key(), it.value());
    }

    QStringList installArgs() const { return {"install", m_unpacked, m_addonFolder, "XP11"}; }

    static QStringList journals() {
        return QDir(CInstallJournal::journalFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
    }
    // The last state a journal names: one line a step.
    static QString journalState(QString const& name) {
        QString state;
        for (QByteArray const& line : readFile(CInstallJournal::journalFolder() + "/" + name).split('\n')) {
            const QJsonObject step = QJsonDocument::fromJson(line).object();
            if (step.contains(QStringLiteral("state"))) state = step.value(QStringLiteral("state")).toString();
        }
        return state;
    }
    static QStringList archives() {
        return QDir(CIOUtils::Path::defaultBackupDirectory()).entryList({QStringLiteral("*.bak")}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        m_addonFolder = cvtest::temporaryHome() + "/X-Plane 11/Aircraft/Claim Jet";
        cmdtest::setUpWorld(m_root.path(), m_server,
                            {kAddon, kMapping, "Claim Jet", "claimjet.zip", kIndexId, kUserId, m_addonFolder});
        if (QTest::currentTestFailed()) return;
        m_indexName = CStringUtils::guidToString(kAddon) + ".index";
        m_link = cvtest::temporaryHome() + "/claim-jet-link";
        QVERIFY(QFile::link(m_addonFolder, m_link));

        // The package of the update, cycle 2501.
        m_updated = cycleData(m_indexName, 2501);
        QDir().mkpath(m_root.filePath("packages"));
        QuaZip package(m_root.filePath("packages/claimjet.zip"));
        QVERIFY(package.open(QuaZip::mdCreate));
        for (auto it = m_updated.cbegin(); it != m_updated.cend(); ++it) {
            QuaZipFile entry(&package);
            QVERIFY(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QFileInfo(it.key()).fileName())));
            entry.write(it.value());
            entry.close();
        }
        package.close();
        QCOMPARE(package.getZipError(), 0);

        // The unpacked package of cvtool install, cycle 2601; it keeps the folder's file mapping.
        const QMap<QString, QByteArray> unpacked = cycleData(m_indexName, 2601);
        m_unpacked = m_root.filePath("unpacked");
        writeFile(m_unpacked + "/index.xml", unpacked.value(m_indexName));
        for (int i = 0; i < kFiles; ++i)
            writeFile(m_unpacked + "/" + QFileInfo(fileName(i)).fileName(), unpacked.value(fileName(i)));

        QCOMPARE(cvtool({"login", "pilot", "pilot-pass"}).exitCode, 0);
        // A backup of cycle 2301 for the restore; the folder then holds cycle 2401.
        m_restored = cycleData(m_indexName, 2301);
        putData(m_restored);
        QCOMPARE(cvtool({"backup", kAddon.toString(), kMapping.toString(), "--no-index-update"}).exitCode, 0);
        QCOMPARE(archives().size(), 1);
        m_archive = CIOUtils::Path::defaultBackupDirectory() + "/" + archives().first();
        m_current = cycleData(m_indexName, 2401);
        m_installed = unpacked;
        m_installed.insert(m_indexName, m_current.value(m_indexName));
    }

    // Each road into a claimed folder is refused at once, with the message, and changes
    // nothing (no backup either); once the claim is gone the same command installs.
    void refusedWhileClaimed_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("claimThroughLink");
        QTest::addColumn<int>("after");  // the cycle of the data once it ran
        const QString addon = kAddon.toString();
        const QString mapping = kMapping.toString();
        QTest::newRow("install") << QStringList{"install", "@unpacked", "@folder", "XP11"} << false << 2601;
        QTest::newRow("install, claimed through a link")
            << QStringList{"install", "@unpacked", "@folder", "XP11"} << true << 2601;
        QTest::newRow("update") << QStringList{"update", addon, mapping, "--no-index-update"} << false << 2501;
        QTest::newRow("restore") << QStringList{"restore", "@archive", "1", addon, mapping, "--no-index-update"} << true
                                 << 2301;
    }
    void refusedWhileClaimed() {
        QFETCH(QStringList, args);
        QFETCH(bool, claimThroughLink);
        QFETCH(int, after);
        args.replaceInStrings(QStringLiteral("@unpacked"), m_unpacked);
        args.replaceInStrings(QStringLiteral("@folder"), m_addonFolder);
        args.replaceInStrings(QStringLiteral("@archive"), m_archive);
        putData(m_current);
        const QStringList archivesBefore = archives();

        CFolderClaim claim;
        QString error;
        QVERIFY2(claim.claim(claimThroughLink ? m_link : m_addonFolder, &error), qPrintable(error));
        const cvtest::CvtoolRun refused = cvtool(args);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.text.contains(CFolderClaim::busyText(m_addonFolder)), qPrintable(refused.text));
        QCOMPARE(snapshot(m_addonFolder), m_current);
        QCOMPARE(archives(), archivesBefore);
        QCOMPARE(journals(), QStringList());

        claim.release();
        const cvtest::CvtoolRun done = cvtool(args);
        QVERIFY2(done.exitCode == 0, qPrintable(done.text + done.errors));
        QVERIFY(
            readFile(m_addonFolder + "/" + fileName(0)).startsWith(QStringLiteral("cycle %1 ").arg(after).toUtf8()));
        QCOMPARE(journals(), QStringList());
        // No claim is left behind.
        QCOMPARE(QDir(CInstallJournal::journalFolder()).entryList({QStringLiteral("folder-*")}, QDir::Files),
                 QStringList());
    }

    // cvtool install killed while it commits leaves its claim and its journal. The claim
    // is taken over; while it is held, a start leaves the journal for later and another
    // installation is refused; the holder finishes the journal first (the kill came
    // after the mark, so the new data goes in), and the next installation runs.
    void killedHolderIsTakenOver() {
        putData(m_current);
        QProcess holder;
        holder.setProcessEnvironment(environment(300));
        holder.start(cvtest::buildDir() + QStringLiteral("/tools/cvtool"), installArgs());
        QVERIFY(holder.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(journals().size() == 1 && journalState(journals().first()) == "commit", 30000);
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(
            QDir(CInstallJournal::journalFolder()).entryList({QStringLiteral("folder-*.lock")}, QDir::Files).size(), 1);
        const QMap<QString, QByteArray> leftByKill = snapshot(m_addonFolder);

        CFolderClaim claim;
        QString error;
        QVERIFY2(claim.claim(m_addonFolder, &error), qPrintable(error));

        const cvtest::CvtoolRun start = cvtool({"paths"});
        QVERIFY2(!start.text.contains("installationsRecovered"), qPrintable(start.text));
        QCOMPARE(journals().size(), 1);
        QCOMPARE(snapshot(m_addonFolder), leftByKill);

        const cvtest::CvtoolRun refused = cvtool(installArgs());
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.text.contains(CFolderClaim::busyText(m_addonFolder)), qPrintable(refused.text));
        QCOMPARE(snapshot(m_addonFolder), leftByKill);

        QStringList notes;
        QVERIFY2(claim.recoverLeftJournals(&error, &notes), qPrintable(error));
        QCOMPARE(notes, QStringList());
        QCOMPARE(journals(), QStringList());
        QCOMPARE(snapshot(m_addonFolder), m_installed);
        claim.release();

        putData(m_current);
        const cvtest::CvtoolRun next = cvtool(installArgs());
        QVERIFY2(next.exitCode == 0, qPrintable(next.text + next.errors));
        QCOMPARE(snapshot(m_addonFolder), m_installed);
    }

    // A claim that a kill cut short while it was being made (its lock file empty and held
    // by nobody) is taken over once it is judged orphaned, as a journal's lock is.
    void claimCutShortIsTakenOver() {
        putData(m_current);
        QString error;
        QString lockFile;
        {
            CFolderClaim claim;
            QVERIFY2(claim.claim(m_addonFolder, &error), qPrintable(error));
            const QStringList locks =
                QDir(CInstallJournal::journalFolder()).entryList({QStringLiteral("folder-*.lock")}, QDir::Files);
            QCOMPARE(locks.size(), 1);
            lockFile = CInstallJournal::journalFolder() + "/" + locks.first();
        }
        QVERIFY(!QFileInfo::exists(lockFile));
        // Just cut short: the installation waits the few seconds until it is judged so.
        writeFile(lockFile, QByteArray());

        const cvtest::CvtoolRun install = cvtool(installArgs());
        QVERIFY2(install.exitCode == 0, qPrintable(install.text + install.errors));
        QCOMPARE(snapshot(m_addonFolder), m_installed);
        QVERIFY(!QFileInfo::exists(lockFile));
    }

    void cleanupTestCase() {
        if (m_server) m_server->stop();
    }
};

CV_TEST_MAIN(TestFolderClaim)
#include "tst_folderclaim.moc"
