// "cvtool download": its lines and exit codes, and a run killed mid-download and
// started again, which must end with the whole file.

#include <QDomDocument>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStorageInfo>

#include <sys/resource.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "cvtoolrun.h"

#include "downloadfixture.h"
#include "foundation/clogger.h"
#include "testhome.h"

using namespace dltest;

class TestDownloadCvtool : public QObject {
    Q_OBJECT

    QString m_root;
    QString m_out;
    std::unique_ptr<standin::Server> m_server;

    QString cvtool() const {
        // Run by hand, outside CTest, the program lies beside the tests folder.
        const QString build = cvtest::buildDir().isEmpty()
                                  ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                                  : cvtest::buildDir();
        return build + QStringLiteral("/tools/cvtool");
    }
    QString url(const QString& name) const { return QString::fromStdString(m_server->fileUrl(name.toStdString())); }

    void prepare(QProcess& process, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), cvtest::temporaryHome());
        process.setProcessEnvironment(env);
        process.setProgram(cvtool());
        process.setArguments(QStringList{QStringLiteral("download")} + args);
    }

    int run(const QStringList& args, QStringList* lines) {
        QProcess process;
        prepare(process, args);
        process.start();
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        *lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(QFileInfo(cvtool()).isExecutable());
        m_root = cvtest::temporaryHome() + QStringLiteral("/served");
        m_out = cvtest::temporaryHome() + QStringLiteral("/out");
        QVERIFY(writeFile(m_root + QStringLiteral("/data.bin"), randomBytes(40 * 1000 * 1000, 5)));
        QVERIFY(writeFile(m_root + QStringLiteral("/ten.bin"), randomBytes(10 * 1000 * 1000, 6)));
        QVERIFY(writeFile(m_root + QStringLiteral("/three.bin"), randomBytes(3 * 1000 * 1000, 7)));
        QVERIFY(writeFile(m_root + QStringLiteral("/one.bin"), randomBytes(1000 * 1000, 8)));
        // Text: a range of it gzips to far fewer bytes than the range.
        QByteArray text;
        for (int i = 0; text.size() < 3 * 1000 * 1000; ++i) text += QByteArray("line ") + QByteArray::number(i) + '\n';
        QVERIFY(writeFile(m_root + QStringLiteral("/text.bin"), text));
        m_server.reset(new standin::Server(m_root.toStdString()));
        QVERIFY(m_server->start());
    }

    void init() { m_server->clearFaults(); }

    // Servers that answer what a download cannot take, each a switch of the stand-in,
    // through "cvtool download" under /usr/bin/time: a failure says why, leaves the old
    // target byte-identical and no ".avpart"; a server that can be served is, with the
    // file byte-identical. Every request asks for the file's own bytes (no gzip), and
    // no run takes more than 256 MiB, a gzip answer that inflates to 1 GiB included.
    // Servers under load (busy at first, a per-client limit, answers held beyond two)
    // are waited for; one that stops moving (only 503, crumbs after long pauses) ends
    // the download within two stall bounds of its first range request.
    void hostileServers_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("error");  // pattern of the error line's description; empty: succeeds
        QTest::addColumn<int>("boundMs");    // CVTOOL_DOWNLOAD_STALL_MS
        const auto address = [this](const char* file) {
            return QRegularExpression::escape(url(QString::fromLatin1(file)));
        };
        const QString compressed = QStringLiteral(
            "^Code:400, Description: The answer to the range request \\d+-\\d+ is compressed \\(gzip\\)\\.$");
        const QString changed =
            QStringLiteral("^Code:400, Description: The file %0 changed on the server during the download\\.$")
                .arg(address("ten.bin"));
        const QString ignores = QStringLiteral("^Code:400, Description: The server ignores range requests for %0\\.$")
                                    .arg(address("ten.bin"));
        const QString timedOut =
            QStringLiteral("^Code:4, Description: The connection to the remote server timed out\\.$");
        for (int threads : {1, 4}) {
            const QByteArray workers = threads == 1 ? " (one worker)" : " (four workers)";
            QTest::newRow("gzip inflating to 1 GiB" + workers) << "ten.bin"
                                                               << "gzip" << threads << compressed << 5000;
            QTest::newRow("weak ETag, file changes" + workers) << "ten.bin"
                                                               << "weakChange" << threads << changed << 5000;
            QTest::newRow("200 to If-Range, same ETag" + workers) << "ten.bin"
                                                                  << "sameEtag200" << threads << ignores << 5000;
            QTest::newRow("honest short 206" + workers) << "ten.bin"
                                                        << "short206" << threads << QString() << 5000;
            // As nginx's limit_conn answers: the download's workers share fewer slots.
            QTest::newRow("503 beyond two ranges at once" + workers) << "ten.bin"
                                                                     << "limit2" << threads << QString() << 5000;
        }
        // A file within one request: one piece, one worker whatever is asked.
        QTest::newRow("no ranges, whole answer cut") << "one.bin"
                                                     << "noRangesCut" << 1 << QString() << 5000;
        QTest::newRow("no ranges, whole answer cut, ETag") << "one.bin"
                                                           << "noRangesCutEtag" << 1 << QString() << 5000;
        QTest::newRow("one byte a second, 5 s stall bound") << "three.bin"
                                                            << "drip" << 1 << timedOut << 5000;
        // All answers together send some 40 bytes a second: a drip however many there are.
        QTest::newRow("drip on every connection, 40 B/s in all") << "three.bin"
                                                                 << "sharedDrip" << 4 << timedOut << 5000;
        // Ten bytes after four seconds, every time: each request under the bound, the
        // whole download far under 1 KiB/s.
        QTest::newRow("ten bytes after four seconds, every time") << "three.bin"
                                                                  << "crumbs" << 1 << timedOut << 5000;
        QTest::newRow("busy in its first second, Retry-After 1") << "ten.bin"
                                                                 << "busyFirst" << 1 << QString() << 5000;
        // Each range answer takes longer than the bound: the held ones get nothing in it.
        QTest::newRow("answers held beyond two at once") << "three.bin"
                                                         << "hold2" << 1 << QString() << 2000;
        // Cut answers brought bytes: no try is used up, however many there are.
        QTest::newRow("every range answer cut after 300 KB") << "ten.bin"
                                                             << "cutEvery" << 1 << QString() << 5000;
        // The others are done at once; the trickle alone is under 1 KiB/s.
        QTest::newRow("one range trickling at 900 B/s") << "ten.bin"
                                                        << "trickle" << 1 << QString() << 5000;
        // A status without a body names it, as one with a body does. A busy server (503)
        // is waited for until the download stops moving; the others are refusals, tried
        // three times.
        for (const char* status : {"500", "503", "403"})
            QTest::newRow(QByteArray("empty ") + status + " on ranges")
                << "ten.bin" << QStringLiteral("emptyStatus") + QLatin1String(status) << 1
                << QStringLiteral(
                       "^Code:400, Description: Unexpected answer to the range request \\d+-\\d+: HTTP status %0\\.$")
                       .arg(QLatin1String(status))
                << 5000;
        // A Retry-After of 0 or of a date long past names no pause: the server is asked
        // again after the growing pause, not at once, until the download ends.
        QTest::newRow("503 with Retry-After 0 to the size request")
            << "ten.bin"
            << "busySizeRetry0" << 1
            << QStringLiteral(
                   "^Code:400, Description: The server answered 503 \\(Service Unavailable\\) when asked "
                   "for the size of %0\\.$")
                   .arg(address("ten.bin"))
            << 5000;
        for (const char* retryAfter : {"0", "Thu, 01 Jan 1970 00:00:00 GMT"})
            QTest::newRow(QByteArray("503 with Retry-After ") + retryAfter + " on ranges")
                << "ten.bin" << QStringLiteral("busyRangesRetry:") + QLatin1String(retryAfter) << 1
                << QStringLiteral(
                       "^Code:400, Description: Unexpected answer to the range request \\d+-\\d+: HTTP status 503\\.$")
                << 5000;
        const QString transferCoded = QStringLiteral(
            "^Code:400, Description: The answer to the range request \\d+-\\d+ names a transfer coding that was not "
            "asked for \\(gzip, chunked\\)\\.$");
        QTest::newRow("Transfer-Encoding gzip on every range") << "text.bin"
                                                               << "gzipTransferAll" << 1 << transferCoded << 5000;
        // Tried again, a range may come plain: the file arrives whole, or the download
        // fails with that cause; never a wrong file.
        QTest::newRow("Transfer-Encoding gzip on some ranges") << "text.bin"
                                                               << "gzipTransferSome" << 1 << transferCoded << 5000;
        QTest::newRow("size answer with Transfer-Encoding gzip")
            << "ten.bin"
            << "sizeTransferGzip" << 1
            << QStringLiteral(
                   "^Code:400, Description: The answer to the size request for %0 names a transfer coding "
                   "that was not asked for \\(gzip\\)\\.$")
                   .arg(address("ten.bin"))
            << 5000;
        QTest::newRow("size answer gzip")
            << "ten.bin"
            << "sizeGzip" << 1
            << QStringLiteral(
                   "^Code:400, Description: The answer to the size request for %0 is compressed \\(gzip\\)\\.$")
                   .arg(address("ten.bin"))
            << 5000;
    }
    void hostileServers() {
        QFETCH(QString, file);
        QFETCH(QString, fault);
        QFETCH(int, threads);
        QFETCH(QString, error);
        QFETCH(int, boundMs);
        if (!QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable()) QSKIP("needs /usr/bin/time");
        standin::Fault f;
        if (fault == QLatin1String("gzip")) f.gzipInflatesTo = 1LL << 30;
        if (fault == QLatin1String("weakChange")) {
            f.etag = "W/\"v1\"";
            f.changeAfterRanges = 2;
        }
        if (fault == QLatin1String("sameEtag200") || fault == QLatin1String("noRangesCutEtag")) f.etag = "\"v1\"";
        if (fault == QLatin1String("sameEtag200") || fault.startsWith(QLatin1String("noRangesCut")))
            f.ignoreRange = true;
        if (fault.startsWith(QLatin1String("noRangesCut"))) f.cutFirstAnswer = 1;
        if (fault == QLatin1String("short206")) f.honestShort206 = true;
        if (fault == QLatin1String("drip")) f.rateBytesPerSec = 1;
        if (fault == QLatin1String("sizeGzip")) f.headContentEncoding = "gzip";
        if (fault == QLatin1String("sharedDrip")) f.sharedRateBytesPerSec = 40;
        if (fault.startsWith(QLatin1String("emptyStatus"))) f.emptyRangeStatus = fault.mid(11).toInt();
        if (fault == QLatin1String("gzipTransferAll")) f.gzipTransferRanges = 1;
        if (fault == QLatin1String("gzipTransferSome")) f.gzipTransferRanges = 2;
        if (fault == QLatin1String("sizeTransferGzip")) f.headTransferEncoding = "gzip";
        if (fault == QLatin1String("crumbs")) {
            f.pauseRangesMs = 4000;
            f.short206Bytes = 10;
        }
        if (fault == QLatin1String("busyFirst")) {
            f.busyFirstMs = 1000;
            f.retryAfter = "1";
        }
        if (fault == QLatin1String("busySizeRetry0")) {
            f.status = 503;
            f.retryAfter = "0";
        }
        if (fault.startsWith(QLatin1String("busyRangesRetry:"))) {
            f.emptyRangeStatus = 503;
            f.retryAfter = fault.section(QLatin1Char(':'), 1).toStdString();
        }
        if (fault == QLatin1String("limit2")) {
            f.limitRanges = 2;
            // Answers that last long enough to overlap, as on any real line.
            f.rateBytesPerSec = 5 * 1000 * 1000;
        }
        if (fault == QLatin1String("hold2")) {
            f.holdBeyond = 2;
            f.rateBytesPerSec = 150000;
        }
        if (fault == QLatin1String("cutEvery")) f.cutAnswersAfter = 300000;
        if (fault == QLatin1String("trickle")) {
            f.rateBytesPerSec = 900;
            f.rateRange = 3;
        }
        m_server->setFault("/" + file.toStdString(), f);
        m_server->clearAccessLog();

        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString folder = m_out + QStringLiteral("/hostile/") + tag;
        const QString target = folder + QLatin1Char('/') + file;
        const QByteArray old("the version the user has");
        QVERIFY(writeFile(target, old));
        // A home of its own: its run log holds this run's lines only.
        const QString home = folder + QStringLiteral(".home");
        if (fault == QLatin1String("hold2")) {
            // Ranges of 512 KiB: each answer takes longer than the bound at the server's rate.
            QVERIFY(writeFile(home + QStringLiteral("/aerovanta/cyclevane/settings.conf"), "[program]\nchunksize=0\n"));
        }
        QProcessEnvironment env = cvtest::homeEnvironment(home);
        env.insert(QStringLiteral("CVTOOL_DOWNLOAD_STALL_MS"), QString::number(boundMs));
        const QString peakFile = folder + QStringLiteral(".peak");
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        process.start(
            QStringLiteral("/usr/bin/time"),
            {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peakFile, cvtool(),
             QStringLiteral("download"), url(file), target, QStringLiteral("--threads"), QString::number(threads)});
        QVERIFY(process.waitForFinished(120000));
        const qint64 elapsed = clock.elapsed();
        const QStringList lines =
            QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const qint64 peakKiB =
            QString::fromLatin1(readFile(peakFile)).trimmed().split(QLatin1Char('\n')).last().toLongLong();
        QVERIFY2(peakKiB > 0 && peakKiB <= 256 * 1024, qPrintable(QString::number(peakKiB)));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QVERIFY(!lines.isEmpty());
        const QList<QJsonObject> log = accessLog(*m_server);
        QVERIFY(!log.isEmpty());
        for (const QJsonObject& entry : log) {
            const QString encoding =
                entry.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Accept-Encoding")).toString();
            QCOMPARE(encoding, QStringLiteral("identity"));
        }
        QStringList runLog;
        for (const QFileInfo& logFile : QDir(home + QStringLiteral("/aerovanta/cyclevane/logs"))
                                            .entryInfoList({QStringLiteral("*.log")}, QDir::Files))
            runLog << QString::fromUtf8(readFile(logFile.filePath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (fault == QLatin1String("gzipTransferSome") && process.exitCode() == 0) {
            QCOMPARE(md5OfFile(target), md5OfFile(m_root + QLatin1Char('/') + file));
            return;
        }
        if (!error.isEmpty()) {
            QCOMPARE(process.exitCode(), 1);
            const QStringList errors = lines.filter(QStringLiteral("error("));
            QCOMPARE(errors.size(), 1);
            const QString prefix = QStringLiteral("error(%1, ").arg(url(file));
            QVERIFY2(errors.first().startsWith(prefix), qPrintable(errors.first()));
            const QString description = errors.first().mid(prefix.size()).chopped(1);
            QVERIFY2(QRegularExpression(error).match(description).hasMatch(), qPrintable(description));
            QCOMPARE(readFile(target), old);
            // Generous for a loaded machine: every failure here comes within two bounds
            // of the first range request, and a server that never stops would hold the
            // download until the wait above gives up.
            QVERIFY2(elapsed < 6 * boundMs + 10000, qPrintable(QString::number(elapsed)));
            if (fault == QLatin1String("weakChange")) {
                // Failed at once: no range is asked again once the change shows.
                QMap<qint64, int> asked;
                for (const Range& r : requestedRanges(log)) QCOMPARE(++asked[r.first], 1);
            }
            if (fault.startsWith(QLatin1String("busy"))) {
                // Asked again after 1 s, 2 s, 4 s ... within two bounds: a handful of
                // requests, not thousands.
                int heads = 0;
                for (const QJsonObject& entry : log)
                    if (entry.value(QStringLiteral("method")).toString() == QLatin1String("HEAD")) ++heads;
                QVERIFY2(heads >= 1 && heads <= 6, qPrintable(QString::number(heads)));
                QMap<qint64, int> asked;
                for (const Range& r : requestedRanges(log)) ++asked[r.first];
                QCOMPARE(asked.isEmpty(), fault == QLatin1String("busySizeRetry0"));
                for (int count : qAsConst(asked)) QVERIFY2(count <= 8, qPrintable(QString::number(count)));
            }
            if (fault == QLatin1String("emptyStatus503") || fault == QLatin1String("crumbs")) {
                // Ended by the rule that judges the whole download, which the log names.
                QVERIFY2(!runLog.filter(QStringLiteral("bytes a second in two windows of %1 ms in a row").arg(boundMs))
                              .isEmpty(),
                         qPrintable(runLog.join(QLatin1Char('\n'))));
            }
            if (fault == QLatin1String("emptyStatus500") || fault == QLatin1String("emptyStatus403")) {
                // Each answer is a failed try: the range that failed the download was
                // tried three times, none more. The program's own log counts its tries;
                // the server's log agrees, once Qt's own re-sends on a connection the
                // server closed are told apart.
                QMap<qint64, int> tried;
                static const QRegularExpression answered(
                    QStringLiteral("Unexpected answer to the range request (\\d+)-\\d+: HTTP status \\d+\\.$"));
                for (const QString& line : qAsConst(runLog)) {
                    const QRegularExpressionMatch match = answered.match(line);
                    if (match.hasMatch()) ++tried[match.captured(1).toLongLong()];
                }
                QVERIFY(!tried.isEmpty());
                for (int count : qAsConst(tried)) QVERIFY2(count <= 3, qPrintable(QString::number(count)));
                QVERIFY(std::find(tried.cbegin(), tried.cend(), 3) != tried.cend());
                const QMap<qint64, int> asked = triesPerRange(log);
                for (auto it = asked.cbegin(); it != asked.cend(); ++it)
                    QVERIFY2(it.value() <= 3, qPrintable(QString::number(it.key())));
            }
            return;
        }
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QLatin1Char('/') + file));
        const QList<Range> ranges = requestedRanges(log);
        if (fault == QLatin1String("short206")) {
            // Every answer held the first half of its range: the rest of each was asked
            // for next, from the first byte not delivered.
            for (const Range& r : ranges) {
                if (r.last == r.first) continue;
                const qint64 rest = r.first + (r.last - r.first + 1) / 2;
                QVERIFY2(std::any_of(ranges.cbegin(), ranges.cend(),
                                     [&](const Range& later) { return later.first == rest && later.last == r.last; }),
                         qPrintable(QStringLiteral("%1-%2").arg(r.first).arg(r.last)));
            }
        } else if (fault.startsWith(QLatin1String("noRangesCut"))) {
            // The cut whole answer was asked for again whole, with no If-Range.
            QCOMPARE(ranges.size(), 2);
            for (const Range& r : ranges) {
                QCOMPARE(r.first, qint64(0));
                QCOMPARE(r.last, qint64(999999));
            }
            QCOMPARE(int(m_server->cutAnswers().size()), 1);
        } else if (fault == QLatin1String("busyFirst") || fault == QLatin1String("limit2")) {
            // The busy answers came and were waited for.
            QVERIFY(m_server->busyAnswers() > 0);
        } else if (fault == QLatin1String("cutEvery")) {
            // More cut answers than a range has tries: none of them used one up.
            QVERIFY(m_server->cutAnswers().size() > 3 * 7);
        } else if (fault == QLatin1String("trickle") || fault == QLatin1String("hold2")) {
            // The stuck or trickling range was asked again: more requests than ranges.
            const QString askedAgain = fault == QLatin1String("trickle")
                                           ? QStringLiteral("brought too little; asked again")
                                           : QStringLiteral("No data for the range request");
            QVERIFY2(!runLog.filter(askedAgain).isEmpty(), qPrintable(runLog.join(QLatin1Char('\n'))));
        }
    }

    void printsSignalsAndSucceeds() {
        const QString target = m_out + QStringLiteral("/ok/data.bin");
        QStringList lines;
        QCOMPARE(
            run({url(QStringLiteral("data.bin")), target, QStringLiteral("--threads"), QStringLiteral("5")}, &lines),
            0);
        QCOMPARE(lines.first(), QStringLiteral("filesizeFetched(40000000)"));
        QCOMPARE(lines.last(), QStringLiteral("finished(%1, Code:0, Description: No error)").arg(url("data.bin")));
        QVERIFY(lines.filter(QStringLiteral("latencyMeasured(")).size() > 0);
        QVERIFY(lines.filter(QStringLiteral("error(")).isEmpty());
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/data.bin")));
    }

    void failureAndUsage() {
        QStringList lines;
        QCOMPARE(run({url(QStringLiteral("none.bin")), m_out + QStringLiteral("/none.bin")}, &lines), 1);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0),
                 QStringLiteral("error(%1, Code:400, Description: The server answered 404 (Not Found) when "
                                "asked for the size of %1.)")
                     .arg(url("none.bin")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("finished(")));
        QCOMPARE(run({url(QStringLiteral("data.bin"))}, &lines), 2);
        QCOMPARE(run({url(QStringLiteral("data.bin")), m_out, QStringLiteral("--threads")}, &lines), 2);
        QCOMPARE(
            run({url(QStringLiteral("data.bin")), m_out, QStringLiteral("--threads"), QStringLiteral("x")}, &lines), 2);
    }

    // Killed halfway, then started again: the second run begins afresh and ends with
    // the whole file, leaving no temporary file and an empty resume log.
    void killedRunIsRestarted() {
        standin::Fault slow;
        slow.rateBytesPerSec = 8 * 1000 * 1000;
        m_server->setFault("/data.bin", slow);
        const QString folder = m_out + QStringLiteral("/killed");
        const QString target = folder + QStringLiteral("/data.bin");
        QProcess process;
        prepare(process, {url(QStringLiteral("data.bin")), target});
        process.start();
        QVERIFY(process.waitForStarted(10000));
        QVERIFY(waitFor(
            [&] {
                return process.state() != QProcess::Running ||
                       QString::fromUtf8(process.peek(1 << 20)).contains(QStringLiteral("latencyMeasured"));
            },
            30000));
        QVERIFY(waitFor([] { return false; }, 500) || true);
        QCOMPARE(process.state(), QProcess::Running);
        process.kill();
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(QFile::exists(target + QStringLiteral(".avpart")));
        QVERIFY(readFile(resumeLogOf(folder)).contains("<task"));
        QVERIFY(!QFile::exists(target));
        // Killed at any moment, the log counts no byte that is not in the file.
        const QByteArray served = readFile(m_root + QStringLiteral("/data.bin"));
        const QByteArray partial = readFile(target + QStringLiteral(".avpart"));
        QDomDocument log;
        QVERIFY(log.setContent(readFile(resumeLogOf(folder))));
        const QDomNodeList parts = log.elementsByTagName(QStringLiteral("part"));
        QVERIFY(!parts.isEmpty());
        for (int i = 0; i < parts.size(); ++i) {
            const QDomElement part = parts.at(i).toElement();
            const int start = part.attribute(QStringLiteral("start")).toInt();
            const int completed = part.attribute(QStringLiteral("completed")).toInt();
            QCOMPARE(partial.mid(start, completed), served.mid(start, completed));
        }

        m_server->clearFaults();
        QStringList lines;
        QCOMPARE(run({url(QStringLiteral("data.bin")), target}, &lines), 0);
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/data.bin")));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QVERIFY(resumeLogEmpty(folder));
    }

    // Writes that the system refuses (here a file-size limit below the file's size,
    // with SIGXFSZ ignored so that the refusal is a failed call) fail the download with
    // the system's reason, and nothing is left under the target name.
    void refusedWritesFailTheDownload() {
        const QString folder = m_out + QStringLiteral("/limited");
        const QString target = folder + QStringLiteral("/data.bin");
        QVERIFY(QDir().mkpath(folder));
        const cvtest::CvtoolRun run =
            cvtest::runCvtool({QStringLiteral("download"), url(QStringLiteral("data.bin")), target},
                              cvtest::homeEnvironment(cvtest::temporaryHome()), 60000, [] {
                                  ::signal(SIGXFSZ, SIG_IGN);
                                  struct rlimit limit {};
                                  limit.rlim_cur = limit.rlim_max = 1024 * 1024;
                                  ::setrlimit(RLIMIT_FSIZE, &limit);
                              });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(run.text));
        QVERIFY(!run.text.contains(QStringLiteral("Unknown error")));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
    }

    void headAnswersWithoutASize_data() {
        QTest::addColumn<int>("headStatus");
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<QString>("text");  // %1: the address
        QTest::newRow("204") << 204 << false << "The server answered 204 (No Content) when asked for the size of %1.";
        QTest::newRow("206 to a request without a range")
            << 206 << false << "The server answered 206 (Partial Content) when asked for the size of %1.";
        QTest::newRow("redirect") << 0 << true << "The server redirected %1 to %2; downloads do not follow redirects.";
    }

    // Only a plain 200 tells the size: any other answer fails before anything is
    // written, says what came, and an existing target stays as it was.
    void headAnswersWithoutASize() {
        QFETCH(int, headStatus);
        QFETCH(bool, redirect);
        QFETCH(QString, text);
        standin::Fault fault;
        fault.headStatus = headStatus;
        if (redirect) fault.redirectTo = "/elsewhere/data.bin";
        m_server->setFault("/data.bin", fault);
        m_server->clearAccessLog();
        const QString target = m_out + QStringLiteral("/head%1/data.bin").arg(QTest::currentDataTag());
        QVERIFY(writeFile(target, "the data of an earlier download"));
        QStringList lines;
        QCOMPARE(run({url(QStringLiteral("data.bin")), target}, &lines), 1);
        QCOMPARE(readFile(target), QByteArray("the data of an earlier download"));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QString expected = text;
        expected.replace(QStringLiteral("%1"), url("data.bin"))
            .replace(QStringLiteral("%2"), url("elsewhere/data.bin"));
        QCOMPARE(lines.filter(QStringLiteral("error(")),
                 QStringList{QStringLiteral("error(%1, Code:400, Description: %2)").arg(url("data.bin"), expected)});
        QCOMPARE(accessLog(*m_server).size(), 1);  // an answer, not a failure: asked once
    }

    // A size answer that disagrees with the file: a shorter or longer length fails at
    // the first range answer whose total differs, a length of 0 at the confirming
    // request of the first byte. The target stays byte-identical, nothing is left
    // beside it; a file that really is empty still finishes.
    void lyingLengths_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qlonglong>("headLength");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("half the size") << "data.bin" << 20000000LL << false;
        QTest::newRow("longer") << "data.bin" << 40000001LL << false;
        QTest::newRow("zero") << "data.bin" << 0LL << false;
        QTest::newRow("zero, and the file is empty") << "empty.bin" << 0LL << true;
    }
    void lyingLengths() {
        QFETCH(QString, file);
        QFETCH(qlonglong, headLength);
        QFETCH(bool, succeeds);
        QVERIFY(writeFile(m_root + QStringLiteral("/empty.bin"), QByteArray()));
        standin::Fault fault;
        fault.headLength = headLength;
        m_server->setFault("/" + file.toStdString(), fault);
        const QString target = m_out + QStringLiteral("/lie/") + QTest::currentDataTag() + QStringLiteral("/") + file;
        QVERIFY(writeFile(target, "the data of an earlier download"));
        QStringList lines;
        QCOMPARE(run({url(file), target}, &lines), succeeds ? 0 : 1);
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QCOMPARE(lines.first(), QStringLiteral("filesizeFetched(%1)").arg(headLength));
        if (succeeds) {
            QCOMPARE(QFileInfo(target).size(), qint64(0));
            return;
        }
        QCOMPARE(readFile(target), QByteArray("the data of an earlier download"));
        QCOMPARE(lines.filter(QStringLiteral("error(")),
                 QStringList{QStringLiteral("error(%1, Code:400, Description: The server reported two lengths for %1: "
                                            "%2 and 40000000.)")
                                 .arg(url(file))
                                 .arg(headLength)});
    }

    // A claimed length that the disk cannot hold fails before the temporary file is
    // made, so a lying answer leaves no huge sparse file behind.
    void lengthBeyondTheFreeSpace() {
        const QString folder = m_out + QStringLiteral("/huge");
        const QString target = folder + QStringLiteral("/data.bin");
        QVERIFY(writeFile(target, "kept"));
        const qint64 available = QStorageInfo(folder).bytesAvailable();
        QVERIFY(available > 0);
        standin::Fault fault;
        fault.headLength = available + 1024LL * 1024 * 1024 * 1024;
        m_server->setFault("/data.bin", fault);
        m_server->clearAccessLog();
        QStringList lines;
        QCOMPARE(run({url(QStringLiteral("data.bin")), target}, &lines), 1);
        QCOMPARE(lines.first(), QStringLiteral("filesizeFetched(%1)").arg(fault.headLength));
        QVERIFY2(lines.filter(QStringLiteral("error(")).value(0).contains(QStringLiteral("free space")),
                 qPrintable(lines.join('\n')));
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QCOMPARE(readFile(target), QByteArray("kept"));
        QVERIFY(requestedRanges(accessLog(*m_server)).isEmpty());
    }

    // An address with an encoded slash, a password in its user part and credentials in
    // its query: named as servers name them, in mixed case and percent-encoded; or
    // holding an encoded blank, a plus or an encoded ampersand. The run log keeps the
    // slash as sent, and neither the run log, the resume log, an error text nor cvtool's
    // output holds a credential or a piece of one.
    void addressesInLogs_data() {
        QTest::addColumn<QString>("user");        // the user part, password included
        QTest::addColumn<QString>("query");       // the credentials, and a member that stays
        QTest::addColumn<QString>("masked");      // the query as logged
        QTest::addColumn<QStringList>("values");  // what must never show, whole or in part
        const QStringList names{"X-Amz-Signature", "access_token", "apiKey",           "Password", "AUTH",
                                "client_secret",   "Sig",          "X-Amz-Credential", "Token"};
        QStringList values;
        QString query;
        QString maskedQuery;
        for (int i = 0; i < names.size(); ++i) {
            values << QStringLiteral("cred%1val").arg(i);
            query += names.at(i) + QLatin1Char('=') + values.last() + QLatin1Char('&');
            maskedQuery += names.at(i) + QStringLiteral("=***&");
        }
        // A name percent-encoded, as a server reads it decoded.
        values << QStringLiteral("credencodedval") << QStringLiteral("creduserpassval");
        query += QStringLiteral("%74oken=credencodedval&keep=visible");
        maskedQuery += QStringLiteral("%74oken=***&keep=visible");
        QTest::newRow("names as servers name them") << "alice:creduserpassval" << query << maskedQuery << values;
        QTest::newRow("encoded blank") << "bob:Pa%20Ss1"
                                       << "token=Tk%20Secret9&keep=visible"
                                       << "token=***&keep=visible" << QStringList{"Pa Ss1", "Ss1", "Secret9"};
        QTest::newRow("blanks typed as they are")
            << "bob:Pa Ss1"
            << "token=Tk Secret9&keep=visible"
            << "token=***&keep=visible" << QStringList{"Pa Ss1", "Ss1", "Secret9"};
        QTest::newRow("plus and encoded ampersand")
            << "bob:Pw+Plxq%26Amp7"
            << "token=Tk+Tqzl%26Amp8&keep=visible"
            << "token=***&keep=visible" << QStringList{"Plxq", "Amp7", "Tqzl", "Amp8"};
        QTest::newRow("apostrophe in the user name")
            << "o'brien:credobrienval"
            << "token=credtokenval&keep=visible"
            << "token=***&keep=visible" << QStringList{"credobrienval", "credtokenval"};
        // The stand-in refuses a second "?" in a request line: that member rides in the
        // fragment.
        QTest::newRow("short names, fragment, second query, encoded address")
            << "carol:credcarolval"
            << "pwd=credpwdval&Sid=credsidval&side=visible&token=''credaposval"
               "&r=http%3A%2F%2Fu%3Acredencval%40h2&keep=visible#access_token=credfragval&next=http://h2/"
               "?jwt=credjwtval"
            << "pwd=***&Sid=***&side=visible&token=***"
               "&r=http%3A%2F%2Fu%3A***%40h2&keep=visible#access_token=***&next=http://h2/?jwt=***"
            << QStringList{"credcarolval", "credpwdval", "credsidval", "credjwtval",
                           "credaposval",  "credencval", "credfragval"};
        // The stand-in reads request lines of at most 8 KiB: the long value rides in the
        // fragment, which is never sent but is logged with the address.
        const QString value = QStringLiteral("credlongval").repeated(40000 / 11 + 1).left(40000);
        QTest::newRow("value of 40,000 characters") << "alice:" + value << "keep=visible#&token=" + value
                                                    << "keep=visible#&token=***" << QStringList{"credlongval"};
    }
    void addressesInLogs() {
        QFETCH(QString, user);
        QFETCH(QString, query);
        QFETCH(QString, masked);
        QFETCH(QStringList, values);
        QVERIFY(writeFile(m_root + QStringLiteral("/a/b.zip"), randomBytes(6 * 1000 * 1000, 9)));
        const QString server = QString::fromStdString(m_server->baseUrl()).mid(int(qstrlen("http://")));
        const QString userName = user.left(user.indexOf(QLatin1Char(':')));
        const QString address =
            QStringLiteral("http://") + user + QLatin1Char('@') + server + QStringLiteral("/a%2Fb.zip?") + query;
        const QString maskedAddress = QStringLiteral("http://") + userName + QStringLiteral(":***@") + server +
                                      QStringLiteral("/a%2Fb.zip?") + masked;
        // The task keeps the address encoded as Qt sends it, where an encoded letter
        // reads as itself.
        const QString maskedDecoded =
            QString(maskedAddress).replace(QStringLiteral("%74oken"), QStringLiteral("token"));
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString home = cvtest::temporaryHome() + QStringLiteral("/logged-") + tag;
        const QString folder = m_out + QStringLiteral("/logged-") + tag;
        const QString target = folder + QStringLiteral("/b.zip");
        const auto holdsAValue = [&values](const QString& text) {
            for (const QString& value : values)
                if (text.contains(value, Qt::CaseInsensitive)) return true;
            return false;
        };

        // Stopped halfway, the resume log holds the address of its record masked.
        standin::Fault slow;
        slow.rateBytesPerSec = 2 * 1000 * 1000;
        m_server->setFault("/a/b.zip", slow);
        QProcess process;
        process.setProcessEnvironment(cvtest::homeEnvironment(home));
        process.start(cvtool(), {QStringLiteral("download"), address, target});
        QVERIFY(process.waitForStarted(10000));
        QVERIFY(waitFor([&] { return readFile(resumeLogOf(folder)).contains("<part"); }, 30000));
        process.kill();
        QVERIFY(process.waitForFinished(10000));
        const QByteArray resumeLog = readFile(resumeLogOf(folder));
        QVERIFY2(resumeLog.contains(maskedDecoded.toLower().toUtf8().replace("&", "&amp;")), resumeLog.constData());
        QVERIFY(!holdsAValue(QString::fromUtf8(resumeLog)));

        m_server->clearFaults();
        const cvtest::CvtoolRun done =
            cvtest::runCvtool({QStringLiteral("download"), address, target}, cvtest::homeEnvironment(home));
        QCOMPARE(done.exitCode, 0);
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/a/b.zip")));
        QVERIFY(!holdsAValue(QString::fromUtf8(readFile(resumeLogOf(folder)))));
        QVERIFY(!holdsAValue(done.text));
        QVERIFY2(done.text.contains(QStringLiteral("finished(") + maskedDecoded.toLower() + QStringLiteral(", Code:0")),
                 qPrintable(done.text));

        // An error text that names the address names it masked.
        standin::Fault lie;
        lie.headLength = 1000;
        m_server->setFault("/a/b.zip", lie);
        const cvtest::CvtoolRun failed =
            cvtest::runCvtool({QStringLiteral("download"), address, target}, cvtest::homeEnvironment(home));
        m_server->clearFaults();
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.text.contains(QStringLiteral("The server reported two lengths for ") + maskedDecoded),
                 qPrintable(failed.text));
        QVERIFY2(!holdsAValue(failed.text), qPrintable(failed.text));
        QVERIFY(!holdsAValue(QString::fromUtf8(readFile(resumeLogOf(folder)))));

        QStringList lines;
        const QFileInfoList logs = QDir(home + QStringLiteral("/aerovanta/cyclevane/logs"))
                                       .entryInfoList({QStringLiteral("*.log")}, QDir::Files);
        QVERIFY(!logs.isEmpty());
        for (const QFileInfo& log : logs)
            lines << QString::fromUtf8(readFile(log.filePath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(QStringLiteral("Appended download task: url=") + maskedDecoded).size(), 3);
        QVERIFY(!lines.filter(QStringLiteral("The server reported two lengths for ") + maskedDecoded).isEmpty());
        for (const QString& line : qAsConst(lines)) {
            QVERIFY2(!holdsAValue(line), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("/work/")) && !line.contains(QStringLiteral(".cpp:")),
                     qPrintable(line));
            if (line.contains(QStringLiteral("b.zip?")))
                QVERIFY2(line.contains(QStringLiteral("a%2Fb.zip?")) || line.contains(QStringLiteral("a%2fb.zip?")),
                         qPrintable(line));
        }
        QVERIFY(!lines.filter(QStringLiteral("[downloader/chttpdownloadmanager:")).isEmpty());
    }

    // No command line carries an address of 1,000,000 characters (the kernel takes at
    // most 128 KiB an argument), so the download runs in this process: its run log,
    // resume log and error texts hold the address masked, as above.
    void millionCharacterAddressInLogs() {
        QVERIFY(writeFile(m_root + QStringLiteral("/a/b.zip"), randomBytes(6 * 1000 * 1000, 9)));
        CLogger::LOG_FILENAME = QStringLiteral("million.log");
        const QString value = QStringLiteral("credhugeval").repeated(1000000 / 11 + 1).left(1000000);
        const QString server = QString::fromStdString(m_server->baseUrl()).mid(int(qstrlen("http://")));
        // The value rides in the fragment, as above; the password is never sent.
        const QString address = QStringLiteral("http://alice:") + value + QLatin1Char('@') + server +
                                QStringLiteral("/a%2Fb.zip?keep=visible#&token=") + value;
        const QString masked =
            QStringLiteral("http://alice:***@") + server + QStringLiteral("/a%2Fb.zip?keep=visible#&token=***");
        const QString folder = m_out + QStringLiteral("/million");
        const QString target = folder + QStringLiteral("/b.zip");

        standin::Fault slow;
        slow.rateBytesPerSec = 2 * 1000 * 1000;
        m_server->setFault("/a/b.zip", slow);
        Run run;
        CHttpDownloadManager manager;
        connectRun(manager, run);
        QVERIFY(manager.appendTask(address, target, 1));
        manager.startTask(address);
        QVERIFY(waitFor([&] { return readFile(resumeLogOf(folder)).contains("<part"); }, 30000));
        const QByteArray resumeLog = readFile(resumeLogOf(folder));
        QVERIFY(resumeLog.contains(masked.toLower().toUtf8().replace("&", "&amp;")));
        QVERIFY(!resumeLog.contains("credhugeval"));
        QVERIFY(waitFor([&] { return run.finishes > 0; }, 60000));
        QVERIFY(!run.finishedError.hasError());
        QCOMPARE(md5OfFile(target), md5OfFile(m_root + QStringLiteral("/a/b.zip")));

        // An error text that names the address names it masked.
        standin::Fault lie;
        lie.headLength = 1000;
        m_server->setFault("/a/b.zip", lie);
        const Run failed = download(address, target, 1);
        m_server->clearFaults();
        QCOMPARE(failed.errors, 1);
        const QString text = failed.error.userDefinedErrorString();
        QVERIFY2(text.contains(QStringLiteral("The server reported two lengths for ") + masked),
                 qPrintable(text.left(300)));
        QVERIFY(!text.contains(QStringLiteral("credhugeval")));

        const QStringList lines = QString::fromUtf8(readFile(CIOUtils::Path::defaultLogPath(CLogger::LOG_FILENAME)))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(QStringLiteral("Appended download task: url=") + masked).size(), 2);
        QVERIFY(!lines.filter(QStringLiteral("The server reported two lengths for ") + masked).isEmpty());
        for (const QString& line : lines)
            QVERIFY2(!line.contains(QStringLiteral("credhugeval")), qPrintable(line.left(300)));
    }

    void cleanupTestCase() { m_server.reset(); }
};

CV_TEST_MAIN(TestDownloadCvtool)
#include "tst_downloadcvtool.moc"
