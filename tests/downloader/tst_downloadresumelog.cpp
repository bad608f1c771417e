// The resume log "avfilelog.avlog": what it writes, what it reads back (also from
// damaged files), the piece bookkeeping; and the small levelled log writer.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include "downloader/cdownloadlogutils.h"
#include "downloader/chttpdownloadhelper.h"
#include "foundation/cxmlreader.h"
#include "testhome.h"

namespace {
// A file that cannot be opened gives the same empty array as an empty file, so a missing log shows
// up in the caller's content check and not here.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from this helper only: if the open fails the test is marked as failed, but the
// caller's next lines still run. The local QFile is flushed and closed on return, so the data is
// on disk before a store opens the path.
void writeAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

TaskData record(const QString& url) {
    TaskData data;
    data.url = url;
    data.path = QStringLiteral("/downloads/") + url.section(QLatin1Char('/'), -1);
    data.threads = 1;
    data.size = 10000000;
    data.offset = 0;
    return data;
}
}  // namespace

// The tests share one path and no store: each builds its own CHttpDownloadHelper on m_path, so
// state passes between helpers only through the file on disk.
class TestDownloadResumeLog : public QObject {
    Q_OBJECT

    QString m_path;

private slots:
    // QtTest calls this before each test function, so no test sees the log left by the one before.
    // The result of the removal is ignored, because the file may not exist yet.
    void init() {
        m_path = cvtest::temporaryHome() + QStringLiteral("/avfilelog.avlog");
        QFile::remove(m_path);
    }

    void emptyStoreWritesEmptyRoot() {
        CHttpDownloadHelper store(m_path);
        QVERIFY(!store.exist());
        QVERIFY(store.save());
        QVERIFY(store.exist());
        const QByteArray text = readAll(m_path);
        QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        QVERIFY(text.contains("<downloadTasks/>"));
        // With an empty path there is nowhere to write to or read from, and both calls must report
        // that by returning false.
        QString noPath;
        CHttpDownloadHelper nowhere(noPath);
        QVERIFY(!nowhere.save());
        // The cast gives the null pointer the type of the overload that takes just a message. It
        // also shows that a caller may pass no message when the load fails this way.
        QVERIFY(!nowhere.loadTasksToContent(static_cast<QString*>(nullptr)));
    }

    void writesAndReadsBack() {
        CHttpDownloadHelper store(m_path);
        // The ampersand and the quote in the url have to be escaped inside an XML attribute. The
        // test checks the escaped form in the file and looks the task up by the plain url after
        // reading.
        TaskData data = record(QStringLiteral("http://h/a&b\"c.zip"));
        store.addTaskToContent(data);
        store.addTaskToContent(record(QStringLiteral("http://h/other.zip")));
        QVERIFY(store.addUnfiniedPiecesToContent(data.url, CFilePiece(2, 3145728, 6291455, 0)));
        QVERIFY(store.addUnfiniedPiecesToContent(data.url, CFilePiece(3, 6291456, 9437183, 0)));
        // Piece 2 covers 3145728 to 6291455, both ends included, which is 3145728 bytes; 1572864
        // is half of it. The piece was added with 0, so the value found in the file must come from
        // this call.
        store.setPieceDoneBytes(data.url, 2, 1572864);
        store.setUnstartedOffsetIndex(data.url, 2);
        QVERIFY(store.save());

        const QByteArray text = readAll(m_path);
        // One element per line, indented by four blanks per level; a task without pieces is empty.
        QVERIFY(
            text.contains("\n    <task url=\"http://h/other.zip\" path=\"/downloads/other.zip\" threads=\"1\" "
                          "size=\"10000000\" offset=\"0\"/>"));
        QVERIFY(text.contains("\n        <part id=\"2\" start=\"3145728\" end=\"6291455\" completed=\"1572864\"/>"));
        QVERIFY(text.contains("url=\"http://h/a&amp;b&quot;c.zip\""));

        // A second helper on the same path holds nothing in memory, so what it returns was parsed
        // from the file.
        QString fresh = m_path;
        CHttpDownloadHelper reader(fresh);
        QString message;
        QVERIFY(reader.loadTasksToContent(&message));
        TaskData back;
        QVERIFY(reader.getTask(data.url, &back));
        QCOMPARE(back.path, data.path);
        QCOMPARE(back.size, qint64(10000000));
        QCOMPARE(back.offset, 2);
        // The received bytes of the task are not rebuilt from its pieces: piece 2 comes back with
        // 1572864 completed, yet this stays 0.
        QCOMPARE(back.bytesReceived, qint64(0));
        QCOMPARE(back.pieces.size(), 2);
        QCOMPARE(back.pieces.at(0).completed, qint64(1572864));
        QCOMPARE(back.pieces.at(1).end, qint64(9437183));
        QCOMPARE(reader.getAllTaskData().size(), 2);
    }

    // Damage inside a record costs that record or its piece, not the load, which still returns
    // true. The offset 4294967298 is 2^32 + 2, so its low 32 bits are 2.
    void damagedFiles() {
        writeAll(m_path,
                 "<downloadTasks>\n"
                 " <task url=\"u1\" path=\"p1\" threads=\"1\" size=\"5\" offset=\"0\"/>\n"
                 " <task url=\"u2\" threads=\"1\" size=\"5\" offset=\"0\"/>\n"
                 " <task url=\"u3\" path=\"p3\" threads=\"1\" size=\"5\" offset=\"4294967298\">\n"
                 "  <part id=\"7\" start=\"x\" end=\"9\" completed=\"9\"/>\n"
                 " </task>\n"
                 " <task url=\"u4\" path=\"p4\" threads=\"1\" size=\"5\" offset=\"many\"/>\n"
                 " <task url=\"u1\" path=\"later\" threads=\"2\" size=\"6\" offset=\"0\"/>\n"
                 "</downloadTasks>\n");
        CHttpDownloadHelper store(m_path);
        QString message;
        QVERIFY(store.loadTasksToContent(&message));
        TaskData data;
        QVERIFY(!store.getTask(QStringLiteral("u2"), &data));  // no path: skipped
        QVERIFY(!store.getTask(QStringLiteral("u4"), &data));  // offset not a number: skipped
        QVERIFY(store.getTask(QStringLiteral("u1"), &data));
        QCOMPARE(data.path, QStringLiteral("later"));  // the later record wins
        QVERIFY(store.getTask(QStringLiteral("u3"), &data));
        QCOMPARE(data.offset, 2);  // the low 32 bits
        // One bad number does not drop the piece but resets its range: start "x" is unreadable, so
        // end and completed become 0 as well, although both say 9. The id is kept.
        QCOMPARE(data.pieces.size(), 1);
        QCOMPARE(data.pieces.at(0).id, 7);
        QCOMPARE(data.pieces.at(0).start, qint64(0));
        QCOMPARE(data.pieces.at(0).end, qint64(0));
        QCOMPARE(data.pieces.at(0).completed, qint64(0));
    }

    void unreadableFiles() {
        writeAll(m_path, "<downloadTasks><task url=");
        CHttpDownloadHelper store(m_path);
        // This record exists only in memory. The failed load below must drop it, so that a caller
        // never goes on with a mix of old records and a broken file.
        store.addTaskToContent(record(QStringLiteral("kept?")));
        QString message = QStringLiteral("untouched");
        QVERIFY(!store.loadTasksToContent(&message));
        QVERIFY(QRegularExpression(QStringLiteral(".+ at line:\\d+,col:\\d+$")).match(message).hasMatch());
        QVERIFY(store.getAllTaskData().isEmpty());

        // A log larger than a resume log may be is refused before it is read.
        QByteArray large = "<downloadTasks></downloadTasks>";
        // Blanks after the root element are legal XML, so the padded text is well formed and only
        // its length, one byte over the limit, can be the reason for the refusal.
        large += QByteArray(int(CXmlReader::kMaxResumeLogBytes + 1 - large.size()), ' ');
        writeAll(m_path, large);
        QVERIFY(!store.loadTasksToContent(&message));
        QVERIFY2(message.contains(QStringLiteral("is %1 bytes long, more than %2 bytes")
                                      .arg(CXmlReader::kMaxResumeLogBytes + 1)
                                      .arg(CXmlReader::kMaxResumeLogBytes)),
                 qPrintable(message));
        QVERIFY(store.getAllTaskData().isEmpty());

        // A log that does not exist is no damage: the load returns false but leaves the message
        // alone, which lets a caller tell the two cases apart. The helper keeps the new path even
        // so.
        const QString missing = m_path + QStringLiteral(".none");
        message = QStringLiteral("untouched");
        QVERIFY(!store.loadTasksToContent(missing, &message));
        QCOMPARE(message, QStringLiteral("untouched"));
        QCOMPARE(store.filePath(), missing);
    }

    void pieceBookkeeping() {
        CHttpDownloadHelper store(m_path);
        const QString url = QStringLiteral("http://h/f.zip");
        // A piece needs the record of its task, so without one the add returns false and the
        // removal below counts 0.
        QVERIFY(!store.addUnfiniedPiecesToContent(url, CFilePiece(1, 0, 9, 0)));
        store.setPieceDoneBytes(url, 1, 5);  // no record: nothing happens
        QCOMPARE(store.removePiece(url, 1), 0);
        store.addTaskToContent(record(url));
        store.addUnfiniedPiecesToContent(url, CFilePiece(1, 0, 9, 0));
        store.addUnfiniedPiecesToContent(url, CFilePiece(2, 10, 19, 0));
        // Adding id 1 again replaces the earlier piece and puts the new one at the end: the ids go
        // from 1, 2 to 2, 1, and completed from 0 to 4.
        store.addUnfiniedPiecesToContent(url, CFilePiece(1, 0, 9, 4));
        const QList<CFilePiece> pieces = store.getUnfiniedPieces(url);
        QCOMPARE(pieces.size(), 2);
        QCOMPARE(pieces.at(1).id, 1);
        QCOMPARE(pieces.at(1).completed, qint64(4));
        QCOMPARE(store.getPieceDoneBytes(url, 1), 4LL);
        QCOMPARE(store.removePiece(url, 1), 1);
        QCOMPARE(store.removePiece(url, 1), 0);
        // -1 stands for an unknown piece, since 0 is a valid count for one that has received
        // nothing.
        QCOMPARE(store.getPieceDoneBytes(url, 1), -1LL);
        store.removeTask(url);
        QVERIFY(!store.getTask(url, nullptr));
        QCOMPARE(store.getFileSize(url), qint64(-1));
    }

    void logWriter() {
        const QString folder = cvtest::temporaryHome() + QStringLiteral("/dl-logs");
        // The test creates neither dl-logs nor nested itself; the first write has to bring the
        // folders about.
        const QString file = folder + QStringLiteral("/nested/run.log");
        CDownloadLogUtils::info(file, QStringLiteral("first"));
        CDownloadLogUtils::warn(file, QStringLiteral("second"));
        const QList<QByteArray> lines = readAll(file).split('\n');
        // Two messages, each closed by a line feed, split into three parts, the last one empty.
        // The count also shows that the second call appended to the file.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).endsWith(" INFO  - first"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} WARN  - second$"))
                    .match(QString::fromUtf8(lines.at(1)))
                    .hasMatch());
        // Given a folder in place of a file, the writer puts the line into log.elf inside it.
        CDownloadLogUtils::error(folder, QStringLiteral("into the folder"));
        QVERIFY(readAll(folder + QStringLiteral("/log.elf")).contains(" ERROR  - into the folder\n"));
        const QStringList before = QDir(folder).entryList(QDir::Files);
        // Without a path the message is dropped and no file may appear in the folder, which is why
        // its listing is taken before and after.
        CDownloadLogUtils::fatal(QString(), QStringLiteral("nowhere"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), before);
    }
};

CV_TEST_MAIN(TestDownloadResumeLog)
#include "tst_downloadresumelog.moc"
