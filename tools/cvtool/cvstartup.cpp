#include "cvstartup.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <limits>

#include "cvtool.h"
#include "dataindex/cdataindex.h"
#include "foundation/clogger.h"
#include "foundation/cnetworkstatus.h"
#include "foundation/exception.h"
#include "session/cinitializer.h"
#include "session/crestutilities.h"
#include "session/cuser.h"

namespace cvtool {

namespace {

// Every step ends by the bounds of what it waits for, never by a fixed limit: a slow but
// steady start-up runs as long as its requests take. A step of server requests waits
// for the sum of their total bounds and a little more, so that the failure a bound
// raises reaches the step and is the one told.
constexpr int kAnswerGraceMs = 5000;

int boundOfRequests(int requests, qint64 totalBoundMs) {
    const qint64 limit = qint64(requests) * totalBoundMs + kAnswerGraceMs;
    return int(qMin<qint64>(limit, std::numeric_limits<int>::max()));
}

// Runs the event loop until done() is true or, with a limit, the limit has passed;
// returns done(). A negative limit waits for done() alone.
template <typename Done>
bool waitFor(Done done, int limitMs) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    if (limitMs >= 0) limit.start(limitMs);
    if (!done()) loop.exec();
    return done();
}

bool fail(QString* failure, QString const& text) {
    if (failure) *failure = text;
    return false;
}

}  // namespace

void ensureRunLogFile() {
    if (CLogger::LOG_FILENAME.isEmpty())
        CLogger::LOG_FILENAME =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".log");
}

bool startProgram(QString* failure) {
    ensureRunLogFile();
    registerFoundationMetaTypes();

    // 1. One connectivity probe, awaited.
    CNetworkStatus* status = CNetworkStatus::instance();
    bool probed = false;
    QMetaObject::Connection probe =
        QObject::connect(status, &CNetworkStatus::connectionChanged, qApp, [&probed](bool connected) {
            probed = true;
            printSignal(QStringLiteral("connectionChanged"), {boolText(connected)});
        });
    status->checkConnectionStatus();
    // The probe ends when nothing arrives within its bound; a request ends within twice
    // its bound.
    const bool answered =
        waitFor([&] { return probed; }, boundOfRequests(1, 2 * qint64(CNetworkStatus::probeTimeout())));
    QObject::disconnect(probe);
    if (!answered) return fail(failure, QStringLiteral("no answer to the connectivity probe"));

    // 2. The stored session through the start-up sequencer.
    CInitializer* initializer = CInitializer::instance();
    bool started = false, sessionUp = false;
    QMetaObject::Connection errors = QObject::connect(initializer, &CInitializer::error, qApp, [](Exception ex) {
        printSignal(QStringLiteral("error"), {QString::number(ex.code), QString::number(ex.level), ex.message});
    });
    QMetaObject::Connection done = QObject::connect(initializer, &CInitializer::completed, qApp, [&](bool ok) {
        started = true;
        sessionUp = ok;
        printSignal(QStringLiteral("completed"), {boolText(ok)});
    });
    initializer->initialize();
    // The cycle, then the regions and the profile: three requests in a row.
    waitFor([&] { return started; }, boundOfRequests(3, CRestUtilities::totalTimeout()));
    QObject::disconnect(errors);
    QObject::disconnect(done);
    if (!started) return fail(failure, QStringLiteral("no answer to the start-up"));
    if (!sessionUp || CUser::instance()->userid() == -1)
        return fail(failure, QStringLiteral("no session; log in first (cvtool login USER PASSWORD)"));

    // 3. The catalogues: the run that the data index starts when it comes into being.
    CDataIndex* index = CDataIndex::instance();
    bool indexDone = false, indexOk = false;
    auto watch = [&] {
        QList<QMetaObject::Connection> c;
        c << QObject::connect(index, &CDataIndex::completed, qApp, [&](bool ok) {
            indexOk = ok;
            printSignal(QStringLiteral("indexCompleted"), {boolText(ok)});
        });
        c << QObject::connect(index, &CDataIndex::error, qApp, [](int id, int number, QString const& message) {
            printSignal(QStringLiteral("indexError"), {QString::number(id), QString::number(number), message});
        });
        c << QObject::connect(index, &CDataIndex::runEnded, qApp, [&] { indexDone = true; });
        return c;
    };
    QList<QMetaObject::Connection> connections = watch();
    if (!index->isRunning()) index->initialize();
    // The catalogue's record (a request within its bound), perhaps a download of the
    // catalogue, which ends by its own rule however long a slow line takes, then files
    // read from disk: the run ends by itself.
    waitFor([&] { return indexDone; }, -1);
    for (auto const& c : connections) QObject::disconnect(c);
    if (!indexDone) return fail(failure, QStringLiteral("no answer to the data index run"));
    if (!indexOk) {
        // A refresh that failed leaves only the stored catalogue (with a busy server at
        // once): a command refuses to work on it, and says why.
        const QString why = index->usesStoredIndex() ? index->refreshFailure() : QString();
        const QString text = QStringLiteral("the catalogues could not be loaded");
        return fail(failure, why.isEmpty() ? text : text + QStringLiteral(": ") + why);
    }
    return true;
}

}  // namespace cvtool
