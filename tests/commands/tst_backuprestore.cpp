/*
 * Runs the backup and restore commands on a small add-on folder in a temporary home and checks the
 * resulting archives, the "backup.index", the folder contents and the order of signals. runBackup
 * and runRestore run a command on the calling thread, a Signals object records what it emits, and
 * snapshots taken before and after show which files changed. Hooks stand in for the
 * installed-mapping lookup, the reveal step, renames and the free-space figure. The first two
 * cases need a process without a connection and then without a login, so the order of the slots
 * matters; init() rebuilds the folders before each case and data row.
 */
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "backupentries.h"
#include "commands/cbackuparchive.h"
#include "commands/cbackupcommand.h"
#include "commands/cinstalljournal.h"
#include "commands/cpathguard.h"
#include "commands/cprogramcommandqueue.h"
#include "commands/crestorecommand.h"
#include "commands/cstagedinstall.h"
#include "commands/czipreader.h"
#include "commands/czipwriter.h"
#include "dataindex/cbackupconfigserializer.h"
#include "dataindex/cdataindexserializer.h"
#include "dataindex/serializertypes.h"
#include "filesizelimit.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/cpathlock.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"
#include "foundation/cxmlreader.h"
#include "lockedfile.h"
#include "sessionlogin.h"
#include "standinserver.h"
#include "testfiles.h"
#include "testhome.h"
#include "unreadablefile.h"

namespace {

using cvtest::readFile;
using cvtest::recordedEntries;
using cvtest::snapshot;
using cvtest::writeFile;

// The lookup hook answers for this pair of GUIDs. The add-on's GUID also names the file mapping in
// the add-on folder, and the mapping's GUID begins the name of each archive.
const QUuid kAddon("{6f1c2d3e-4b5a-4c6d-8e9f-0a1b2c3d4e5f}");
const QUuid kMapping("{0a9b8c7d-6e5f-4a3b-9c1d-2e3f4a5b6c7d}");
// The archive password is derived from this number. The cases use 42 or kUserId + 1 where an
// archive has to belong to another user.
const int kUserId = 7;

// A file mapping for XP11 with a nested directory, sources with folder parts, two
// mapped files sharing one name, and a source differing from its destination.
const char* kFileMapping = R"(<?xml version="1.0" encoding="UTF-8"?>
<index cycle="2401" revision="2">
 <sim simulator="FSX"><file name="other.txt"/></sim>
 <sim simulator="XP11">
  <file name="B.dat"/>
  <file name="a.dat"/>
  <file source="nav\wpnavaid.txt" destination="nav\wpnavaid.txt"/>
  <file source="proc/wpnavaid.txt" destination="proc/wpnavaid.txt"/>
  <file source="earth_nav.src" destination="earth_nav.dat"/>
  <directory name="fms">
   <file name="big.bin"/>
   <directory name="deep"><file name="leaf.txt"/></directory>
  </directory>
 </sim>
</index>
)";

// The destinations of the XP11 list, relative to the add-on folder and with forward slashes, as
// snapshot() keys them. The entry written as nav\wpnavaid.txt is therefore nav/wpnavaid.txt here,
// and earth_nav.src appears as earth_nav.dat. A change to kFileMapping needs the same change here,
// because makeAddonFolder() creates the installed files from this list.
const QStringList kMappedFiles = {"B.dat",         "a.dat",       "nav/wpnavaid.txt", "proc/wpnavaid.txt",
                                  "earth_nav.dat", "fms/big.bin", "fms/deep/leaf.txt"};

// Random data does not compress, so an archive holding it stays about as large as the data.
// Leaving the array uninitialized is fine because the loop assigns each byte, with values from 0
// to 255.
QByteArray randomBytes(int size) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// Index entries in the order of their archives' names.
QList<QStringList> byName(QList<QStringList> entries) {
    // An entry is add-on GUID, archive name, fingerprint, cycle and revision, so a[1] is the
    // archive name. Sorting both sides the same way lets a comparison ignore the order in which
    // the index lists its add-ons.
    std::sort(entries.begin(), entries.end(), [](QStringList const& a, QStringList const& b) { return a[1] < b[1]; });
    return entries;
}

// Gives bare file names sorted by name, or an empty list when the folder does not exist. Hidden
// entries are not asked for, so a work folder or lock of a running backup does not appear here.
QStringList backupArchives() {
    return QDir(CIOUtils::Path::defaultBackupDirectory()).entryList({"*.bak"}, QDir::Files, QDir::Name);
}

// Lets the separate unzip tool decrypt and check the entries without unpacking them, so an archive
// is not judged by the program's own reader alone. The result is 0 when all entries pass and -1
// when the tool does not start or finish within 30 seconds. Since -1 also counts as "not 0", a
// check for a refused password means something only next to one where the right password gives 0.
int unzipTest(QString const& password, QString const& archive) {
    QProcess p;
    p.start("unzip", {"-P", password, "-t", archive});
    if (!p.waitForFinished(30000)) return -1;
    return p.exitCode();
}

// Records a command's signals for later comparison. The connections have no context object, so the
// lambdas run directly in the emitting thread and "order" is the exact order of emission. They
// capture this, so the Signals object must outlive the command's last signal; the helpers ensure
// that by keeping the command local and taking the Signals from the caller.
struct Signals {
    QStringList order;
    QList<Exception> errors;
    // Pairs of progress so far and total. They stay out of "order" so that comparing the sequence
    // of signals does not depend on how many pulses a run emits.
    QList<QPair<qlonglong, qlonglong>> pulses;
    int completed = 0;
    void watch(CQueueable* task) {
        QObject::connect(task, &CQueueable::taskStarted, [this](CQueueable*) { order << "started"; });
        QObject::connect(task, &CQueueable::taskCompleted, [this](CQueueable*) {
            order << "completed";
            ++completed;
        });
        QObject::connect(task, &CQueueable::taskError, [this](Exception e) {
            order << QStringLiteral("error %1").arg(e.code);
            errors << e;
        });
        QObject::connect(task, &CQueueable::taskPulse,
                         [this](CQueueable*, qlonglong const& c, qlonglong const& t) { pulses << qMakePair(c, t); });
    }
};

}  // namespace

// QtTest calls the slots in the order they are declared. The login and the connection state belong
// to singletons and carry over from one case to the next, while the folders and the fields below
// are set afresh by init().
class TestBackupRestore : public QObject {
    Q_OBJECT
private:
    // Declared before the server that serves it, so it is destroyed after it: members go in
    // reverse order, and the folder still exists while the server shuts down.
    QTemporaryDir m_serverRoot;
    std::unique_ptr<standin::Server> m_server;
    QString m_addonFolder;
    QString m_mappingFile;
    // The add-on folder as init() left it. A case that rewrites the folder and later compares
    // against this map has to take the snapshot again, as escapingPathsStayInside does.
    QMap<QString, QByteArray> m_original;
    // What the lookup hook returns for the known pair. The hook reads the field at the time of the
    // call, so a case changes the installed state by assigning here before it runs a command, even
    // between a backup and its restore.
    InstalledMappingInfo m_installed;
    // The paths passed to the reveal hook. A restore for viewing adds one, a restore into the
    // folder adds none.
    QStringList m_revealed;

    // Removes whatever the previous case left, then writes the file mapping, the mapped files and
    // one file the mapping does not name. The snapshot comes last so that it covers all of them.
    void makeAddonFolder() {
        m_addonFolder = cvtest::temporaryHome() + "/X-Plane 11/Aircraft/Test Jet/plugins/navdata";
        QDir(m_addonFolder).removeRecursively();
        m_mappingFile = m_addonFolder + "/" + CStringUtils::guidToString(kAddon) + ".index";
        writeFile(m_mappingFile, kFileMapping);
        // Each small file contains its own relative path, so a file put back in the wrong place
        // shows up by its content: a.dat holds "a.dat". The exception is fms/big.bin with 204,800
        // random bytes, which makes up nearly the whole archive; the "damaged" row relies on that
        // to hit its data in the middle of the file.
        for (QString const& name : kMappedFiles)
            writeFile(m_addonFolder + "/" + name, name == "fms/big.bin" ? randomBytes(200 * 1024) : name.toUtf8());
        // Not named in the file mapping, so a backup must leave it out and a restore must leave it
        // alone. Being part of the snapshot, it is checked by each comparison of the whole folder.
        writeFile(m_addonFolder + "/unmapped.cfg", "kept as is");
        m_original = snapshot(m_addonFolder);
    }

    // Finds the new archive by comparing the folder's listing before and after the run, and
    // returns its full path, or an empty string when no archive was added. run() is called
    // directly rather than through the queue, so all signals have arrived on return. With cancel
    // set, stop() comes before run(), which makes the cancellation independent of timing.
    QString runBackup(Signals* sig, bool cancel = false) {
        const QStringList before = backupArchives();
        CBackupCommand command(nullptr, new CommandInfo{kAddon, kMapping, COMMAND_BACKUP});
        sig->watch(&command);
        if (cancel) command.stop();
        command.run();
        const QStringList after = backupArchives();
        for (QString const& name : after)
            if (!before.contains(name))
                return CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), name);
        return QString();
    }

    // Passes the archive's path in a record that is handed over by pointer, as the command expects
    // it. The mode is RESTORE_INTO_FOLDER, which replaces installed files, or RESTORE_VIEW, which
    // unpacks into a folder of its own. Cancelling works as in runBackup.
    void runRestore(Signals* sig, QString const& archive, int mode, bool cancel = false) {
        AddonBackupInfo record;
        record.path = archive;
        CRestoreCommand command(nullptr, new CommandInfo{kAddon, kMapping, COMMAND_RESTORE},
                                QVariant::fromValue(&record), mode);
        record.path.clear();  // the command keeps its own copy
        sig->watch(&command);
        if (cancel) command.stop();
        command.run();
    }

    // Cleaned of a trailing slash and redundant parts, so that it can be compared with other paths
    // and handed to QDir.
    QString scratch() const { return QDir::cleanPath(CIOUtils::Path::toNativePath(CIOUtils::Path::tempPath())); }

private Q_SLOTS:
    void initTestCase() {
        registerCommandMetaTypes();
        registerDataIndexMetaTypes();
        m_server.reset(new standin::Server(m_serverRoot.path().toStdString()));
        QVERIFY(m_server->start());
        // Any other pair gets a default-constructed result. The lambda returns m_installed by
        // value as it stands at the moment of the lookup, not as it was when the hook was set.
        CBackupArchive::setLookupHook([this](QUuid const& addon, QUuid const& mapping) {
            return addon == kAddon && mapping == kMapping ? m_installed : InstalledMappingInfo();
        });
        CIOUtils::setRevealHook([this](QString const& path) { m_revealed << path; });
    }

    void init() {
        // The first two cases run before the probe and the login.
        const QByteArray name = QTest::currentTestFunction();
        // The login happens once, in the first case that may have a session; after that the user
        // id is positive and the condition is false. Leaving out the two named cases keeps their
        // starting state, also when only one of them is run.
        if (name != "restoreWithoutConnection" && name != "refusedWithoutSession" && CUser::instance()->userid() <= 0)
            cmdtest::logIn(*m_server, kUserId);
        // Takes the archives and "backup.index" away together, so a case can expect exact listings
        // and an index that holds nothing but its own records.
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();
        makeAddonFolder();
        // Undoes what the previous case changed in the folder, simulator or found flag. The 2401
        // and 2 match the cycle and revision in kFileMapping.
        m_installed = InstalledMappingInfo{true, m_addonFolder, QStringLiteral("XP11"), 2401, 2};
        m_revealed.clear();
    }

    // Runs first: no probe has answered yet.
    void restoreWithoutConnection() {
        Signals sig;
        // The archive does not exist, yet the error is 16 and not the 5 that missingArchive gets:
        // the connection is checked before the archive is opened.
        runRestore(&sig, "/nonexistent.bak", RESTORE_INTO_FOLDER);
        QCOMPARE(sig.order, (QStringList{"started", "error 16", "completed"}));
        QCOMPARE(sig.errors[0].level, 5);
        QCOMPARE(snapshot(m_addonFolder), m_original);
        // From here on the probe has answered.
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat)
            .setValue("server/address", QString::fromStdString(m_server->baseUrl()));
        // The spy has to exist before the check starts, or an early answer would go unrecorded.
        // wait() then runs the event loop until the signal arrives or 10 seconds pass.
        QSignalSpy probed(CNetworkStatus::instance(), &CNetworkStatus::connectionChanged);
        CNetworkStatus::instance()->checkConnectionStatus();
        QVERIFY(probed.wait(10000));
        QVERIFY(CNetworkStatus::instance()->isConnected());
    }

    // Runs second: connected, but nobody logged in. An archive written now could never
    // be opened by the user who logs in later.
    void refusedWithoutSession() {
        QVERIFY(CUser::instance()->userid() <= 0);
        Signals backup;
        runBackup(&backup);
        QCOMPARE(backup.order, (QStringList{"started", "error 18", "completed"}));
        QCOMPARE(backup.errors[0].level, 7);
        QCOMPARE(backup.errors[0].message, QStringLiteral("No user session; log in first."));
        QCOMPARE(backupArchives(), QStringList());

        // In both modes error 18 comes although any.bak does not exist, so the session is checked
        // before the archive is touched. Without a user id there is no password to open it with.
        for (int mode : {int(RESTORE_INTO_FOLDER), int(RESTORE_VIEW)}) {
            Signals restore;
            runRestore(&restore, cvtest::temporaryHome() + "/any.bak", mode);
            QCOMPARE(restore.order, (QStringList{"started", "error 18", "completed"}));
            QCOMPARE(restore.errors[0].level, 7);
        }
        QCOMPARE(snapshot(m_addonFolder), m_original);
        QVERIFY(m_revealed.isEmpty());
    }

    // Checks one archive from outside with unzip, through the reader, and by its record in the
    // index, so that a mistake shared by the program's writer and reader does not go unnoticed.
    void backupWritesEncryptedArchive() {
        Signals sig;
        const QString archive = runBackup(&sig);
        QCOMPARE(sig.order, (QStringList{"started", "completed"}));
        QVERIFY(!archive.isEmpty());
        QVERIFY(QRegularExpression("^" + CStringUtils::guidToString(kMapping) + "_\\d{14}\\.bak$")
                    .match(QFileInfo(archive).fileName())
                    .hasMatch());
        // The add-on folder is untouched: no scratch copy left, file mapping unchanged.
        QCOMPARE(snapshot(m_addonFolder), m_original);

        // The password made here from the text "7" and the one archivePassword(7) gives below have
        // to open the same archive. The second call, with another user's number, shows that the
        // entries really are encrypted.
        QCOMPARE(unzipTest(CStringUtils::filePassword(QString::number(kUserId)), archive), 0);
        QVERIFY(unzipTest(CStringUtils::filePassword("42"), archive) != 0);

        CZipReader reader;
        reader.setPassword(CBackupArchive::archivePassword(kUserId));
        QCOMPARE(reader.openArchive(archive), CZipReader::Ok);
        const QString markedName = CStringUtils::guidToString(kAddon) + ".index.mapping";
        // Written in the order of their source paths, compared case-sensitively.
        QCOMPARE(reader.entryNames(), (QStringList{markedName, "B.dat", "a.dat", "earth_nav.src", "big.bin", "leaf.txt",
                                                   "wpnavaid.txt", "proc/wpnavaid.txt"}));
        // The exact order was compared above; this second comparison is about the names. Upper
        // case sorts before lower case, hence B.dat before a.dat. Of the two sources ending in
        // wpnavaid.txt, nav/wpnavaid.txt sorts first and takes the flat name, so proc/wpnavaid.txt
        // has to keep its folder part to stay distinct.
        QStringList names = reader.entryNames();
        names.sort();
        // Flat names; the second "wpnavaid.txt" keeps its mapped source path.
        QStringList expected{"B.dat",    "a.dat",    "big.bin",           "earth_nav.src",
                             "leaf.txt", markedName, "proc/wpnavaid.txt", "wpnavaid.txt"};
        expected.sort();
        QCOMPARE(names, expected);
        QCOMPARE(reader.verify(), 0);
        // Far below what a restore refuses.
        QVERIFY(reader.totalUncompressedSize() <= 2 * QFileInfo(archive).size());
        const QString out = cvtest::temporaryHome() + "/inspect";
        QCOMPARE(reader.extractFile(markedName, out), 0);
        // The entry is named by the source but filled from the installed file, which lies at the
        // destination. That file was written with its own name as content, so the text
        // "earth_nav.dat" inside earth_nav.src proves where the bytes came from.
        QCOMPARE(reader.extractFile("earth_nav.src", out), 0);
        QCOMPARE(readFile(out + "/earth_nav.src"), QByteArray("earth_nav.dat"));  // content of the destination
        // The copy of the file mapping in the archive carries the backup mark and date, while the
        // one in the add-on folder was shown unchanged above. The mark is thus added to a copy,
        // not to the installed file.
        const QByteArray marked = readFile(out + "/" + markedName);
        QVERIFY(marked.contains("backup=\"1\""));
        QVERIFY(marked.contains("backupDate=\""));

        // The fingerprint is computed again from the finished file and looked up in the index. A
        // record made before the last byte was written would not match.
        const QByteArray index =
            readFile(CIOUtils::Path::appendPath(CIOUtils::Path::defaultBackupDirectory(), "backup.index"));
        QVERIFY2(index.contains(CIOUtils::hashFile(archive).toUtf8()), index.constData());
        QVERIFY(index.contains(QFileInfo(archive).fileName().toUtf8()));
    }

    void backupThenRestoreInPlace() {
        Signals backup;
        const QString archive = runBackup(&backup);
        QVERIFY(!archive.isEmpty());
        // Change and remove installed files.
        writeFile(m_addonFolder + "/a.dat", "changed");
        // Two files are changed and two removed, so the restore has to both overwrite existing
        // files and create missing ones, one of them in a subfolder and one under a destination
        // that differs from its source.
        writeFile(m_addonFolder + "/fms/deep/leaf.txt", "changed too");
        QFile::remove(m_addonFolder + "/proc/wpnavaid.txt");
        QFile::remove(m_addonFolder + "/earth_nav.dat");

        Signals restore;
        runRestore(&restore, archive, RESTORE_INTO_FOLDER);
        QCOMPARE(restore.order, (QStringList{"started", "completed"}));
        QMap<QString, QByteArray> now = snapshot(m_addonFolder);
        const QString mappingName = QFileInfo(m_mappingFile).fileName();
        // The restored file mapping is the marked copy from the archive and so differs from the
        // original. It is taken out of both maps and checked by itself; all other files, the
        // unmapped one included, must match byte for byte.
        const QByteArray restoredMapping = now.take(mappingName);
        QMap<QString, QByteArray> expected = m_original;
        expected.remove(mappingName);
        QCOMPARE(now, expected);
        QVERIFY(restoredMapping.contains("backup=\"1\""));
        QVERIFY(restoredMapping.contains("cycle=\"2401\""));
        QVERIFY(m_revealed.isEmpty());
        // The work folder is gone from the scratch folder.
        QCOMPARE(QDir(scratch()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    void restoreForViewing() {
        Signals backup;
        const QString archive = runBackup(&backup);
        // Makes the installed a.dat differ from the archived one. The view must then show the old
        // content while the add-on folder keeps the new one, so neither check can pass by
        // accident.
        writeFile(m_addonFolder + "/a.dat", "changed");
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);

        Signals restore;
        runRestore(&restore, archive, RESTORE_VIEW);
        QCOMPARE(restore.order, (QStringList{"started", "completed"}));
        QCOMPARE(snapshot(m_addonFolder), before);
        QCOMPARE(m_revealed.size(), 1);
        // The revealed path names something directly inside the view folder, so its parent is the
        // folder to inspect. It must lie in the scratch folder and be named after the add-on.
        const QString viewFolder = QFileInfo(m_revealed[0]).absolutePath();
        QVERIFY(CPathGuard::isInside(scratch(), viewFolder));
        QCOMPARE(QFileInfo(viewFolder).fileName(), CStringUtils::guidToString(kAddon));
        // The view has the layout of the installed add-on, not the flat names of the archive: the
        // entry leaf.txt is found again at fms/deep/leaf.txt.
        const QMap<QString, QByteArray> view = snapshot(viewFolder);
        for (QString const& name : kMappedFiles) QCOMPARE(view.value(name), m_original.value(name));
        QVERIFY(view.value(QFileInfo(m_mappingFile).fileName()).contains("backup=\"1\""));
        // A restore for viewing leaves its folder in place for the user to look at. It is removed
        // here because later cases expect an empty scratch folder.
        QDir(scratch()).removeRecursively();
    }

    // Another user's archive reads as a wrong password (6), whatever the name of its
    // file mapping's entry; never as a cancellation (8).
    void otherUsersArchiveChangesNothing_data() {
        QTest::addColumn<bool>("plainIndexName");
        QTest::newRow("writer form") << false;
        QTest::newRow("index entry") << true;
    }
    void otherUsersArchiveChangesNothing() {
        QFETCH(bool, plainIndexName);
        const int code = CZipReader::WrongPassword;
        const QString archive = cvtest::temporaryHome() + "/other.bak";
        // The file mapping's entry may carry the add-on's index name as it is or with ".mapping"
        // added. The error message must name the entry actually present, which shows that either
        // form is found and that the file mapping is the first entry to be decrypted.
        const QString entry = QFileInfo(m_mappingFile).fileName() + (plainIndexName ? "" : ".mapping");
        CZipWriter writer;
        QCOMPARE(writer.createArchive(archive), 0);
        writer.setPassword(CBackupArchive::archivePassword(42));
        QCOMPARE(writer.addFile(m_mappingFile, entry), 0);
        // The added "x" gives entries such as B.datx, which match nothing in the file list. Both
        // wpnavaid.txt files become wpnavaid.txtx; the writer accepts the repeated name.
        for (QString const& name : kMappedFiles)
            QCOMPARE(writer.addFile(m_addonFolder + "/" + name, QFileInfo(name).fileName() + "x"), 0);
        QCOMPARE(writer.closeArchive(), 0);

        Signals restore;
        runRestore(&restore, archive, RESTORE_INTO_FOLDER);
        QCOMPARE(restore.order, (QStringList{"started", QStringLiteral("error %1").arg(code), "completed"}));
        QCOMPARE(restore.errors[0].level, 7);
        QCOMPARE(restore.errors[0].message, "Unable to decompress file " + entry);
        QCOMPARE(snapshot(m_addonFolder), m_original);
    }

    void indexEntryWinsOverMarkedCopy() {
        // An archive holding the file mapping under its own name uses that one.
        const QString archive = cvtest::temporaryHome() + "/both.bak";
        const QString indexName = QFileInfo(m_mappingFile).fileName();
        // Lists B.dat alone, whereas the marked copy lists all the mapped files. Which of the two
        // the restore followed can be read off the result: with the longer list it would look for
        // files that this archive does not contain.
        const QByteArray onlyB = "<index cycle=\"2402\"><sim simulator=\"XP11\"><file name=\"B.dat\"/></sim></index>";
        const QString alternative = cvtest::temporaryHome() + "/alt/" + indexName;
        writeFile(alternative, onlyB);
        writeFile(cvtest::temporaryHome() + "/alt/B.dat", "from the archive");
        CZipWriter writer;
        QCOMPARE(writer.createArchive(archive), 0);
        writer.setPassword(CBackupArchive::archivePassword(kUserId));
        // The marked copy is added first, so the plain entry wins by its name and not by its
        // position in the archive.
        QCOMPARE(writer.addFile(m_mappingFile, indexName + ".mapping"), 0);
        QCOMPARE(writer.addFile(alternative, indexName), 0);
        QCOMPARE(writer.addFile(cvtest::temporaryHome() + "/alt/B.dat", "B.dat"), 0);
        QCOMPARE(writer.closeArchive(), 0);
        writeFile(m_addonFolder + "/a.dat", "installed");

        Signals restore;
        runRestore(&restore, archive, RESTORE_INTO_FOLDER);
        QCOMPARE(restore.order, (QStringList{"started", "completed"}));
        QCOMPARE(readFile(m_addonFolder + "/B.dat"), QByteArray("from the archive"));
        QCOMPARE(readFile(m_addonFolder + "/a.dat"), QByteArray("installed"));  // not in that file list
        // Byte for byte the text that was archived: a file mapping stored under its own name is
        // put in place without a mark being added.
        QCOMPARE(readFile(m_mappingFile), onlyB);
    }

    void backupFolderSettingKeptAsStored() {
        // The trailing space is part of the folder's name. If the setting were trimmed on the way,
        // the archive would land in a different folder and the listing below would be empty.
        const QString folder = cvtest::temporaryHome() + "/my backups ";
        // The QSettings object is a temporary, and its destructor writes the value to the file, so
        // the command finds it when it reads the settings.
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).setValue("program/backuppath", folder);
        Signals backup;
        CBackupCommand command(nullptr, new CommandInfo{kAddon, kMapping, COMMAND_BACKUP});
        backup.watch(&command);
        command.run();
        // Removed before the first check, because a failing QCOMPARE returns from the slot at once
        // and would leave the setting behind for the cases that follow.
        QSettings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat).remove("program/backuppath");
        QCOMPARE(backup.order, (QStringList{"started", "completed"}));
        const QStringList written = QDir(folder).entryList({"*.bak"}, QDir::Files);
        QCOMPARE(written.size(), 1);
        QVERIFY(readFile(folder + "/backup.index").contains(written[0].toUtf8()));
        QDir(folder).removeRecursively();
    }

    // A disk that refuses the archive: the failures say so at their levels, never as a
    // cancellation (8), and no archive is left or recorded.
    void backupUnderAFullDisk() {
        Signals backup;
        QString archive;
        {
            // 2,048 bytes are far less than the random data of fms/big.bin needs, so writing the
            // archive must fail. The limit lives only in this block: the checks after it should
            // not run under it.
            cvtest::FileSizeLimit limit(2048);
            QVERIFY(limit.applied());
            archive = runBackup(&backup);
        }
        QVERIFY(archive.isEmpty());
        QCOMPARE(backup.completed, 1);
        // The full sequence is not compared, because several errors may precede the end. What must
        // hold is one completion, no cancellation code, and a final error saying that the backup
        // was not created.
        QVERIFY2(!backup.order.contains("error 8"), qPrintable(backup.order.join(", ")));
        QCOMPARE(backup.order.last(), QStringLiteral("completed"));
        QCOMPARE(backup.errors.last().code, int(TASK_ERROR_BACKUP_NOT_CREATED));
        QCOMPARE(backup.errors.last().level, 7);
        // The one message names the cause, not only the log.
        QVERIFY2(backup.errors.last().message.contains(
                     "' not created. The archive could not be written into the backup folder '" +
                     CIOUtils::Path::defaultBackupDirectory() + "' ("),
                 qPrintable(backup.errors.last().message));
        QCOMPARE(backupArchives(), QStringList());
    }

    void missingArchive() {
        Signals restore;
        runRestore(&restore, cvtest::temporaryHome() + "/gone.bak", RESTORE_INTO_FOLDER);
        // The reader's "not found" (8) is no cancellation: a corrupted archive (5).
        QCOMPARE(restore.order, (QStringList{"started", "error 5", "completed"}));
        QCOMPARE(restore.errors[0].level, 7);
        QCOMPARE(restore.errors[0].message,
                 "Unable to open file '" + cvtest::temporaryHome() + "/gone.bak'. Backup failed.");
    }

    void unusableMapping_data() {
        // Each row makes the installed mapping unusable in a different way: the lookup finds none,
        // it gives no folder, or it gives a folder that is not absolute.
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("folder");
        QTest::newRow("not installed") << false << QString();
        QTest::newRow("empty folder") << true << QString();
        QTest::newRow("relative folder") << true << QStringLiteral("X-Plane 11/navdata");
    }
    void unusableMapping() {
        QFETCH(bool, found);
        QFETCH(QString, folder);
        m_installed.found = found;
        m_installed.folder = folder;
        const QStringList before = backupArchives();
        Signals backup;
        runBackup(&backup);
        // The backup reports twice: error 9 at level 3 while it runs, then error 7 at level 7
        // after "completed". Code that stops listening at the completion would miss the second
        // one.
        QCOMPARE(backup.order, (QStringList{"started", "error 9", "completed", "error 7"}));
        QCOMPARE(backup.errors[0].level, 3);
        QCOMPARE(backup.errors[1].level, 7);
        QVERIFY(backup.errors[1].message.startsWith("Backup failed. '"));
        QCOMPARE(backupArchives(), before);

        Signals restore;
        // The archive does not exist here either. Error 11 instead of 5 shows that the mapping is
        // looked up before the archive is opened.
        runRestore(&restore, cvtest::temporaryHome() + "/any.bak", RESTORE_INTO_FOLDER);
        QCOMPARE(restore.order, (QStringList{"started", "error 11", "completed"}));
        QCOMPARE(restore.errors[0].message, "The addon '" + kAddon.toString() + "' is not found.");
        QCOMPARE(snapshot(m_addonFolder), m_original);
    }

    void noFileListForSimulator() {
        // kFileMapping has lists for FSX and XP11 only, so the file mapping itself is readable but
        // offers nothing for this simulator.
        m_installed.simulator = "XP10";
        Signals backup;
        const QString archive = runBackup(&backup);
        QVERIFY(archive.isEmpty());
        QCOMPARE(backup.order, (QStringList{"started", "error 10", "completed", "error 7"}));
        QCOMPARE(snapshot(m_addonFolder), m_original);
    }

    void escapingPathsStayInside() {
        // The installed file mapping names files outside the add-on folder.
        const QString outside = cvtest::temporaryHome() + "/X-Plane 11/Aircraft/escape.txt";
        writeFile(outside, "secret outside the add-on folder, long enough to notice");
        QByteArray mapping = kFileMapping;
        // Three ways to climb out: in the name, in the destination of an otherwise ordinary
        // source, and in the name of an enclosing directory. The ordinary B.dat entry stays in the
        // list, so the backup still has something to write.
        mapping.replace("<file name=\"B.dat\"/>",
                        "<file name=\"../../escape.txt\"/><file source=\"B.dat\" destination=\"../../escape.txt\"/>"
                        "<directory name=\"../..\"><file name=\"escape.txt\"/></directory><file name=\"B.dat\"/>");
        writeFile(m_mappingFile, mapping);
        // Taken again because the file mapping was just replaced; the comparison after the refused
        // restore needs this state.
        m_original = snapshot(m_addonFolder);

        Signals backup;
        const QString archive = runBackup(&backup);
        QVERIFY(!archive.isEmpty());
        QCOMPARE(backup.completed, 1);
        int refused = 0;
        // Level 5 marks the failure of a single file. The backup reports each of the three
        // climbing entries, skips it and still produces an archive from the rest.
        for (Exception const& e : backup.errors) {
            QCOMPARE(e.level, 5);
            QVERIFY(e.message.startsWith("Unable to compress file "));
            ++refused;
        }
        QCOMPARE(refused, 3);
        CZipReader reader;
        reader.setPassword(CBackupArchive::archivePassword(kUserId));
        QCOMPARE(reader.openArchive(archive), CZipReader::Ok);
        QVERIFY(!reader.entryNames().contains("escape.txt"));

        // An archive whose entries and file mapping climb out writes nothing outside.
        const QString evil = cvtest::temporaryHome() + "/evil.bak";
        CZipWriter writer;
        QCOMPARE(writer.createArchive(evil), 0);
        writer.setPassword(CBackupArchive::archivePassword(kUserId));
        QCOMPARE(writer.addFile(m_mappingFile, QFileInfo(m_mappingFile).fileName() + ".mapping"), 0);
        QCOMPARE(writer.addFile(m_addonFolder + "/a.dat", "escape.txt"), 0);
        QCOMPARE(writer.addFile(m_addonFolder + "/a.dat", "../../escape.txt"), 0);
        QCOMPARE(writer.addFile(m_addonFolder + "/a.dat", "B.dat"), 0);
        QCOMPARE(writer.closeArchive(), 0);
        // With the file gone, its mere existence after a restore would show that something was
        // written there. topBefore does the same for the top level of the home folder.
        QFile::remove(outside);
        const QString home = cvtest::temporaryHome();
        const QStringList topBefore = QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        // Mode 1 installs all or nothing: one entry that climbs out refuses the whole
        // restore, and nothing is written inside or outside the folder.
        Signals restore;
        runRestore(&restore, evil, RESTORE_INTO_FOLDER);
        QCOMPARE(restore.order, (QStringList{"started", "error 3", "completed"}));
        QCOMPARE(restore.errors[0].level, 7);
        QCOMPARE(restore.errors[0].message,
                 QStringLiteral("../../escape.txt leads outside the add-on folder; nothing was changed."));
        QVERIFY(!QFile::exists(outside));
        QVERIFY(!QFile::exists(home + "/X-Plane 11/escape.txt"));
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), topBefore);
        QCOMPARE(snapshot(m_addonFolder), m_original);

        // Viewing unpacks what it can into its own folder; the climbing entries fail alone.
        Signals view;
        runRestore(&view, evil, RESTORE_VIEW);
        QCOMPARE(view.completed, 1);
        QVERIFY(!QFile::exists(outside));
        // The entries are counted with "at least" because both the archive's entry names and the
        // paths in its file mapping can be refused, each with its own error.
        int entryFailures = 0;
        for (Exception const& e : view.errors) {
            QCOMPARE(e.level, 5);
            QVERIFY(e.message.startsWith("Unable to decompress file "));
            ++entryFailures;
        }
        QVERIFY(entryFailures >= 3);
        QCOMPARE(m_revealed.size(), 1);
        // The archive's B.dat was filled from a.dat, so this content can only have come out of the
        // archive: the installed B.dat holds "B.dat".
        QCOMPARE(readFile(QFileInfo(m_revealed[0]).absolutePath() + "/B.dat"), QByteArray("a.dat"));
        QDir(scratch()).removeRecursively();
    }

    // A restore into the folder puts every archived file in place or none: whatever
    // stops it leaves the add-on folder byte for byte as it was.
    void restoreIsAllOrNothing_data() {
        // A row names what goes wrong and the error code the restore has to end with. The body
        // sets the fault up after a good backup, so that a row has nothing but this one reason to
        // fail.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::newRow("damaged entry") << "damaged" << 6;  // encrypted: reads as a wrong password
        QTest::newRow("missing entry") << "missing" << 5;
        QTest::newRow("file mapping no file list") << "no list" << int(TASK_ERROR_INVALID_FILELIST);
        QTest::newRow("file mapping declares entities") << "entities" << int(TASK_ERROR_INVALID_FILELIST);
        QTest::newRow("file mapping with 65 attributes") << "attributes" << int(TASK_ERROR_INVALID_FILELIST);
        QTest::newRow("file mapping over its size bound") << "oversize" << int(TASK_ERROR_INVALID_FILELIST);
        QTest::newRow("link out of the folder") << "link" << 3;
        QTest::newRow("no data for the simulator") << "simulator" << 19;
        // A file that cannot be replaced, as a locked file's rename finds it or by its flag.
        QTest::newRow("rename refused") << "locked" << 10;
        QTest::newRow("immutable file") << "immutable" << 10;
    }
    void restoreIsAllOrNothing() {
        QFETCH(QString, fault);
        QFETCH(int, code);
        Signals backup;
        QString archive = runBackup(&backup);
        QVERIFY(!archive.isEmpty());
        // No installed file matches its archived content any more, so even one file put in place
        // before the restore stopped would show in the final comparison.
        for (QString const& name : kMappedFiles) writeFile(m_addonFolder + "/" + name, "changed since the backup");
        const QString outside = cvtest::temporaryHome() + "/outside";
        QDir(outside).removeRecursively();
        // The "link" row makes fms point at this folder, so fms/big.bin would resolve to this
        // file. Its snapshot shows whether a restore wrote through the link.
        writeFile(outside + "/big.bin", "not the add-on's");
        QString cause;  // of a refused file list
        const QString locked = m_addonFolder + "/earth_nav.dat";
        std::unique_ptr<cvtest::LockedFile> immutable;
        if (fault == "damaged") {
            // A byte in the middle of the largest entry's data.
            QFile file(archive);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Half-way through the file lies the data of fms/big.bin, by far the largest entry.
            // Reading the byte moves the position on, hence the second seek, and XOR with a
            // nonzero value is certain to change it. The file closes at the end of this block,
            // before the restore opens it.
            file.seek(file.size() / 2);
            char byte = 0;
            file.getChar(&byte);
            file.seek(file.size() / 2);
            file.putChar(char(byte ^ 0x5a));
        } else if (fault == "missing" || fault == "no list" || fault == "entities" || fault == "attributes" ||
                   fault == "oversize") {
            archive = cvtest::temporaryHome() + "/partial.bak";
            QString mapping = m_mappingFile;
            if (fault == "no list") cause = QStringLiteral("is not well-formed XML: ");
            if (fault == "entities") cause = QStringLiteral("declares entities, which this file never uses");
            if (fault == "attributes") cause = QStringLiteral("has an element with more than 64 attributes");
            if (fault != "missing") {
                // No file list, or the add-on's own list in a shape that is refused.
                QByteArray list = readFile(m_mappingFile);
                // Additions go in before the root element and not at the start of the text,
                // because an XML declaration is only allowed as the very first thing in a
                // document.
                const int root = list.indexOf("<index");
                if (fault == "no list") {
                    list = "this is no file mapping";
                } else if (fault == "entities") {
                    list.insert(root, "<!DOCTYPE index [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>");
                } else if (fault == "oversize") {
                    // Random text, so that the archive is not refused for its expansion first.
                    list.insert(root, "<!-- " + randomBytes(int(CXmlReader::kMaxFileListBytes) / 2).toHex() + " -->");
                    cause = QStringLiteral("is %1 bytes long, more than %2 bytes")
                                .arg(list.size())
                                .arg(CXmlReader::kMaxFileListBytes);
                } else {
                    QByteArray attributes;
                    // The names x0 to x64 differ because a repeated attribute would make the
                    // element ill-formed and give another error. Together they are one more than
                    // the 64 allowed, before counting the attributes already there. The 6 below is
                    // the length of "<index", so they land right after the element's name.
                    for (int i = 0; i < 65; ++i) attributes += " x" + QByteArray::number(i) + "=\"1\"";
                    list.insert(root + 6, attributes);
                }
                mapping = cvtest::temporaryHome() + "/garbage/" + QFileInfo(m_mappingFile).fileName();
                writeFile(mapping, list);
            }
            CZipWriter writer;
            QCOMPARE(writer.createArchive(archive), 0);
            writer.setPassword(CBackupArchive::archivePassword(kUserId));
            QCOMPARE(writer.addFile(mapping, CBackupArchive::mappingEntryName(kAddon)), 0);
            // Of the files in the add-on's list only a.dat is archived. In the "missing" row,
            // where the list itself is good, that gap is the fault.
            QCOMPARE(writer.addFile(m_addonFolder + "/a.dat", "a.dat"), 0);
            QCOMPARE(writer.closeArchive(), 0);
        } else if (fault == "link") {
            QDir(m_addonFolder + "/fms").removeRecursively();
            QVERIFY(QFile::link(outside, m_addonFolder + "/fms"));
        } else if (fault == "locked") {
            CInstallJournal::setRenameHook(
                [locked](QString const& from, QString const& to) { return from != locked && to != locked; });
        } else if (fault == "immutable") {
            immutable.reset(new cvtest::LockedFile(locked));
            // Setting the flag needs rights and a file system that not every machine offers, so
            // the row is skipped there instead of failing.
            if (!immutable->locked()) QSKIP("chattr +i cannot be set here");
        } else {
            // Changed only now, after the backup: with XP10 set earlier the backup itself would
            // have failed, as noFileListForSimulator shows.
            m_installed.simulator = "XP10";
        }
        // Taken after the fault is in place, so that the comparison covers the restore alone and
        // not the preparation.
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);
        const QMap<QString, QByteArray> outsideBefore = snapshot(outside);

        Signals restore;
        runRestore(&restore, archive, RESTORE_INTO_FOLDER);
        // Cleared before the checks, since a failing check leaves the slot at once and the
        // refusing hook would then stay active for later cases.
        CInstallJournal::setRenameHook(nullptr);
        QCOMPARE(restore.order, (QStringList{"started", QStringLiteral("error %1").arg(code), "completed"}));
        QCOMPARE(restore.errors[0].level, 7);
        if (fault == "simulator")
            QCOMPARE(restore.errors[0].message, QStringLiteral("The package holds no data for XP10."));
        if (fault == "link")
            QCOMPARE(restore.errors[0].message,
                     QStringLiteral("fms/big.bin leads outside the add-on folder; nothing was changed."));
        // A refused file list says why.
        if (!cause.isEmpty())
            QVERIFY2(restore.errors[0].message.startsWith(QStringLiteral("Invalid filelist. The backup's file list ") +
                                                          cause),
                     qPrintable(restore.errors[0].message));
        if (fault == "locked" || fault == "immutable")
            QCOMPARE(restore.errors[0].message, QStringLiteral("Cannot replace '%1'.").arg(locked));
        QCOMPARE(snapshot(m_addonFolder), before);
        // Besides the two folders, the journal folder and the scratch folder must be empty: after
        // a stopped restore no journal may remain that still has work to undo, and no unpacked
        // files.
        QCOMPARE(snapshot(outside), outsideBefore);
        QCOMPARE(QDir(CInstallJournal::journalFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(scratch()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // An add-on of one small file makes an archive below 1,024 bytes: it is still
    // fingerprinted, recorded, opened with the user's password and restored.
    void smallAddon() {
        QDir(m_addonFolder).removeRecursively();
        writeFile(m_mappingFile,
                  "<index cycle=\"2401\"><sim simulator=\"XP11\"><file name=\"fix.dat\"/></sim></index>");
        // 300 random bytes keep their size in the archive, yet together with the short file
        // mapping and the ZIP structures they stay below the 1,024 checked further down.
        const QByteArray fix = randomBytes(300);
        writeFile(m_addonFolder + "/fix.dat", fix);
        m_original = snapshot(m_addonFolder);

        Signals backup;
        const QString archive = runBackup(&backup);
        QCOMPARE(backup.order, (QStringList{"started", "completed"}));
        QVERIFY(!archive.isEmpty());
        QVERIFY2(QFileInfo(archive).size() < 1024, qPrintable(QString::number(QFileInfo(archive).size())));
        QCOMPARE(unzipTest(CStringUtils::filePassword(QString::number(kUserId)), archive), 0);
        QVERIFY(readFile(CIOUtils::Path::defaultBackupIndexFilePath()).contains(CIOUtils::hashFile(archive).toUtf8()));

        writeFile(m_addonFolder + "/fix.dat", "changed");
        Signals restore;
        runRestore(&restore, archive, RESTORE_INTO_FOLDER);
        QCOMPARE(restore.order, (QStringList{"started", "completed"}));
        QCOMPARE(readFile(m_addonFolder + "/fix.dat"), fix);
    }

    // An archive whose entries declare far more than it holds, or more than the disk
    // has free, is refused before anything is unpacked, in both modes.
    void boundedRestores_data() {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("mode");
        QTest::newRow("300 MiB declared, into the folder") << "ratio" << int(RESTORE_INTO_FOLDER);
        QTest::newRow("300 MiB declared, for viewing") << "ratio" << int(RESTORE_VIEW);
        QTest::newRow("more than the free space, for viewing") << "room" << int(RESTORE_VIEW);
    }
    void boundedRestores() {
        QFETCH(QString, limit);
        QFETCH(int, mode);
        // The user's own password and the writers' form, the file mapping listing the bomb.
        QByteArray mapping = kFileMapping;
        // The large entry is added to the file list too, so it is an expected file and the refusal
        // cannot come from an unknown name.
        mapping.replace("<file name=\"B.dat\"/>", "<file name=\"B.dat\"/><file name=\"zeros.bin\"/>");
        const QString archive = cvtest::temporaryHome() + "/bomb.bak";
        const QByteArray password = CBackupArchive::archivePassword(kUserId).toUtf8();
        // The "ratio" row declares 314,572,800 bytes, which as zeros shrink to a small fraction of
        // that. The "room" row declares 4,000, little enough for the expansion check to let it
        // through, but more than the 1,000 free bytes the hook reports.
        const qint64 declared = limit == "ratio" ? qint64(300) * 1024 * 1024 : 4000;
        {
            QuaZip zip(archive);
            QVERIFY(zip.open(QuaZip::mdCreate));
            QuaZipFile entry(&zip);
            QVERIFY(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(CBackupArchive::mappingEntryName(kAddon)),
                               password.constData(), 0, Z_DEFLATED, 9));
            entry.write(mapping);
            // An entry has to be closed before the next one is opened in the same archive.
            // zip.close() then writes the directory at the end of the file, which is why the error
            // is read only after it.
            entry.close();
            QuaZipFile zeros(&zip);
            QVERIFY(
                zeros.open(QIODevice::WriteOnly, QuaZipNewInfo("zeros.bin"), password.constData(), 0, Z_DEFLATED, 9));
            const QByteArray block(int(qMin<qint64>(declared, 1 << 20)), '\0');
            // The block is at most 1 MiB and divides both sizes exactly: 300 writes in the "ratio"
            // row and a single one of 4,000 bytes in the "room" row. No row keeps 300 MiB in
            // memory.
            for (qint64 written = 0; written < declared; written += block.size()) zeros.write(block);
            zeros.close();
            zip.close();
            QCOMPARE(zip.getZipError(), 0);
        }
        const qint64 size = QFileInfo(archive).size();
        if (limit == "room") CStagedInstall::setFreeSpaceHook([](QString const&) { return qint64(1000); });
        const QMap<QString, QByteArray> before = snapshot(m_addonFolder);

        Signals restore;
        runRestore(&restore, archive, mode);
        // Reset before the checks for the same reason as the rename hook: a failing check ends the
        // slot and would leave the small figure in force.
        CStagedInstall::setFreeSpaceHook(nullptr);
        QCOMPARE(restore.order, (QStringList{"started", "error 20", "completed"}));
        QCOMPARE(restore.errors[0].level, 7);
        // Opened without a password: the directory of a ZIP file, with the declared sizes, is not
        // encrypted. The total includes the file mapping's entry, so it is somewhat larger than
        // the declared zeros, and it must be the number given in the message.
        CZipReader reader;
        QCOMPARE(reader.openArchive(archive), CZipReader::Ok);
        const qint64 total = reader.totalUncompressedSize();
        if (limit == "ratio")
            QCOMPARE(restore.errors[0].message,
                     QStringLiteral("The backup 'bomb.bak' is refused: its entries declare %1 bytes in %2 bytes.")
                         .arg(total)
                         .arg(size));
        else
            QCOMPARE(restore.errors[0].message, QStringLiteral("Not enough free space to restore into '%1': %2 bytes "
                                                               "are needed and 1000 are free.")
                                                    .arg(CIOUtils::Path::scratchFolder())
                                                    .arg(total));
        QCOMPARE(snapshot(m_addonFolder), before);
        QVERIFY(m_revealed.isEmpty());
        QCOMPARE(QDir(scratch()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // One package entry installed into two folders (the same source, no folder part,
    // in two directory entries): each installed copy has its own archive entry and
    // comes back to its own folder.
    void oneEntryInTwoFolders() {
        writeFile(m_mappingFile,
                  "<index cycle=\"2401\"><sim simulator=\"XP11\"><directory name=\"a\"><file name=\"x.dat\"/>"
                  "</directory><directory name=\"b\"><file name=\"x.dat\"/></directory></sim></index>");
        // The two copies get different random content. Had one been archived twice, or had the two
        // been swapped on the way back, the final comparison would show it.
        writeFile(m_addonFolder + "/a/x.dat", randomBytes(3000));
        writeFile(m_addonFolder + "/b/x.dat", randomBytes(3000));
        const QMap<QString, QByteArray> original = snapshot(m_addonFolder);
        Signals backup;
        const QString archive = runBackup(&backup);
        QCOMPARE(backup.order, (QStringList{"started", "completed"}));
        CZipReader reader;
        reader.setPassword(CBackupArchive::archivePassword(kUserId));
        QCOMPARE(reader.openArchive(archive), CZipReader::Ok);
        // The first x.dat takes the flat name; for the second that name is taken, so it keeps its
        // folder and becomes b/x.dat.
        QCOMPARE(reader.entryNames(), (QStringList{CBackupArchive::mappingEntryName(kAddon), "x.dat", "b/x.dat"}));
        reader.closeArchive();

        writeFile(m_addonFolder + "/a/x.dat", "changed");
        QFile::remove(m_addonFolder + "/b/x.dat");
        Signals restore;
        runRestore(&restore, archive, RESTORE_INTO_FOLDER);
        QCOMPARE(restore.order, (QStringList{"started", "completed"}));
        QMap<QString, QByteArray> now = snapshot(m_addonFolder);
        QVERIFY(now.take(QFileInfo(m_mappingFile).fileName()).contains("backup=\"1\""));
        QMap<QString, QByteArray> expected = original;
        expected.remove(QFileInfo(m_mappingFile).fileName());
        QCOMPARE(now, expected);
    }

    // Archives are never replaced: a taken name, by a backup of the same second or by
    // any file, sends the archive to the next free second, which is its record's date.
    void archiveNamesAreNeverTaken() {
        // All three requests below ask for this same second, and the second after it is occupied
        // by a file that is no backup at all.
        const QDateTime when = QDateTime::currentDateTime().addSecs(3600);
        const QString folder = CBackupArchive::backupFolder();
        const QString taken = CBackupArchive::archivePath(folder, kMapping, when.addSecs(1));
        writeFile(taken, "someone else's file");
        CBackupCommand task(nullptr, new CommandInfo{kAddon, kMapping, COMMAND_BACKUP});
        QStringList written;
        for (int i = 0; i < 3; ++i) {
            CBackupArchive::Request request{
                kAddon,  kMapping, "XP11", m_addonFolder, CBackupArchive::archivePath(folder, kMapping, when), when,
                kUserId, 2401,     2};
            CBackupArchive::Written result;
            // Calls the writer directly, with a callback that never reports a cancellation. It
            // returns the fingerprint of the finished archive, or an empty string on failure, and
            // fills in the path and date it really used.
            const QString hash = CBackupArchive::write(
                &task, [] { return false; }, request, CBackupArchive::REPORT_BACKUP_COMMAND, &result);
            QVERIFY(!hash.isEmpty());
            QCOMPARE(CIOUtils::hashFile(result.path), hash);
            QCOMPARE(result.path, CBackupArchive::archivePath(folder, kMapping, result.date));
            written << QFileInfo(result.path).fileName();
        }
        const QString name = CStringUtils::guidToString(kMapping) + "_%1.bak";
        auto stamp = [&](int seconds) { return name.arg(when.addSecs(seconds).toString("yyyyMMddHHmmss")); };
        // The first archive gets the requested second. The second finds 0 taken by the first and 1
        // by the other file, so it moves to 2; the third finds 0, 1 and 2 taken and moves to 3.
        QCOMPARE(written, (QStringList{stamp(0), stamp(2), stamp(3)}));
        QCOMPARE(readFile(taken), QByteArray("someone else's file"));
        // Every one recorded, listed and intact.
        CBackupConfigSerializer listing;
        // The listing returns pointers that the caller has to delete, which the loop does once it
        // has tested each archive.
        const QList<AddonBackupInfo*> listed =
            listing.deserialize(QVariant::fromValue(new MappingGuid{kAddon, kMapping}))
                .value<QList<AddonBackupInfo*>>();
        QCOMPARE(listed.size(), 3);
        for (AddonBackupInfo* info : listed) {
            QCOMPARE(unzipTest(CStringUtils::filePassword(QString::number(kUserId)), info->path), 0);
            delete info;
        }
    }

    // What a killed backup leaves in the backup folder (its work folder, its lock) goes
    // with the next backup; a running backup's work folder stays.
    void leftoversOfKilledBackups() {
        const QString folder = CBackupArchive::backupFolder();
        // A work folder without a lock file, as if its backup had been killed. The lines below add
        // the opposite: a lock file whose folder never appeared.
        writeFile(folder + "/.cvbackup-0123456789ab/archive.part", "partial");
        // Killed before its folder came, and before its lock file had any content.
        writeFile(folder + "/.cvbackup-ba9876543210.lock", "");
        QFile emptyLock(folder + "/.cvbackup-ba9876543210.lock");
        QVERIFY(emptyLock.open(QIODevice::ReadWrite));
        // writeFile has just given the lock file the current time, so it is set back by a minute
        // to look like one left behind earlier. Qt changes a file's time only through an open
        // handle, hence the open() before it.
        QVERIFY(emptyLock.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        emptyLock.close();
        CPathLock running;
        // Holds a lock on a work folder with the same prefix, as a backup in progress does. The
        // next backup has to tell it apart from the leftovers by its lock, since the names look
        // alike.
        QVERIFY(running.lockFresh(folder, ".cvbackup-"));
        writeFile(running.path() + "/archive.part", "in use");
        Signals backup;
        const QString archive = runBackup(&backup);
        QVERIFY(!archive.isEmpty());
        // Hidden entries are included because the work folders and locks begin with a dot. The
        // exact list shows both things at once: the two leftovers are gone, and the held folder
        // and its lock are still there.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QFileInfo(running.path()).fileName(), QFileInfo(running.path()).fileName() + ".lock",
                              QFileInfo(archive).fileName(), "backup.index"}));
        running.discard();
    }

    // A "backup.index" in the way of the record. Something that is no file (a folder
    // here) is moved aside as it is and the archive recorded. A file this account cannot
    // read is left as it is: the archive is not kept, and the one message names why. A
    // broken file is moved aside, never overwritten.
    void recordingFailures() {
        const QString index = CIOUtils::Path::defaultBackupIndexFilePath();
        const QString folder = QFileInfo(index).path();
        // Writing a file below the index's path turns the path itself into a folder.
        writeFile(index + "/inside.txt", "kept");  // a folder where the index belongs
        Signals pastFolder;
        const QString first = runBackup(&pastFolder);
        QCOMPARE(pastFolder.order, (QStringList{"started", "completed"}));
        QVERIFY(QFileInfo(index).isFile());
        QVERIFY(readFile(index).contains(QFileInfo(first).fileName().toUtf8()));
        const QStringList folderAside = QDir(folder).entryList({"backup.index.*.broken"}, QDir::Dirs);
        QCOMPARE(folderAside.size(), 1);
        QCOMPARE(readFile(folder + "/" + folderAside[0] + "/inside.txt"), QByteArray("kept"));
        QVERIFY(QDir(folder + "/" + folderAside[0]).removeRecursively());

        // Kept to show after the block that the failed backup left the index untouched, byte for
        // byte.
        const QByteArray sound = readFile(index);
        {
            // An account such as root reads the file whatever its mode, so the checks run only
            // when the file really became unreadable. The object lives in this block, and the
            // index is read again after it.
            cvtest::UnreadableFile unreadable(index);
            if (unreadable.applied()) {
                Signals failed;
                QVERIFY(runBackup(&failed).isEmpty());
                // Here error 7 comes before "completed", unlike in unusableMapping. The archive
                // could be written but not recorded, and the listing below shows that it was then
                // removed and the earlier one kept.
                QCOMPARE(failed.order, (QStringList{"started", "error 7", "completed"}));
                QCOMPARE(failed.errors[0].level, 7);
                const QString message = failed.errors[0].message;
                QVERIFY2(QRegularExpression("^Backup failed\\. '.*_\\d{14}\\.bak' not created\\. ")
                             .match(message)
                             .hasMatch(),
                         qPrintable(message));
                QVERIFY2(message.endsWith(" The backup index '" + index +
                                          "' cannot be read (Permission denied); make it readable, or move it away "
                                          "so that the next backup starts a new one."),
                         qPrintable(message));
                QCOMPARE(backupArchives(), QStringList{QFileInfo(first).fileName()});
            } else {
                qWarning("This account reads a file of mode 000: that row is not shown.");
            }
        }
        QCOMPARE(readFile(index), sound);
        // Starts the third part without an index, so the broken text written next is the whole
        // file. The backup must then succeed without reporting an error and keep that text under
        // another name.
        QVERIFY(QFile::remove(index));

        writeFile(index, "<backupfiles><addon guid=");
        Signals recorded;
        const QString archive = runBackup(&recorded);
        QCOMPARE(recorded.order, (QStringList{"started", "completed"}));
        QVERIFY(readFile(index).contains(QFileInfo(archive).fileName().toUtf8()));
        const QStringList aside = QDir(QFileInfo(index).path()).entryList({"backup.index.*.broken"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(QFileInfo(index).path() + "/" + aside[0]), QByteArray("<backupfiles><addon guid="));
    }

    // A refused "backup.index" (cut short, over its size bound, not well-formed) and
    // then a backup: every archive of the backup folder that this user's password opens
    // is listed again as the index recorded it before it was damaged (add-on, cycle,
    // revision, fingerprint), an older archive without its copy of the file mapping
    // by the add-on that "mapping.index" gives its mapping. Another user's archive, a
    // damaged one, an older one whose mapping nobody names and one whose file mapping
    // is not XML stay on disk, unlisted.
    void refusedIndexTakesArchivesBack_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short") << "cut short";
        QTest::newRow("over 16 MiB") << "over 16 MiB";
        QTest::newRow("not well-formed") << "not well-formed";
    }
    void refusedIndexTakesArchivesBack() {
        QFETCH(QString, damage);
        // A log name of its own lets the case check messages without those of other cases in
        // between.
        CLogger::LOG_FILENAME = QStringLiteral("takenback.log");
        const QString folder = CBackupArchive::backupFolder();
        const QString index = CIOUtils::Path::defaultBackupIndexFilePath();
        auto path = [&folder](QString const& name) { return CIOUtils::Path::appendPath(folder, name); };
        Signals sig;
        const QString first = runBackup(&sig);
        const QString second = runBackup(&sig);

        // Another add-on, its data of another cycle.
        const QUuid otherAddon("{3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f}");
        const QUuid otherMapping("{5e6f7a8b-9c0d-4e1f-8a2b-3c4d5e6f7a8b}");
        const QString otherFolder = cvtest::temporaryHome() + "/X-Plane 11/Aircraft/Other Jet/navdata";
        writeFile(otherFolder + "/" + CStringUtils::guidToString(otherAddon) + ".index",
                  "<index cycle=\"2312\" revision=\"5\"><sim simulator=\"XP11\"><file name=\"c.dat\"/></sim></index>");
        writeFile(otherFolder + "/c.dat", randomBytes(3000));
        CBackupCommand task(nullptr, new CommandInfo{kAddon, kMapping, COMMAND_BACKUP});
        // Calls the writer without running a command, so the user, cycle and revision can be
        // chosen freely. It returns the path really used, because a request for a taken second
        // moves to a later one, or an empty string on failure.
        auto write = [&](QUuid const& addon, QUuid const& mapping, QString const& addonFolder, int userId, int cycle,
                         int revision) {
            const QDateTime when = QDateTime::currentDateTime();
            CBackupArchive::Request request{
                addon, mapping, "XP11", addonFolder, CBackupArchive::archivePath(folder, mapping, when),
                when,  userId,  cycle,  revision};
            CBackupArchive::Written written;
            const QString hash = CBackupArchive::write(
                &task, [] { return false; }, request, CBackupArchive::REPORT_BACKUP_COMMAND, &written);
            return hash.isEmpty() ? QString() : written.path;
        };
        const QString otherAddonArchive = write(otherAddon, otherMapping, otherFolder, kUserId, 2312, 5);
        const QString otherUser = write(kAddon, kMapping, m_addonFolder, kUserId + 1, 2401, 2);
        const QString damaged = runBackup(&sig);
        QVERIFY(!otherAddonArchive.isEmpty() && !otherUser.isEmpty() && !damaged.isEmpty());
        // Damaged after its first 1024 bytes: recorded as intact, but it no longer opens.
        QVERIFY(QFile::resize(damaged, QFileInfo(damaged).size() / 2));

        // Older archives: the file mapping under its own name, no copy named by the
        // add-on; "mapping.index" maps the first one's mapping only.
        const QUuid unmapped("{7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d}");
        const QByteArray olderMapping =
            "<index cycle=\"2310\" revision=\"1\" backup=\"1\"><sim simulator=\"XP11\">"
            "<file name=\"a.dat\"/></sim></index>";
        // Builds an archive whose file mapping is stored under its plain name, then records it
        // like the others with cycle 2310 and revision 1. The temporary copy has to be named after
        // the add-on because its file name becomes the entry's name.
        auto writeOlder = [&](QUuid const& mapping, QString const& time, QByteArray const& mappingText) {
            const QString name = CStringUtils::guidToString(mapping) + "_" + time + ".bak";
            const QString mappingCopy = cvtest::temporaryHome() + "/" + CStringUtils::guidToString(kAddon) + ".index";
            writeFile(mappingCopy, mappingText);
            CZipWriter zip;
            if (zip.createArchive(path(name)) != CZipWriter::Ok) return QString();
            zip.setPassword(CBackupArchive::archivePassword(kUserId));
            zip.addFile(mappingCopy, QFileInfo(mappingCopy).fileName());
            zip.addFile(m_addonFolder + "/fms/big.bin", "a.dat");
            zip.closeArchive();
            QFile::remove(mappingCopy);
            CBackupArchive::record(nullptr, kAddon, mapping, CIOUtils::hashFile(path(name)),
                                   QDateTime::fromString(time, "yyyyMMddHHmmss"), 2310, 1);
            return path(name);
        };
        const QString older = writeOlder(kMapping, "20200101000000", olderMapping);
        const QString olderUnmapped = writeOlder(unmapped, "20200102000000", olderMapping);
        // The first 40 characters end inside the opening tag, so this archive opens with the
        // password but its file mapping cannot be parsed.
        const QString olderNotXml = writeOlder(kMapping, "20200103000000", olderMapping.left(40));
        // Written out as "mapping.index", which gives kMapping to kAddon and says nothing of the
        // mapping called unmapped. That is the whole difference between the archive "older", which
        // is taken back, and "olderUnmapped", which is not.
        QMap<QUuid, IndexInfo*> catalogue;
        catalogue.insert(kAddon, new IndexInfo);
        catalogue[kAddon]->guid = kAddon;
        catalogue[kAddon]->name = "Test Jet";
        auto* mapping = new IndexPathInfo;
        mapping->simulator = SIM_XP11;
        mapping->path = m_addonFolder;
        mapping->mappingGuid = kMapping;
        catalogue[kAddon]->paths.insert(kMapping, mapping);
        QVERIFY(CDataIndexSerializer().writeMapping(catalogue, CIOUtils::Path::defaultMappingFilePath()));
        qDeleteAll(catalogue);

        const QList<QStringList> before = recordedEntries(index);
        // Three backups by the command, one of them damaged since, one of the other add-on, one of
        // the other user and three older ones. Four of the eight cannot be taken back, which
        // leaves four.
        QCOMPARE(before.size(), 8);
        const QStringList unreadable{otherUser, damaged, olderUnmapped, olderNotXml};
        QMap<QString, QByteArray> unreadableBytes;
        for (QString const& archive : unreadable) unreadableBytes.insert(archive, readFile(archive));

        // The cut removes the last third. The 16 MiB of added newlines leave the XML well-formed,
        // so only the size can be the reason to refuse it. The stray "<" breaks the syntax and
        // leaves the size almost as it was.
        QByteArray content = readFile(index);
        if (damage == "cut short")
            content.chop(content.size() / 3);
        else if (damage == "over 16 MiB")
            content += QByteArray(16 * 1024 * 1024, '\n');
        else
            content.replace("<file ", "<file <");
        writeFile(index, content);
        // Removed so that the log afterwards holds the messages of the next backup alone, the one
        // that finds the damaged index and rebuilds it.
        QFile::remove(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME));
        const QString next = runBackup(&sig);
        QVERIFY(!next.isEmpty());

        // What must be listed is the old record of each readable archive, unchanged, plus the
        // record of the backup just made: 4 + 1 = 5. Comparing whole entries covers fingerprint,
        // cycle and revision as well as the names.
        QList<QStringList> expected;
        for (QStringList const& entry : before)
            if (!unreadable.contains(path(entry[1]))) expected << entry;
        QCOMPARE(expected.size(), 4);
        for (QStringList const& entry : recordedEntries(index))
            if (entry[1] == QFileInfo(next).fileName()) expected << entry;
        QCOMPARE(expected.size(), 5);
        QCOMPARE(byName(recordedEntries(index)), byName(expected));
        QVERIFY(expected.contains(QStringList{CStringUtils::guidToString(kAddon), QFileInfo(older).fileName(),
                                              CIOUtils::hashFile(older), "2310", "1"}));
        QVERIFY(expected.contains(QStringList{CStringUtils::guidToString(otherAddon),
                                              QFileInfo(otherAddonArchive).fileName(),
                                              CIOUtils::hashFile(otherAddonArchive), "2312", "5"}));

        // Listed, and restorable, again.
        CBackupConfigSerializer listing;
        const QList<AddonBackupInfo*> listed =
            listing.deserialize(QVariant::fromValue(new MappingGuid{kAddon, kMapping}))
                .value<QList<AddonBackupInfo*>>();
        QStringList names;
        for (AddonBackupInfo* info : listed) names << QFileInfo(info->path).fileName();
        qDeleteAll(listed);
        // Oldest first: the archive dated 2020 leads and the newest comes last. The other add-on's
        // archive is back in the index but belongs to another pair of GUIDs, so it is missing
        // here.
        QCOMPARE(names, (QStringList{QFileInfo(older).fileName(), QFileInfo(first).fileName(),
                                     QFileInfo(second).fileName(), QFileInfo(next).fileName()}));

        const QByteArray log = readFile(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME));
        // Being left out of the index must not cost an archive anything: its bytes are unchanged,
        // and the log gives a line with the reason for each of the four.
        for (QString const& archive : unreadable) {
            QCOMPARE(readFile(archive), unreadableBytes.value(archive));
            QVERIFY2(log.contains("The backup '" + archive.toUtf8() + "' cannot be read ("), qPrintable(archive));
        }
        QVERIFY(log.contains(": 4 taken back, 4 left unlisted."));
        QVERIFY(log.contains("The backup '" + olderNotXml.toUtf8() +
                             "' cannot be read (its file mapping is not "
                             "well-formed XML: "));
        const QStringList aside = QDir(folder).entryList({"backup.index.*.broken"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // The refused index itself is kept under another name with its exact content, so nothing
        // recorded in it is lost.
        QCOMPARE(readFile(path(aside[0])), content);

        // The other user shares the backup folder: that user's next backup takes back its
        // own archive, which the first user's password could not open, and only that one.
        const QList<QStringList> listedBefore = recordedEntries(index);
        const QString otherUsersNext = write(kAddon, kMapping, m_addonFolder, kUserId + 1, 2402, 1);
        QVERIFY(!otherUsersNext.isEmpty());
        // Exactly two entries are added: the other user's earlier archive, with the record it had
        // before the damage, and the one just written. The first user's entries stay although this
        // user's password does not open those archives.
        QList<QStringList> grown = listedBefore;
        for (QStringList const& entry : before)
            if (entry[1] == QFileInfo(otherUser).fileName()) grown << entry;
        for (QStringList const& entry : recordedEntries(index))
            if (entry[1] == QFileInfo(otherUsersNext).fileName()) grown << entry;
        QCOMPARE(grown.size(), listedBefore.size() + 2);
        QCOMPARE(byName(recordedEntries(index)), byName(grown));
        QCOMPARE(readFile(otherUser), unreadableBytes.value(otherUser));
    }

    void cancelBeforeTheLoop() {
        const QStringList before = backupArchives();
        Signals backup;
        runBackup(&backup, true);
        // Cancelling gives error 8, then the completion, then error 7 for the backup that was not
        // made, the same late second report as in unusableMapping.
        QCOMPARE(backup.order, (QStringList{"started", "error 8", "completed", "error 7"}));
        QCOMPARE(backup.errors[0].message, QStringLiteral("User canceled."));
        QCOMPARE(snapshot(m_addonFolder), m_original);  // no marked copy in the add-on folder
        QCOMPARE(backupArchives(), before);             // nothing of the partial archive stays
        QCOMPARE(QDir(CIOUtils::Path::defaultBackupDirectory())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        // Clears the folder so that the restore below starts from a fresh backup made without a
        // cancellation.
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();
        Signals ok;
        const QString archive = runBackup(&ok);
        QCOMPARE(ok.order, (QStringList{"started", "completed"}));
        QVERIFY(!archive.isEmpty());
        writeFile(m_addonFolder + "/a.dat", "changed");
        writeFile(m_addonFolder + "/B.dat", "changed");
        Signals restore;
        // A cancelled restore ends with error 8 and no later report. Both changed files must keep
        // the text "changed", since installed files are replaced only after everything has been
        // unpacked.
        runRestore(&restore, archive, RESTORE_INTO_FOLDER, true);
        QCOMPARE(restore.order, (QStringList{"started", "error 8", "completed"}));
        // One file entry was unpacked, then the task ended: nothing was put in place.
        QCOMPARE(readFile(m_addonFolder + "/B.dat"), QByteArray("changed"));
        QCOMPARE(readFile(m_addonFolder + "/a.dat"), QByteArray("changed"));
        QCOMPARE(readFile(m_mappingFile), m_original.value(QFileInfo(m_mappingFile).fileName()));
        QCOMPARE(snapshot(m_addonFolder).size(), m_original.size());  // no temporary file left
        QDir(scratch()).removeRecursively();
    }

    void pulsesCountFilesAgainstTheList() {
        // Many small files inside one directory entry: enough work for progress pulses.
        const int count = 3000;
        QByteArray mapping = "<index cycle=\"2401\" revision=\"2\"><sim simulator=\"XP11\"><directory name=\"many\">";
        for (int i = 0; i < count; ++i) {
            mapping += QStringLiteral("<file name=\"f%1.txt\"/>").arg(i).toUtf8();
            writeFile(m_addonFolder + QStringLiteral("/many/f%1.txt").arg(i), QByteArray::number(i));
        }
        mapping += "</directory></sim></index>";
        writeFile(m_mappingFile, mapping);
        writeFile(m_addonFolder + "/padding.bin", randomBytes(2048));
        QElapsedTimer timer;
        timer.start();
        Signals backup;
        const QString archive = runBackup(&backup);
        QVERIFY(!archive.isEmpty());
        // With 3,000 files and the file mapping's copy the total is 3,001 in each pulse. How many
        // pulses come is not fixed, so the checks are about their range and that they rise
        // strictly.
        for (auto const& p : backup.pulses) {
            QCOMPARE(p.second, qlonglong(count + 1));  // the files and the file mapping copy
            QVERIFY(p.first >= 1 && p.first <= p.second);
        }
        for (int i = 1; i < backup.pulses.size(); ++i) QVERIFY(backup.pulses[i].first > backup.pulses[i - 1].first);

        Signals restore;
        runRestore(&restore, archive, RESTORE_VIEW);
        QCOMPARE(restore.order.last(), QStringLiteral("completed"));
        // The restore has the same total of 3,001, but here the extra one is the directory entry.
        // The progress counts files, so it ends at 3,000 at most and does not reach the total.
        for (auto const& p : restore.pulses) {
            QCOMPARE(p.second, qlonglong(count + 1));  // the directory entry counts in the total
            QVERIFY(p.first >= 1 && p.first <= count);
        }
        qInfo("%d files: %d backup pulses, %d restore pulses in %lld ms", count, int(backup.pulses.size()),
              int(restore.pulses.size()), timer.elapsed());
        QDir(scratch()).removeRecursively();
    }

    void backupThroughTheQueue() {
        // Allocated on the heap because the queue deletes it when deleteTask is called. The
        // helpers' local commands could not be used here.
        auto* command = new CBackupCommand(nullptr, new CommandInfo{kAddon, kMapping, COMMAND_BACKUP});
        QStringList order;
        // Queued with this as context, so the lambdas run in the test's own thread while wait()
        // below runs the event loop. They write to the local "order" by reference, which needs no
        // lock for that reason.
        connect(
            command, &CQueueable::taskStarted, this, [&](CQueueable*) { order << "started"; }, Qt::QueuedConnection);
        connect(
            command, &CQueueable::taskError, this, [&](Exception e) { order << QString::number(e.code); },
            Qt::QueuedConnection);
        connect(
            command, &CQueueable::taskCompleted, this,
            [&](CQueueable* t) {
                order << "completed";
                // Deleting the task only from the completion handler keeps it alive until its
                // earlier signals have been delivered; queued events for one receiver arrive in
                // the order they were sent.
                CProgramCommandQueue::instance()->deleteTask(t);
            },
            Qt::QueuedConnection);
        // Set up before the command is appended, since the queue may start it at once. When the
        // spy sees the destruction, the completion handler has already run, so "order" is final
        // and can be compared.
        QSignalSpy gone(command, &QObject::destroyed);
        QVERIFY(CProgramCommandQueue::instance()->appendCommand(command));
        QVERIFY(gone.wait(20000));
        QCOMPARE(order, (QStringList{"started", "completed"}));
    }
};

CV_TEST_MAIN(TestBackupRestore)
#include "tst_backuprestore.moc"
