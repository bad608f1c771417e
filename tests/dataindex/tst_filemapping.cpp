/*
 * Writes small XML mappings below the temporary folder and checks what CFileMappingSerializer
 * makes of them: the copy list of one simulator, the version on the root element, the backup mark
 * and the saved file. Results are checked together with the signals and log text that go with
 * them, since failure shows in both. Helpers write and read raw bytes, so the checks on files do
 * not rely on the serializer under test.
 */
#include <sys/resource.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

#include "dataindex/cfilemappingserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "testhome.h"

namespace {

// Returns the path so that a test can create a file and name it in one statement; an empty string
// means the file could not be opened. The content is flushed when the local QFile is destroyed, so
// the caller can read it at once.
QString writeFile(QString const& path, QByteArray const& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    file.write(content);
    return path;
}

// Gives empty bytes for a file that cannot be opened as well as for an empty one, so tests that
// care about existence check that separately.
QByteArray readFile(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString logText() {
    return QString::fromUtf8(readFile(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME)));
}

// The blanks around the simulator names, the backslash in the source and the last sim without an
// attribute are deliberate inputs; tidying them would remove the cases the rows below rely on.
const QByteArray kMapping = R"(<?xml version="1.0" encoding="utf-8"?>
<fileMapping cycle="1801" revision="2">
  <sim simulator=" FSX ">
    <file name="fsx.dat"/>
  </sim>
  <sim simulator=" XP11 ">
    <directory name="a">
      <file source="pkg\f.dat" destination="f.dat"/>
      <directory destination="b">
        <file name="g.dat"/>
      </directory>
    </directory>
  </sim>
  <sim>
    <file name="blank.dat"/>
  </sim>
</fileMapping>
)";

// Runs a deserialize and hands back the list.
QList<CopyFileInfo> fileList(QString const& path, QString const& simulator, bool* ok = nullptr) {
    CFileMappingSerializer serializer;
    // The variant carries just the address of this local, which works because deserialize has
    // finished with it before the function returns.
    FileMappingSerializeInfo request{path, simulator};
    QVariant result = serializer.deserialize(QVariant::fromValue(&request));
    // An empty list and a failure both convert to an empty list below, so the variant's type is
    // what tells them apart.
    if (ok) *ok = result.userType() == qMetaTypeId<QList<CopyFileInfo>>();
    return result.value<QList<CopyFileInfo>>();
}

}  // namespace

class TestFileMapping : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { CLogger::LOG_FILENAME = QStringLiteral("test.log"); }

    void fileListOfOneSimulator_data() {
        QTest::addColumn<QString>("simulator");
        QTest::addColumn<QStringList>("entries");  // "destination|relativeDir|isDirectory"
        // Entries come out depth first, with files ahead of folders and a folder after its
        // contents: f.dat in /a, g.dat in /a/b, then b itself in /a, and a last with an empty
        // relative folder.
        QTest::newRow("xp11 in other case matches a blank-padded XP11")
            << "xp11" << QStringList{"f.dat|/a|0", "g.dat|/a/b|0", "b|/a|1", "a||1"};
        // The blanks and lower case show that USER is matched as loosely as a simulator name. The
        // first sim is the FSX one, hence fsx.dat.
        QTest::newRow("USER takes the first simulator element") << " user " << QStringList{"fsx.dat||0"};
        QTest::newRow("empty text matches a missing simulator attribute") << "" << QStringList{"blank.dat||0"};
        QTest::newRow("no matching simulator is an empty list") << "P3D" << QStringList{};
    }
    void fileListOfOneSimulator() {
        QFETCH(QString, simulator);
        QFETCH(QStringList, entries);
        const QString path = writeFile(QDir::tempPath() + "/fm/list.index", kMapping);
        CFileMappingSerializer serializer;
        QSignalSpy completed(&serializer, &CFileMappingSerializer::taskCompleted);
        QSignalSpy errors(&serializer, &CSerializerBase::taskError);
        FileMappingSerializeInfo request{path, simulator};
        const QVariant result = serializer.deserialize(QVariant::fromValue(&request));
        QCOMPARE(result.userType(), qMetaTypeId<QList<CopyFileInfo>>());
        QStringList got;
        for (CopyFileInfo const& e : result.value<QList<CopyFileInfo>>()) {
            got << QStringLiteral("%1|%2|%3").arg(e.destination, e.relativeDir).arg(e.isDirectory);
            // Entries carry the simulator text exactly as requested, so " user " comes back with
            // its blanks and not as FSX.
            QCOMPARE(e.simulator, simulator);
            QVERIFY(e.guid.isNull());
        }
        QCOMPARE(got, entries);
        // Completion is signalled for an empty list too: the P3D row expects one taskCompleted and
        // no error.
        QCOMPARE(completed.count(), 1);
        QCOMPARE(errors.count(), 0);
    }

    void entryNamesFallBackAndUseSlashes() {
        const QString path = writeFile(QDir::tempPath() + "/fm/list.index", kMapping);
        QList<CopyFileInfo> list = fileList(path, "XP11");
        QCOMPARE(list.size(), 4);
        // The file has pkg\f.dat; the backslash must come back as a slash.
        QCOMPARE(list[0].source, QStringLiteral("pkg/f.dat"));
        // g.dat has just a name attribute, which has to serve as both source and destination.
        QCOMPARE(list[1].source, QStringLiteral("g.dat"));
        QCOMPARE(list[1].destination, QStringLiteral("g.dat"));
        QCOMPARE(list[3].source, QStringLiteral("a"));
    }

    void commentAsFirstChildGivesEmptyUserList() {
        // USER takes the first child node, here the comment, which has no files below it. Skipping
        // to the FSX element would yield an entry for x and fail the test.
        const QString path =
            writeFile(QDir::tempPath() + "/fm/comment.index", "<m><!-- c --><s simulator='FSX'><f name='x'/></s></m>");
        bool ok = false;
        QList<CopyFileInfo> list = fileList(path, "USER", &ok);
        // Checks that the empty list is a real result and not the false that stands for failure.
        QVERIFY(ok);
        QVERIFY(list.isEmpty());
    }

    void unreadableFileMappingFails_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << false << "Cannot open file %0";
        QTest::newRow("not xml") << QByteArray("no xml here") << true << "Unable to get xml content";
        // The 300 folders sit inside m and s, so the deepest element is at level 302, beyond the
        // limit of 256.
        QTest::newRow("300 levels") << "<m><s simulator='FSX'>" + QByteArray("<directory name='d'>").repeated(300) +
                                           QByteArray("</directory>").repeated(300) + "</s></m>"
                                    << true << "File '%0' is nested deeper than 256 levels.";
    }
    void unreadableFileMappingFails() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, message);
        const QString path = QDir::tempPath() + "/fm/bad.index";
        // Rows share one path, so a file left by the previous row has to go before the "missing"
        // case can mean anything.
        QFile::remove(path);
        if (exists) writeFile(path, content);
        CFileMappingSerializer serializer;
        QSignalSpy completed(&serializer, &CFileMappingSerializer::taskCompleted);
        QSignalSpy errors(&serializer, &CSerializerBase::taskError);
        FileMappingSerializeInfo request{path, "USER"};
        // Failure is a variant holding false instead of a list, with one taskError and no
        // taskCompleted.
        QVariant result = serializer.deserialize(QVariant::fromValue(&request));
        QCOMPARE(result.type(), QVariant::Bool);
        QCOMPARE(result.toBool(), false);
        QCOMPARE(completed.count(), 0);
        QCOMPARE(errors.count(), 1);
        auto error = errors.first().first().value<Exception>();
        QCOMPARE(error.code, 3);
        QCOMPARE(error.level, 6);
        // The path is filled in just for messages with a place marker, because QString::arg warns
        // when there is none to replace.
        QCOMPARE(error.message, message.contains("%0") ? message.arg(path) : message);
        QCOMPARE(error.function, QStringLiteral("deserialize"));

        // A missing request pointer is never used.
        QVERIFY(!serializer.deserialize(QVariant(42)).toBool());
    }

    void versionFromRoot_data() {
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<int>("revision");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<qint64>("msecs");
        QTest::newRow("all given") << QByteArray("<m cycle='1713' revision='4' backup='1' backupDate='1500000000000'/>")
                                   << 1713 << 4 << true << qint64(1500000000000);
        // A nonzero number counts as true, so 2 sets the flag; the absent revision reads as 0.
        QTest::newRow("backup 2 is true, missing date is the epoch")
            << QByteArray("<m cycle='1' backup='2'/>") << 1 << 0 << true << qint64(0);
        QTest::newRow("no numbers") << QByteArray("<m cycle='x' revision='' backup='yes' backupDate='soon'/>") << 0 << 0
                                    << false << qint64(0);
        // A date before the epoch is raised to 0, so -5 gives the same result as no date.
        QTest::newRow("negative date") << QByteArray("<m backup='0' backupDate='-5'/>") << 0 << 0 << false << qint64(0);
    }
    void versionFromRoot() {
        QFETCH(QByteArray, root);
        QFETCH(int, cycle);
        QFETCH(int, revision);
        QFETCH(bool, backup);
        QFETCH(qint64, msecs);
        const QString path = writeFile(QDir::tempPath() + "/fm/version.index", root);
        CFileMappingSerializer serializer;
        QSignalSpy errors(&serializer, &CSerializerBase::taskError);
        FileMappingVersion version = serializer.deserializeToVersion(path);
        QCOMPARE(version.cycle, cycle);
        QCOMPARE(version.revision, revision);
        QCOMPARE(version.backup, backup);
        // A readable file always yields a valid date here, even when its attribute is absent or
        // malformed.
        QVERIFY(version.backupDate.isValid());
        QCOMPARE(version.backupDate.toMSecsSinceEpoch(), msecs);
        QCOMPARE(errors.count(), 0);
    }

    void versionOfUnreadableFileIsEmpty() {
        CFileMappingSerializer serializer;
        FileMappingVersion version = serializer.deserializeToVersion(QDir::tempPath() + "/fm/none.index");
        QCOMPARE(version.cycle, 0);
        QVERIFY(!version.backup);
        // An invalid date marks a file that could not be read, whereas a readable root without a
        // date gives the epoch.
        QVERIFY(!version.backupDate.isValid());
        const QString bad = writeFile(QDir::tempPath() + "/fm/bad.index", "<<<");
        QVERIFY(!serializer.deserializeToVersion(bad).backupDate.isValid());
    }

    void markingAsBackup() {
        const QString path = writeFile(QDir::tempPath() + "/fm/mark.index",
                                       "<?xml version='1.0'?><m cycle='1801' revision='3'><s simulator='FSX'/></m>");
        CFileMappingSerializer serializer;
        QSignalSpy completed(&serializer, &CFileMappingSerializer::taskCompleted);
        // Taken before the call, so the stored date must come from this run of serialize.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        serializer.serialize(path);
        FileMappingVersion first = serializer.deserializeToVersion(path);
        QVERIFY(first.backup);
        QCOMPARE(first.cycle, 1801);
        QVERIFY(first.backupDate.toMSecsSinceEpoch() >= before);
        // The second mark must fall in a later millisecond.
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > first.backupDate.toMSecsSinceEpoch());
        serializer.serialize(path);
        FileMappingVersion second = serializer.deserializeToVersion(path);
        QVERIFY(second.backup);
        // Marking a file that is already a backup renews its date.
        QVERIFY(second.backupDate > first.backupDate);
        QCOMPARE(completed.count(), 2);
        QVERIFY(readFile(path).contains("backup=\"1\""));
        // The simulator element survives the rewrite.
        QList<CopyFileInfo> list = fileList(path, "FSX");
        QVERIFY(list.isEmpty());
    }

    void markingMissingFileCreatesNothing() {
        const QString path = QDir::tempPath() + "/fm/absent.index";
        CFileMappingSerializer serializer;
        QStringList order;
        connect(&serializer, &CSerializerBase::taskError, [&] { order << "taskError"; });
        connect(&serializer, &CFileMappingSerializer::taskCompleted, [&] { order << "taskCompleted"; });
        serializer.serialize(path);
        // serialize signals taskCompleted even after an error, and after it, unlike deserialize,
        // which signals the error alone.
        QCOMPARE(order, (QStringList{"taskError", "taskCompleted"}));
        QVERIFY(!QFile::exists(path));
    }

    void saveReplacesAndIndents() {
        // The old content is far longer than the new document, so a save that overwrote without
        // replacing would leave some Q bytes behind.
        const QString path = writeFile(QDir::tempPath() + "/fm/save.xml", QByteArray(4096, 'Q'));
        QDomDocument document;
        document.setContent(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><a><b><c t=\"\u00e9\"/></b></a>"));
        CFileMappingSerializer serializer;
        QVERIFY(serializer.save(path, &document));
        const QByteArray written = readFile(path);
        QVERIFY(!written.contains('Q'));
        // Expects one blank of indent per level and the accented letter as the two UTF-8 bytes c3
        // a9.
        QVERIFY(written.contains("\n <b>\n  <c t=\"\xc3\xa9\"/>"));
        QVERIFY(!written.startsWith("\xef\xbb\xbf"));
    }

    void saveIntoMissingOrBlockedFolderFailsAndLogs() {
        QDomDocument document;
        document.setContent(QStringLiteral("<a/>"));
        CFileMappingSerializer serializer;
        const QString missing = QDir::tempPath() + "/fm/nowhere/x.xml";
        QVERIFY(!serializer.save(missing, &document));
        QVERIFY(!QFile::exists(missing));
        // A regular file stands where the folder would be, so the path below it cannot be created
        // whatever the permissions are.
        const QString blocker = writeFile(QDir::tempPath() + "/fm/blocker", "a file, not a folder");
        QVERIFY(!serializer.save(blocker + "/x.xml", &document));
        QCOMPARE(readFile(blocker), QByteArray("a file, not a folder"));
        QVERIFY(logText().contains("[6][0]"));
        QVERIFY(logText().contains(blocker + "/x.xml"));
    }

    void failedWriteKeepsOldFile() {
        // A file-size limit makes the write itself fail part-way, as a full disk would.
        const QString path = writeFile(QDir::tempPath() + "/fm/keep.xml", "<old/>\n");
        QDomDocument document;
        // 256 KiB of text is twice the limit set below, so the write starts and then runs into it.
        document.setContent(QStringLiteral("<big>%1</big>").arg(QString(256 * 1024, QLatin1Char('y'))));
        logText();  // the log file exists and is small before the limit applies
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process; ignored, it lets the write return an error that
        // save can report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Lowering just the soft limit leaves the hard one alone, so the old value can be put back
        // without privileges.
        limited.rlim_cur = 128 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        CFileMappingSerializer serializer;
        const bool saved_ok = serializer.save(path, &document);
        // Limit and handler are restored before the checks, because a failing QVERIFY returns at
        // once and would leave both in force for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!saved_ok);
        QCOMPARE(readFile(path), QByteArray("<old/>\n"));
        // Looks for files named after the target with a further suffix, which a failed save must
        // not leave in the folder.
        QVERIFY(QDir(QFileInfo(path).path()).entryList({"keep.xml.*"}, QDir::Files).isEmpty());
        QVERIFY(logText().contains(QStringLiteral("Cannot write file '%1'").arg(path)));
    }
};

CV_TEST_MAIN(TestFileMapping)
#include "tst_filemapping.moc"
