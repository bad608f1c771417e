// The downloader's value types: the error value and its texts, pieces, the task's
// paths and record, the chunk size from the settings and the cut into pieces.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include "downloader/cdownloadtask.h"
#include "downloader/cdripwatch.h"
#include "downloader/cfilepiece.h"
#include "downloader/cfileversion.h"
#include "downloader/cflushedranges.h"
#include "downloader/chttpdownloadtask.h"
#include "downloader/chttpdownloadworker.h"
#include "downloader/cnetworkerror.h"
#include "downloader/taskdata.h"
#include "foundation/cfileutils.h"
#include "foundation/cioutils.h"
#include "testhome.h"

namespace {
QString filled(int code, const QString& text) {
    return QStringLiteral("Code:%0, Description: %1").arg(code).arg(text);
}

class PlainTask : public CDownloadTask {
public:
    explicit PlainTask(const QString& path) : CDownloadTask(path) {}
    void start() override {}
    void stop() override {}
};
}  // namespace

class TestDownloadTypes : public QObject {
    Q_OBJECT

private slots:
    // One rule for every answer of a download: a validator that both the size answer and
    // the answer name decides, an ETag by weak comparison ("W/" ignored); If-Range sends
    // a strong ETag, else Last-Modified, never a weak ETag.
    void fileVersion_data() {
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("answerEtag");
        QTest::addColumn<QByteArray>("answerDate");
        QTest::addColumn<bool>("contradicted");
        QTest::addColumn<QByteArray>("ifRange");
        const QByteArray d1("Tue, 01 Dec 2026 10:00:00 GMT");
        const QByteArray d2("Wed, 02 Dec 2026 10:00:00 GMT");
        QTest::newRow("same strong ETag")
            << QByteArray("\"a\"") << d1 << QByteArray("\"a\"") << QByteArray() << false << QByteArray("\"a\"");
        QTest::newRow("other strong ETag") << QByteArray("\"a\"") << QByteArray() << QByteArray("\"b\"") << QByteArray()
                                           << true << QByteArray("\"a\"");
        QTest::newRow("weak, then strong, same tag")
            << QByteArray("W/\"a\"") << d1 << QByteArray("\"a\"") << d1 << false << d1;
        QTest::newRow("weak, other tag") << QByteArray("W/\"a\"") << QByteArray() << QByteArray("W/\"b\"")
                                         << QByteArray() << true << QByteArray();
        QTest::newRow("same ETag, other date")
            << QByteArray("\"a\"") << d1 << QByteArray("\"a\"") << d2 << true << QByteArray("\"a\"");
        QTest::newRow("answer names nothing")
            << QByteArray("\"a\"") << d1 << QByteArray() << QByteArray() << false << QByteArray("\"a\"");
        QTest::newRow("dates only, same") << QByteArray() << d1 << QByteArray() << d1 << false << d1;
    }
    void fileVersion() {
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, answerEtag);
        QFETCH(QByteArray, answerDate);
        QFETCH(bool, contradicted);
        QFETCH(QByteArray, ifRange);
        const CFileVersion version(etag, date);
        const CFileVersion answer(answerEtag, answerDate);
        QCOMPARE(version.contradictedBy(answer), contradicted);
        QCOMPARE(version.ifRange(), ifRange);
    }

    void freshErrorHasNone() {
        CNetworkError error;
        QVERIFY(!error.hasError());
        QCOMPARE(error.toString(), filled(0, QStringLiteral("No error")));
    }

    void errorTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("not found") << 203
                                   << filled(203, QStringLiteral("The remote content was not found at the server "
                                                                 "(similar to HTTP error 404)."));
        QTest::newRow("refused") << 1
                                 << filled(1, QStringLiteral("The remote server refused the connection (the server is "
                                                             "not accepting requests)."));
        QTest::newRow("protocol failure") << 399
                                          << filled(399, QStringLiteral("A breakdown in protocol was detected (parsing "
                                                                        "error, invalid or unexpected responses, "
                                                                        "etc.)."));
        QTest::newRow("no text: 8") << 8 << QStringLiteral("Code:8, Description: Unknown error.");
        QTest::newRow("no text: 206") << 206 << QStringLiteral("Code:206, Description: Unknown error.");
        QTest::newRow("no text: 401") << 401 << QStringLiteral("Code:401, Description: Unknown error.");
    }
    void errorTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        CNetworkError error(static_cast<QNetworkReply::NetworkError>(code));
        QVERIFY(error.hasError());
        QCOMPARE(error.toString(), text);
    }

    void roamingTextKeepsItsRuns() {
        const QString text = CNetworkError(QNetworkReply::TemporaryNetworkFailureError).toString();
        const QString run = QStringLiteral(" ") + QString(15, QLatin1Char('\t')) + QStringLiteral("   ");
        const QString expected = QStringLiteral(
                                     "The connection was broken due to disconnection from the network, "
                                     "however the system has initiated") +
                                 run +
                                 QStringLiteral(
                                     "roaming to another access point. The request should be resubmitted "
                                     "and will be processed as soon as") +
                                 run + QStringLiteral("the connection is re-established.");
        QCOMPARE(expected.size(), 267);
        QCOMPARE(text, filled(7, expected));
    }

    void userDefinedError() {
        CNetworkError error;
        error.setUserDefinedError(QString());
        QCOMPARE(int(error.error()), 400);
        QVERIFY(error.hasError());
        QCOMPARE(error.toString(), QStringLiteral("Code:400, Description: "));

        error.setUserDefinedError(QStringLiteral("Unable to retrieve file header."));
        QCOMPARE(error.toString(), filled(400, QStringLiteral("Unable to retrieve file header.")));

        // A later code wins over the stored text, which stays.
        error.setError(QNetworkReply::NoError);
        QVERIFY(!error.hasError());
        QCOMPARE(error.userDefinedErrorString(), QStringLiteral("Unable to retrieve file header."));
        QCOMPARE(error.toString(), filled(0, QStringLiteral("No error")));
        error.setError(QNetworkReply::TimeoutError);
        QCOMPARE(error.toString(), filled(4, QStringLiteral("The connection to the remote server timed out.")));
    }

    void copiesCarryNoParent() {
        QObject parent;
        CNetworkError original(QNetworkReply::HostNotFoundError, &parent);
        original.setUserDefinedError(QStringLiteral("text"));
        CNetworkError copy(original);
        QCOMPARE(copy.parent(), nullptr);
        QCOMPARE(int(copy.error()), 400);
        QCOMPARE(copy.userDefinedErrorString(), QStringLiteral("text"));
        CNetworkError assigned(QNetworkReply::NoError, &parent);
        assigned = CNetworkError(QNetworkReply::TimeoutError);
        QCOMPARE(assigned.parent(), &parent);
        QCOMPARE(assigned.error(), QNetworkReply::TimeoutError);
        CNetworkError::registerMetaType();
        QVERIFY(QMetaType::type("CNetworkError") != QMetaType::UnknownType);
    }

    void pieces() {
        QObject parent;
        CFilePiece piece(3, 10, 19, 4, &parent);
        CFilePiece copy(piece);
        QCOMPARE(copy.parent(), nullptr);
        QCOMPARE(copy.id, 3);
        QCOMPARE(copy.start, qint64(10));
        QCOMPARE(copy.end, qint64(19));
        QCOMPARE(copy.completed, qint64(4));
        QVERIFY(CFilePiece(3, 0, 5, 0) == CFilePiece(3, 100, 200, 7));
        QVERIFY(!(CFilePiece(3, 0, 5, 0) == CFilePiece(4, 0, 5, 0)));
        copy.clear();
        CFilePiece fresh;
        QCOMPARE(copy.id, -1);
        QCOMPARE(fresh.id, -1);
        QCOMPARE(copy.start + copy.end + copy.completed, qint64(0));
        QCOMPARE(fresh.start + fresh.end + fresh.completed, qint64(0));
    }

    // Ranges written out of order: only the contiguous prefix counts, and ranges
    // beyond a gap join it once the gap is filled. Each range is "from:length".
    void flushedRanges_data() {
        QTest::addColumn<qint64>("startPrefix");
        QTest::addColumn<QStringList>("ranges");
        QTest::addColumn<QList<qint64>>("prefixes");  // after each range
        QTest::addColumn<qint64>("beyond");           // bytes waiting beyond a gap at the end
        QTest::newRow("in order") << qint64(0) << QStringList{"0:10", "10:10", "20:5"} << QList<qint64>{10, 20, 25}
                                  << qint64(0);
        QTest::newRow("first range late")
            << qint64(0) << QStringList{"10:10", "20:10", "0:10"} << QList<qint64>{0, 0, 30} << qint64(0);
        QTest::newRow("gap stays") << qint64(0) << QStringList{"0:10", "20:10", "40:10"} << QList<qint64>{10, 10, 10}
                                   << qint64(20);
        QTest::newRow("middle fills two gaps") << qint64(0) << QStringList{"20:10", "0:10", "40:5", "30:10", "10:10"}
                                               << QList<qint64>{0, 10, 10, 10, 45} << qint64(0);
        QTest::newRow("resumed piece") << qint64(100) << QStringList{"110:5", "100:10"} << QList<qint64>{100, 115}
                                       << qint64(0);
        QTest::newRow("overlap and repeats") << qint64(0) << QStringList{"5:10", "10:10", "5:10", "0:3", "0:6"}
                                             << QList<qint64>{0, 0, 0, 3, 20} << qint64(0);
        QTest::newRow("below the prefix and empty")
            << qint64(50) << QStringList{"0:20", "60:0", "50:1"} << QList<qint64>{50, 50, 51} << qint64(0);
    }
    void flushedRanges() {
        QFETCH(qint64, startPrefix);
        QFETCH(QStringList, ranges);
        QFETCH(QList<qint64>, prefixes);
        QFETCH(qint64, beyond);
        CFlushedRanges written;
        written.reset(startPrefix);
        QList<qint64> got;
        for (const QString& range : ranges)
            got << written.add(range.section(':', 0, 0).toLongLong(), range.section(':', 1, 1).toLongLong());
        QCOMPARE(got, prefixes);
        QCOMPARE(written.prefix(), prefixes.last());
        QCOMPARE(written.beyondPrefix(), beyond);
    }

    // The drip rule of one download: all its answers' bytes together, over one stall
    // bound of time in which answers were coming. Events: "start@T" (xN: N answers at
    // once), "end@T", "bytes:N", "check@T"; a check's result is "d" (drip) or "-".
    void dripWatch_data() {
        QTest::addColumn<int>("bound");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("checks");
        QTest::addColumn<int>("underWay");  // answers under way at the end
        // 15,000 B/s shared by 40 answers: each well under 1 KiB/s, together far over.
        QTest::newRow("slow line shared by 40 answers, 60 s bound")
            << 60000 << QStringList{"start@0x40", "bytes:450000", "check@30000", "bytes:450000", "check@60000"} << "--"
            << 40;
        // 64 KiB ranges at 20,000 B/s: answers end and others start all the time.
        QTest::newRow("short answers at 20,000 B/s, 5 s bound")
            << 5000 << QStringList{"start@0x40", "bytes:65536", "end@3000",   "start@3000",   "bytes:34464",
                                   "check@5000", "end@6000",    "start@6000", "bytes:100000", "check@10000"}
            << "--" << 40;
        QTest::newRow("drip on every connection, 40 B/s in all")
            << 5000 << QStringList{"start@0x8", "bytes:200", "check@4999", "check@5000"} << "-d" << 8;
        QTest::newRow("just under 1 KiB/s") << 5000 << QStringList{"start@0", "bytes:5119", "check@5000"} << "d" << 1;
        QTest::newRow("exactly 1 KiB/s") << 5000 << QStringList{"start@0", "bytes:5120", "check@5000"} << "-" << 1;
        QTest::newRow("one fast answer among drips")
            << 5000 << QStringList{"start@0x7", "bytes:35", "start@100", "bytes:6000", "check@5000"} << "-" << 8;
        // Waiting for headers or between answers is the request bound's business.
        QTest::newRow("time without answers does not count")
            << 5000 << QStringList{"start@0",     "bytes:100",   "end@1000",   "check@20000",
                                   "start@30000", "check@33999", "check@34000"}
            << "--d" << 1;
        QTest::newRow("a judged window starts afresh")
            << 5000 << QStringList{"start@0", "bytes:6000", "check@5000", "check@9999", "check@10000"} << "--d" << 1;
        QTest::newRow("once a drip, always one")
            << 5000 << QStringList{"start@0", "check@5000", "bytes:1000000", "check@20000"} << "dd" << 1;
        QTest::newRow("no answer yet") << 5000 << QStringList{"check@100000"} << "-" << 0;
        QTest::newRow("no bound") << 0 << QStringList{"start@0", "check@100000"} << "-" << 1;
        QTest::newRow("an end without a start is ignored")
            << 5000 << QStringList{"end@0", "start@0", "end@1000", "end@1000", "check@100000"} << "-" << 0;
    }
    void dripWatch() {
        QFETCH(int, bound);
        QFETCH(QStringList, events);
        QFETCH(QString, checks);
        QFETCH(int, underWay);
        CDripWatch watch;
        QString got;
        for (const QString& event : events) {
            const QString what = event.section(QRegularExpression(QStringLiteral("[@:]")), 0, 0);
            const QString rest = event.section(QRegularExpression(QStringLiteral("[@:]")), 1);
            const qint64 value = rest.section(QLatin1Char('x'), 0, 0).toLongLong();
            const int times = rest.contains(QLatin1Char('x')) ? rest.section(QLatin1Char('x'), 1).toInt() : 1;
            if (what == QLatin1String("start"))
                for (int i = 0; i < times; ++i) watch.answerStarted(value);
            else if (what == QLatin1String("end"))
                watch.answerEnded(value);
            else if (what == QLatin1String("bytes"))
                watch.bytesArrived(value);
            else
                got += watch.isDrip(value, bound) ? QLatin1Char('d') : QLatin1Char('-');
        }
        QCOMPARE(got, checks);
        QCOMPARE(watch.answersUnderWay(), underWay);
    }

    void taskPaths() {
        PlainTask absolute(QStringLiteral("/a/b/c.zip"));
        QCOMPARE(absolute.savePath(), QStringLiteral("/a/b"));
        QCOMPARE(absolute.fileName(), QStringLiteral("c.zip"));
        QCOMPARE(absolute.fullPath(), QStringLiteral("/a/b/c.zip"));
        QCOMPARE(absolute.state(), 0);
        PlainTask relative(QStringLiteral("sub/d.zip"));
        const QString app = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
        QCOMPARE(relative.fullPath(), app + QStringLiteral("/sub/d.zip"));
    }

    void records() {
        TaskData empty;
        QCOMPARE(empty.size, qint64(0));
        QVERIFY(empty.url.isEmpty());
        CHttpDownloadTask task(QUrl(QStringLiteral("http://Example.COM/Path/File.ZIP")), QStringLiteral("/x/f.zip"));
        const TaskData data = task.taskStatus();
        QCOMPARE(data.url, QStringLiteral("http://example.com/path/file.zip"));
        QCOMPARE(data.size, qint64(-1));
        QCOMPARE(data.threads, 5);
        QVERIFY(data.path.isEmpty());
        QCOMPARE(task.tmpFullFileName(), QStringLiteral("/x/f.zip.avpart"));
        task.setThreadCount(-1);
        QCOMPARE(task.downLoadThreadCount(), 5);
        task.setThreadCount(2);
        QCOMPARE(task.downLoadThreadCount(), 2);
    }

    void chunkSize_data() {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<qint64>("chunk");
        QTest::newRow("absent") << QVariant() << qint64(1572864);
        QTest::newRow("16") << QVariant(16) << qint64(1572864);
        QTest::newRow("0") << QVariant(0) << qint64(524288);
        QTest::newRow("40") << QVariant(40) << qint64(3145728);
        QTest::newRow("not a number") << QVariant(QStringLiteral("many")) << qint64(524288);
        // Values that give no usable length fall back to the default.
        QTest::newRow("-8") << QVariant(-8) << qint64(1572864);
        QTest::newRow("-100") << QVariant(-100) << qint64(1572864);
        QTest::newRow("huge") << QVariant(100000) << qint64(1572864);
        // The edges of the values whose length is a positive 32-bit number.
        QTest::newRow("-7") << QVariant(-7) << qint64(65536);
        QTest::newRow("32759") << QVariant(32759) << qint64(2147418112);
        QTest::newRow("32760") << QVariant(32760) << qint64(1572864);
        QTest::newRow("more digits than any number")
            << QVariant(QStringLiteral("123456789012345678901234567890")) << qint64(1572864);
        QTest::newRow("blanks around") << QVariant(QStringLiteral(" 12 ")) << qint64(1310720);
    }
    void chunkSize() {
        QFETCH(QVariant, setting);
        QFETCH(qint64, chunk);
        {
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            if (setting.isValid())
                settings.setValue(QStringLiteral("program/chunksize"), setting);
            else
                settings.remove(QStringLiteral("program/chunksize"));
        }
        QCOMPARE(CHttpDownloadTask::chunkSize(), chunk);
        QCOMPARE(CHttpDownloadWorker::chunkSize(), chunk);
    }

    void split_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<qint64>("pieceSize");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("lastStart");
        QTest::newRow("10,000,000 / 1") << qint64(10000000) << 1 << qint64(1572864) << qint64(3145728) << 4
                                        << qint64(9437184);
        QTest::newRow("3,145,729 / 1") << qint64(3145729) << 1 << qint64(1572864) << qint64(3145728) << 2
                                       << qint64(3145728);
        QTest::newRow("100,000,000 / 1") << qint64(100000000) << 1 << qint64(1572864) << qint64(20000000) << 5
                                         << qint64(80000000);
        QTest::newRow("100,000,000 / 2") << qint64(100000000) << 2 << qint64(1572864) << qint64(10000000) << 10
                                         << qint64(90000000);
        QTest::newRow("10,000,000 / 1, chunk 0")
            << qint64(10000000) << 1 << qint64(524288) << qint64(2000000) << 5 << qint64(8000000);
        QTest::newRow("empty") << qint64(0) << 1 << qint64(1572864) << qint64(3145728) << 0 << qint64(0);
        // Beyond 32 bits the pieces still cover the file exactly.
        QTest::newRow("2.5 GB / 1") << qint64(2500000000LL) << 1 << qint64(1572864) << qint64(500000000) << 5
                                    << qint64(2000000000LL);
        QTest::newRow("30 GB / 1") << qint64(30000000000LL) << 1 << qint64(1572864) << qint64(-1) << -1 << qint64(-1);
    }
    void split() {
        QFETCH(qint64, size);
        QFETCH(int, threads);
        QFETCH(qint64, chunk);
        QFETCH(qint64, pieceSize);
        QFETCH(int, count);
        QFETCH(qint64, lastStart);
        qint64 computed = 0;
        const QList<CFilePiece> pieces = CHttpDownloadTask::splitPieces(size, threads, chunk, 0, &computed);
        if (pieceSize >= 0) QCOMPARE(computed, pieceSize);
        if (count >= 0) QCOMPARE(pieces.size(), count);
        if (!pieces.isEmpty() && lastStart >= 0) QCOMPARE(pieces.last().start, lastStart);
        // Whatever the size: contiguous, numbered from 1, ending at the last byte.
        qint64 next = 0;
        for (int i = 0; i < pieces.size(); ++i) {
            QCOMPARE(pieces.at(i).id, i + 1);
            QCOMPARE(pieces.at(i).start, next);
            QVERIFY(pieces.at(i).end >= pieces.at(i).start);
            QCOMPARE(pieces.at(i).completed, qint64(0));
            next = pieces.at(i).end + 1;
        }
        QCOMPARE(next, size);
        // Pieces after the offset only.
        if (pieces.size() > 2) {
            const QList<CFilePiece> rest = CHttpDownloadTask::splitPieces(size, threads, chunk, 2, nullptr);
            QCOMPARE(rest.size(), pieces.size() - 2);
            QCOMPARE(rest.first().id, 3);
            QCOMPARE(rest.first().start, pieces.at(2).start);
        }
    }

    // The temporary file takes its full length at once, also beyond 4 GiB.
    void createFileAtFullLength() {
        const QString path = cvtest::temporaryHome() + QStringLiteral("/made/deep/file.avpart");
        QVERIFY(CFileUtils::createFile(path, 5LL * 1024 * 1024 * 1024 + 3, true));
        QCOMPARE(QFileInfo(path).size(), 5LL * 1024 * 1024 * 1024 + 3);
        QVERIFY(CFileUtils::createFile(path, 0, false));
        QCOMPARE(QFileInfo(path).size(), 5LL * 1024 * 1024 * 1024 + 3);
        QVERIFY(CFileUtils::createFile(path, 100, false));
        QCOMPARE(QFileInfo(path).size(), qint64(100));
        QVERIFY(!CFileUtils::createFile(cvtest::temporaryHome(), 10, false));
        QFile::remove(path);
    }
};

CV_TEST_MAIN(TestDownloadTypes)
#include "tst_downloadtypes.moc"
