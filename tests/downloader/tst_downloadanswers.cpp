// Range answers that are not what was asked for, files that change on the server
// while they are fetched, connections cut mid-answer, and the progress count, all
// against the stand-in server's switches with one and four workers.

#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

#include "downloader/chttpdownloadtask.h"
#include "downloader/chttpdownloadworker.h"
#include "downloadfixture.h"
#include "testhome.h"

using namespace dltest;

namespace {

// The received count as the update command polls it, sampled until the download ends.
struct Progress {
    QList<qint64> samples;
    qint64 atFinish = -1;  // the count when `finished` came
    qint64 size = 0;       // the size when `finished` came

    bool neverFalls() const {
        for (int i = 1; i < samples.size(); ++i)
            if (samples.at(i) < samples.at(i - 1)) return false;
        return true;
    }
};

// One download through the manager with its progress sampled every few milliseconds.
Run downloadWatched(const QString& url, const QString& target, int threads, Progress* progress, int timeoutMs = 60000) {
    Run run;
    CHttpDownloadManager manager;
    connectRun(manager, run);
    // Still running when `finished` comes: the task's last count.
    QObject::connect(&manager, &CHttpDownloadManager::finished, [&](QString&, CNetworkError&) {
        const TaskData data = manager.getTaskData();
        progress->atFinish = data.bytesReceived;
        progress->size = data.size;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (run.finishes == 0) progress->samples << manager.getTaskData().bytesReceived;
    });
    poll.start(5);
    run.appended = manager.appendTask(url, target, threads);
    if (!run.appended) return run;
    manager.startTask(url);
    waitFor([&] { return run.finishes > 0; }, timeoutMs);
    poll.stop();
    waitFor([] { return false; }, 100);
    return run;
}

QString ifRangeOf(const QJsonObject& entry) {
    return entry.value(QStringLiteral("headers")).toObject().value(QStringLiteral("If-Range")).toString();
}

}  // namespace

class TestDownloadAnswers : public QObject {
    Q_OBJECT

private:
    QString m_root;
    QString m_out;
    std::unique_ptr<standin::Server> m_server;
    QByteArray m_ten;  // 10,000,000 bytes: four pieces, seven range requests

    QString url(const QString& name) const { return QString::fromStdString(m_server->fileUrl(name.toStdString())); }

    QString freshFolder(const QString& name) {
        const QString folder = m_out + QLatin1Char('/') + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void initTestCase() {
        m_root = cvtest::temporaryHome() + QStringLiteral("/served");
        m_out = cvtest::temporaryHome() + QStringLiteral("/out");
        m_ten = randomBytes(10000000, 23);
        QVERIFY(writeFile(m_root + QStringLiteral("/ten.bin"), m_ten));
        QVERIFY(writeFile(m_root + QStringLiteral("/twochunks.bin"), randomBytes(2 * 1572864, 29)));
        QVERIFY(writeFile(m_root + QStringLiteral("/tiny.bin"), QByteArray("twelve bytes")));
        m_server.reset(new standin::Server(m_root.toStdString()));
        QVERIFY(m_server->start());
    }

    void init() {
        m_server->clearFaults();
        m_server->clearAccessLog();
        setChunkSetting(QVariant());
        CHttpDownloadWorker::setTransferTimeout(60000);
    }

    // Answers that would put wrong bytes into the file fail the download with their
    // reason, and the target keeps its old bytes; answers cut half way are asked
    // again from the first byte they did not deliver, and the file arrives whole.
    // The received count never falls and, for a whole file, ends at its size.
    void wrongAndCutAnswers_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("failure");  // a pattern of the error text; empty: succeeds
        const QString noContentRange =
            QStringLiteral("^The answer to the range request \\d+-\\d+ names no Content-Range\\.$");
        const QString longer =
            QStringLiteral("^The answer to the range request \\d+-\\d+ is longer than its Content-Range\\.$");
        const QString changed = QStringLiteral("^The file %0 changed on the server during the download\\.$")
                                    .arg(QRegularExpression::escape(url(QStringLiteral("ten.bin"))));
        for (int threads : {1, 4}) {
            const QByteArray workers = threads == 1 ? " (one worker)" : " (four workers)";
            QTest::newRow("206 without Content-Range" + workers) << "noContentRange" << threads << noContentRange;
            QTest::newRow("half a range named, whole length of other bytes" + workers)
                << "shortContentRange" << threads << longer;
            QTest::newRow("half a range named, other bytes without a length" + workers)
                << "shortContentRangeChunked" << threads << longer;
            QTest::newRow("changed, ETag, If-Range honoured" + workers) << "changeEtag" << threads << changed;
            QTest::newRow("changed, Last-Modified, If-Range honoured" + workers)
                << "changeLastModified" << threads << changed;
            QTest::newRow("changed, ETag, If-Range ignored" + workers) << "changeEtagIgnored" << threads << changed;
            QTest::newRow("changed, Last-Modified, If-Range ignored" + workers)
                << "changeLastModifiedIgnored" << threads << changed;
            QTest::newRow("first answers closed half way" + workers) << "cutFin" << threads << QString();
            QTest::newRow("first answers reset half way" + workers) << "cutRst" << threads << QString();
        }
    }
    void wrongAndCutAnswers() {
        QFETCH(QString, shape);
        QFETCH(int, threads);
        QFETCH(QString, failure);
        standin::Fault f;
        if (shape == QLatin1String("noContentRange")) f.noContentRange = true;
        if (shape == QLatin1String("shortContentRange")) f.shortContentRange = 1;
        if (shape == QLatin1String("shortContentRangeChunked")) f.shortContentRange = 2;
        if (shape.startsWith(QLatin1String("changeEtag"))) f.etag = "\"v1\"";
        if (shape.startsWith(QLatin1String("changeLastModified"))) f.lastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
        if (shape.startsWith(QLatin1String("change"))) f.changeAfterRanges = 2;
        f.ifRangeIgnored = shape.endsWith(QLatin1String("Ignored"));
        if (shape == QLatin1String("cutFin")) f.cutFirstAnswer = 1;
        if (shape == QLatin1String("cutRst")) f.cutFirstAnswer = 2;
        m_server->setFault("/ten.bin", f);

        const QString folder = freshFolder(QStringLiteral("answers"));
        const QString target = folder + QStringLiteral("/ten.bin");
        const QByteArray old("the version the user has");
        QVERIFY(writeFile(target, old));
        Progress progress;
        const Run run = downloadWatched(url(QStringLiteral("ten.bin")), target, threads, &progress);
        QCOMPARE(run.finishes, 1);
        QVERIFY2(progress.neverFalls(), qPrintable(QString::number(progress.samples.size())));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        if (!failure.isEmpty()) {
            QCOMPARE(run.errors, 1);
            QCOMPARE(int(run.error.error()), 400);
            QVERIFY2(QRegularExpression(failure).match(run.error.userDefinedErrorString()).hasMatch(),
                     qPrintable(run.error.userDefinedErrorString()));
            QCOMPARE(readFile(target), old);
            if (shape.startsWith(QLatin1String("change"))) {
                // Failed at once: no range is asked again once the change shows.
                QMap<qint64, int> asked;
                for (const Range& r : requestedRanges(accessLog(*m_server))) QCOMPARE(++asked[r.first], 1);
            }
            return;
        }
        QVERIFY2(!run.finishedError.hasError(), qPrintable(run.finishedError.toString()));
        QCOMPARE(run.errors, 0);
        QVERIFY(readFile(target) == m_ten);
        QCOMPARE(progress.atFinish, qint64(m_ten.size()));
        QVERIFY(resumeLogEmpty(folder));

        // Every cut answer: a later request covers the first byte it did not deliver.
        const std::vector<standin::CutAnswer> cuts = m_server->cutAnswers();
        QVERIFY(cuts.size() >= 7);
        const QList<Range> ranges = requestedRanges(accessLog(*m_server));
        for (const standin::CutAnswer& cut : cuts) {
            int index = 0;
            while (index < ranges.size() && (ranges.at(index).first != cut.first || ranges.at(index).last != cut.last))
                ++index;
            QVERIFY(index < ranges.size());
            const qint64 missing = cut.first + cut.sent;
            bool askedAgain = false;
            for (int later = index + 1; later < ranges.size() && !askedAgain; ++later)
                askedAgain = ranges.at(later).first <= missing && missing <= ranges.at(later).last;
            QVERIFY2(askedAgain,
                     qPrintable(QStringLiteral("%1-%2 cut after %3 bytes").arg(cut.first).arg(cut.last).arg(cut.sent)));
        }
    }

    // The size answer's version goes with every range request as If-Range: a strong
    // ETag first, else Last-Modified, nothing for a weak ETag alone or no validator,
    // and never on a request for the whole file.
    void ifRangeNamesTheSizeAnswersVersion_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QString>("ifRange");
        const QByteArray date("Tue, 01 Dec 2026 10:00:00 GMT");
        const QString dateText = QString::fromLatin1(date);
        QTest::newRow("strong ETag and Last-Modified") << "ten.bin" << QByteArray("\"abc\"") << date << "\"abc\"";
        QTest::newRow("weak ETag and Last-Modified") << "ten.bin" << QByteArray("W/\"abc\"") << date << dateText;
        QTest::newRow("Last-Modified only") << "ten.bin" << QByteArray() << date << dateText;
        QTest::newRow("weak ETag only") << "ten.bin" << QByteArray("W/\"abc\"") << QByteArray() << QString();
        QTest::newRow("no validator") << "ten.bin" << QByteArray() << QByteArray() << QString();
        QTest::newRow("whole file in one request") << "tiny.bin" << QByteArray("\"abc\"") << date << QString();
    }
    void ifRangeNamesTheSizeAnswersVersion() {
        QFETCH(QString, file);
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(QString, ifRange);
        standin::Fault f;
        f.etag = etag.toStdString();
        f.lastModified = lastModified.toStdString();
        m_server->setFault("/" + file.toStdString(), f);
        const QString target = freshFolder(QStringLiteral("ifrange")) + QLatin1Char('/') + file;
        const Run run = download(url(file), target, 4);
        QVERIFY2(!run.finishedError.hasError(), qPrintable(run.finishedError.toString()));
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QLatin1Char('/') + file));
        int gets = 0;
        for (const QJsonObject& entry : accessLog(*m_server)) {
            if (entry.value(QStringLiteral("method")).toString() != QLatin1String("GET")) continue;
            ++gets;
            QCOMPARE(ifRangeOf(entry), ifRange);
        }
        QVERIFY(gets >= (file == QLatin1String("tiny.bin") ? 1 : 7));
    }

    // Against a slow server the received count moves while the first ranges are still
    // arriving, never falls, and ends at the file's size.
    void progressMovesWithinARange_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one worker") << 1;
        QTest::newRow("four workers") << 4;
    }
    void progressMovesWithinARange() {
        QFETCH(int, threads);
        standin::Fault slow;
        slow.rateBytesPerSec = 1000 * 1000;
        m_server->setFault("/twochunks.bin", slow);
        const QString target = freshFolder(QStringLiteral("progress")) + QStringLiteral("/twochunks.bin");
        Progress progress;
        const Run run = downloadWatched(url(QStringLiteral("twochunks.bin")), target, threads, &progress);
        QVERIFY2(!run.finishedError.hasError(), qPrintable(run.finishedError.toString()));
        QCOMPARE(progress.size, qint64(2 * 1572864));
        QCOMPARE(progress.atFinish, progress.size);
        QVERIFY(progress.neverFalls());
        // Two ranges of one chunk each: a count between 0 and one chunk was taken while
        // neither had arrived whole.
        const auto within = std::count_if(progress.samples.cbegin(), progress.samples.cend(),
                                          [](qint64 bytes) { return bytes > 0 && bytes < 1572864; });
        QVERIFY2(within >= 3, qPrintable(QString::number(within)));
    }

    void cleanupTestCase() { m_server.reset(); }
};

CV_TEST_MAIN(TestDownloadAnswers)
#include "tst_downloadanswers.moc"
