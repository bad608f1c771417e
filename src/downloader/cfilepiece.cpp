/*
 * Gives pieces the copying that QObject itself forbids, carrying over the four range fields and
 * nothing of the QObject, so that lists and queues can hold them by value.
 */
#include "downloader/cfilepiece.h"

CFilePiece::CFilePiece(QObject* parent) : QObject(parent) {}

CFilePiece::CFilePiece(int id_, qint64 start_, qint64 end_, qint64 completed_, QObject* parent)
    : QObject(parent), id(id_), start(start_), end(end_), completed(completed_) {}

// The copy has no parent, so the original's parent never deletes it.
CFilePiece::CFilePiece(const CFilePiece& other)
    : QObject(nullptr), id(other.id), start(other.start), end(other.end), completed(other.completed) {}

CFilePiece& CFilePiece::operator=(const CFilePiece& other) {
    id = other.id;
    start = other.start;
    end = other.end;
    completed = other.completed;
    return *this;
}

bool CFilePiece::operator==(const CFilePiece& other) const {
    return id == other.id;
}

CFilePiece::~CFilePiece() = default;

void CFilePiece::clear() {
    id = -1;
    start = 0;
    end = 0;
    completed = 0;
}
