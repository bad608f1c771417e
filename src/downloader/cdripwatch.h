#pragma once

#include <QMutex>
#include <QtGlobal>

// Tells a slow line from a drip for one download. Every worker of the download
// feeds the same watch: the answers under way share one line, so only their bytes
// together say whether the line moves. The download is a drip when, over one stall
// bound of time in which answers were coming, all of them together averaged less
// than LeastBytesPerSecond. Time in which no answer is coming (requests waiting for
// their headers, gaps between answers) does not count: a request that gets nothing
// is ended by its own stall bound. Times are milliseconds of one steady clock that
// all callers share. Safe to call from any thread.
class CDripWatch {
public:
    static constexpr qint64 LeastBytesPerSecond = 1024;

    // An answer's headers came: from now on it is under way.
    void answerStarted(qint64 now);
    // An answer under way ended (finished, failed, refused or given up).
    void answerEnded(qint64 now);
    // Bytes of the answers under way reached the download.
    void bytesArrived(qint64 bytes);
    // Whether the download is a drip at `now`: once the answers have been under way for
    // `bound` ms since the last judgement, their bytes are judged and counting starts
    // afresh. Once a drip, it stays one.
    bool isDrip(qint64 now, qint64 bound);
    // The time (ms) the last judgement covered; for the log.
    qint64 judgedSpan() const;
    int answersUnderWay() const;

private:
    qint64 spanLocked(qint64 now) const;

    mutable QMutex m_mutex;
    int m_underWay = 0;
    qint64 m_activeSince = -1;  // when the answers under way went from none to some; -1: none under way
    qint64 m_activeBefore = 0;  // time with answers under way in this window before m_activeSince
    qint64 m_bytes = 0;         // bytes in this window
    qint64 m_judgedSpan = 0;
    bool m_drip = false;
};
