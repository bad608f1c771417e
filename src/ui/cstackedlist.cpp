#include "ui/cstackedlist.h"

// Placeholder: an empty strip of no height. The message-list work builds the rows,
// their countdowns and the height rule here.

CStackedList::CStackedList(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setMinimumHeight(0);
    updateHeight();
}

CStackedList::~CStackedList() = default;

void CStackedList::createOne(const QString& text, int level) {
    Q_UNUSED(text);
    Q_UNUSED(level);
}

void CStackedList::removeOne(const QString& text) {
    Q_UNUSED(text);
}

bool CStackedList::hasMessage(QString text) {
    Q_UNUSED(text);
    return false;
}

bool CStackedList::removeMessage(QString text) {
    Q_UNUSED(text);
    return false;
}

void CStackedList::pauseTimer() {}

void CStackedList::resumeTimer() {}

void CStackedList::updateHeight() {
    setFixedHeight(0);
}
