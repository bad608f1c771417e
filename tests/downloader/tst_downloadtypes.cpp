// The downloader's value types: the error value and its texts, pieces, the task's
// paths and record, the chunk size from the settings and the cut into pieces.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>
#include <ctime>

#include "downloader/cdownloadtask.h"
#include "downloader/cdownloadwatch.h"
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
// The process's local time zone set for one scope, the one before put back however the
// scope ends.
class LocalZone {
public:
    // An empty zone makes the object do nothing, so a test row can leave the zone as it is. The
    // members are initialised before the body runs, so the old value is read before TZ is
    // overwritten. Whether TZ was set is kept apart from its value, because qgetenv gives an empty
    // array both for an unset and for an empty variable.
    explicit LocalZone(const QByteArray& zone)
        : m_set(!zone.isEmpty()), m_had(qEnvironmentVariableIsSet("TZ")), m_before(qgetenv("TZ")) {
        if (!m_set) return;
        qputenv("TZ", zone);
        // tzset makes the C library read TZ anew; changing the variable alone need not reach local
        // time conversions that are already set up.
        tzset();
    }
    // A variable that was not there before is removed and not set to an empty value, as the C
    // library may read an empty TZ as UTC instead of the system's zone.
    ~LocalZone() {
        if (!m_set) return;
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }
    // A copy would put the zone back a second time when its own scope ends, and could undo a zone
    // set in between.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    const bool m_set;
    const bool m_had;
    const QByteArray m_before;
};

// QString::arg fills the lowest numbered marker first, so the code goes to %0 and the text to %1:
// filled(0, "No error") gives "Code:0, Description: No error". The text goes in last, so a percent
// sign in it is not taken for a marker.
QString filled(int code, const QString& text) {
    return QStringLiteral("Code:%0, Description: %1").arg(code).arg(text);
}

// CDownloadTask is given empty start and stop here, so that its handling of paths can be tested
// without a transfer.
class PlainTask : public CDownloadTask {
public:
    explicit PlainTask(const QString& path) : CDownloadTask(path) {}
    void start() override {}
    void stop() override {}
};
}  // namespace

// QtTest runs a slot once for each row of the function of the same name ending in _data. QFETCH
// finds a column by its name and type, so a renamed or retyped column has to be changed in both
// functions. Rows give the expected results as literals, not computed by the code under test.
class TestDownloadTypes : public QObject {
    Q_OBJECT

private slots:
    // One rule for every answer of a download: a validator that both the size answer and
    // the answer name decides, an ETag by weak comparison ("W/" ignored); If-Range sends
    // a strong ETag, else Last-Modified, never a weak ETag.
    void fileVersion_data() {
        // The first two columns are what the download already knows, the next two what a later
        // answer names. The last column belongs to the known version, not to the answer.
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("answerEtag");
        QTest::addColumn<QByteArray>("answerDate");
        QTest::addColumn<bool>("contradicted");
        QTest::addColumn<QByteArray>("ifRange");
        const QByteArray d1("Tue, 01 Dec 2026 10:00:00 GMT");
        const QByteArray d2("Wed, 02 Dec 2026 10:00:00 GMT");
        // The answer names no date, so the known date d1 plays no part and the equal ETags decide.
        QTest::newRow("same strong ETag")
            << QByteArray("\"a\"") << d1 << QByteArray("\"a\"") << QByteArray() << false << QByteArray("\"a\"");
        QTest::newRow("other strong ETag") << QByteArray("\"a\"") << QByteArray() << QByteArray("\"b\"") << QByteArray()
                                           << true << QByteArray("\"a\"");
        // W/"a" and "a" are the same tag by weak comparison, so nothing is contradicted. The known
        // ETag is weak, though, so If-Range falls back to the date d1.
        QTest::newRow("weak, then strong, same tag")
            << QByteArray("W/\"a\"") << d1 << QByteArray("\"a\"") << d1 << false << d1;
        // With a weak ETag and no date nothing is left that If-Range could send, hence the empty
        // value.
        QTest::newRow("weak, other tag") << QByteArray("W/\"a\"") << QByteArray() << QByteArray("W/\"b\"")
                                         << QByteArray() << true << QByteArray();
        // Equal ETags do not settle it alone: the two dates are named on both sides and differ,
        // and one such difference is enough.
        QTest::newRow("same ETag, other date")
            << QByteArray("\"a\"") << d1 << QByteArray("\"a\"") << d2 << true << QByteArray("\"a\"");
        // An answer without validators has nothing to disagree with, so it counts as the same
        // file.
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

    // A default error carries code 0, which is QNetworkReply::NoError, and still has a text to
    // show.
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
        // This code and the next two have no text of their own. They share one fallback but still
        // count as errors, since hasError goes by the code and not by the text.
        QTest::newRow("no text: 8") << 8 << QStringLiteral("Code:8, Description: Unknown error.");
        QTest::newRow("no text: 206") << 206 << QStringLiteral("Code:206, Description: Unknown error.");
        QTest::newRow("no text: 401") << 401 << QStringLiteral("Code:401, Description: Unknown error.");
    }
    void errorTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        // The rows hold plain numbers, so the cast is needed to build the error from them.
        CNetworkError error(static_cast<QNetworkReply::NetworkError>(code));
        QVERIFY(error.hasError());
        QCOMPARE(error.toString(), text);
    }

    // The blanks and tabs inside the message are part of it and must be reproduced exactly. Each
    // run is one blank, 15 tabs and three blanks, 19 characters, and it occurs twice.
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
        // This checks the expectation itself before it is used: 229 characters of words plus two
        // runs of 19 make 267.
        QCOMPARE(expected.size(), 267);
        QCOMPARE(text, filled(7, expected));
    }

    void userDefinedError() {
        CNetworkError error;
        // Setting a text switches the code to 400 even when the text is empty. The description
        // then stays empty and the fallback for unknown codes is not used.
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

    // Copying and assigning carry the code and the text, but never the QObject parent: a copy
    // starts without one, and an assigned object keeps the one it had.
    void copiesCarryNoParent() {
        // The parent is declared first, so it is destroyed last. The errors on the stack then
        // detach themselves from it; in the other order it would try to delete them.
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
        // The lookup goes by the name as a string, so this fails if the type is registered under
        // another name or not at all.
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
        // Two pieces are equal when their ids are, whatever their ranges and progress: id 3 with 0
        // to 5 equals id 3 with 100 to 200. A search in a list therefore finds a piece by its
        // number.
        QVERIFY(CFilePiece(3, 0, 5, 0) == CFilePiece(3, 100, 200, 7));
        QVERIFY(!(CFilePiece(3, 0, 5, 0) == CFilePiece(4, 0, 5, 0)));
        // Clearing has to lead to the same state as the default constructor: id -1, which is no
        // piece number as those start from 1, and zeros elsewhere.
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
        // The start prefix is the position up to which bytes are already written before the first
        // range arrives. Positions in the ranges are counted on the same scale, not from that
        // prefix.
        QTest::addColumn<qint64>("startPrefix");
        QTest::addColumn<QStringList>("ranges");
        QTest::addColumn<QList<qint64>>("prefixes");  // after each range
        QTest::addColumn<qint64>("beyond");           // bytes waiting beyond a gap at the end
        QTest::newRow("in order") << qint64(0) << QStringList{"0:10", "10:10", "20:5"} << QList<qint64>{10, 20, 25}
                                  << qint64(0);
        // 10:10 and 20:10 have to wait, since bytes 0 to 9 are missing, and the prefix stays 0.
        // Then 0:10 moves it to 10, and the waiting ranges take it on to 20 and 30.
        QTest::newRow("first range late")
            << qint64(0) << QStringList{"10:10", "20:10", "0:10"} << QList<qint64>{0, 0, 30} << qint64(0);
        // After 0:10 the prefix is 10 and bytes 10 to 19 never arrive. The ranges at 20 and 40 go
        // on waiting, 10 bytes each, which makes 20 beyond the prefix.
        QTest::newRow("gap stays") << qint64(0) << QStringList{"0:10", "20:10", "40:10"} << QList<qint64>{10, 10, 10}
                                   << qint64(20);
        // When 30:10 arrives, the bytes from 20 to 44 are there without a hole, but 10 to 19 are
        // not, so the prefix stays at 10. The last range closes that gap and the prefix jumps to
        // 45 in one step.
        QTest::newRow("middle fills two gaps") << qint64(0) << QStringList{"20:10", "0:10", "40:5", "30:10", "10:10"}
                                               << QList<qint64>{0, 10, 10, 10, 45} << qint64(0);
        // Bytes below 100 were written earlier. 110:5 waits for the gap at 100, then 100:10 moves
        // the prefix to 110 and on to 115.
        QTest::newRow("resumed piece") << qint64(100) << QStringList{"110:5", "100:10"} << QList<qint64>{100, 115}
                                       << qint64(0);
        // 5:10 and 10:10 overlap and together cover 5 to 19; the repeated 5:10 adds nothing. 0:3
        // leaves bytes 3 and 4 open, and 0:6 closes them with an overlap of one byte, so the
        // prefix goes from 3 to 20. Bytes that arrived twice must not be left over as waiting.
        QTest::newRow("overlap and repeats") << qint64(0) << QStringList{"5:10", "10:10", "5:10", "0:3", "0:6"}
                                             << QList<qint64>{0, 0, 0, 3, 20} << qint64(0);
        // 0:20 lies below the prefix of 50 and must not move it back. 60:0 is empty and must not
        // be kept as waiting, and 50:1 moves the prefix to 51.
        QTest::newRow("below the prefix and empty")
            << qint64(50) << QStringList{"0:20", "60:0", "50:1"} << QList<qint64>{50, 50, 51} << qint64(0);
    }
    void flushedRanges() {
        QFETCH(qint64, startPrefix);
        QFETCH(QStringList, ranges);
        QFETCH(QList<qint64>, prefixes);
        QFETCH(qint64, beyond);
        CFlushedRanges written;
        // The reset has to come before the first range, as it sets the position from which the
        // prefix grows.
        written.reset(startPrefix);
        QList<qint64> got;
        for (const QString& range : ranges)
            got << written.add(range.section(':', 0, 0).toLongLong(), range.section(':', 1, 1).toLongLong());
        QCOMPARE(got, prefixes);
        // What the last add returned and what prefix reports must be the same number; the rows
        // therefore need at least one range.
        QCOMPARE(written.prefix(), prefixes.last());
        QCOMPARE(written.beyondPrefix(), beyond);
    }

    // The rule one download's workers ask, without a network: answers and times in;
    // tries, pauses, requests in flight and the verdict out. Events "T op args" at T
    // ms, ranges named by letters (a range keeps its tries across its requests):
    // "send a b" (a slot for each, "a:ok" or "a:wait"; "send 40": forty ranges r1 ...), "start a" (its answer brings
    // the range), "bytes a N", "end a", "busy a [RETRY-AFTER-MS]", "nodata a", "cut a",
    // "refused a" (each "a:again+PAUSE" or "a:fail"; "busy a |RETRY-AFTER|DATE" reads the
    // answer's two headers as a worker does), "judge" ("moving", "restart",
    // "fail"), "restarts" (the ranges a slow window asks again), "limit", "failure".
    void downloadWatch_data() {
        // The bound is in milliseconds and serves both as the length of the window that judge
        // looks at and as the longest pause; 0 switches the judging off. The trace joins the
        // replies in order, and events such as start, bytes and end leave nothing in it.
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("mostInFlight");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("trace");
        // Nothing is receiving, so the pause holds for the whole download and not just for the
        // range that was told to wait. Asked at 50 with 1000 ms, it ends at 1050: c waits at 60, a
        // still waits at 1049, and at 1050 all three are sent. The limit stays at 8.
        QTest::newRow("busy with Retry-After while nothing receives: the download pauses")
            << 60000 << 8 << QStringList{"0 send a b",  "50 busy a 1000",  "50 busy b 1000", "60 send c",
                                         "1049 send a", "1050 send a b c", "limit"}
            << "a:ok b:ok a:again+1000 b:again+1000 c:wait a:wait a:ok b:ok c:ok limit=8";
        // A pause for an hour is one bound.
        QTest::newRow("busy without Retry-After: pauses grow from 1 s, never past the bound")
            << 5000 << 8
            << QStringList{"0 send a",     "0 busy a",      "1000 send a",       "1000 busy a",  "3000 send a",
                           "3000 busy a",  "7000 send a",   "7000 busy a",       "12000 send a", "12000 busy a 3600000",
                           "17000 send a", "17000 start a", "17000 bytes a 100", "17000 busy a"}
            << "a:ok a:again+1000 a:ok a:again+2000 a:ok a:again+4000 a:ok a:again+5000 a:ok a:again+5000 a:ok "
               "a:again+1000";
        // a and b go on receiving, so the limit drops from 8 to 2, as many as are still at work.
        // At 1020 the pause of c is over, but a and b hold both slots. When a ends at 1500, c
        // takes its slot and d has to wait.
        QTest::newRow("busy while others receive: fewer in flight, no pause for the others")
            << 60000 << 8
            << QStringList{"0 send a b c d", "10 start a",  "10 start b", "20 busy c",   "20 busy d",  "limit",
                           "30 send e",      "1020 send c", "1500 end a", "1500 send c", "1500 send d"}
            << "a:ok b:ok c:ok d:ok c:again+1000 d:again+1000 limit=2 e:wait c:wait c:ok d:wait";
        // Four busy answers lengthen the pause from 1 s to 8 s. The refusal after them is still
        // treated as the first one, with a pause of 1 s; had the busy answers counted as tries,
        // the range would have failed here.
        QTest::newRow("busy answers use no tries")
            << 60000 << 8
            << QStringList{"0 send a",      "0 busy a 0",  "1000 send a",   "1000 busy a 0", "3000 send a",
                           "3000 busy a 0", "7000 send a", "7000 busy a 0", "15000 send a",  "15000 refused a"}
            << "a:ok a:again+1000 a:ok a:again+2000 a:ok a:again+4000 a:ok a:again+8000 a:ok a:again+1000";
        // A pause of 0 or one already past would have the range asked again at once,
        // thousands of times a second; a pause in the future is kept.
        QTest::newRow("busy with Retry-After 0, past or equal to Date: pauses grow from 1 s")
            << 60000 << 8
            << QStringList{"0 send a",
                           "0 busy a |0|Wed, 21 Oct 2015 07:28:00 GMT",
                           "0 send b",
                           "1000 send a",
                           "1000 busy a |Wed, 21 Oct 2015 07:28:00 GMT|Wed, 21 Oct 2015 07:28:00 GMT",
                           "3000 send a",
                           "3000 busy a |Tue, 20 Oct 2015 07:28:00 GMT|Wed, 21 Oct 2015 07:28:00 GMT",
                           "7000 send a",
                           "7000 busy a |Thu, 01 Jan 1970 00:00:00 GMT|Wed, 21 Oct 2015 07:28:00 GMT",
                           "14999 send a",
                           "15000 send a",
                           "15000 busy a |Wed, 21 Oct 2015 07:28:30 GMT|Wed, 21 Oct 2015 07:28:00 GMT"}
            << "a:ok a:again+1000 b:wait a:ok a:again+2000 a:ok a:again+4000 a:ok a:again+8000 a:wait a:ok "
               "a:again+30000";
        // c got no answer within the bound while a and b did, so it may be asked again without a
        // pause, but the limit falls to 2. It gets its slot when a ends. The 140000 bytes in the
        // first minute are about 2300 B/s, so the download counts as moving.
        QTest::newRow("no data while the download moves: fewer in flight")
            << 60000 << 8 << QStringList{"0 send a b c",       "10 start a",     "10 start b", "5000 bytes a 70000",
                                         "5000 bytes b 70000", "60000 nodata c", "limit",      "60000 send c",
                                         "60001 end a",        "60001 send c",   "60001 judge"}
            << "a:ok b:ok c:ok c:again+0 limit=2 c:wait c:ok moving";
        // No answer is receiving, so the limit stays at 8. The first window ends empty at 5000 and
        // asks for a restart. At 9999 the second one is 1 ms short and is not judged yet; at 10000
        // it is empty too, and two slow windows in a row end the download.
        QTest::newRow("no data while nothing moves: asked again, then the download ends")
            << 5000 << 8 << QStringList{"0 send a b",    "5000 nodata a", "5000 nodata b",  "limit",       "5000 judge",
                                        "5000 send a b", "9999 judge",    "10000 nodata a", "10000 judge", "failure"}
            << "a:ok b:ok a:again+0 b:again+0 limit=8 restart a:ok b:ok moving a:again+0 fail "
               "failure=Code:4, Description: The connection to the remote server timed out.";
        // Each answer brought 300000 bytes before it was cut. Four cuts are more than the three
        // tries a refused range gets, and yet the range is asked again without a pause.
        QTest::newRow("cuts after progress use no tries")
            << 60000 << 8 << QStringList{"0 send a",   "0 start a",   "100 bytes a 300000", "100 cut a",
                                         "100 send a", "100 start a", "200 bytes a 300000", "200 cut a",
                                         "200 send a", "200 start a", "300 bytes a 300000", "300 cut a",
                                         "300 send a", "300 start a", "400 bytes a 300000", "400 cut a"}
            << "a:ok a:again+0 a:ok a:again+0 a:ok a:again+0 a:ok a:again+0";
        // Another status, a wrong range, a coding not asked for, a cut whole-file answer.
        QTest::newRow("refusals: three tries with a pause between them")
            << 60000 << 8
            << QStringList{"0 send a", "0 refused a", "1000 send a", "1000 refused a", "3000 send a", "3000 refused a"}
            << "a:ok a:again+1000 a:ok a:again+2000 a:ok a:fail";
        // Both answers end properly but bring 10 bytes in a minute. Finished requests alone are
        // thus no sign of movement: the first window leads to a restart and the second to the end,
        // with a timeout as the reason.
        QTest::newRow("tiny answers after pauses: asked again afresh, then the download ends")
            << 60000 << 8
            << QStringList{"0 send a",          "50000 start a", "50000 bytes a 10", "50000 end a",  "50000 send a",
                           "60000 judge",       "restarts",      "60000 end a",      "60000 send a", "110000 start a",
                           "110000 bytes a 10", "110000 end a",  "110000 send a",    "120000 judge", "failure"}
            << "a:ok a:ok restart restarts=a a:ok a:ok fail "
               "failure=Code:4, Description: The connection to the remote server timed out.";
        // The first window moves thanks to the 9000000 bytes of a. In the second only b receives,
        // 54000 bytes in 60 s or 900 B/s, which is under 1024 B/s, so b is asked again. The new
        // request brings 1500000 bytes, and the third window moves again.
        QTest::newRow("one trickling answer among fast ones: asked again afresh")
            << 60000 << 8 << QStringList{"0 send a b",     "0 start a",
                                         "0 start b",      "3000 bytes a 9000000",
                                         "3000 end a",     "60000 bytes b 54000",
                                         "60000 judge",    "120000 bytes b 54000",
                                         "120000 judge",   "restarts",
                                         "120000 end b",   "120000 send b",
                                         "120100 start b", "121000 bytes b 1500000",
                                         "121000 end b",   "180000 judge"}
            << "a:ok b:ok moving restart restarts=b b:ok moving";
        // 0 bytes in the last 10 ms of a slow window is no sign of a stuck connection; one
        // under way for a tenth of it has had its share.
        QTest::newRow("a request sent just before a slow window ends is not asked again")
            << 60000 << 8 << QStringList{"0 send a",     "0 start a",   "100 bytes a 1000", "54000 send b",
                                         "59990 send c", "60000 judge", "restarts"}
            << "a:ok b:ok c:ok restart restarts=a,b";
        // Bytes count for the window they arrive in and no longer. The 10000000 of the first
        // second carry the first window, but not the second, which is empty and restarts both
        // ranges; the third is empty as well and ends the download.
        QTest::newRow("10 MB and then nothing: asked again, then the download ends")
            << 60000 << 8 << QStringList{"0 send a b",   "0 start a",       "0 start b",    "1000 bytes a 10000000",
                                         "60000 judge",  "120000 judge",    "restarts",     "120000 end a",
                                         "120000 end b", "120000 send a b", "180000 judge", "failure"}
            << "a:ok b:ok moving restart restarts=a,b a:ok b:ok fail "
               "failure=Code:4, Description: The connection to the remote server timed out.";
        // Each judged window brings no bytes, so busy answers cannot keep a download alive for
        // ever. The fourth pause would be 8 s but is cut to the bound of 5 s. The failure carries
        // the text of the last answer under code 400, not the timeout used when no answer came.
        QTest::newRow("nothing but busy answers: ends within two bounds, naming the status")
            << 5000 << 8
            << QStringList{"0 send a",   "0 busy a",    "1000 send a", "1000 busy a", "3000 send a", "3000 busy a",
                           "5000 judge", "7000 send a", "7000 busy a", "10000 judge", "failure"}
            << "a:ok a:again+1000 a:ok a:again+2000 a:ok a:again+4000 restart a:ok a:again+5000 fail "
               "failure=Code:400, Description: Unexpected answer to the range request 0-9: HTTP status 503.";
        // 15,000 B/s shared by 40 answers: each far under 1 KiB/s, together far over.
        QTest::newRow("a slow line shared by 40 answers moves") << 60000 << 40 << QStringList{"0 send 40",
                                                                                              "0 send 1",
                                                                                              "60000 bytes r1 450000",
                                                                                              "60000 bytes r2 450000",
                                                                                              "60000 judge",
                                                                                              "120000 bytes r3 900000",
                                                                                              "120000 judge",
                                                                                              "restarts"}
                                                                << "40:ok 1:wait moving moving restarts=";
        // 64 KiB answers at 20,000 B/s with a 5 s bound: answers end and others start.
        QTest::newRow("short answers at 20,000 B/s, 5 s bound, move")
            << 5000 << 8
            << QStringList{"0 send a b",          "0 start a",           "0 start b",    "3000 bytes a 65536",
                           "3000 end a",          "3000 send c",         "3000 start c", "5000 bytes b 34464",
                           "5000 judge",          "6000 end b",          "6000 send d",  "6000 start d",
                           "10000 bytes c 65536", "10000 bytes d 34464", "10000 judge",  "restarts"}
            << "a:ok b:ok c:ok moving d:ok moving restarts=";
        // 1 KiB/s over 5 s is 5120 bytes: 5119 is slow and 5120 moves. The third window is slow
        // again but leads to a restart and not to the end, because the moving one in between broke
        // the row.
        QTest::newRow("just under 1 KiB/s is slow, exactly 1 KiB/s moves")
            << 5000 << 8 << QStringList{"0 send a",       "0 start a",   "1 bytes a 5119",     "5000 judge",
                                        "6 bytes a 5120", "10000 judge", "10001 bytes a 5119", "15000 judge"}
            << "a:ok restart moving restart";
        // The window began at 0 and is judged at 9000, so 10000 bytes over 9 s, about 1111 B/s,
        // are enough. The next one starts at 9000; at 9001 it is far from complete and counts as
        // moving, although nothing has arrived in it.
        QTest::newRow("a window judged late is judged over all of it")
            << 5000 << 8 << QStringList{"0 send a", "0 start a", "100 bytes a 10000", "9000 judge", "9001 judge"}
            << "a:ok moving moving";
        // Without a bound even 200 s of silence count as moving. The pause after a busy answer
        // does not vanish with it and is still 1 s.
        QTest::newRow("no bound: never judged")
            << 0 << 8 << QStringList{"0 send a", "100000 judge", "200000 judge", "0 busy a"}
            << "a:ok moving moving a:again+1000";
        // The clock of the first window does not run before a request has been sent, so a long
        // wait before that is not taken for a slow download.
        QTest::newRow("nothing asked yet") << 5000 << 8 << QStringList{"100000 judge"} << "moving";
    }
    // A small interpreter that plays the events of a row against one CDownloadWatch. Each time
    // comes from the event and is handed in, so nothing sleeps and a row covering minutes runs at
    // once.
    void downloadWatch() {
        QFETCH(int, bound);
        QFETCH(int, mostInFlight);
        QFETCH(QStringList, events);
        QFETCH(QString, trace);
        CDownloadWatch watch(bound, mostInFlight);
        QMap<QString, int> ids;  // the range's request in flight
        // Kept apart from the request ids, since an id is dropped when its request ends while the
        // tries of the range must outlive it. The index operator makes a fresh entry the first
        // time a range is named.
        QMap<QString, CDownloadWatch::Tries> tries;
        QStringList got;
        for (const QString& event : events) {
            // Header values hold blanks: they follow the words, after "|".
            const QStringList headers = event.split(QLatin1Char('|'));
            const QStringList words = headers.first().trimmed().split(QLatin1Char(' '));
            // Events of one word are questions about the present state and carry no time, so they
            // have to be handled before a time is read from the words.
            if (words.size() == 1) {
                if (words.first() == QLatin1String("limit")) got << QStringLiteral("limit=%1").arg(watch.limit());
                if (words.first() == QLatin1String("failure")) got << "failure=" + watch.failure().toString();
                if (words.first() == QLatin1String("restarts")) {
                    QStringList named;
                    // QMap is walked in the order of its keys, so the names come out sorted and
                    // the expected text does not depend on the order of sending.
                    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
                        if (watch.restartAsked(it.value())) named << it.key();
                    got << "restarts=" + named.join(QLatin1Char(','));
                }
                continue;
            }
            // From here on the first word is the time in milliseconds and the second the
            // operation.
            const qint64 now = words.at(0).toLongLong();
            const QString op = words.at(1);
            if (op == QLatin1String("judge")) {
                const CDownloadWatch::Verdict verdict = watch.judge(now);
                got << (verdict == CDownloadWatch::Verdict::Moving    ? QStringLiteral("moving")
                        : verdict == CDownloadWatch::Verdict::Restart ? QStringLiteral("restart")
                                                                      : QStringLiteral("fail"));
                continue;
            }
            if (op == QLatin1String("restarts") || op == QLatin1String("limit")) continue;
            if (op == QLatin1String("send")) {
                bool many = false;
                // The conversion succeeds only for a number, which tells "send 40" from "send a".
                const int count = words.at(2).toInt(&many);
                if (many) {
                    // N ranges at once, named r1 ... rN.
                    int sent = 0;
                    for (int i = 1; i <= count; ++i) {
                        const int id = watch.requestSent(now);
                        if (id >= 0) ids.insert(QStringLiteral("r%1").arg(i), id);
                        sent += id >= 0 ? 1 : 0;
                    }
                    // One word for the whole batch: it says ok only if each of the requests got a
                    // slot.
                    got << QStringLiteral("%1:%2").arg(count).arg(sent == count ? "ok" : "wait");
                    continue;
                }
                for (const QString& range : words.mid(2)) {
                    // A negative id means that no request may go out now, either because the limit
                    // is reached or because a pause is running. The range is then not entered and
                    // has to be sent again by a later event.
                    const int id = watch.requestSent(now);
                    if (id >= 0) ids.insert(range, id);
                    got << range + (id >= 0 ? QStringLiteral(":ok") : QStringLiteral(":wait"));
                }
                continue;
            }
            const QString range = words.at(2);
            const int id = ids.value(range, -1);
            if (op == QLatin1String("start")) {
                watch.answerStarted(id, tries[range]);
            } else if (op == QLatin1String("bytes")) {
                // The time of the event is not handed over; bytes count for the window that is
                // open when they are reported. The place of such an event in the list therefore
                // matters, not its time.
                watch.bytesArrived(id, words.at(3).toLongLong());
            } else if (op == QLatin1String("end")) {
                watch.requestEnded(id);
                // The id is no longer valid for the watch, and a range left in the map would show
                // up among the restarts.
                ids.remove(range);
            } else {
                // The event "refused" has no line of its own below and keeps this starting value.
                CDownloadWatch::Outcome outcome = CDownloadWatch::Outcome::Refused;
                if (op == QLatin1String("busy")) outcome = CDownloadWatch::Outcome::Busy;
                if (op == QLatin1String("nodata")) outcome = CDownloadWatch::Outcome::NoData;
                if (op == QLatin1String("cut")) outcome = CDownloadWatch::Outcome::Cut;
                // -1 stands for an answer that named no Retry-After, which is different from one
                // that named 0.
                qint64 retryAfter = words.size() > 3 ? words.at(3).toLongLong() : -1;
                // Two bars give three parts: the words, the Retry-After value and the Date. The
                // current time is handed in just as the fallback for an answer without a Date;
                // these rows give one, so their results do not depend on the clock.
                if (headers.size() == 3)
                    retryAfter = CDownloadWatch::retryAfterMs(headers.at(1).toLatin1(), headers.at(2).toLatin1(),
                                                              QDateTime::currentDateTimeUtc());
                const CDownloadWatch::Decision decision =
                    watch.requestFailed(id, tries[range], outcome, now, retryAfter,
                                        QStringLiteral("Unexpected answer to the range request 0-9: HTTP status 503."));
                // The failure itself gives the slot back, so requestEnded is not called for this
                // request. The tries of the range stay for its next one.
                ids.remove(range);
                got << range + (decision.again ? QStringLiteral(":again+%1").arg(decision.pauseMs)
                                               : QStringLiteral(":fail"));
            }
        }
        // Comparing the joined replies checks their order along with their values.
        QCOMPARE(got.join(QLatin1Char(' ')), trace.trimmed());
    }

    // A busy answer's Retry-After: seconds, or an HTTP date (any of its three forms)
    // measured from the answer's own Date, else from now.
    void retryAfter_data() {
        // The pause is in milliseconds, and -1 means that the header gives no usable time.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<qint64>("pause");
        QTest::addColumn<QByteArray>("zone");  // the local time zone meanwhile; empty: as it is
        QTest::newRow("seconds") << QByteArray("1") << QByteArray() << qint64(1000) << QByteArray();
        // 0 is passed on as it is. Turning it into a pause that keeps the range from being asked
        // again at once is left to requestFailed.
        QTest::newRow("no seconds") << QByteArray("0") << QByteArray() << qint64(0) << QByteArray();
        QTest::newRow("blanks around") << QByteArray(" 120 ") << QByteArray() << qint64(120000) << QByteArray();
        // The number does not fit into 64 bits but is still a number of seconds, so it becomes a
        // very long pause and not -1. Half of the largest value leaves room to add a present time
        // to it without an overflow.
        QTest::newRow("more digits than any pause") << QByteArray("99999999999999999999") << QByteArray()
                                                    << std::numeric_limits<qint64>::max() / 2 << QByteArray();
        // The answer's own Date comes first: 07:28:00 less 07:27:58 is 2000 ms, while the clock of
        // the test, at 07:27:30, would give 30000.
        QTest::newRow("date, from the answer's Date")
            << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << QByteArray("Wed, 21 Oct 2015 07:27:58 GMT")
            << qint64(2000) << QByteArray();
        // Without a Date the pause is measured from the time handed in: 07:28:00 less 07:27:30 is
        // 30 s.
        QTest::newRow("date, from now") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << QByteArray() << qint64(30000)
                                        << QByteArray();
        // The year has two digits in this form, and 15 must be read as 2015 to come out 10 s after
        // the Date.
        QTest::newRow("date, RFC 850") << QByteArray("Wednesday, 21-Oct-15 07:28:00 GMT")
                                       << QByteArray("Wed, 21 Oct 2015 07:27:50 GMT") << qint64(10000) << QByteArray();
        // This form names no zone and has to be read as UTC like the others.
        QTest::newRow("date, asctime") << QByteArray("Wed Oct 21 07:28:00 2015")
                                       << QByteArray("Wed, 21 Oct 2015 07:27:59 GMT") << qint64(1000) << QByteArray();
        // A time already past gives 0 and not a negative number, because -1 has a meaning of its
        // own.
        QTest::newRow("date in the past")
            << QByteArray("Wed, 21 Oct 2015 07:00:00 GMT") << QByteArray() << qint64(0) << QByteArray();
        // The result is the mark for an unusable value and not the number read from the header,
        // which would give -1000.
        QTest::newRow("negative") << QByteArray("-1") << QByteArray() << qint64(-1) << QByteArray();
        QTest::newRow("words") << QByteArray("soon") << QByteArray() << qint64(-1) << QByteArray();
        QTest::newRow("absent") << QByteArray() << QByteArray() << qint64(-1) << QByteArray();
        // 02:30 does not exist as local time in Berlin that night: HTTP dates are UTC.
        for (const char* zone : {"UTC", "Europe/Berlin"})
            QTest::newRow(qPrintable(QStringLiteral("date in the summer-time gap, zone %1").arg(zone)))
                << QByteArray("Sun, 29 Mar 2026 02:30:00 GMT") << QByteArray("Sun, 29 Mar 2026 02:29:00 GMT")
                << qint64(60000) << QByteArray(zone);
    }
    void retryAfter() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, date);
        QFETCH(qint64, pause);
        QFETCH(QByteArray, zone);
        // The object needs a name to live until the end of the function; an unnamed one would put
        // the zone back at once. Its destructor also runs when a failing QCOMPARE returns early.
        const LocalZone local(zone);
        // Berlin is one hour ahead of UTC in January. Without this check a system that does not
        // know the zone would run the row in another one, and the row would pass without testing
        // the gap.
        if (zone == "Europe/Berlin")
            QCOMPARE(QDateTime(QDate(2026, 1, 15), QTime(12, 0)).offsetFromUtc(), 3600);  // the zone took effect
        // A fixed time, half a minute before the date used in most rows, keeps the expected pauses
        // constant.
        const QDateTime now(QDate(2015, 10, 21), QTime(7, 27, 30), Qt::UTC);
        QCOMPARE(CDownloadWatch::retryAfterMs(value, date, now), pause);
    }

    void taskPaths() {
        PlainTask absolute(QStringLiteral("/a/b/c.zip"));
        QCOMPARE(absolute.savePath(), QStringLiteral("/a/b"));
        QCOMPARE(absolute.fileName(), QStringLiteral("c.zip"));
        QCOMPARE(absolute.fullPath(), QStringLiteral("/a/b/c.zip"));
        QCOMPARE(absolute.state(), 0);
        PlainTask relative(QStringLiteral("sub/d.zip"));
        // A relative path is resolved against the folder of the program and not the working
        // directory. The canonical form has symbolic links resolved, so the expected text uses it
        // as well.
        const QString app = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
        QCOMPARE(relative.fullPath(), app + QStringLiteral("/sub/d.zip"));
    }

    // A download whose caller has a stored copy to show ends on a busy answer while
    // nothing of it receives, without a pause; one that limits how many it serves at
    // once is still served, with fewer at once, as any download is.
    void busyAnswerEndsWhenAsked() {
        const QString text = QStringLiteral("Unexpected answer to the range request 0-9: HTTP status 503.");
        CDownloadWatch watch(60000, 8);
        // Ending on a busy answer has to be asked for; without the call below, the watch pauses
        // and asks again.
        QVERIFY(!watch.endsOnBusy());
        watch.setEndOnBusy(true);
        // Three ranges, each with tries of its own, so that no result below depends on an earlier
        // failure.
        CDownloadWatch::Tries receiving, limited, alone;
        const int a = watch.requestSent(0);
        const int b = watch.requestSent(0);
        watch.answerStarted(a, receiving);
        // a is receiving, so the busy answer to b does not end anything: b may be asked again, and
        // the limit drops to 1, the one request still at work.
        CDownloadWatch::Decision decision =
            watch.requestFailed(b, limited, CDownloadWatch::Outcome::Busy, 10, -1, text);
        QVERIFY(decision.again);
        QCOMPARE(watch.limit(), 1);
        watch.requestEnded(a);
        // With a ended, the single slot is free. That c gets it at 20 also shows that the busy
        // answer at 10 set no pause for the whole download.
        const int c = watch.requestSent(20);
        QVERIFY(c >= 0);
        // Now nothing receives. The answer asks for 5000 ms, but the download ends without
        // waiting: no new try, no pause for the range and none for the download.
        decision = watch.requestFailed(c, alone, CDownloadWatch::Outcome::Busy, 30, 5000, text);
        QVERIFY(!decision.again);
        QCOMPARE(decision.pauseMs, qint64(0));
        QCOMPARE(watch.pausedUntil(), qint64(0));
        // Other outcomes keep their rule.
        CDownloadWatch::Tries refused;
        // The busy answer has given back the slot of c, so this request is sent. A refusal still
        // has tries left, although ending on busy is switched on.
        QVERIFY(watch.requestFailed(watch.requestSent(40), refused, CDownloadWatch::Outcome::Refused, 50).again);
    }

    // A default record has size 0, while a task that has not started reports -1, as its size is
    // not known yet. The url comes back in lower case, path included, and the path of the record
    // is still empty although the task was given a file.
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
        // A count of -1 is not taken over: the task goes on with 5 threads.
        task.setThreadCount(-1);
        QCOMPARE(task.downLoadThreadCount(), 5);
        task.setThreadCount(2);
        QCOMPARE(task.downLoadThreadCount(), 2);
    }

    // The expected lengths follow from (setting + 8) * 65536: 16 gives 24 * 65536 = 1572864, 0
    // gives 524288 and 12 gives 1310720. A result that is not positive or does not fit into a
    // signed 32-bit number is replaced by the default 1572864: -8 would give 0, and 32760 would
    // give 2^31.
    void chunkSize_data() {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<qint64>("chunk");
        QTest::newRow("absent") << QVariant() << qint64(1572864);
        QTest::newRow("16") << QVariant(16) << qint64(1572864);
        QTest::newRow("0") << QVariant(0) << qint64(524288);
        QTest::newRow("40") << QVariant(40) << qint64(3145728);
        // A word counts as the setting 0 and gives 524288, unlike a missing setting, which gives
        // the default.
        QTest::newRow("not a number") << QVariant(QStringLiteral("many")) << qint64(524288);
        // Values that give no usable length fall back to the default.
        QTest::newRow("-8") << QVariant(-8) << qint64(1572864);
        QTest::newRow("-100") << QVariant(-100) << qint64(1572864);
        QTest::newRow("huge") << QVariant(100000) << qint64(1572864);
        // The edges of the values whose length is a positive 32-bit number.
        QTest::newRow("-7") << QVariant(-7) << qint64(65536);
        // 32767 * 65536 is the last multiple that stays below 2^31; one step more falls back to
        // the default.
        QTest::newRow("32759") << QVariant(32759) << qint64(2147418112);
        QTest::newRow("32760") << QVariant(32760) << qint64(1572864);
        // Digits that overflow are not treated like a word: the result is the default and not the
        // length for 0.
        QTest::newRow("more digits than any number")
            << QVariant(QStringLiteral("123456789012345678901234567890")) << qint64(1572864);
        QTest::newRow("blanks around") << QVariant(QStringLiteral(" 12 ")) << qint64(1310720);
    }
    void chunkSize() {
        QFETCH(QVariant, setting);
        QFETCH(qint64, chunk);
        {
            // The braces matter: the QSettings object writes its changes to the file at the latest
            // when it is destroyed, which has to happen before the lengths are read. For the row
            // without a value the key is removed, since an earlier run may have left one.
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            if (setting.isValid())
                settings.setValue(QStringLiteral("program/chunksize"), setting);
            else
                settings.remove(QStringLiteral("program/chunksize"));
        }
        // Task and worker each have a function for this length, and the two must agree for each
        // setting.
        QCOMPARE(CHttpDownloadTask::chunkSize(), chunk);
        QCOMPARE(CHttpDownloadWorker::chunkSize(), chunk);
    }

    // The piece sizes fit the larger of twice the chunk and size / (5 * threads). For 10000000
    // bytes and one thread, a fifth is 2000000, less than 2 * 1572864 = 3145728, so four pieces
    // result, the last from 9437184. For 100000000 bytes and two threads, a tenth is larger and
    // gives ten pieces of 10000000.
    void split_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<qint64>("pieceSize");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("lastStart");
        QTest::newRow("10,000,000 / 1") << qint64(10000000) << 1 << qint64(1572864) << qint64(3145728) << 4
                                        << qint64(9437184);
        // One byte more than a full piece makes a second piece of a single byte, whose start and
        // end are both 3145728.
        QTest::newRow("3,145,729 / 1") << qint64(3145729) << 1 << qint64(1572864) << qint64(3145728) << 2
                                       << qint64(3145728);
        QTest::newRow("100,000,000 / 1") << qint64(100000000) << 1 << qint64(1572864) << qint64(20000000) << 5
                                         << qint64(80000000);
        QTest::newRow("100,000,000 / 2") << qint64(100000000) << 2 << qint64(1572864) << qint64(10000000) << 10
                                         << qint64(90000000);
        // With the smaller chunk, twice its length is 1048576, so a fifth of the file, 2000000, is
        // now the larger value and decides.
        QTest::newRow("10,000,000 / 1, chunk 0")
            << qint64(10000000) << 1 << qint64(524288) << qint64(2000000) << 5 << qint64(8000000);
        // An empty file has a piece size but no pieces.
        QTest::newRow("empty") << qint64(0) << 1 << qint64(1572864) << qint64(3145728) << 0 << qint64(0);
        // Beyond 32 bits the pieces still cover the file exactly.
        QTest::newRow("2.5 GB / 1") << qint64(2500000000LL) << 1 << qint64(1572864) << qint64(500000000) << 5
                                    << qint64(2000000000LL);
        // -1 switches off the comparison of a column. What remains for this size is the check that
        // the pieces cover the file without gaps.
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
        // The offset 0 asks for the full list. The piece size comes back through the pointer, as
        // the last piece may be shorter and the list alone need not show it.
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
            // The end is the last byte of a piece and not the one after it, so the next piece
            // starts one further on.
            next = pieces.at(i).end + 1;
        }
        // For an empty file the loop does not run, and 0 equals the size.
        QCOMPARE(next, size);
        // Pieces after the offset only.
        if (pieces.size() > 2) {
            // An offset of 2 leaves out the first two pieces, but the rest keep the numbers and
            // positions of the full list, so the first one left has id 3. The pointer for the
            // piece size may be null.
            const QList<CFilePiece> rest = CHttpDownloadTask::splitPieces(size, threads, chunk, 2, nullptr);
            QCOMPARE(rest.size(), pieces.size() - 2);
            QCOMPARE(rest.first().id, 3);
            QCOMPARE(rest.first().start, pieces.at(2).start);
        }
    }

    // The temporary file takes its full length at once, also beyond 4 GiB.
    void createFileAtFullLength() {
        const QString path = cvtest::temporaryHome() + QStringLiteral("/made/deep/file.avpart");
        // The length is 5368709123 bytes. Cut to 32 bits it would be 1 GiB + 3, so a narrow type
        // on the way would show in the size. The LL makes the product itself 64 bits wide; in int
        // it would overflow.
        QVERIFY(CFileUtils::createFile(path, 5LL * 1024 * 1024 * 1024 + 3, true));
        QCOMPARE(QFileInfo(path).size(), 5LL * 1024 * 1024 * 1024 + 3);
        // A length of 0 for an existing file succeeds and leaves its size alone, so it does not
        // empty the file.
        QVERIFY(CFileUtils::createFile(path, 0, false));
        QCOMPARE(QFileInfo(path).size(), 5LL * 1024 * 1024 * 1024 + 3);
        // Any other length is applied to an existing file too, here by cutting it down to 100
        // bytes.
        QVERIFY(CFileUtils::createFile(path, 100, false));
        QCOMPARE(QFileInfo(path).size(), qint64(100));
        // The path names a folder, which cannot be opened as a file for writing, so the call has
        // to return false.
        QVERIFY(!CFileUtils::createFile(cvtest::temporaryHome(), 10, false));
        QFile::remove(path);
    }
};

CV_TEST_MAIN(TestDownloadTypes)
#include "tst_downloadtypes.moc"
