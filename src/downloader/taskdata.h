#pragma once

#include <QList>
#include <QString>

#include "downloader/cfilepiece.h"

// The record of one download. A task keeps its own; the resume store keeps a copy
// per address, and the manager hands out copies as a progress snapshot. A default
// record is the empty one (texts empty, numbers 0); a task's starts with size -1.
struct TaskData {
    QString url;  // lower-cased: the key in the resume store and the resume log
    QString path;
    int threads = 0;
    int offset = 0;  // id - 1 of the last piece handed out
    qint64 size = 0;
    qint64 bytesReceived = 0;  // this run only; never written to the resume log
    QList<CFilePiece> pieces;  // handed out and not yet finished
};
