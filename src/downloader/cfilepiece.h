#pragma once

#include <QObject>

// One numbered byte range of a file being downloaded, used as a value. Pieces are
// equal when their ids are: a piece keeps its identity while its count grows.
class CFilePiece : public QObject {
    Q_OBJECT
public:
    explicit CFilePiece(QObject* parent = nullptr);
    CFilePiece(int id, qint64 start, qint64 end, qint64 completed, QObject* parent = nullptr);
    CFilePiece(const CFilePiece& other);
    CFilePiece& operator=(const CFilePiece& other);
    bool operator==(const CFilePiece& other) const;
    ~CFilePiece() override;

    void clear();
    // Bytes the range covers (end is inclusive).
    qint64 length() const { return end + 1 - start; }

    int id = -1;
    qint64 start = 0;
    qint64 end = 0;
    qint64 completed = 0;
};
