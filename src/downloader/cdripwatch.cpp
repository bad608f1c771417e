/*
 * Adds up the bytes of all answers and the time in which at least one was under way, both under
 * one mutex, and weighs them against each other once that time reaches the bound.
 */
#include "downloader/cdripwatch.h"

#include <QMutexLocker>
#include <algorithm>

void CDripWatch::answerStarted(qint64 now) {
    QMutexLocker lock(&m_mutex);
    // Overlapping answers share one clock, which only the first of them starts.
    if (m_underWay++ == 0) m_activeSince = now;
}

void CDripWatch::answerEnded(qint64 now) {
    QMutexLocker lock(&m_mutex);
    if (m_underWay <= 0) return;
    if (--m_underWay == 0) {
        m_activeBefore += std::max<qint64>(0, now - m_activeSince);
        m_activeSince = -1;
    }
}

void CDripWatch::bytesArrived(qint64 bytes) {
    if (bytes <= 0) return;
    QMutexLocker lock(&m_mutex);
    m_bytes += bytes;
}

qint64 CDripWatch::spanLocked(qint64 now) const {
    return m_activeBefore + (m_activeSince >= 0 ? std::max<qint64>(0, now - m_activeSince) : 0);
}

bool CDripWatch::isDrip(qint64 now, qint64 bound) {
    QMutexLocker lock(&m_mutex);
    if (m_drip) return true;
    if (bound <= 0) return false;
    const qint64 span = spanLocked(now);
    if (span < bound) return false;
    m_judgedSpan = span;
    // Scaled to avoid a division: over 30000 ms the line is 30720 bytes, so 30719 make a drip.
    if (m_bytes * 1000 < LeastBytesPerSecond * span) {
        m_drip = true;
        return true;
    }
    m_bytes = 0;
    m_activeBefore = 0;
    // Answers still coming open the next window now; their earlier time is already judged.
    if (m_activeSince >= 0) m_activeSince = now;
    return false;
}

qint64 CDripWatch::judgedSpan() const {
    QMutexLocker lock(&m_mutex);
    return m_judgedSpan;
}

int CDripWatch::answersUnderWay() const {
    QMutexLocker lock(&m_mutex);
    return m_underWay;
}
