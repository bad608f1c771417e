/*
 * Tests CZipWriter and CZipReader against each other and against the Info-ZIP command line tools,
 * so an error shared by both classes would still show. initTestCase() builds one encrypted archive
 * from m_files, and later tests read it without changing it, each working in subfolders of its own
 * under m_dir. Tests that need another kind of archive, such as one with odd entry names or
 * damaged data, create it themselves. A recurring pattern is to place known content at the
 * destination first and check that a failed extraction leaves it alone. The last test checks how
 * zip result codes map to task codes.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "commands/commandinfo.h"
#include "commands/cstagedinstall.h"
#include "commands/czipreader.h"
#include "commands/czipwriter.h"
#include "testhome.h"

namespace {
// The symbols + / = need no quoting, because QProcess hands arguments over without a shell.
const QString kPassword = QStringLiteral("Zm9xFaZxYAMji2M5u6Wh+/=");

// Creates missing parent folders and replaces an existing file. A failed check returns from this
// helper only: the test is marked as failed, but its next statement still runs.
void writeFile(QString const& path, QByteArray const& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A missing or unreadable file reads as empty, just like an empty one. Where the difference
// matters, the tests also look at folderListing() or QFile::exists().
QByteArray readFile(QString const& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Random bytes hardly compress, so the packed entry stays about as large as its source. The
// content differs from run to run.
QByteArray randomBytes(int size) {
    QByteArray data(size, Qt::Uninitialized);
    auto* gen = QRandomGenerator::global();
    for (int i = 0; i < size; ++i) data[i] = char(gen->bounded(256));
    return data;
}

// Returns -1 when unzip cannot start, crashes or takes over 30 seconds, and its own exit code
// otherwise. The output holds standard output first, then error output.
int runUnzip(QStringList const& args, QByteArray* output = nullptr) {
    QProcess p;
    p.start(QStringLiteral("unzip"), args);
    if (!p.waitForFinished(30000)) return -1;
    if (output) *output = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Counts folders and hidden entries too, so leftover temporary files show up. Sorted because
// QDirIterator promises no order.
QStringList folderListing(QString const& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}
}  // namespace

class TestZipLayer : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_archive;
    QMap<QString, QByteArray> m_files;  // entry name -> content

    QString path(QString const& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_files.insert(QStringLiteral("big.dat"), randomBytes(300 * 1024));  // several blocks
        m_files.insert(QStringLiteral("text.txt"), QByteArray("waypoint data\n").repeated(500));
        m_files.insert(QStringLiteral("tiny"), QByteArray("x"));
        // An entry without data is a case of its own: there is nothing to decrypt, so a wrong
        // password cannot garble it.
        m_files.insert(QStringLiteral("empty.txt"), QByteArray());
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) writeFile(path("src/" + it.key()), it.value());

        m_archive = path(QStringLiteral("backup.bak"));
        // createArchive() must accept an existing file and replace it; with an existing folder it
        // gives FileExists, as openFailures() checks.
        writeFile(m_archive, QByteArray("an older archive that must be replaced"));
        CZipWriter writer;
        QCOMPARE(writer.createArchive(m_archive), int(CZipWriter::Ok));
        // Set after the archive is created but before the first addFile(), so that every entry is
        // encrypted.
        writer.setPassword(kPassword);
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            QCOMPARE(writer.addFile(path("src/" + it.key()), it.key()), int(CZipWriter::Ok));
        // A missing file fails alone; the archive goes on.
        QCOMPARE(writer.addFile(path("src/missing"), QStringLiteral("missing")), int(CZipWriter::FileNotFound));
        // A folder given as the source counts as a file not found.
        QCOMPARE(writer.addFile(path("src"), QStringLiteral("folder")), int(CZipWriter::FileNotFound));
        // Ok in spite of the two failed additions above, which must not spoil the archive.
        QCOMPARE(writer.closeArchive(), int(CZipWriter::Ok));
        // Once closed, the writer takes no more entries until an archive is created again.
        QCOMPARE(writer.addFile(path("src/tiny"), QStringLiteral("late")), int(CZipWriter::NoOpenArchive));
    }

    void infoZipAcceptsOnlyTheRightPassword() {
        QByteArray out;
        const int tested = runUnzip({"-P", kPassword, "-t", m_archive}, &out);
        QVERIFY2(tested == 0 && out.contains("No errors detected"), out.constData());
        QVERIFY(runUnzip({"-P", "wrong", "-t", m_archive}, &out) != 0);
        // Extracted by Info-ZIP, every file comes back as written.
        const QString outDir = path("infozip");
        // -o overwrites without asking, which would block the child process, and -d names the
        // target folder.
        QCOMPARE(runUnzip({"-P", kPassword, "-o", m_archive, "-d", outDir}), 0);
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            QCOMPARE(readFile(outDir + "/" + it.key()), it.value());
        // The same count also shows that the failed additions "missing" and "folder" left no
        // entry, and that empty.txt was really created.
        QCOMPARE(folderListing(outDir).size(), m_files.size());
    }

    void readsBackWhatItWrote() {
        CZipReader reader;
        reader.setPassword(kPassword);
        QCOMPARE(reader.openArchive(m_archive), CZipReader::Ok);
        QStringList names = reader.entryNames();
        names.sort();
        // QMap returns its keys in ascending order, so sorting the names is enough to compare the
        // two lists.
        QCOMPARE(names, m_files.keys());
        QCOMPARE(reader.verify(), int(CZipReader::Ok));
        const QString out = path("ours");
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            // Nothing creates the folder "ours" beforehand, so the first extraction has to do it.
            QCOMPARE(reader.extractFile(it.key(), out), int(CZipReader::Ok));
            QCOMPARE(readFile(out + "/" + it.key()), it.value());
        }
        // Replaces an existing file; the folder holds nothing else afterwards.
        writeFile(out + "/renamed.bin", "old");
        QCOMPARE(reader.extractFileTo(QStringLiteral("text.txt"), out + "/renamed.bin"), int(CZipReader::Ok));
        QCOMPARE(readFile(out + "/renamed.bin"), m_files.value("text.txt"));
        QCOMPARE(reader.extractFile(QStringLiteral("nope"), out), int(CZipReader::NotFound));
        // Names are matched with regard to case: the entry is "text.txt".
        QCOMPARE(reader.extractFile(QStringLiteral("Text.txt"), out), int(CZipReader::NotFound));
        // Four entries plus renamed.bin make five; the two failed lookups must have added nothing.
        QCOMPARE(folderListing(out).size(), m_files.size() + 1);
    }

    // One row has a wrong password and the other none at all, as the reader must refuse both in
    // the same way.
    void wrongPasswordLeavesDestination_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong") << QStringLiteral("not-the-password");
        QTest::newRow("none") << QString();
    }
    void wrongPasswordLeavesDestination() {
        QFETCH(QString, password);
        const QString out = path("wrong-" + QString(QTest::currentDataTag()));
        // Every destination exists beforehand, so a failed extraction that truncates or deletes it
        // is noticed.
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) writeFile(out + "/" + it.key(), "keep me");
        const QStringList before = folderListing(out);
        CZipReader reader;
        reader.setPassword(password);
        QCOMPARE(reader.openArchive(m_archive), CZipReader::Ok);  // the password plays no part here
        QCOMPARE(reader.verify(), int(CZipReader::WrongPassword));
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            // With a wrong password the empty entry is left out, so three entries are checked;
            // without a password all four must be refused.
            if (it.value().isEmpty() && !password.isEmpty()) continue;  // nothing to decrypt wrongly
            QCOMPARE(reader.extractFile(it.key(), out), int(CZipReader::WrongPassword));
            QCOMPARE(readFile(out + "/" + it.key()), QByteArray("keep me"));
        }
        QCOMPARE(folderListing(out), before);  // no temporary file left behind
    }

    // Info-ZIP encrypts in one pass, so its check byte is the entry's time, not its CRC
    // as in our own archives: both kinds must take the right password and refuse a wrong one.
    void infoZipArchivesCheckTheirPassword() {
        const QString folder = path("infozip-src");
        // Entries of one, two and three bytes sit beside a longer one, so the password check is
        // also tried where there is hardly any data.
        const QMap<QString, QByteArray> files{{"a", "x"}, {"b", "yz"}, {"c", "abc"}, {"text.txt", m_files["text.txt"]}};
        for (auto it = files.cbegin(); it != files.cend(); ++it) writeFile(folder + "/" + it.key(), it.value());
        const QString archive = path("infozip.zip");
        QProcess zip;
        // Running inside the folder makes zip store bare names such as "a", which the lookups
        // below use.
        zip.setWorkingDirectory(folder);
        zip.start(QStringLiteral("zip"), QStringList{"-q", "-P", kPassword, archive} + files.keys());
        QVERIFY(zip.waitForFinished(30000));
        QCOMPARE(zip.exitCode(), 0);

        for (const QString& password : {kPassword, QStringLiteral("not-the-password")}) {
            const bool right = password == kPassword;
            const QString out = path(right ? "infozip-right" : "infozip-wrong");
            // Both passes start from the same old content: the right password must replace it and
            // the wrong one must leave it.
            for (auto it = files.cbegin(); it != files.cend(); ++it) writeFile(out + "/" + it.key(), "keep me");
            CZipReader reader;
            reader.setPassword(password);
            QCOMPARE(reader.openArchive(archive), CZipReader::Ok);
            QCOMPARE(reader.verify(), right ? int(CZipReader::Ok) : int(CZipReader::WrongPassword));
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                QCOMPARE(reader.extractFile(it.key(), out),
                         right ? int(CZipReader::Ok) : int(CZipReader::WrongPassword));
                QCOMPARE(readFile(out + "/" + it.key()), right ? it.value() : QByteArray("keep me"));
            }
        }
    }

    void openFailures() {
        // One reader goes through all three failed opens, and the calls after them must report
        // that no archive is open.
        CZipReader reader;
        QCOMPARE(reader.openArchive(path("does-not-exist.bak")), CZipReader::NotFound);
        QCOMPARE(reader.openArchive(path("src")), CZipReader::OpenFailed);
        // The file exists and can be read but has no zip structure, which is told apart from a
        // failure to open.
        QCOMPARE(reader.openArchive(path("src/text.txt")), CZipReader::InvalidArchive);
        QCOMPARE(reader.extractFile(QStringLiteral("text.txt"), path("x")), int(CZipReader::NoOpenArchive));
        QCOMPARE(reader.verify(), int(CZipReader::NoOpenArchive));
        CZipWriter writer;
        // Missing parent folders are not created for an archive, whereas extraction does create
        // its target folder.
        QCOMPARE(writer.createArchive(path("no/such/folder/a.bak")), int(CZipWriter::OpenFailed));
        QCOMPARE(writer.createArchive(path("src")), int(CZipWriter::FileExists));
    }

    void climbingEntryNamesAreRefused() {
        const QString archive = path("evil.zip");
        CZipWriter writer;
        QCOMPARE(writer.createArchive(archive), int(CZipWriter::Ok));
        // The writer stores such names as given; refusing them is left to the reader at
        // extraction.
        for (const char* name : {"../escape.txt", "a/../../escape2.txt", "/tmp/abs.txt", "sub/ok.txt"})
            QCOMPARE(writer.addFile(path("src/tiny"), QString::fromLatin1(name)), int(CZipWriter::Ok));
        QCOMPARE(writer.closeArchive(), int(CZipWriter::Ok));

        // The target lies two levels deep, so a name that climbs out would still land inside the
        // test's temporary folder. From evil/inner, "../escape.txt" would become evil/escape.txt.
        const QString out = path("evil/inner");
        QDir().mkpath(out);
        CZipReader reader;
        QCOMPARE(reader.openArchive(archive), CZipReader::Ok);
        QCOMPARE(reader.extractFile(QStringLiteral("../escape.txt"), out), int(CZipReader::OpenFailed));
        QCOMPARE(reader.extractFile(QStringLiteral("a/../../escape2.txt"), out), int(CZipReader::OpenFailed));
        // An absolute name lands below the folder, never at the absolute place.
        QCOMPARE(reader.extractFile(QStringLiteral("/tmp/abs.txt"), out), int(CZipReader::Ok));
        QVERIFY(QFile::exists(out + "/tmp/abs.txt"));
        QCOMPARE(reader.extractFile(QStringLiteral("sub/ok.txt"), out), int(CZipReader::Ok));
        QCOMPARE(readFile(out + "/sub/ok.txt"), QByteArray("x"));
        QVERIFY(!QFile::exists(path("evil/escape.txt")));
        QVERIFY(!QFile::exists(path("escape2.txt")));
        // The full listing catches a stray file anywhere below evil, including evil/escape2.txt,
        // where the second climbing name would lead.
        QCOMPARE(folderListing(path("evil")),
                 (QStringList{"inner", "inner/sub", "inner/sub/ok.txt", "inner/tmp", "inner/tmp/abs.txt"}));
    }

    void corruptedDataIsDetected() {
        // Unencrypted archive; flip bytes inside the deflated data of the big entry.
        const QString archive = path("plain.zip");
        CZipWriter writer;
        QCOMPARE(writer.createArchive(archive), int(CZipWriter::Ok));
        QCOMPARE(writer.addFile(path("src/big.dat"), QStringLiteral("big.dat")), int(CZipWriter::Ok));
        QCOMPARE(writer.closeArchive(), int(CZipWriter::Ok));
        // Shows that the archive was sound before the damage, so the later errors come from the
        // overwritten bytes alone.
        QCOMPARE(runUnzip({"-t", archive}), 0);
        QFile f(archive);
        // ReadWrite keeps the content, whereas WriteOnly would truncate the file.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The entry holds 307,200 random bytes that hardly shrink, so the middle, near byte
        // 153,600, falls well inside its data. The directory at the end of the archive stays
        // intact, and opening still succeeds.
        f.seek(f.size() / 2);
        f.write(QByteArray(64, '\x5a'));
        f.close();
        CZipReader reader;
        QCOMPARE(reader.openArchive(archive), CZipReader::Ok);
        const int verified = reader.verify();
        // Which of the two comes back depends on the random data: inflating may fail at once, or
        // run through and give bytes that do not match the checksum.
        QVERIFY2(verified == CZipReader::Corrupted || verified == CZipReader::ZlibError,
                 qPrintable(QString::number(verified)));
        writeFile(path("corrupt/big.dat"), "keep");
        QVERIFY(reader.extractFile(QStringLiteral("big.dat"), path("corrupt")) != CZipReader::Ok);
        QCOMPARE(readFile(path("corrupt/big.dat")), QByteArray("keep"));
    }

    void zipCodesNeverReadAsTaskCodes() {
        // The codes that make a caller stop an update, drop a report as a cancellation
        // or show a row as not updated.
        const QList<int> acted{TASK_ERROR_CANCELED, TASK_ERROR_NO_SIMULATOR, TASK_ERROR_NOT_INSTALLED,
                               TASK_ERROR_DOWNLOAD_URL, TASK_ERROR_NO_CONNECTION};
        // The loop counts from the first to the last enumerator, so a code added after
        // InconsistentHeaders needs a new upper bound here.
        for (int code = CZipReader::Ok; code <= CZipReader::InconsistentHeaders; ++code)
            QVERIFY2(!acted.contains(CStagedInstall::taskCode(code)), qPrintable(QString::number(code)));
        for (int code = CZipWriter::Ok; code <= CZipWriter::InternalError; ++code)
            QVERIFY2(!acted.contains(CStagedInstall::taskCode(CZipWriter::EResult(code))),
                     qPrintable(QString::number(code)));
        // Codes that say what went wrong and clash with nothing pass unchanged.
        QCOMPARE(CStagedInstall::taskCode(CZipReader::WrongPassword), int(CZipReader::WrongPassword));
        QCOMPARE(CStagedInstall::taskCode(CZipWriter::OpenFailed), int(CZipWriter::OpenFailed));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
CV_TEST_MAIN(TestZipLayer)
#include "tst_ziplayer.moc"
