#pragma once

#include <QMap>
#include <QtGlobal>

// The byte ranges of one piece that are written to the file, kept as the piece's
// contiguous prefix plus the ranges written beyond a gap. Range requests answer out
// of order; only the prefix counts as done, and a range beyond a gap joins it once
// the gap is filled. Offsets are counted from the piece's start.
class CFlushedRanges {
public:
    // Starts over with `prefix` bytes done and nothing beyond.
    void reset(qint64 prefix);
    // Records [from, from + length) as written; returns the prefix afterwards.
    qint64 add(qint64 from, qint64 length);
    qint64 prefix() const { return m_prefix; }
    // Bytes written beyond the prefix, waiting for a gap before them.
    qint64 beyondPrefix() const;

private:
    qint64 m_prefix = 0;
    QMap<qint64, qint64> m_beyond;  // start -> end (exclusive), disjoint, none touching the prefix
};
