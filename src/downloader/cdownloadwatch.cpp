#include "downloader/cdownloadwatch.h"

#include <QLocale>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QStringList>
#include <algorithm>
#include <limits>

namespace {
// Without a stall bound a pause still ends.
constexpr qint64 kPauseWithoutBound = 60000;
}  // namespace

CDownloadWatch::CDownloadWatch(qint64 boundMs, int mostInFlight)
    : m_bound(std::max<qint64>(0, boundMs)), m_limit(std::max(1, mostInFlight)) {}

void CDownloadWatch::setEndOnBusy(bool end) {
    QMutexLocker lock(&m_mutex);
    m_endOnBusy = end;
}

bool CDownloadWatch::endsOnBusy() const {
    QMutexLocker lock(&m_mutex);
    return m_endOnBusy;
}

int CDownloadWatch::requestSent(qint64 now) {
    QMutexLocker lock(&m_mutex);
    if (m_failed || now < m_pausedUntil || m_requests.size() >= m_limit) return -1;
    if (m_windowStart < 0) m_windowStart = now;
    const int id = m_nextId++;
    Request request;
    request.sentAt = now;
    m_requests.insert(id, request);
    return id;
}

void CDownloadWatch::answerStarted(int id, Tries& tries) {
    tries.busy = 0;
    QMutexLocker lock(&m_mutex);
    auto it = m_requests.find(id);
    if (it != m_requests.end()) it->receiving = true;
}

void CDownloadWatch::bytesArrived(int id, qint64 bytes) {
    if (bytes <= 0) return;
    QMutexLocker lock(&m_mutex);
    m_windowBytes += bytes;
    m_lastBusy.clear();
    auto it = m_requests.find(id);
    if (it != m_requests.end()) it->bytesInWindow += bytes;
}

void CDownloadWatch::requestEnded(int id) {
    QMutexLocker lock(&m_mutex);
    m_requests.remove(id);
}

int CDownloadWatch::receivingLocked(int except) const {
    int receiving = 0;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it)
        if (it.key() != except && it->receiving) ++receiving;
    return receiving;
}

CDownloadWatch::Decision CDownloadWatch::requestFailed(int id, Tries& tries, Outcome outcome, qint64 now,
                                                       qint64 retryAfterMs, const QString& busyText) {
    QMutexLocker lock(&m_mutex);
    const int receiving = receivingLocked(id);
    m_requests.remove(id);
    Decision decision;
    decision.again = true;
    switch (outcome) {
        case Outcome::Busy:
            ++tries.busy;
            decision.pauseMs = busyPause(tries.busy, retryAfterMs, m_bound);
            m_lastBusy = busyText;
            // A server that refuses while it serves others wants fewer at once; one that
            // serves nobody wants time.
            if (receiving > 0)
                m_limit = std::min(m_limit, receiving);
            else if (m_endOnBusy)
                decision = Decision();
            else
                m_pausedUntil = std::max(m_pausedUntil, now + decision.pauseMs);
            break;
        case Outcome::NoData:
            // Left without a byte while others got theirs: the line or the server carries
            // fewer at once. The request already waited a whole bound: no pause.
            if (receiving > 0) m_limit = std::min(m_limit, receiving);
            break;
        case Outcome::Cut:
            m_lastBusy.clear();
            break;
        case Outcome::Refused:
            m_lastBusy.clear();
            ++tries.refused;
            decision.again = tries.refused < MaxTries;
            decision.pauseMs = decision.again ? refusalPause(tries.refused, m_bound) : 0;
            break;
    }
    return decision;
}

bool CDownloadWatch::restartAsked(int id) const {
    QMutexLocker lock(&m_mutex);
    auto it = m_requests.constFind(id);
    return it != m_requests.cend() && it->restart;
}

CDownloadWatch::Verdict CDownloadWatch::judge(qint64 now) {
    QMutexLocker lock(&m_mutex);
    if (m_failed || m_bound <= 0 || m_windowStart < 0) return Verdict::Moving;
    const qint64 span = now - m_windowStart;
    if (span < m_bound) return Verdict::Moving;
    // A window whose judgement came late (a loaded machine) is judged over all of it:
    // one window, not several.
    m_judgedSpan = span;
    const bool slow = m_windowBytes * 1000 < LeastBytesPerSecond * span;
    Verdict verdict = Verdict::Moving;
    if (slow && ++m_slowWindows >= 2) {
        m_failed = true;
        verdict = Verdict::Fail;
    } else if (slow) {
        verdict = Verdict::Restart;
    } else {
        m_slowWindows = 0;
    }
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (verdict == Verdict::Restart) {
            // Under way for a fair share of this window and under the rate for the time it
            // was: a stuck or trickling connection gets a fresh one. One sent a moment
            // before the window ended has had no time to bring anything; the next window
            // judges it.
            const qint64 inWindow = now - std::max(m_windowStart, it->sentAt);
            it->restart =
                inWindow * FairShareOfWindow >= span && it->bytesInWindow * 1000 < LeastBytesPerSecond * inWindow;
        }
        it->bytesInWindow = 0;
    }
    m_windowStart = now;
    m_windowBytes = 0;
    return verdict;
}

CNetworkError CDownloadWatch::failure() const {
    QMutexLocker lock(&m_mutex);
    if (m_lastBusy.isEmpty()) return CNetworkError(QNetworkReply::TimeoutError);
    CNetworkError busy;
    busy.setUserDefinedError(m_lastBusy);
    return busy;
}

int CDownloadWatch::limit() const {
    QMutexLocker lock(&m_mutex);
    return m_limit;
}

int CDownloadWatch::inFlight() const {
    QMutexLocker lock(&m_mutex);
    return m_requests.size();
}

qint64 CDownloadWatch::pausedUntil() const {
    QMutexLocker lock(&m_mutex);
    return m_pausedUntil;
}

qint64 CDownloadWatch::judgedSpan() const {
    QMutexLocker lock(&m_mutex);
    return m_judgedSpan;
}

qint64 CDownloadWatch::pauseCap(qint64 boundMs) {
    return boundMs > 0 ? boundMs : kPauseWithoutBound;
}

qint64 CDownloadWatch::busyPause(int inARow, qint64 retryAfterMs, qint64 boundMs) {
    if (retryAfterMs > 0) return std::min(retryAfterMs, pauseCap(boundMs));
    // Without a word from the server, or with a pause of 0 or one already past (which
    // would have every range asked again at once, without end), the same growing pause
    // as between refused tries.
    return refusalPause(inARow, boundMs);
}

qint64 CDownloadWatch::refusalPause(int refused, qint64 boundMs) {
    return std::min(FirstPauseMs << std::min(std::max(refused, 1) - 1, 20), pauseCap(boundMs));
}

namespace {
// An HTTP date in any of the three forms HTTP allows; invalid when it is none. The
// weekday is not read: it says nothing the date does not. Date and time are read apart
// and joined as UTC: read as one local time, an hour that the local zone skips (the
// night summer time begins) would be no time at all.
QDateTime httpDate(const QByteArray& value) {
    const QString text = QString::fromLatin1(value).simplified();
    const QLocale c = QLocale::c();
    QDate date;
    QTime time;
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        // "06 Nov 1994 08:49:37 GMT" or "06-Nov-94 08:49:37 GMT" after the weekday
        const QStringList words = text.mid(comma + 1).trimmed().split(QLatin1Char(' '));
        if (words.size() == 5 && words.at(4) == QLatin1String("GMT")) {
            date = c.toDate(words.mid(0, 3).join(QLatin1Char(' ')), QStringLiteral("dd MMM yyyy"));
            time = c.toTime(words.at(3), QStringLiteral("hh:mm:ss"));
        } else if (words.size() == 3 && words.at(2) == QLatin1String("GMT")) {
            date = c.toDate(words.at(0), QStringLiteral("dd-MMM-yy"));
            // Two-digit years: the 1900s Qt reads stand for the years since 1970.
            if (date.isValid() && date.year() < 1970) date = date.addYears(100);
            time = c.toTime(words.at(1), QStringLiteral("hh:mm:ss"));
        }
    } else {
        // "Sun Nov 6 08:49:37 1994" (blanks simplified)
        const QStringList words = text.split(QLatin1Char(' '));
        if (words.size() == 5) {
            date = c.toDate(words.at(1) + QLatin1Char(' ') + words.at(2) + QLatin1Char(' ') + words.at(4),
                            QStringLiteral("MMM d yyyy"));
            time = c.toTime(words.at(3), QStringLiteral("hh:mm:ss"));
        }
    }
    if (!date.isValid() || !time.isValid()) return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}
}  // namespace

qint64 CDownloadWatch::retryAfterMs(const QByteArray& value, const QByteArray& date, const QDateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty()) return -1;
    bool isNumber = !text.isEmpty();
    for (char ch : text) isNumber = isNumber && ch >= '0' && ch <= '9';
    if (isNumber) {
        // Longer than any pause anyway; the number is not read past what fits.
        if (text.size() > 9) return std::numeric_limits<qint64>::max() / 2;
        return text.toLongLong() * 1000;
    }
    const QDateTime when = httpDate(text);
    if (!when.isValid()) return -1;
    const QDateTime sent = httpDate(date);
    const QDateTime from = sent.isValid() ? sent : now.toUTC();
    return std::max<qint64>(0, from.msecsTo(when));
}
