// A 2.5 GB download (beyond 32-bit sizes) from the stand-in server: byte-identical,
// one HEAD, range GETs that cover the file once, nothing left behind, and a peak
// memory that does not follow the file's size. Registered only with -DCV_LARGE_TESTS=ON.

#include <sys/resource.h>

#include <algorithm>

#include "downloadfixture.h"
#include "testhome.h"

using namespace dltest;

namespace {
constexpr qint64 kSize = 2500000000LL;
constexpr qint64 kStride = 64 * 1024;

// A sparse file with a stamp (its offset and a mix of it) every 64 KiB, so that any
// misplaced block shows while the file takes almost no disk space.
bool writeStampedFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(kSize)) return false;
    for (qint64 at = 0; at + 16 <= kSize; at += kStride) {
        const quint64 stamp[2] = {quint64(at), quint64(at) * 0x9E3779B97F4A7C15ULL};
        if (!file.seek(at) || file.write(reinterpret_cast<const char*>(stamp), 16) != 16) return false;
    }
    const QByteArray tail("end of the large file");
    return file.seek(kSize - tail.size()) && file.write(tail) == tail.size();
}

bool sameContent(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
    QByteArray ba(4 << 20, Qt::Uninitialized), bb(4 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 na = fa.read(ba.data(), ba.size());
        const qint64 nb = fb.read(bb.data(), bb.size());
        if (na != nb || na < 0) return false;
        if (na == 0) return true;
        if (memcmp(ba.constData(), bb.constData(), size_t(na)) != 0) return false;
    }
}

long peakRssKiB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
}  // namespace

class TestDownloadLarge : public QObject {
    Q_OBJECT

private slots:
    void largeFile() {
        const QString root = cvtest::temporaryHome() + QStringLiteral("/served");
        const QString folder = cvtest::temporaryHome() + QStringLiteral("/out");
        QDir().mkpath(root);
        QDir().mkpath(folder);
        QVERIFY(writeStampedFile(root + QStringLiteral("/large.bin")));
        standin::Server server(root.toStdString());
        QVERIFY(server.start());
        const QString address = QString::fromStdString(server.fileUrl("large.bin"));
        const QString target = folder + QStringLiteral("/large.bin");

        const long before = peakRssKiB();
        const Run run = download(address, target, 1, 30 * 60 * 1000);
        const long after = peakRssKiB();
        qInfo("peak resident memory: %ld KiB before, %ld KiB after the download", before, after);

        QCOMPARE(run.finishes, 1);
        QCOMPARE(run.errors, 0);
        QVERIFY(!run.finishedError.hasError());
        QCOMPARE(run.sizes, QList<qlonglong>{kSize});
        QCOMPARE(QFileInfo(target).size(), kSize);
        QVERIFY(!QFile::exists(target + QStringLiteral(".avpart")));
        QVERIFY(resumeLogEmpty(folder));

        const QList<QJsonObject> log = accessLog(server);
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
        // Requests under way at once arrive in any order; together they cover the file once.
        std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
        qint64 next = 0;
        for (const Range& r : ranges) {
            QCOMPARE(r.first, next);
            QVERIFY(r.last - r.first + 1 <= 1572864);
            next = r.last + 1;
        }
        QCOMPARE(next, kSize);
        for (const QString& agent : agents) QCOMPARE(agent, QStringLiteral("Aerovanta.VUR.Client.1.7.0.0717"));

        QVERIFY(sameContent(root + QStringLiteral("/large.bin"), target));
        // Blocks go to the file as they arrive: memory stays far below the file's size.
        QVERIFY2(after - before < 200 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));
        QFile::remove(target);
        QFile::remove(root + QStringLiteral("/large.bin"));
    }
};

CV_TEST_MAIN(TestDownloadLarge)
#include "tst_downloadlarge.moc"
