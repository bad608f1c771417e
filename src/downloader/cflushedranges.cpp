/*
 * Folds each written range into a growing prefix or into a map of separate later ranges, merging
 * on the way so that the map's ranges stay disjoint.
 */
#include "downloader/cflushedranges.h"

#include <algorithm>

void CFlushedRanges::reset(qint64 prefix) {
    m_prefix = std::max<qint64>(0, prefix);
    m_beyond.clear();
}

qint64 CFlushedRanges::add(qint64 from, qint64 length) {
    if (length <= 0) return m_prefix;
    qint64 start = from;
    qint64 end = from + length;
    if (end <= m_prefix) return m_prefix;  // written before: nothing new
    start = std::max(start, m_prefix);
    // Merge with every range it overlaps or touches.
    auto it = m_beyond.upperBound(start);
    // The range that begins at or before start may still reach it, so the merge has to begin
    // there.
    if (it != m_beyond.begin()) {
        auto before = std::prev(it);
        if (before.value() >= start) it = before;
    }
    while (it != m_beyond.end() && it.key() <= end) {
        start = std::min(start, it.key());
        end = std::max(end, it.value());
        it = m_beyond.erase(it);
    }
    // With prefix 100 and 200 to 300 waiting, adding 100 bytes at 100 merges to 100 to 300, and
    // the prefix becomes 300.
    if (start <= m_prefix) {
        m_prefix = end;
        // The grown prefix may now reach the next range.
        auto next = m_beyond.begin();
        while (next != m_beyond.end() && next.key() <= m_prefix) {
            m_prefix = std::max(m_prefix, next.value());
            next = m_beyond.erase(next);
        }
    } else {
        m_beyond.insert(start, end);
    }
    return m_prefix;
}

qint64 CFlushedRanges::beyondPrefix() const {
    qint64 total = 0;
    for (auto it = m_beyond.cbegin(); it != m_beyond.cend(); ++it) total += it.value() - it.key();
    return total;
}
