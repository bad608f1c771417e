#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include "downloader/cnetworkerror.h"

// The rule that every worker of one download asks: whether a range is asked again and
// whether that costs one of its tries, how long it waits first, how many requests the
// download keeps in flight, and whether the download still moves.
//
// - A busy answer (503, 429), a request that got no byte within the stall bound, and a
//   range answer cut after it brought bytes that were kept cost no try. Any other
//   refusal costs one of MaxTries, with a pause before the next.
// - Busy answers are asked again after the pause Retry-After names, else (also when it
//   names 0 or a time already past) after a pause that grows from FirstPauseMs; no
//   pause is longer than one stall bound.
// - The requests in flight are the download's, shared by its workers. A busy answer or
//   a request without data while other answers are receiving lowers the number to
//   those receiving; a busy answer while nothing receives pauses the whole download.
// - The download is judged in windows of wall time from its first range request: a
//   window ends at the first judgement at least one stall bound after it began, and the
//   next begins there (a judgement that comes late makes one longer window). A window
//   under LeastBytesPerSecond has every answer that was under way for at least
//   1/FairShareOfWindow of it and brought under that rate in that time asked again
//   afresh; a second such window in a row ends the download.
//
// Times are milliseconds of one steady clock that all callers share. Safe to call
// from any thread.
class CDownloadWatch {
public:
    static constexpr qint64 LeastBytesPerSecond = 1024;
    // Answered refusals per range before the download fails.
    static constexpr int MaxTries = 3;
    static constexpr qint64 FirstPauseMs = 1000;
    // A slow window restarts only answers under way for at least this part of it.
    static constexpr qint64 FairShareOfWindow = 10;

    // How a request ended when it did not deliver its whole range.
    enum class Outcome {
        Busy,     // 503 or 429: the server is under load
        NoData,   // no byte within the stall bound
        Cut,      // a range answer that ended early after bringing bytes that were kept
        Refused,  // any other answer that shows the server will not serve the range
    };
    enum class Verdict {
        Moving,
        Restart,  // a slow window: the answers that brought too little are asked again
        Fail,     // a second slow window in a row (reported once)
    };

    // What one range has been through.
    struct Tries {
        int refused = 0;  // answered tries that cost
        int busy = 0;     // busy answers since its last good answer
    };
    struct Decision {
        bool again = false;
        qint64 pauseMs = 0;
    };

    // boundMs: the stall bound (0 or less: none); mostInFlight: requests in flight at first.
    CDownloadWatch(qint64 boundMs, int mostInFlight);

    // A download whose caller has something to show meanwhile (a stored copy) does not
    // wait for a server that serves nobody: a busy answer while nothing of the download
    // is receiving ends it. One that limits how many it serves at once is still served.
    void setEndOnBusy(bool end);
    bool endsOnBusy() const;

    // A request may go out at `now`: its id, or -1 when it has to wait (every slot
    // taken, or the download pausing after a busy answer).
    int requestSent(qint64 now);
    // Its answer came with a status that brings the range: it is receiving, and the
    // range's pauses for busy answers start afresh.
    void answerStarted(int id, Tries& tries);
    void bytesArrived(int id, qint64 bytes);
    // The request is over (its answer written, or given up by the worker).
    void requestEnded(int id);
    // The request is over without its whole range; `retryAfterMs` is what a busy
    // answer asked for (-1: nothing), `busyText` the failure it names.
    Decision requestFailed(int id, Tries& tries, Outcome outcome, qint64 now, qint64 retryAfterMs = -1,
                           const QString& busyText = QString());
    // Whether the last slow window asks this request to be sent again afresh.
    bool restartAsked(int id) const;

    // Judges the window that runs up to `now`, when it has lasted one stall bound.
    Verdict judge(qint64 now);
    // Why the download failed: it timed out, or the status of its last busy answer.
    CNetworkError failure() const;

    qint64 bound() const { return m_bound; }
    int limit() const;
    int inFlight() const;
    qint64 pausedUntil() const;
    // The time the last judged window covered; for the log.
    qint64 judgedSpan() const;

    // The pause before a range is asked again after its `inARow`-th busy answer;
    // `retryAfterMs` is what that answer asked for (-1: nothing).
    static qint64 busyPause(int inARow, qint64 retryAfterMs, qint64 boundMs);
    // The pause before the next try after the `refused`-th refusal.
    static qint64 refusalPause(int refused, qint64 boundMs);
    // Milliseconds a Retry-After value asks for: seconds, or an HTTP date measured from
    // the answer's own Date (else from `now`); 0 for a date already past. -1 when there
    // is no usable value. Dates are read as UTC whatever the local zone.
    static qint64 retryAfterMs(const QByteArray& value, const QByteArray& date, const QDateTime& now);
    static bool isBusyStatus(int status) { return status == 503 || status == 429; }

private:
    struct Request {
        qint64 sentAt = 0;
        qint64 bytesInWindow = 0;
        bool receiving = false;
        bool restart = false;
    };
    int receivingLocked(int except) const;
    static qint64 pauseCap(qint64 boundMs);

    mutable QMutex m_mutex;
    const qint64 m_bound;
    int m_limit;
    int m_nextId = 0;
    QHash<int, Request> m_requests;
    qint64 m_pausedUntil = 0;
    qint64 m_windowStart = -1;  // -1: no range asked yet
    qint64 m_windowBytes = 0;
    qint64 m_judgedSpan = 0;
    int m_slowWindows = 0;
    bool m_failed = false;
    bool m_endOnBusy = false;
    QString m_lastBusy;  // the text of the last answer, while the last answers were busy ones
};
