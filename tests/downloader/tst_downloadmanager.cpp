// Downloads through the manager from the stand-in server on 127.0.0.1: whole files
// with one and several workers, the requests they send, every fault the server can
// play, cancellation, and the manager's bookkeeping.

#include <QDomDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "downloader/chttpdownloadtask.h"
#include "downloader/chttpdownloadworker.h"
#include "downloadfixture.h"
#include "filesizelimit.h"
#include "testhome.h"

using namespace dltest;

class TestDownloadManager : public QObject {
    Q_OBJECT

private:
    QString m_root;  // served folder
    QString m_out;   // downloads land here
    std::unique_ptr<standin::Server> m_server;
    QByteArray m_small;  // 3,500,000 bytes: a few chunks
    QByteArray m_big;    // 50 MB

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
        m_small = randomBytes(3500000, 7);
        m_big = randomBytes(50 * 1000 * 1000, 11);
        QVERIFY(writeFile(m_root + QStringLiteral("/small.bin"), m_small));
        QVERIFY(writeFile(m_root + QStringLiteral("/big.bin"), m_big));
        QVERIFY(writeFile(m_root + QStringLiteral("/ten.bin"), randomBytes(10000000, 3)));
        QVERIFY(writeFile(m_root + QStringLiteral("/tiny.bin"), QByteArray("twelve bytes")));
        QVERIFY(writeFile(m_root + QStringLiteral("/empty.bin"), QByteArray()));
        QVERIFY(writeFile(m_root + QStringLiteral("/Mixed/Case.BIN"), m_small));
        m_server.reset(new standin::Server(m_root.toStdString()));
        QVERIFY(m_server->start());
    }

    void init() {
        m_server->clearFaults();
        m_server->clearAccessLog();
        setChunkSetting(QVariant());
        CHttpDownloadWorker::setTransferTimeout(60000);
    }

    // The 50 MB file: one HEAD with the client's platform text, then contiguous range
    // GETs of at most one chunk with the data client's text; nothing left behind.
    void wholeFile_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one worker") << 1;
        QTest::newRow("five workers") << 5;
    }
    void wholeFile() {
        QFETCH(int, threads);
        const QString folder = freshFolder(QStringLiteral("whole"));
        const QString target = folder + QStringLiteral("/big.bin");
        const Run run = download(url(QStringLiteral("big.bin")), target, threads);

        QCOMPARE(run.events.size(), 2);
        QCOMPARE(run.events.first(), QStringLiteral("filesize 50000000"));
        QCOMPARE(run.finishes, 1);
        QCOMPARE(run.errors, 0);
        QVERIFY(!run.finishedError.hasError());
        QVERIFY(run.latencies > 0);
        QCOMPARE(md5OfFile(target), QCryptographicHash::hash(m_big, QCryptographicHash::Md5).toHex());
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QVERIFY(resumeLogEmpty(folder));

        const QList<QJsonObject> log = accessLog(*m_server);
        int heads = 0;
        for (const QJsonObject& entry : log) {
            if (entry.value(QStringLiteral("method")).toString() != QLatin1String("HEAD")) continue;
            ++heads;
            QCOMPARE(entry.value(QStringLiteral("headers")).toObject().value(QStringLiteral("User-Agent")).toString(),
                     QStringLiteral("Aerovanta Cyclevane {Platform: MAC, Version: 281474976710765}"));
        }
        QCOMPARE(heads, 1);
        QStringList agents;
        QList<Range> ranges = requestedRanges(log, &agents);
        for (const QString& agent : agents) QCOMPARE(agent, QStringLiteral("Aerovanta.VUR.Client.1.7.0.0717"));
        // Requests under way at once arrive in any order; together they cover the file once.
        std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
        qint64 next = 0;
        for (const Range& r : ranges) {
            QCOMPARE(r.first, next);
            QVERIFY(r.last - r.first + 1 <= 1572864);
            next = r.last + 1;
        }
        QCOMPARE(next, qint64(50000000));
    }

    // With one worker and the default chunk, 10,000,000 bytes are four pieces of
    // 3,145,728 bytes; each piece goes in chunk-long requests, the last one shorter.
    void requestsFollowPiecesAndChunks_data() {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QList<qint64>>("firsts");
        QTest::addColumn<qint64>("maxLength");
        QTest::newRow("default chunk") << QVariant()
                                       << QList<qint64>{0, 1572864, 3145728, 4718592, 6291456, 7864320, 9437184}
                                       << qint64(1572864);
        // Chunk 0: 524,288-byte requests in pieces of 2,000,000 bytes.
        QTest::newRow("smallest chunk") << QVariant(0)
                                        << QList<qint64>{0,       524288,  1048576, 1572864, 2000000, 2524288, 3048576,
                                                         3572864, 4000000, 4524288, 5048576, 5572864, 6000000, 6524288,
                                                         7048576, 7572864, 8000000, 8524288, 9048576, 9572864}
                                        << qint64(524288);
    }
    void requestsFollowPiecesAndChunks() {
        QFETCH(QVariant, setting);
        QFETCH(QList<qint64>, firsts);
        QFETCH(qint64, maxLength);
        setChunkSetting(setting);
        const QString target = freshFolder(QStringLiteral("pieces")) + QStringLiteral("/ten.bin");
        const Run run = download(url(QStringLiteral("ten.bin")), target, 1);
        QVERIFY(!run.finishedError.hasError());
        const QList<Range> ranges = requestedRanges(accessLog(*m_server));
        QList<qint64> got;
        qint64 last = 0;
        for (const Range& r : ranges) {
            got << r.first;
            last = std::max(last, r.last);
            QVERIFY(r.last - r.first + 1 <= maxLength);
        }
        // Several requests are under way at once and may arrive in any order.
        std::sort(got.begin(), got.end());
        QCOMPARE(got, firsts);
        QCOMPARE(last, qint64(9999999));
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/ten.bin")));
    }

    // Every misbehaviour of the server ends in the right file, or in exactly one
    // `error` followed by one `finished` carrying the same error - never a hang.
    void faults_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("getRequests");  // -1: not checked

        // Both chunks of the first piece are under way and rejected in turn.
        QTest::newRow("range ignored") << "small.bin"
                                       << "ignoreRange" << false << -1;
        QTest::newRow("range ignored, file within one request") << "tiny.bin"
                                                                << "ignoreRange" << true << 1;
        QTest::newRow("redirect") << "small.bin"
                                  << "redirect" << false << 0;
        QTest::newRow("empty 206") << "small.bin"
                                   << "empty206" << false << -1;
        // Qt itself may send a request again when the connection closes early.
        QTest::newRow("connection dropped mid-body") << "small.bin"
                                                     << "dropMidBody" << false << -1;
        QTest::newRow("first two ranges fail") << "small.bin"
                                               << "failFirst2" << true << 5;
        // One range asked three times in all (a file of one chunk: no other range shares
        // the failures).
        QTest::newRow("first three ranges fail") << "tiny.bin"
                                                 << "failFirst3" << false << 3;
        QTest::newRow("no Content-Length") << "small.bin"
                                           << "headNoContentLength" << false << 0;
        QTest::newRow("server error") << "small.bin"
                                      << "status500" << false << 0;
        QTest::newRow("not found") << "missing.bin"
                                   << "" << false << 0;
        // The size request times out once and is not asked again.
        QTest::newRow("stalled answers") << "small.bin"
                                         << "stall" << false << 0;
        QTest::newRow("slow body") << "small.bin"
                                   << "slow" << true << 3;
        // Every answer holds the first half of its range and says so: the rest is asked
        // for, down to single bytes.
        QTest::newRow("honest short 206") << "small.bin"
                                          << "honestShort206" << true << -1;
    }
    void faults() {
        QFETCH(QString, file);
        QFETCH(QString, fault);
        QFETCH(bool, succeeds);
        QFETCH(int, getRequests);

        standin::Fault f;
        if (fault == QLatin1String("ignoreRange")) f.ignoreRange = true;
        if (fault == QLatin1String("redirect")) f.redirectTo = m_server->fileUrl("tiny.bin");
        if (fault == QLatin1String("empty206")) f.empty206 = true;
        if (fault == QLatin1String("dropMidBody")) f.dropMidBody = true;
        if (fault == QLatin1String("failFirst2")) f.failFirstRanges = 2;
        if (fault == QLatin1String("failFirst3")) f.failFirstRanges = 3;
        if (fault == QLatin1String("headNoContentLength")) f.headNoContentLength = true;
        if (fault == QLatin1String("status500")) f.status = 500;
        if (fault == QLatin1String("stall")) {
            f.stallMs = 2000;
            CHttpDownloadWorker::setTransferTimeout(300);
        }
        if (fault == QLatin1String("slow")) f.rateBytesPerSec = 20 * 1000 * 1000;
        f.honestShort206 = fault == QLatin1String("honestShort206");
        if (!fault.isEmpty()) m_server->setFault("/" + file.toStdString(), f);

        const QString folder = freshFolder(QStringLiteral("faults"));
        const QString target = folder + QLatin1Char('/') + file;
        const Run run = download(url(file), target, 1, 30000);
        QCOMPARE(run.finishes, 1);
        if (succeeds) {
            QCOMPARE(run.errors, 0);
            QVERIFY(!run.finishedError.hasError());
            QCOMPARE(md5OfFile(target), md5OfFile(m_root + QLatin1Char('/') + file));
            QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
            QVERIFY(resumeLogEmpty(folder));
        } else {
            QCOMPARE(run.errors, 1);
            QVERIFY(run.events.last().startsWith(QStringLiteral("finished")));
            QVERIFY(run.events.at(run.events.size() - 2).startsWith(QStringLiteral("error")));
            QVERIFY(run.error.hasError());
            QCOMPARE(run.finishedError.error(), run.error.error());
            QCOMPARE(run.finishedError.userDefinedErrorString(), run.error.userDefinedErrorString());
            QVERIFY(!QFile::exists(target));
            // A failed download leaves nothing of itself beside the target.
            QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        }
        const QList<Range> ranges = requestedRanges(accessLog(*m_server));
        if (getRequests >= 0) QCOMPARE(ranges.size(), getRequests);
        // However the server misbehaves, the program asks no range more than three times
        // (Qt itself sends a request again on a connection closed early, which does not
        // count; a cut answer is no failed try).
        if (fault != QLatin1String("dropMidBody")) {
            const QMap<qint64, int> asked = triesPerRange(accessLog(*m_server));
            for (auto it = asked.cbegin(); it != asked.cend(); ++it)
                QVERIFY2(it.value() <= 3, qPrintable(QString::number(it.key())));
        }
        int heads = 0;
        for (const QJsonObject& e : accessLog(*m_server))
            if (e.value(QStringLiteral("method")).toString() == QLatin1String("HEAD")) ++heads;
        if (fault == QLatin1String("stall")) QCOMPARE(heads, 1);
    }

    // The storage takes no more of the file (a file-size limit: writes past it fail
    // with EFBIG as those of a full disk fail with ENOSPC), before the download or in
    // its middle: the download fails with the system's reason, the file already at the
    // target stays as it was and nothing of the download stays beside it.
    void refusedWritesFailTheDownload_data() {
        QTest::addColumn<bool>("midway");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no room for the file")
            << false << qint64(3145728) << QStringLiteral("Unable to create the download file %0: %1");
        // Where the second piece starts: the first piece fits whole.
        QTest::newRow("full after a piece")
            << true << qint64(3145728) << QStringLiteral("Writing the download file %0 failed: %1");
        QTest::newRow("full inside a range")
            << true << qint64(3000000) << QStringLiteral("Writing the download file %0 failed: %1");
    }
    void refusedWritesFailTheDownload() {
        QFETCH(bool, midway);
        QFETCH(qint64, limit);
        QFETCH(QString, failure);
        // A fixed pause of every range answer: the stand-in cannot hold them until told,
        // and none may come before the limit is in place.
        standin::Fault held;
        held.pauseRangesMs = 3000;
        m_server->setFault("/ten.bin", held);
        const QString folder = freshFolder(QStringLiteral("full"));
        const QString target = folder + QStringLiteral("/ten.bin");
        QVERIFY(writeFile(target, "kept"));
        Run run;
        CHttpDownloadManager manager;
        connectRun(manager, run);
        QVERIFY(manager.appendTask(url(QStringLiteral("ten.bin")), target, 1));
        std::unique_ptr<cvtest::FileSizeLimit> full;
        if (!midway) full = std::make_unique<cvtest::FileSizeLimit>(rlim_t(limit));
        manager.startTask(url(QStringLiteral("ten.bin")));
        if (midway) {
            // The temporary file has its full size once the first range is asked for.
            QVERIFY(
                waitFor([&] { return !requestedRanges(accessLog(*m_server)).isEmpty() || run.finishes > 0; }, 30000));
            full = std::make_unique<cvtest::FileSizeLimit>(rlim_t(limit));
            QVERIFY2(manager.getTaskData().bytesReceived == 0, "an answer came before the limit was in place");
        }
        QVERIFY(full->applied());
        QVERIFY(waitFor([&] { return run.finishes > 0; }, 30000));
        full.reset();
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.error.error(), QNetworkReply::NetworkError(400));
        QCOMPARE(run.error.userDefinedErrorString(),
                 failure.arg(target + QStringLiteral(".avpart"), QString::fromLocal8Bit(std::strerror(EFBIG))));
        QCOMPARE(run.finishedError.userDefinedErrorString(), run.error.userDefinedErrorString());
        QCOMPARE(readFile(target), QByteArray("kept"));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
    }

    // Every range request reports its latency once, also one of 0 ms.
    void latencyOncePerRequest() {
        setChunkSetting(0);
        const QString folder = freshFolder(QStringLiteral("latency"));
        const Run run = download(url(QStringLiteral("small.bin")), folder + QStringLiteral("/small.bin"), 1);
        QCOMPARE(run.finishes, 1);
        QVERIFY(!run.finishedError.hasError());
        // A request the previous test gave up on may still reach the server now.
        QList<QJsonObject> log;
        QStringList sent;
        for (const QJsonObject& e : accessLog(*m_server)) {
            sent << QJsonDocument(e).toJson(QJsonDocument::Compact);
            if (e.value(QStringLiteral("path")).toString() == QLatin1String("/small.bin")) log << e;
        }
        QVERIFY2(run.latencies == requestedRanges(log).size(), qPrintable(sent.join('\n')));
    }

    // A size request that gives no size fails with its cause: the answer's length
    // (reported as -1 when there is none), or the network error of its last try.
    void sizeRequestCauses_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("no Content-Length") << "noLength"
                                           << "Unable to retrieve file header. The size answer names no length.";
        QTest::newRow("impossible Content-Length") << "absurdLength"
                                                   << "Unable to retrieve file header. The size answer names an "
                                                      "impossible length (9223372036854775807).";
        QTest::newRow("connection closed at once")
            << "closeAtOnce"
            << "Unable to retrieve file header. The remote server closed the connection prematurely, before the "
               "entire reply was received and processed.";
    }
    void sizeRequestCauses() {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        standin::Fault f;
        f.headNoContentLength = fault == QLatin1String("noLength");
        if (fault == QLatin1String("absurdLength")) f.headLength = 9223372036854775807LL;
        f.closeAtOnce = fault == QLatin1String("closeAtOnce");
        m_server->setFault("/small.bin", f);
        const Run run = download(url(QStringLiteral("small.bin")), freshFolder(QStringLiteral("nolen")) + "/s.bin", 1);
        if (fault == QLatin1String("noLength")) QCOMPARE(run.sizes, QList<qlonglong>{-1});
        QCOMPARE(run.errors, 1);
        QCOMPARE(int(run.error.error()), 400);
        QCOMPARE(run.error.userDefinedErrorString(), text);
    }

    // A failing HEAD is tried three times in all.
    void sizeQueryTriesThreeTimes() {
        standin::Fault f;
        f.status = 500;
        m_server->setFault("/small.bin", f);
        const Run run = download(url(QStringLiteral("small.bin")), freshFolder(QStringLiteral("head")) + "/s.bin", 1);
        QCOMPARE(run.errors, 1);
        QVERIFY(run.sizes.isEmpty());
        int heads = 0;
        for (const QJsonObject& e : accessLog(*m_server))
            if (e.value(QStringLiteral("method")).toString() == QLatin1String("HEAD")) ++heads;
        QCOMPARE(heads, 3);
    }

    // Addresses that are not web addresses fail through the normal path.
    void otherSchemesFail_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x.bin");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/x.bin");
    }
    void otherSchemesFail() {
        QFETCH(QString, address);
        const QString folder = freshFolder(QStringLiteral("scheme"));
        const Run run = download(address, folder + QStringLiteral("/x.bin"), 1);
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.finishes, 1);
        QVERIFY(run.events.last().startsWith(QStringLiteral("finished")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/x.bin")));
        QVERIFY(accessLog(*m_server).isEmpty());
    }

    // A zero-byte file finishes without error and replaces the target with an empty
    // file, once the server has confirmed that there is no first byte.
    void emptyFile() {
        const QString folder = freshFolder(QStringLiteral("empty"));
        const QString target = folder + QStringLiteral("/empty.bin");
        QVERIFY(writeFile(target, "earlier content"));
        const Run run = download(url(QStringLiteral("empty.bin")), target, 1);
        QCOMPARE(run.events,
                 QStringList({QStringLiteral("filesize 0"), QStringLiteral("finished %1 0").arg(url("empty.bin"))}));
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(QFileInfo(target).size(), qint64(0));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        const QList<Range> ranges = requestedRanges(accessLog(*m_server));
        QCOMPARE(ranges.size(), 1);
        QCOMPARE(ranges.first().first, qint64(0));
        QCOMPARE(ranges.first().last, qint64(0));
    }

    // A request that gets no data within the bound: the size request fails the
    // download as timed out (a server that stalls once is not waited for again); a range
    // request is asked again on a fresh connection at no cost, and the file arrives.
    void stalledRequests_data() {
        QTest::addColumn<int>("stallRange");  // 0: the size request stalls
        QTest::newRow("size request") << 0;
        QTest::newRow("one range among several under way") << 3;
    }
    void stalledRequests() {
        QFETCH(int, stallRange);
        constexpr int kBoundMs = 1500;
        constexpr int kStallMs = 60000;
        CHttpDownloadWorker::setTransferTimeout(kBoundMs);
        standin::Fault f;
        f.stallMs = kStallMs;
        f.stallRange = stallRange;
        m_server->setFault("/big.bin", f);
        const QString folder = freshFolder(QStringLiteral("stall"));
        const QString target = folder + QStringLiteral("/big.bin");
        QVERIFY(writeFile(target, "kept"));
        QElapsedTimer timer;
        timer.start();
        const Run run = download(url(QStringLiteral("big.bin")), target, 1, kStallMs);
        QVERIFY2(timer.elapsed() < kStallMs / 2, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(run.finishes, 1);
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        const QList<QJsonObject> log = accessLog(*m_server);
        int heads = 0;
        for (const QJsonObject& e : log)
            if (e.value(QStringLiteral("method")).toString() == QLatin1String("HEAD")) ++heads;
        QCOMPARE(heads, 1);
        const QList<Range> ranges = requestedRanges(log);
        if (stallRange == 0) {
            QCOMPARE(run.errors, 1);
            QCOMPARE(run.error.error(), QNetworkReply::TimeoutError);
            QCOMPARE(readFile(target), QByteArray("kept"));
            QVERIFY(ranges.isEmpty());
            return;
        }
        QCOMPARE(run.errors, 0);
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/big.bin")));
        // The stalled range was asked again (which one it was, the order of arrival in
        // the log does not tell: requests under way beside it arrive in any order).
        QVERIFY(ranges.size() > stallRange);
        QMap<qint64, int> asked;
        for (const Range& r : ranges) ++asked[r.first];
        QVERIFY(std::any_of(asked.cbegin(), asked.cend(), [](int count) { return count >= 2; }));
        QVERIFY(m_server->peakRangesInFlight() > 1);
    }

    // A size request whose every try is refused just before the stall bound ends: all
    // tries together get twice the bound, then the download fails as timed out instead
    // of trying on. Each answer comes 0.3 bounds before its own bound.
    void sizeRequestEndsWithinTwoBounds() {
        constexpr int kBoundMs = 4000;
        CHttpDownloadWorker::setTransferTimeout(kBoundMs);
        standin::Fault f;
        f.stallMs = kBoundMs * 7 / 10;
        f.status = 500;
        m_server->setFault("/big.bin", f);
        const QString folder = freshFolder(QStringLiteral("sizeTotal"));
        const QString target = folder + QStringLiteral("/big.bin");
        QVERIFY(writeFile(target, "kept"));
        const Run run = download(url(QStringLiteral("big.bin")), target, 1, 60000);
        QCOMPARE(run.finishes, 1);
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.error.error(), QNetworkReply::TimeoutError);
        QCOMPARE(readFile(target), QByteArray("kept"));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        int heads = 0;
        for (const QJsonObject& e : accessLog(*m_server))
            if (e.value(QStringLiteral("method")).toString() == QLatin1String("HEAD")) ++heads;
        QVERIFY2(heads >= 2 && heads <= 3, qPrintable(QString::number(heads)));
        QVERIFY(requestedRanges(accessLog(*m_server)).isEmpty());
    }

    // A size request answered busy (503) is asked again after the answer's Retry-After,
    // without using up a try: a server busy for its first answers is waited for; one
    // that stays busy fails the download within the query's time of twice the bound,
    // naming the status.
    void sizeRequestWaitsForABusyServer_data() {
        QTest::addColumn<int>("busyHeads");  // -1: every answer
        QTest::addColumn<QString>("failure");
        QTest::newRow("busy for its first three answers") << 3 << QString();
        QTest::newRow("busy for good")
            << -1 << QStringLiteral("The server answered 503 (Service Unavailable) when asked for the size of %0.");
    }
    void sizeRequestWaitsForABusyServer() {
        QFETCH(int, busyHeads);
        QFETCH(QString, failure);
        constexpr int kBoundMs = 3000;
        CHttpDownloadWorker::setTransferTimeout(kBoundMs);
        standin::Fault f;
        f.retryAfter = "1";
        if (busyHeads > 0)
            f.busyFirstHeads = busyHeads;
        else
            f.status = 503;
        m_server->setFault("/small.bin", f);
        const QString folder = freshFolder(QStringLiteral("sizeBusy"));
        const QString target = folder + QStringLiteral("/small.bin");
        const Run run = download(url(QStringLiteral("small.bin")), target, 1, 60000);
        QCOMPARE(run.finishes, 1);
        int heads = 0;
        for (const QJsonObject& e : accessLog(*m_server))
            if (e.value(QStringLiteral("method")).toString() == QLatin1String("HEAD")) ++heads;
        if (failure.isEmpty()) {
            QCOMPARE(run.errors, 0);
            QCOMPARE(heads, busyHeads + 1);
            QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/small.bin")));
            return;
        }
        QCOMPARE(run.errors, 1);
        QCOMPARE(run.error.userDefinedErrorString(), failure.arg(url(QStringLiteral("small.bin"))));
        // One second apart, within twice the bound: more than the three tries of a
        // refusal, never one past the query's time.
        QVERIFY2(heads >= 4 && heads <= 6, qPrintable(QString::number(heads)));
        QVERIFY(!QFile::exists(target));
    }

    // A server that delays every answer sees several ranges of the one worker under
    // way at once, never more than the worker's bound, and the file arrives whole.
    // With pieces of two chunks, more than two at once show the worker taking the
    // next piece while the answers of the last one are still coming.
    void rangesOverlapWhileAnswersAreDelayed_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariant>("chunkSetting");
        QTest::addColumn<int>("leastPeak");
        QTest::newRow("pieces of twenty chunks") << "big.bin" << QVariant(0) << 2;
        QTest::newRow("pieces of two chunks") << "ten.bin" << QVariant() << 3;
    }
    void rangesOverlapWhileAnswersAreDelayed() {
        QFETCH(QString, file);
        QFETCH(QVariant, chunkSetting);
        QFETCH(int, leastPeak);
        setChunkSetting(chunkSetting);
        standin::Fault f;
        f.stallMs = 200;
        m_server->setFault("/" + file.toStdString(), f);
        const QString folder = freshFolder(QStringLiteral("overlap"));
        const QString target = folder + QLatin1Char('/') + file;
        const Run run = download(url(file), target, 1);
        QCOMPARE(run.finishes, 1);
        QVERIFY(!run.finishedError.hasError());
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QLatin1Char('/') + file));
        const int peak = m_server->peakRangesInFlight();
        QVERIFY2(peak >= leastPeak, qPrintable(QString::number(peak)));
        QVERIFY2(peak <= CHttpDownloadWorker::MaxRequestsInFlight, qPrintable(QString::number(peak)));
        QCOMPARE(run.latencies, requestedRanges(accessLog(*m_server)).size());
        QVERIFY(resumeLogEmpty(folder));
    }

    // While ranges fail and are asked again, or the download is cancelled midway, the
    // resume log never counts a byte that is not in the temporary file: every piece's
    // completed prefix matches the served file, sample after sample.
    void resumeLogNeverAheadOfTheFile_data() {
        QTest::addColumn<int>("failFirst");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("first ranges fail") << 3 << false;
        QTest::newRow("cancelled midway") << 0 << true;
        QTest::newRow("ranges fail, then cancelled") << 2 << true;
    }
    void resumeLogNeverAheadOfTheFile() {
        QFETCH(int, failFirst);
        QFETCH(bool, cancel);
        setChunkSetting(0);
        standin::Fault f;
        f.failFirstRanges = failFirst;
        f.rateBytesPerSec = 4 * 1000 * 1000;
        m_server->setFault("/big.bin", f);
        const QString address = url(QStringLiteral("big.bin"));
        const QString folder = freshFolder(QStringLiteral("prefix"));
        const QString target = folder + QStringLiteral("/big.bin");
        const QString temporary = target + QStringLiteral(".avpart");
        Run run;
        // Owned here and declared after the run it writes into: a failed check ends the
        // download before the next function runs.
        const auto manager = std::make_unique<CHttpDownloadManager>();
        connectRun(*manager, run);
        QVERIFY(manager->appendTask(address, target, 1));
        manager->startTask(address);

        int samples = 0;
        qint64 mostCounted = 0;
        QString mismatch;
        const auto checkSample = [&] {
            QDomDocument doc;
            if (!doc.setContent(readFile(resumeLogOf(folder)))) return;  // caught mid-write
            QFile file(temporary);
            if (!file.open(QIODevice::ReadOnly)) return;
            const QDomNodeList parts = doc.elementsByTagName(QStringLiteral("part"));
            for (int i = 0; i < parts.size(); ++i) {
                const QDomElement part = parts.at(i).toElement();
                const qint64 start = part.attribute(QStringLiteral("start")).toLongLong();
                const qint64 completed = part.attribute(QStringLiteral("completed")).toLongLong();
                if (!file.seek(start)) return;
                const QByteArray bytes = file.read(completed);
                if (bytes.size() != completed) return;  // the file went (the download ended)
                if (bytes != m_big.mid(int(start), int(completed)))
                    mismatch = QStringLiteral("piece at %1 counts %2 bytes").arg(start).arg(completed);
                mostCounted = std::max(mostCounted, completed);
            }
            ++samples;
        };
        // The log may count less than the bytes counted in memory (it is written as
        // pieces progress): the cancel waits until it counts some as well.
        const qint64 cancelAt = 12 * 1000 * 1000;
        QVERIFY(waitFor(
            [&] {
                checkSample();
                return run.finishes > 0 || !mismatch.isEmpty() ||
                       (cancel && manager->getTaskData().bytesReceived >= cancelAt && mostCounted > 0);
            },
            120000));
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY(samples > 10);
        QVERIFY(mostCounted > 0);
        if (cancel) {
            manager->deleteAllTasks();
            waitFor([] { return false; }, 300);
            QCOMPARE(run.events.size(), 1);  // the size only
            QVERIFY(!QFile::exists(target));
            QVERIFY(!QFile::exists(temporary));
        } else {
            QCOMPARE(run.errors, 0);
            QVERIFY(!run.finishedError.hasError());
            QCOMPARE(md5OfFile(target), QCryptographicHash::hash(m_big, QCryptographicHash::Md5).toHex());
            QVERIFY(!QFile::exists(temporary));
        }
    }

    // Servers are case-sensitive: the request keeps the caller's letters, while the
    // signals carry the lower-cased address and the map keeps the caller's text.
    void addressKeepsItsCase() {
        const QString address = url(QStringLiteral("Mixed/Case.BIN"));
        const QString folder = freshFolder(QStringLiteral("case"));
        Run run;
        CHttpDownloadManager manager;
        connectRun(manager, run);
        QVERIFY(manager.appendTask(address, folder, 1));
        QVERIFY(manager.task(address));
        QVERIFY(!manager.task(address.toLower()));
        QCOMPARE(manager.task(address)->taskUrl(), address.toLower());
        manager.startTask(address);
        QVERIFY(waitFor([&] { return run.finishes > 0; }, 30000));
        QVERIFY(!run.finishedError.hasError());
        QCOMPARE(run.finishedUrl, address.toLower());
        QVERIFY(!manager.task(address));  // forgotten once ended
        QCOMPARE(md5OfFile(folder + QStringLiteral("/Case.BIN")),
                 QCryptographicHash::hash(m_small, QCryptographicHash::Md5).toHex());
        for (const QJsonObject& e : accessLog(*m_server))
            QCOMPARE(e.value(QStringLiteral("path")).toString(), QStringLiteral("/Mixed/Case.BIN"));
        // The resume log records the address as the task keeps it.
        QVERIFY(resumeLogEmpty(folder));
    }

    void appendingTwice() {
        const QString address = url(QStringLiteral("tiny.bin"));
        const QString folder = freshFolder(QStringLiteral("twice"));
        Run run;
        CHttpDownloadManager manager;
        connectRun(manager, run);
        QVERIFY(manager.appendTask(address, folder + QStringLiteral("/a.bin"), 1));
        QVERIFY(!manager.appendTask(address, folder + QStringLiteral("/b.bin"), 1));
        QCOMPARE(manager.task(address)->fullPath(), folder + QStringLiteral("/a.bin"));
        manager.startTask(address);
        manager.startTask(address);  // already running: refused
        QVERIFY(waitFor([&] { return run.finishes > 0; }, 30000));
        waitFor([] { return false; }, 100);
        QCOMPARE(run.finishes, 1);
        QVERIFY(QFile::exists(folder + QStringLiteral("/a.bin")));
        QVERIFY(manager.appendTask(address, folder + QStringLiteral("/b.bin"), 1));
        manager.startTask(address);
        QVERIFY(waitFor([&] { return run.finishes > 1; }, 30000));
        QCOMPARE(readFile(folder + QStringLiteral("/b.bin")), QByteArray("twelve bytes"));
    }

    // An existing folder as target: the file takes the address's last segment; an
    // address without a usable name is refused.
    void folderTarget_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("file name") << url(QStringLiteral("tiny.bin")) << QStringLiteral("tiny.bin");
        QTest::newRow("trailing slash") << url(QString()) + QStringLiteral("/") << QString();
        QTest::newRow("dot dot") << url(QString()) + QStringLiteral("/..") << QString();
        QTest::newRow("dot") << url(QString()) + QStringLiteral("/.") << QString();
    }
    void folderTarget() {
        QFETCH(QString, address);
        QFETCH(QString, name);
        const QString folder = freshFolder(QStringLiteral("folder"));
        CHttpDownloadManager manager;
        const bool appended = manager.appendTask(address, folder, 1);
        QCOMPARE(appended, !name.isEmpty());
        if (!appended) return;
        QCOMPARE(manager.task(address)->fullPath(), folder + QLatin1Char('/') + name);
    }

    void noRunningTaskGivesEmptyRecord() {
        CHttpDownloadManager manager;
        TaskData data = manager.getTaskData();
        QCOMPARE(data.size, qint64(0));
        QVERIFY(data.url.isEmpty() && data.path.isEmpty());
        QCOMPARE(data.threads, 0);
        QVERIFY(manager.appendTask(url(QStringLiteral("tiny.bin")), freshFolder("rec") + "/t.bin", -3));
        QCOMPARE(manager.task(url(QStringLiteral("tiny.bin")))->taskStatus().threads, 5);
        QCOMPARE(manager.task(url(QStringLiteral("tiny.bin")))->taskStatus().size, qint64(-1));
        QCOMPARE(manager.getTaskData().size, qint64(0));  // appended, not started
    }

    // Progress polled while a download runs: the size is known and the count grows.
    void progressWhileRunning() {
        standin::Fault f;
        f.rateBytesPerSec = 10 * 1000 * 1000;
        m_server->setFault("/small.bin", f);
        const QString address = url(QStringLiteral("small.bin"));
        Run run;
        CHttpDownloadManager manager;
        connectRun(manager, run);
        QVERIFY(manager.appendTask(address, freshFolder(QStringLiteral("progress")) + "/s.bin", 1));
        manager.startTask(address);
        QVERIFY(waitFor([&] { return manager.getTaskData().bytesReceived > 0 || run.finishes > 0; }, 30000));
        const TaskData data = manager.getTaskData();
        if (run.finishes == 0) {
            QCOMPARE(data.size, qint64(3500000));
            QCOMPARE(data.threads, 1);
            QVERIFY(data.url == address.toLower());
        }
        QVERIFY(waitFor([&] { return run.finishes > 0; }, 30000));
        QCOMPARE(manager.getTaskData().size, qint64(0));
    }

    // Cancelling a running download: no further signal, workers end, nothing crashes.
    void deleteAllTasksWhileDownloading_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one worker") << 1;
        QTest::newRow("five workers") << 5;
    }
    void deleteAllTasksWhileDownloading() {
        QFETCH(int, threads);
        standin::Fault f;
        f.rateBytesPerSec = 8 * 1000 * 1000;
        m_server->setFault("/big.bin", f);
        const QString address = url(QStringLiteral("big.bin"));
        const QString folder = freshFolder(QStringLiteral("cancel"));
        Run run;
        const auto manager = std::make_unique<CHttpDownloadManager>();
        connectRun(*manager, run);
        QVERIFY(manager->appendTask(address, folder + QStringLiteral("/b.bin"), threads));
        QPointer<CHttpDownloadTask> task = manager->task(address);
        manager->startTask(address);
        QVERIFY(waitFor([&] { return manager->getTaskData().bytesReceived > 0; }, 30000));
        manager->deleteAllTasks();
        QVERIFY(!manager->task(address));
        QCOMPARE(manager->getTaskData().size, qint64(0));
        QVERIFY(waitFor([&] { return task.isNull(); }, 10000));
        waitFor([] { return false; }, 300);
        QCOMPARE(run.finishes, 0);
        QCOMPARE(run.errors, 0);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/b.bin")));
        // A cancelled download is not resumed: nothing of it stays.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/b.bin.avpart")));
    }

    // Destroying the manager while workers run ends their threads first.
    void destroyManagerWhileDownloading() {
        standin::Fault f;
        f.rateBytesPerSec = 8 * 1000 * 1000;
        m_server->setFault("/big.bin", f);
        const QString address = url(QStringLiteral("big.bin"));
        auto manager = std::make_unique<CHttpDownloadManager>();
        QVERIFY(manager->appendTask(address, freshFolder(QStringLiteral("destroy")) + "/b.bin", 3));
        manager->startTask(address);
        QVERIFY(waitFor([&] { return manager->getTaskData().bytesReceived > 0; }, 30000));
        manager.reset();
        waitFor([] { return false; }, 100);
        QVERIFY(!QFile::exists(m_out + QStringLiteral("/destroy/b.bin.avpart")));
    }

    // Cancelling, or even deleting the manager, while the size is being asked: start
    // returns, nothing is reported, and the objects go once it has returned.
    void cancelDuringSizeQuery_data() {
        QTest::addColumn<bool>("deleteManager");
        QTest::newRow("delete all tasks") << false;
        QTest::newRow("delete the manager later") << true;
    }
    void cancelDuringSizeQuery() {
        QFETCH(bool, deleteManager);
        standin::Fault f;
        f.stallMs = 1500;
        m_server->setFault("/small.bin", f);
        const QString address = url(QStringLiteral("small.bin"));
        const QString folder = freshFolder(QStringLiteral("sizecancel"));
        Run run;
        QPointer<CHttpDownloadManager> manager = new CHttpDownloadManager;
        // One row has the manager delete itself; whatever is left of it goes before the
        // run it writes into, also when a check fails.
        const auto release = qScopeGuard([&] { delete manager.data(); });
        connectRun(*manager, run);
        QVERIFY(manager->appendTask(address, folder + QStringLiteral("/s.bin"), 1));
        QPointer<CHttpDownloadTask> task = manager->task(address);
        QTimer::singleShot(100, manager, [&] {
            manager->deleteAllTasks();
            if (deleteManager) manager->deleteLater();
        });
        QElapsedTimer timer;
        timer.start();
        manager->startTask(address);
        QVERIFY(timer.elapsed() < 1400);  // the stop ends the wait at once
        QVERIFY(waitFor([&] { return task.isNull(); }, 10000));
        if (deleteManager) QVERIFY(waitFor([&] { return manager.isNull(); }, 10000));
        waitFor([] { return false; }, 200);
        QCOMPARE(run.events, QStringList());
        QVERIFY(!QFile::exists(folder + QStringLiteral("/s.bin")));
    }

    // Leftovers of an earlier run in the folder are removed and the file fetched anew.
    void freshStartRemovesLeftovers() {
        const QString folder = freshFolder(QStringLiteral("leftovers"));
        const QString target = folder + QStringLiteral("/small.bin");
        QVERIFY(writeFile(target + QStringLiteral(".avpart"), QByteArray(100, 'x')));
        QVERIFY(writeFile(resumeLogOf(folder), QByteArray("<downloadTasks><task url=")));
        QVERIFY(writeFile(target, QByteArray("old content")));
        const Run run = download(url(QStringLiteral("small.bin")), target, 2);
        QVERIFY(!run.finishedError.hasError());
        QCOMPARE(readFile(target), m_small);
        QVERIFY(resumeLogEmpty(folder));
    }

    // A worker count of 0 still downloads (one worker).
    void zeroWorkersStillDownload() {
        const QString target = freshFolder(QStringLiteral("zero")) + QStringLiteral("/small.bin");
        const Run run = download(url(QStringLiteral("small.bin")), target, 0);
        QVERIFY(!run.finishedError.hasError());
        QCOMPARE(readFile(target), m_small);
    }

    // When the finished file cannot take the target's place, the error names both.
    void moveOntoTargetFails() {
        const QString folder = freshFolder(QStringLiteral("move"));
        const QString target = folder + QStringLiteral("/blocked");
        QVERIFY(writeFile(target + QStringLiteral("/inside.txt"), QByteArray("keeps the folder")));
        // Declared before the task whose signals write into them: they outlive it.
        QStringList order;
        CNetworkError error;
        CHttpDownloadTask task(QUrl(url(QStringLiteral("tiny.bin"))), target);
        task.setThreadCount(1);
        connect(&task, &CHttpDownloadTask::errorReceived, [&](const CNetworkError& e) {
            error = e;
            order << QStringLiteral("error");
        });
        connect(&task, &CHttpDownloadTask::finished, [&] { order << QStringLiteral("finished"); });
        task.start();
        QVERIFY(waitFor([&] { return order.contains(QStringLiteral("finished")); }, 30000));
        QCOMPARE(order, QStringList({QStringLiteral("error"), QStringLiteral("finished")}));
        QCOMPARE(error.userDefinedErrorString(),
                 QStringLiteral("Can't rename download file %0 to %1").arg(target + QStringLiteral(".avpart"), target));
        QCOMPARE(task.state(), 0);
    }

    void cleanupTestCase() { m_server.reset(); }
};

CV_TEST_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
