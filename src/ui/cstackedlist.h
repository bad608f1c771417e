#pragma once

#include <QScrollArea>
#include <QString>

// The strip of coloured messages under the window's header.
//
// Placeholder with the operations the window calls; the message-list work owns this
// class (and adds its rows, CStackedListItem, and inner widget).
class CStackedList : public QScrollArea {
    Q_OBJECT
public:
    explicit CStackedList(QWidget* parent);
    ~CStackedList() override;

    // Lists the text at the level (not a text already listed, ignoring case and blanks).
    void createOne(const QString& text, int level);
    // Removes the first message equal to the text (trimmed, ignoring case).
    void removeOne(const QString& text);
    // The presence test of the model's messages, and the removal by it.
    bool hasMessage(QString text);
    bool removeMessage(QString text);
    // Every message's countdown.
    void pauseTimer();
    void resumeTimer();
    // The height rule: 30 px per message up to four, then 114 px with a scroll bar.
    void updateHeight();
};
