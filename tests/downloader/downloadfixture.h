#pragma once

// Shared helpers of the downloader tests: a run of one download through the manager
// with every signal recorded, test files and the stand-in server's access log.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>
#include <QtTest>

#include "downloader/chttpdownloadmanager.h"
#include "downloader/cnetworkerror.h"
#include "foundation/cioutils.h"
#include "standinserver.h"

namespace dltest {

// What one download reported, in order.
struct Run {
    QStringList events;  // "filesize N", "error URL CODE", "finished URL CODE"
    int errors = 0;
    int finishes = 0;
    int latencies = 0;
    QList<qlonglong> sizes;
    CNetworkError error;          // carried by `error`
    CNetworkError finishedError;  // carried by `finished`
    QString finishedUrl;
    bool appended = false;
};

// Waits (bounded) for `done`, running the event loop.
// qWaitFor also runs deferred deletions, as an event loop would.
template <typename Pred>
bool waitFor(Pred done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

inline void connectRun(CHttpDownloadManager& manager, Run& run) {
    QObject::connect(&manager, &CHttpDownloadManager::filesizeFetched, [&run](qlonglong size) {
        run.sizes << size;
        run.events << QStringLiteral("filesize %1").arg(size);
    });
    QObject::connect(&manager, &CHttpDownloadManager::latencyMeasured, [&run](qlonglong) { ++run.latencies; });
    QObject::connect(&manager, &CHttpDownloadManager::error, [&run](QString& url, const CNetworkError& error) {
        ++run.errors;
        run.error = error;
        run.events << QStringLiteral("error %1 %2").arg(url).arg(int(error.error()));
    });
    QObject::connect(&manager, &CHttpDownloadManager::finished, [&run](QString& url, CNetworkError& error) {
        ++run.finishes;
        run.finishedError = error;
        run.finishedUrl = url;
        run.events << QStringLiteral("finished %1 %2").arg(url).arg(int(error.error()));
    });
}

// One download from start to its `finished`, then a short quiet time in which no
// further signal may come.
inline Run download(const QString& url, const QString& target, int threads, int timeoutMs = 60000) {
    Run run;
    CHttpDownloadManager manager;
    connectRun(manager, run);
    run.appended = manager.appendTask(url, target, threads);
    if (!run.appended) return run;
    manager.startTask(url);
    waitFor([&] { return run.finishes > 0; }, timeoutMs);
    waitFor([] { return false; }, 100);
    return run;
}

inline QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    const qint64 words = size / 4;
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), words);
    for (qint64 i = words * 4; i < size; ++i) data[int(i)] = char(generator.generate());
    return data;
}

inline bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray md5OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

inline QList<QJsonObject> accessLog(const standin::Server& server) {
    QList<QJsonObject> entries;
    for (const std::string& line : server.accessLog())
        entries << QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    return entries;
}

struct Range {
    qint64 first;
    qint64 last;
};

// The ranges of the GET requests in the access log, in order of arrival.
inline QList<Range> requestedRanges(const QList<QJsonObject>& log, QStringList* agents = nullptr) {
    QList<Range> ranges;
    for (const QJsonObject& entry : log) {
        if (entry.value(QStringLiteral("method")).toString() != QLatin1String("GET")) continue;
        const QJsonObject headers = entry.value(QStringLiteral("headers")).toObject();
        if (agents) *agents << headers.value(QStringLiteral("User-Agent")).toString();
        QString text = headers.value(QStringLiteral("Range")).toString();
        text.remove(QStringLiteral("bytes="));
        const QStringList parts = text.split(QLatin1Char('-'));
        ranges << Range{parts.value(0).toLongLong(), parts.value(1).toLongLong()};
    }
    return ranges;
}

// How often the program asked each range (by its first byte), as the server saw it.
// Qt sends a request again by itself when its connection ends before any answer came:
// the server read the first copy and made no answer, that copy is the last request it
// read on that connection, and it reads the resent one as the first on another one.
// Such a pair counts once. A request the server answered is a try of the program's
// own, on whichever connection the next one comes (the program drops the connection
// of an answer it refuses). A request still being answered when the log is read
// counts as unanswered, so the count may err low for it, never high.
inline QMap<qint64, int> triesPerRange(const QList<QJsonObject>& log) {
    struct Asked {
        qint64 first;
        int port;
        int index;
        bool answered;
    };
    QList<Asked> asked;
    QMap<int, int> firstOnPort, lastOnPort;  // the log index of each connection's first and last request
    for (int i = 0; i < log.size(); ++i) {
        const int port = log.at(i).value(QStringLiteral("port")).toInt(-1);
        if (!firstOnPort.contains(port)) firstOnPort.insert(port, i);
        lastOnPort.insert(port, i);
        const QJsonObject& entry = log.at(i);
        if (entry.value(QStringLiteral("method")).toString() != QLatin1String("GET")) continue;
        QString text = entry.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Range")).toString();
        if (text.isEmpty()) continue;
        text.remove(QStringLiteral("bytes="));
        asked << Asked{text.section(QLatin1Char('-'), 0, 0).toLongLong(), port, i,
                       entry.value(QStringLiteral("answered")).toBool()};
    }
    QMap<qint64, int> tries;
    QMap<qint64, Asked> previous;
    for (const Asked& a : asked) {
        const auto before = previous.constFind(a.first);
        const bool resent = before != previous.cend() && !before->answered && before->port != a.port &&
                            lastOnPort.value(before->port) == before->index && firstOnPort.value(a.port) == a.index;
        if (!resent) ++tries[a.first];
        previous.insert(a.first, a);
    }
    return tries;
}

inline void setChunkSetting(const QVariant& value) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    if (value.isValid())
        settings.setValue(QStringLiteral("program/chunksize"), value);
    else
        settings.remove(QStringLiteral("program/chunksize"));
    settings.sync();
}

inline QString resumeLogOf(const QString& folder) {
    return folder + QStringLiteral("/avfilelog.avlog");
}

// The resume log holds an empty root and no task.
inline bool resumeLogEmpty(const QString& folder) {
    const QByteArray text = readFile(resumeLogOf(folder));
    return text.contains("<downloadTasks/>") && !text.contains("<task");
}

}  // namespace dltest
