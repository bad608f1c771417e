#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "backupentries.h"
#include "dataindex/cbackupconfigserializer.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cstringutils.h"
#include "testhome.h"
#include "unreadablefile.h"

namespace {

const QUuid kAddon("{8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11}");
const QUuid kOtherAddon("{1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
const QUuid kMapping("{00000000-0000-0000-0000-0000000000aa}");
const QUuid kOtherMapping("{00000000-0000-0000-0000-0000000000bb}");

QString backupDir() {
    return CIOUtils::Path::defaultBackupDirectory();
}
QString indexFile() {
    return CIOUtils::Path::defaultBackupIndexFilePath();
}

QByteArray readFile(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(QString const& path, QByteArray const& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QDateTime stamp(int minute) {
    return QDateTime(QDate(2018, 1, 2), QTime(3, minute, 5));
}

QString archiveName(QUuid const& mapping, QDateTime const& date) {
    return QStringLiteral("%0_%1.bak").arg(CStringUtils::guidToString(mapping), date.toString("yyyyMMddHHmmss"));
}

// Writes random bytes as an archive at path and gives the record a command would pass.
AddonBackupInfo writeArchive(QString const& path, QUuid const& addon, QUuid const& mapping, QDateTime const& date,
                             int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (auto& b : bytes) b = char(QRandomGenerator::global()->bounded(256));
    writeFile(path, bytes);
    AddonBackupInfo info;
    info.addonGuid = addon;
    info.mappingGuid = mapping;
    info.date = date;
    info.hash = CIOUtils::hashFile(path);
    info.cycle = 1801;
    info.revision = date.time().minute();
    return info;
}

// An archive in the backup folder under its name.
AddonBackupInfo makeArchive(QUuid const& addon, QUuid const& mapping, QDateTime const& date, int size = 2048) {
    return writeArchive(CIOUtils::Path::appendPath(backupDir(), archiveName(mapping, date)), addon, mapping, date,
                        size);
}

void record(AddonBackupInfo info) {
    CBackupConfigSerializer serializer;
    serializer.serialize(QVariant::fromValue(&info));
    QVERIFY(serializer.lastSaveSucceeded());
}

AddonBackupInfo recordNew(QUuid const& addon, QUuid const& mapping, QDateTime const& date) {
    AddonBackupInfo info = makeArchive(addon, mapping, date);
    record(info);
    return info;
}

// Lists through the payload convention; the names of the listed archives, in order.
QStringList list(QUuid const& addon, QUuid const& mapping = QUuid(), bool* failed = nullptr, QString* error = nullptr) {
    CBackupConfigSerializer serializer;
    QSignalSpy errors(&serializer, &CSerializerBase::taskError);
    auto* key = new MappingGuid{addon, mapping};
    const QVariant result = serializer.deserialize(QVariant::fromValue(key));
    if (failed) *failed = !errors.isEmpty();
    if (error && !errors.isEmpty()) *error = errors.first().first().value<Exception>().message;
    QStringList names;
    const QList<AddonBackupInfo*> backups = result.value<QList<AddonBackupInfo*>>();
    for (AddonBackupInfo* b : backups) names << b->name;
    qDeleteAll(backups);
    return names;
}

// Lists through the one read for a whole list; the names of the add-on's archives.
QStringList listAll(QUuid const& addon) {
    CBackupConfigSerializer serializer;
    const QHash<QUuid, QList<AddonBackupInfo*>> all = serializer.deserializeAll();
    QStringList names;
    for (AddonBackupInfo* b : all.value(addon)) names << b->name;
    for (QList<AddonBackupInfo*> const& backups : all) qDeleteAll(backups);
    return names;
}

QStringList recordedNames() {
    QDomDocument document;
    document.setContent(readFile(indexFile()));
    QStringList names;
    const QDomNodeList files = document.elementsByTagName("file");
    for (int i = 0; i < files.size(); ++i) names << files.at(i).toElement().attribute("name");
    return names;
}

// Every archive entry of the file: add-on, name, fingerprint, cycle, revision; in file order.
QList<QStringList> recordedEntries() {
    return cvtest::recordedEntries(indexFile());
}

// Entries in the order of their archives' names.
QList<QStringList> byName(QList<QStringList> entries) {
    std::sort(entries.begin(), entries.end(), [](QStringList const& a, QStringList const& b) { return a[1] < b[1]; });
    return entries;
}

// Reads archives as the commands' reader does, but from a table by name: an entry of
// recordedEntries() for each archive it can read.
struct FakeArchives {
    QHash<QString, QStringList> readable;
    int asked = 0;
    QSet<QByteArray> indexWhileRead;  // what "backup.index" held whenever an archive was read
    CBackupConfigSerializer::ArchiveReader reader() {
        return [this](QString const& path, QUuid const&, AddonBackupInfo* info, QString* why) {
            ++asked;
            // Only a file is read: a FIFO in its place would hold the test.
            indexWhileRead.insert(QFileInfo(indexFile()).isFile() ? readFile(indexFile()) : QByteArray());
            const QStringList entry = readable.value(QFileInfo(path).fileName());
            if (entry.isEmpty()) {
                *why = QStringLiteral("not one of the test's archives");
                return false;
            }
            info->addonGuid = QUuid(entry[0]);
            info->cycle = entry[3].toInt();
            info->revision = entry[4].toInt();
            return true;
        };
    }
};

QString base(QUuid const& mapping, int minute) {
    return archiveName(mapping, stamp(minute)).section('.', 0, 0);
}

// Records an archive the way the commands do: written under a temporary name, recorded,
// then named; the date the archive ends under.
QDateTime recordByName(QUuid const& addon, QUuid const& mapping, QDateTime const& date) {
    const QString temporary = CIOUtils::Path::appendPath(backupDir(), QStringLiteral("pending.part"));
    AddonBackupInfo info = writeArchive(temporary, addon, mapping, date, 1500);
    CBackupConfigSerializer serializer;
    const bool named = serializer.recordAndName(&info, 60, [&temporary](QString const& path) {
        return QFile::rename(temporary, path) ? CBackupConfigSerializer::CLAIMED : CBackupConfigSerializer::FAILED;
    });
    return named ? info.date : QDateTime();
}

// Records an archive as the commands do, with a reader of the archives: the change
// first takes back what the index does not list and the reader can read.
QDateTime recordWith(FakeArchives& archives, QUuid const& addon, QUuid const& mapping, QDateTime const& date) {
    const QString temporary = CIOUtils::Path::appendPath(backupDir(), QStringLiteral("pending.part"));
    AddonBackupInfo info = writeArchive(temporary, addon, mapping, date, 1500);
    CBackupConfigSerializer serializer;
    serializer.setArchiveReader(archives.reader());
    const bool named = serializer.recordAndName(&info, 60, [&temporary](QString const& path) {
        return QFile::rename(temporary, path) ? CBackupConfigSerializer::CLAIMED : CBackupConfigSerializer::FAILED;
    });
    return named ? info.date : QDateTime();
}

// Runs step on a thread of its own. A step that opens a FIFO in place of the index
// waits there for a writer: after a bound, the test opens the FIFO's other end so
// that the step ends, and returns false, the step having hung.
bool withoutHanging(std::function<void()> const& step) {
    std::atomic_bool done{false};
    std::thread runner([&] {
        step();
        done = true;
    });
    // Far beyond the milliseconds the step takes; only a step that hangs reaches it.
    const bool inTime = QTest::qWaitFor([&done] { return done.load(); }, 20000);
    while (!done) {
        const int writer = ::open(QFile::encodeName(indexFile()).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        QThread::msleep(10);  // lets the step read its end of file before the next opening
    }
    runner.join();
    return inTime;
}

void setPruning(bool on) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.setValue("program/removeoldbackup", on);
}

}  // namespace

class TestBackupIndex : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { CLogger::LOG_FILENAME = QStringLiteral("test.log"); }
    void init() {
        QDir(backupDir()).removeRecursively();
        setPruning(false);
    }

    void firstBackupCreatesIndex() {
        AddonBackupInfo info = recordNew(kAddon, kMapping, stamp(1));
        QDomDocument document;
        QVERIFY(document.setContent(readFile(indexFile())));
        const QDomElement root = document.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("backupfiles"));
        QCOMPARE(root.childNodes().size(), 1);
        const QDomElement addon = root.firstChildElement();
        QCOMPARE(addon.attribute("guid"), CStringUtils::guidToString(kAddon));
        QCOMPARE(addon.attribute("mappingGuid"), CStringUtils::guidToString(kMapping));
        const QDomElement file = addon.firstChildElement();
        QCOMPARE(file.tagName(), QStringLiteral("file"));
        QCOMPARE(file.attribute("hash"), info.hash);
        QCOMPARE(file.attribute("cycle"), QStringLiteral("1801"));
        QCOMPARE(file.attribute("revision"), QStringLiteral("1"));
        QCOMPARE(file.attribute("name"), archiveName(kMapping, stamp(1)));

        CBackupConfigSerializer serializer;
        QSignalSpy completed(&serializer, &CSerializerBase::taskCompleted);
        const auto backups = serializer.deserialize(QVariant::fromValue(new MappingGuid{kAddon, kMapping}))
                                 .value<QList<AddonBackupInfo*>>();
        QCOMPARE(completed.count(), 1);
        QCOMPARE(backups.size(), 1);
        QCOMPARE(backups[0]->name, base(kMapping, 1));
        QCOMPARE(backups[0]->path, CIOUtils::Path::appendPath(backupDir(), archiveName(kMapping, stamp(1))));
        QCOMPARE(backups[0]->hash, info.hash);
        QCOMPARE(backups[0]->date, stamp(1));
        QCOMPARE(backups[0]->cycle, 1801);
        QCOMPARE(backups[0]->revision, 1);
        QVERIFY(backups[0]->addonGuid.isNull());
        QVERIFY(backups[0]->mappingGuid.isNull());
        qDeleteAll(backups);
    }

    void mappingsOfOneAddonShareItsEntry() {
        recordNew(kAddon, kMapping, stamp(1));
        recordNew(kAddon, kOtherMapping, stamp(2));
        QDomDocument document;
        document.setContent(readFile(indexFile()));
        QCOMPARE(document.elementsByTagName("addon").size(), 1);
        QCOMPARE(document.documentElement().firstChildElement().attribute("mappingGuid"),
                 CStringUtils::guidToString(kMapping));
        const QStringList both{base(kMapping, 1), base(kOtherMapping, 2)};
        QCOMPARE(list(kAddon, kMapping), both);
        QCOMPARE(list(kAddon, kOtherMapping), both);
    }

    void pruningKeepsFiveNewest_data() {
        QTest::addColumn<bool>("pruning");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("kept");
        QTest::newRow("on") << true << false << 5;
        QTest::newRow("off") << false << false << 7;
        QTest::newRow("on, recorded before its name") << true << true << 5;
    }
    void pruningKeepsFiveNewest() {
        QFETCH(bool, pruning);
        QFETCH(bool, named);
        QFETCH(int, kept);
        for (int minute = 1; minute <= 6; ++minute) recordNew(kAddon, kMapping, stamp(minute));
        recordNew(kAddon, kOtherMapping, stamp(0));  // another mapping's oldest archive
        setPruning(pruning);
        if (named)
            QCOMPARE(recordByName(kAddon, kMapping, stamp(7)), stamp(7));
        else
            recordNew(kAddon, kMapping, stamp(7));
        const QStringList files =
            QDir(backupDir()).entryList({CStringUtils::guidToString(kMapping) + "*.bak"}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), kept);
        QCOMPARE(files.last(), archiveName(kMapping, stamp(7)));
        if (pruning) QCOMPARE(files.first(), archiveName(kMapping, stamp(3)));
        QVERIFY(QFile::exists(CIOUtils::Path::appendPath(backupDir(), archiveName(kOtherMapping, stamp(0)))));
        QCOMPARE(recordedNames().size(), kept + 1);
    }

    void unrecordedArchivesNeverPushGoodOnesOut() {
        for (int minute = 1; minute <= 4; ++minute) recordNew(kAddon, kMapping, stamp(minute));
        // Two newer archives that the index does not know (an interrupted backup, a copy).
        makeArchive(kAddon, kMapping, stamp(20));
        makeArchive(kAddon, kMapping, stamp(21), 100);
        setPruning(true);
        recordNew(kAddon, kMapping, stamp(5));
        QCOMPARE(QDir(backupDir()).entryList({"*.bak"}, QDir::Files).size(), 7);
        QCOMPARE(list(kAddon).size(), 5);
        // A sixth recorded archive prunes the oldest recorded one only.
        recordNew(kAddon, kMapping, stamp(6));
        QVERIFY(!QFile::exists(CIOUtils::Path::appendPath(backupDir(), archiveName(kMapping, stamp(1)))));
        QVERIFY(QFile::exists(CIOUtils::Path::appendPath(backupDir(), archiveName(kMapping, stamp(20)))));
        QVERIFY(QFile::exists(CIOUtils::Path::appendPath(backupDir(), archiveName(kMapping, stamp(21)))));
        QCOMPARE(list(kAddon).size(), 5);
    }

    void removedArchivesDisappear() {
        recordNew(kAddon, kMapping, stamp(1));
        recordNew(kOtherAddon, kOtherMapping, stamp(2));
        const QUuid third("{2a2a2a2a-0000-0000-0000-000000000000}");
        recordNew(third, kMapping, stamp(3));
        QFile::remove(CIOUtils::Path::appendPath(backupDir(), archiveName(kMapping, stamp(1))));
        QFile::remove(CIOUtils::Path::appendPath(backupDir(), archiveName(kOtherMapping, stamp(2))));
        // The next read drops the records of missing archives.
        QCOMPARE(list(kAddon), QStringList());
        QCOMPARE(recordedNames(), QStringList{archiveName(kMapping, stamp(3))});
        recordNew(third, kMapping, stamp(4));
        QDomDocument document;
        document.setContent(readFile(indexFile()));
        QCOMPARE(document.elementsByTagName("addon").size(), 1);
        QCOMPARE(recordedNames(), (QStringList{archiveName(kMapping, stamp(3)), archiveName(kMapping, stamp(4))}));
    }

    void changedArchives() {
        recordNew(kAddon, kMapping, stamp(1));
        recordNew(kAddon, kMapping, stamp(2));
        auto patch = [](int minute, qint64 offset) {
            QFile file(CIOUtils::Path::appendPath(backupDir(), archiveName(kMapping, stamp(minute))));
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(offset);
            const char c = file.peek(1).at(0);
            file.write(QByteArray(1, char(c ^ 0x5a)));
        };
        patch(1, 10);    // inside the fingerprint
        patch(2, 1500);  // after it
        QCOMPARE(list(kAddon), QStringList{base(kMapping, 2)});
        recordNew(kAddon, kMapping, stamp(3));
        QCOMPARE(recordedNames(), (QStringList{archiveName(kMapping, stamp(2)), archiveName(kMapping, stamp(3))}));
    }

    // A new archive is recorded before it takes its name. A kill between the two leaves
    // a record without its archive, which the next read drops; a name taken meanwhile
    // (by a writer that holds no lock) sends the archive to the next second.
    void recordComesBeforeTheName() {
        recordNew(kAddon, kMapping, stamp(1));
        const QString temporary = CIOUtils::Path::appendPath(backupDir(), QStringLiteral("pending.part"));
        writeFile(temporary, QByteArray(3000, 'p'));
        AddonBackupInfo info;
        info.addonGuid = kAddon;
        info.mappingGuid = kMapping;
        info.date = stamp(2);
        info.hash = CIOUtils::hashFile(temporary);
        QStringList claimed;
        QByteArray indexAtClaim;
        CBackupConfigSerializer serializer;
        QVERIFY(serializer.recordAndName(&info, 60, [&](QString const& path) {
            claimed << QFileInfo(path).fileName();
            indexAtClaim = readFile(indexFile());
            if (claimed.size() == 1) {
                writeFile(path, "someone else's file");
                return CBackupConfigSerializer::TAKEN;
            }
            return QFile::rename(temporary, path) ? CBackupConfigSerializer::CLAIMED : CBackupConfigSerializer::FAILED;
        }));
        const QString second = archiveName(kMapping, stamp(2).addSecs(1));
        QCOMPARE(claimed, (QStringList{archiveName(kMapping, stamp(2)), second}));
        QCOMPARE(info.date, stamp(2).addSecs(1));
        QVERIFY(indexAtClaim.contains(second.toUtf8()));
        QCOMPARE(recordedNames(), (QStringList{archiveName(kMapping, stamp(1)), second}));

        // Killed right after its record was saved: the file as the kill left it.
        writeFile(temporary, QByteArray(3000, 'q'));
        info.date = stamp(3);
        info.hash = CIOUtils::hashFile(temporary);
        CBackupConfigSerializer killed;
        QVERIFY(!killed.recordAndName(&info, 60, [&](QString const&) {
            indexAtClaim = readFile(indexFile());
            return CBackupConfigSerializer::FAILED;
        }));
        writeFile(indexFile(), indexAtClaim);
        QCOMPARE(recordedNames().size(), 3);
        QCOMPARE(list(kAddon), (QStringList{base(kMapping, 1), second.section('.', 0, 0)}));
        QCOMPARE(recordedNames(), (QStringList{archiveName(kMapping, stamp(1)), second}));
    }

    // Both roads to an add-on's archives (one row's listing, a whole list's one read)
    // find the same entries.
    void addonEntryMatching_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("found");
        QTest::newRow("upper case with blanks") << "  " + CStringUtils::guidToString(kAddon).toUpper() + " " << true;
        QTest::newRow("braces") << kAddon.toString() << false;
        QTest::newRow("braces, upper case, blanks") << " " + kAddon.toString().toUpper() + " " << false;
        QTest::newRow("no hyphens") << CStringUtils::guidToString(kAddon).remove('-') << false;
    }
    void addonEntryMatching() {
        QFETCH(QString, stored);
        QFETCH(bool, found);
        AddonBackupInfo info = makeArchive(kAddon, kMapping, stamp(1));
        writeFile(indexFile(), QStringLiteral("<backupfiles><addon guid='%1'><file hash='%2' cycle='1' revision='2' "
                                              "name='%3'/></addon></backupfiles>")
                                   .arg(stored, info.hash, archiveName(kMapping, stamp(1)))
                                   .toUtf8());
        bool failed = false;
        QCOMPARE(list(kAddon, QUuid(), &failed).size(), found ? 1 : 0);
        QCOMPARE(failed, !found);
        QCOMPARE(listAll(kAddon).size(), found ? 1 : 0);
    }

    void unknownAddonIsAnError() {
        recordNew(kOtherAddon, kMapping, stamp(1));
        CBackupConfigSerializer serializer;
        QSignalSpy errors(&serializer, &CSerializerBase::taskError);
        QSignalSpy completed(&serializer, &CSerializerBase::taskCompleted);
        const QVariant result = serializer.deserialize(QVariant::fromValue(new MappingGuid{kAddon, kMapping}));
        QCOMPARE(completed.count(), 0);
        QCOMPARE(errors.count(), 1);
        const auto error = errors.first().first().value<Exception>();
        QCOMPARE(error.level, 6);
        QCOMPARE(error.message, QStringLiteral("Addon with guid '%1' not found.").arg(kAddon.toString()));
        QVERIFY(result.value<QList<AddonBackupInfo*>>().isEmpty());
    }

    // A "backup.index" that is refused lists nothing and says why. It is never
    // overwritten, and the archives it recorded are not given up: a change without a
    // reader of the archives leaves it as it is; with one, the change takes every
    // archive of the backup folder that the reader can read back into a new index,
    // moves the file aside (its name with the time) and records its own archive. The
    // refused files hold an entry of the add-on, which is not what is wrong with them.
    void brokenIndexIsReplaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QByteArray entry = "<addon guid='" + CStringUtils::guidToString(kAddon).toLatin1() + "'/>";
        QTest::newRow("not XML") << QByteArray("this is not xml") << QString("Start tag expected.");
        QTest::newRow("cut short") << "<backupfiles>" + entry + "<addon guid=" << QString();
        const QByteArray large = "<backupfiles>" + entry + QByteArray(16 * 1024 * 1024, ' ') + "</backupfiles>";
        QTest::newRow("over 16 MiB")
            << large << QString("The file is %1 bytes long, more than 16777216 bytes.").arg(large.size());
        QTest::newRow("300 levels deep") << "<backupfiles>" + entry + QByteArray("<a>").repeated(300) +
                                                QByteArray("</a>").repeated(300) + "</backupfiles>"
                                         << QString("The document is nested deeper than 256 levels.");
        QTest::newRow("250,001 elements")
            << "<backupfiles>" + entry + QByteArray("<a/>").repeated(249999) + "</backupfiles>"
            << QString("The document has more than 250000 elements.");
        QTest::newRow("entity declaration")
            << "<!DOCTYPE backupfiles [<!ENTITY e \"x\">]><backupfiles>" + entry + "</backupfiles>"
            << QString("The document declares entities, which this file never uses.");
        QTest::newRow("no backupfiles element")
            << "<other>" + entry + "</other>" << QString("It has no \"backupfiles\" element.");
    }
    void brokenIndexIsReplaced() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QUuid thirdMapping("{00000000-0000-0000-0000-0000000000cc}");
        recordNew(kAddon, kMapping, stamp(1));
        recordNew(kOtherAddon, thirdMapping, stamp(2));
        recordNew(kAddon, kOtherMapping, stamp(3));
        recordNew(kAddon, kMapping, stamp(4));
        const QList<QStringList> before = recordedEntries();
        QCOMPARE(before.size(), 4);
        // What the archives say of themselves; an archive the reader cannot read, and a
        // file that is named like no archive, stay where they are, unlisted.
        FakeArchives archives;
        for (QStringList const& entry : before) archives.readable.insert(entry[1], entry);
        const QString unreadable = archiveName(kMapping, stamp(5));
        makeArchive(kAddon, kMapping, stamp(5));
        const QByteArray unreadableBytes = readFile(CIOUtils::Path::appendPath(backupDir(), unreadable));
        writeFile(CIOUtils::Path::appendPath(backupDir(), "notes.bak"), QByteArray(2000, 'n'));
        writeFile(indexFile(), content);

        bool failed = false;
        QString error;
        QVERIFY(list(kAddon, QUuid(), &failed, &error).isEmpty());
        QVERIFY(failed);
        if (reason.isEmpty()) reason = error.section(" was refused (", 1).section("); no backups", 0, 0);
        QCOMPARE(error, QStringLiteral("The backup index '%1' was refused (%2); no backups are listed. The next "
                                       "backup lists the archives of the backup folder again.")
                            .arg(indexFile(), reason));
        QCOMPARE(readFile(indexFile()), content);  // a listing changes nothing

        // Without a reader the change is not made.
        AddonBackupInfo next = makeArchive(kAddon, kOtherMapping, stamp(6));
        {
            CBackupConfigSerializer serializer;
            serializer.serialize(QVariant::fromValue(&next));
            QVERIFY(!serializer.lastSaveSucceeded());
        }
        QCOMPARE(readFile(indexFile()), content);
        QCOMPARE(QDir(backupDir()).entryList({"backup.index.*"}, QDir::Files), QStringList());

        // With one, every readable archive is back as it was recorded, the new one too
        // (already under its name, it is not recorded twice).
        archives.readable.insert(archiveName(kOtherMapping, stamp(6)),
                                 QStringList{CStringUtils::guidToString(kAddon), archiveName(kOtherMapping, stamp(6)),
                                             next.hash, "1801", "6"});
        QFile::remove(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME));
        {
            CBackupConfigSerializer serializer;
            serializer.setArchiveReader(archives.reader());
            serializer.serialize(QVariant::fromValue(&next));
            QVERIFY(serializer.lastSaveSucceeded());
        }
        QCOMPARE(archives.asked, 6);
        // The refused file stays where it is while the archives are read: a kill then
        // leaves it to the next backup.
        QCOMPARE(archives.indexWhileRead, QSet<QByteArray>{content});
        QCOMPARE(byName(recordedEntries()),
                 byName(before + QList<QStringList>{archives.readable.value(archiveName(kOtherMapping, stamp(6)))}));
        QCOMPARE(list(kAddon),
                 (QStringList{base(kMapping, 1), base(kOtherMapping, 3), base(kMapping, 4), base(kOtherMapping, 6)}));
        QCOMPARE(list(kOtherAddon), QStringList{base(thirdMapping, 2)});
        QCOMPARE(readFile(CIOUtils::Path::appendPath(backupDir(), unreadable)), unreadableBytes);
        QVERIFY(QFile::exists(CIOUtils::Path::appendPath(backupDir(), "notes.bak")));

        const QStringList aside = QDir(backupDir()).entryList({"backup.index.*.broken"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QRegularExpression("^backup\\.index\\.\\d{14}\\.broken$").match(aside[0]).hasMatch());
        QCOMPARE(readFile(backupDir() + "/" + aside[0]), content);
        const QByteArray log = readFile(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME));
        QVERIFY(log.contains(aside[0].toUtf8() + "' and a new one is started with the archives of the backup folder: "
                                                 "5 taken back, 2 left unlisted."));
        QVERIFY(log.contains("The backup '" + CIOUtils::Path::appendPath(backupDir(), unreadable).toUtf8() +
                             "' cannot be read (not one of the test's archives); it stays in the backup folder, "
                             "unlisted."));
        QVERIFY(log.contains("'notes.bak' in the backup folder is not named as a backup archive"));
    }

    // Archives taken back count as any: the clean-up keeps the five newest of a mapping.
    void takenBackArchivesArePruned() {
        FakeArchives archives;
        for (int minute = 1; minute <= 7; ++minute) {
            const AddonBackupInfo info = makeArchive(kAddon, kMapping, stamp(minute));
            archives.readable.insert(archiveName(kMapping, stamp(minute)),
                                     QStringList{CStringUtils::guidToString(kAddon),
                                                 archiveName(kMapping, stamp(minute)), info.hash, "1801", "1"});
        }
        makeArchive(kAddon, kOtherMapping, stamp(0));
        writeFile(indexFile(), "<backupfiles><addon");
        setPruning(true);
        const QString temporary = CIOUtils::Path::appendPath(backupDir(), QStringLiteral("pending.part"));
        AddonBackupInfo info = writeArchive(temporary, kAddon, kMapping, stamp(8), 1500);
        CBackupConfigSerializer serializer;
        serializer.setArchiveReader(archives.reader());
        QVERIFY(serializer.recordAndName(&info, 60, [&temporary](QString const& path) {
            return QFile::rename(temporary, path) ? CBackupConfigSerializer::CLAIMED : CBackupConfigSerializer::FAILED;
        }));
        QCOMPARE(QDir(backupDir()).entryList({CStringUtils::guidToString(kMapping) + "*.bak"}, QDir::Files, QDir::Name),
                 (QStringList{archiveName(kMapping, stamp(4)), archiveName(kMapping, stamp(5)),
                              archiveName(kMapping, stamp(6)), archiveName(kMapping, stamp(7)),
                              archiveName(kMapping, stamp(8))}));
        QCOMPARE(list(kAddon), (QStringList{base(kMapping, 4), base(kMapping, 5), base(kMapping, 6), base(kMapping, 7),
                                            base(kMapping, 8)}));
        // The other mapping's archive, which the reader cannot read, is left alone.
        QVERIFY(QFile::exists(CIOUtils::Path::appendPath(backupDir(), archiveName(kOtherMapping, stamp(0)))));
    }

    // Something that is no file in place of "backup.index" is told by its type and never
    // opened (a FIFO would hold every listing): a listing says it was refused and why;
    // the next change takes the archives back and moves it aside, as it is, under the
    // name a damaged index gets.
    void notAFileIsReplaced_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << "folder"
                                << "It is a folder, not a file.";
        QTest::newRow("FIFO") << "fifo"
                              << "It is a FIFO (named pipe), not a file.";
        QTest::newRow("socket") << "socket"
                                << "It is a socket, not a file.";
        QTest::newRow("link to a folder") << "link to folder"
                                          << "It is a folder, not a file.";
        QTest::newRow("link to a device") << "link to device"
                                          << "It is a device, not a file.";
        QTest::newRow("link to nothing") << "link to nothing"
                                         << "It is a link to nothing, not a file.";
    }
    void notAFileIsReplaced() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        recordNew(kAddon, kMapping, stamp(1));
        recordNew(kOtherAddon, kOtherMapping, stamp(2));
        const QList<QStringList> before = recordedEntries();
        FakeArchives archives;
        for (QStringList const& entry : before) archives.readable.insert(entry[1], entry);
        QVERIFY(QFile::remove(indexFile()));

        const QString index = indexFile();
        const QString elsewhere = backupDir() + "/elsewhere";
        int socketFd = -1;
        if (kind == "folder") {
            writeFile(index + "/inside.txt", "kept");
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(index).constData(), 0600), 0);
        } else if (kind == "socket") {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(index);
            QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(socketFd >= 0);
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        } else if (kind == "link to folder") {
            writeFile(elsewhere + "/inside.txt", "kept");
            QVERIFY(QFile::link(elsewhere, index));
        } else if (kind == "link to device") {
            QVERIFY(QFile::link("/dev/null", index));
        } else {
            QVERIFY(QFile::link(elsewhere, index));
        }
        struct CloseSocket {
            int fd;
            ~CloseSocket() {
                if (fd >= 0) ::close(fd);
            }
        } closeSocket{socketFd};
        auto kindOf = [](QString const& path) {
            struct stat entry;
            return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 ? int(entry.st_mode & S_IFMT) : -1;
        };
        const int kindBefore = kindOf(index);

        bool failed = false;
        QString error;
        QStringList listed;
        QVERIFY2(withoutHanging([&] { listed = list(kAddon, QUuid(), &failed, &error); }),
                 "the listing opened what stands in place of the index and waited");
        QVERIFY(listed.isEmpty());
        QVERIFY(failed);
        QCOMPARE(error, QStringLiteral("The backup index '%1' was refused (%2); no backups are listed. The next "
                                       "backup lists the archives of the backup folder again.")
                            .arg(index, reason));
        QCOMPARE(kindOf(index), kindBefore);  // a listing changes nothing

        // The next backup, with this account's reader of the archives.
        AddonBackupInfo next = makeArchive(kAddon, kMapping, stamp(3));
        archives.readable.insert(
            archiveName(kMapping, stamp(3)),
            QStringList{CStringUtils::guidToString(kAddon), archiveName(kMapping, stamp(3)), next.hash, "1801", "3"});
        bool saved = false;
        QVERIFY2(withoutHanging([&] {
                     CBackupConfigSerializer serializer;
                     serializer.setArchiveReader(archives.reader());
                     serializer.serialize(QVariant::fromValue(&next));
                     saved = serializer.lastSaveSucceeded();
                 }),
                 "the backup opened what stands in place of the index and waited");
        QVERIFY(saved);
        QCOMPARE(byName(recordedEntries()),
                 byName(before + QList<QStringList>{archives.readable.value(archiveName(kMapping, stamp(3)))}));
        QCOMPARE(list(kAddon), (QStringList{base(kMapping, 1), base(kMapping, 3)}));
        QCOMPARE(kindOf(index), int(S_IFREG));

        // Moved aside as it was: a folder with what it holds, a link still pointing where it did.
        const QStringList aside =
            QDir(backupDir()).entryList({"backup.index.*.broken"}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QRegularExpression("^backup\\.index\\.\\d{14}\\.broken$").match(aside[0]).hasMatch());
        const QString moved = backupDir() + "/" + aside[0];
        QCOMPARE(kindOf(moved), kindBefore);
        if (kind == "folder") QCOMPARE(readFile(moved + "/inside.txt"), QByteArray("kept"));
        if (kind.startsWith("link")) {
            QCOMPARE(QFileInfo(moved).symLinkTarget(), kind == "link to device" ? QString("/dev/null") : elsewhere);
        }
        if (kind == "link to folder") QCOMPARE(readFile(elsewhere + "/inside.txt"), QByteArray("kept"));
    }

    // A regular file that this account cannot read may be a sound index that another
    // account (or this one, after a change of its mode) reads: it is refused, but left
    // as it is, and a backup fails naming it rather than moving it aside.
    void unreadableIndexIsLeft() {
        recordNew(kAddon, kMapping, stamp(1));
        const QByteArray content = readFile(indexFile());
        FakeArchives archives;
        AddonBackupInfo next = makeArchive(kAddon, kMapping, stamp(2));
        archives.readable.insert(
            archiveName(kMapping, stamp(2)),
            QStringList{CStringUtils::guidToString(kAddon), archiveName(kMapping, stamp(2)), next.hash, "1801", "2"});
        {
            cvtest::UnreadableFile unreadable(indexFile());
            if (!unreadable.applied()) QSKIP("This account reads a file of mode 000.");
            bool failed = false;
            QString error;
            QVERIFY(list(kAddon, QUuid(), &failed, &error).isEmpty());
            QVERIFY(failed);
            QCOMPARE(error, QStringLiteral("The backup index '%1' was refused (Permission denied); no backups are "
                                           "listed. Make it readable, or move it away so that the next backup lists "
                                           "the archives of the backup folder again.")
                                .arg(indexFile()));
            CBackupConfigSerializer serializer;
            serializer.setArchiveReader(archives.reader());
            serializer.serialize(QVariant::fromValue(&next));
            QVERIFY(!serializer.lastSaveSucceeded());
            QCOMPARE(serializer.lastFailure(),
                     QStringLiteral("The backup index '%1' cannot be read (Permission denied); make it readable, or "
                                    "move it away so that the next backup starts a new one.")
                         .arg(indexFile()));
            QCOMPARE(archives.asked, 0);
        }
        QCOMPARE(readFile(indexFile()), content);
        QCOMPARE(QDir(backupDir()).entryList({"backup.index.*"}, QDir::AllEntries | QDir::System), QStringList());
        QCOMPARE(list(kAddon), QStringList{base(kMapping, 1)});
    }

    // Two accounts share a backup folder; each one's reader opens only its own archives.
    // After a damaged index the first to back up takes back its own; the other's stay
    // unlisted until that account backs up and takes back its own. A change reads only
    // the archives that the index does not list, so once all are listed it reads none.
    void sharedFolderTakesBackEachAccountsArchives() {
        FakeArchives first;
        FakeArchives second;
        auto make = [](FakeArchives& owner, QUuid const& addon, QUuid const& mapping, int minute) {
            const AddonBackupInfo info = makeArchive(addon, mapping, stamp(minute));
            const QString name = archiveName(mapping, stamp(minute));
            owner.readable.insert(
                name, QStringList{CStringUtils::guidToString(addon), name, info.hash, "1801", QString::number(minute)});
        };
        make(first, kAddon, kMapping, 1);
        make(first, kAddon, kMapping, 2);
        make(second, kOtherAddon, kOtherMapping, 3);
        make(second, kOtherAddon, kOtherMapping, 4);
        writeFile(indexFile(), "<backupfiles><addon");

        QVERIFY(recordWith(first, kAddon, kMapping, stamp(5)).isValid());
        QCOMPARE(first.asked, 4);
        QCOMPARE(list(kAddon), (QStringList{base(kMapping, 1), base(kMapping, 2), base(kMapping, 5)}));
        bool failed = false;
        QCOMPARE(list(kOtherAddon, QUuid(), &failed), QStringList());
        QVERIFY(failed);

        // The first account's next backup reads only the two it cannot list.
        first.asked = 0;
        QVERIFY(recordWith(first, kAddon, kMapping, stamp(6)).isValid());
        QCOMPARE(first.asked, 2);
        QCOMPARE(list(kOtherAddon, QUuid(), &failed), QStringList());

        // The second account's next backup takes its own back.
        QVERIFY(recordWith(second, kOtherAddon, kOtherMapping, stamp(7)).isValid());
        QCOMPARE(second.asked, 2);
        QCOMPARE(list(kOtherAddon),
                 (QStringList{base(kOtherMapping, 3), base(kOtherMapping, 4), base(kOtherMapping, 7)}));
        QCOMPARE(list(kAddon),
                 (QStringList{base(kMapping, 1), base(kMapping, 2), base(kMapping, 5), base(kMapping, 6)}));

        // Everything is listed: no archive is read again.
        first.asked = 0;
        QVERIFY(recordWith(first, kAddon, kMapping, stamp(8)).isValid());
        QCOMPARE(first.asked, 0);
        QCOMPARE(QDir(backupDir()).entryList({"backup.index.*.broken"}, QDir::Files).size(), 1);
    }

    // Writers in several threads (and processes, which take the same lock file) each
    // read, change and write the file: no record is lost.
    void concurrentRecordsAreAllKept() {
        QList<AddonBackupInfo> archives;
        for (int i = 0; i < 24; ++i) archives << makeArchive(kAddon, i % 2 ? kMapping : kOtherMapping, stamp(i));
        std::vector<std::thread> writers;
        for (int t = 0; t < 6; ++t) {
            writers.emplace_back([&archives, t] {
                for (int i = t; i < archives.size(); i += 6) {
                    AddonBackupInfo info = archives[i];
                    CBackupConfigSerializer serializer;
                    serializer.serialize(QVariant::fromValue(&info));
                }
            });
        }
        for (auto& writer : writers) writer.join();
        QStringList expected;
        for (AddonBackupInfo const& info : qAsConst(archives)) expected << archiveName(info.mappingGuid, info.date);
        QStringList recorded = recordedNames();
        recorded.sort();
        expected.sort();
        QCOMPARE(recorded, expected);
        QVERIFY(!QFileInfo::exists(indexFile() + ".lock"));
    }

    void namesThatLeaveTheFolderAreIgnored_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../outside.bak";
        QTest::newRow("subfolder") << "sub/inside.bak";
        QTest::newRow("backslash") << "sub\\inside.bak";
        QTest::newRow("dot-dot") << "..";
    }
    void namesThatLeaveTheFolderAreIgnored() {
        QFETCH(QString, name);
        const QString target = QDir::cleanPath(backupDir() + "/" + QString(name).replace('\\', '/'));
        QByteArray bytes(2048, 'z');
        if (name != "..") writeFile(target, bytes);
        const QString hash = CIOUtils::hashFile(target);
        writeFile(indexFile(), QStringLiteral("<backupfiles><addon guid='%1'><file hash='%2' cycle='1' revision='2' "
                                              "name='%3'/></addon></backupfiles>")
                                   .arg(CStringUtils::guidToString(kAddon), hash, name.toHtmlEscaped())
                                   .toUtf8());
        QCOMPARE(list(kAddon), QStringList());
        setPruning(true);
        recordNew(kAddon, kMapping, stamp(1));
        QCOMPARE(recordedNames(), QStringList{archiveName(kMapping, stamp(1))});
        if (name != "..") QCOMPARE(readFile(target), bytes);
    }
};

CV_TEST_MAIN(TestBackupIndex)
#include "tst_backupindex.moc"
