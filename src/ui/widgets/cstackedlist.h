#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QString>

class CStackedListInnerWidget;
class CStackedListItem;

// The strip of coloured messages under the window's header. Every message closes
// itself 10 s after it is shown, not counting the time its countdown is paused. Error
// messages (levels 7 and 8) enter at the top; the others follow below in the order of
// their arrival. Each message shows its whole text, wrapped over as many lines as it
// needs; the strip is as tall as its messages up to 120 px (four one-line messages)
// and scrolls beyond.
//
// Screen readers hear a new message of a warning level or above as it shows (see
// CMessageAccessible), each text once: a text heard is heard again only once it has
// been off the list for a minute.
class CStackedList : public QScrollArea {
    Q_OBJECT
public:
    explicit CStackedList(QWidget* parent);
    ~CStackedList() override;

    // Lists the text at the level (not a text already listed, ignoring case and blanks).
    void createOne(const QString& text, int level);
    // Removes the row; a row no longer listed is left alone.
    void removeOne(CStackedListItem* item);
    // Removes the first message equal to the text (trimmed, ignoring case).
    void removeOne(const QString& text);
    // Removes the row at the index of items(); 0 <= index < items().size().
    void removeAt(int index);
    // The presence test of the model's messages: a row's text, or for a text in the
    // model's form "<b>TITLE</b>: CONTENT" its content, trimmed, equals the text
    // trimmed. removeMessage removes the first such row (true when there was one).
    bool hasMessage(QString text);
    bool removeMessage(QString text);
    // Every listed message's countdown.
    void pauseTimer();
    void resumeTimer();
    // The height rule: each message's height and 6 px, up to 120 px (30 px per one-line
    // message, four of them), else 114 px with a scroll bar; the messages' heights at
    // the width they get.
    void updateHeight();
    // Tells the rows the width they may take.
    void changeListItemSize();
    // Collapses the list to nothing.
    void removeSelf();
    // The listed messages: level-8 rows first, newest first, then the others in the
    // order of their arrival.
    QList<CStackedListItem*> items() const;
    // The column holding the rows.
    CStackedListInnerWidget* innerWidget() const;
    // Tests shorten the time a heard text must be off the list to be heard again; 0
    // puts the minute back.
    static void setHeardAgainAfter(int milliseconds);

signals:
    void onWindowResized(int w, int h);

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void checkInterfaceVisible();
    void itemCloseSignalReceived(CStackedListItem* which);

private:
    void onMessageCloseRequested(CStackedListItem* which);
    void onMessageRemoved(CStackedListItem* which);
    // Out of items and into the closing animation; false when it was not listed.
    bool takeOut(CStackedListItem* which);
    void emitWidth();
    // The rows' heights at that width, and the space below each.
    int columnHeight(int rowWidth);
    // The column is taller than the list may be.
    bool scrolls();
    // Every row's width and height, the column's and the list's height.
    void arrangeRows();
    // Whether the new text at the level is to be heard; notes it as listed.
    bool announces(QString const& key, int level);
    // Puts the close buttons into the window's Tab order where the rows stand: after
    // the strip, top to bottom (a new widget joins the end of the order).
    void orderTabStops();

    QList<CStackedListItem*> m_items;
    CStackedListInnerWidget* m_innerWidget = nullptr;
    // The texts heard (trimmed, lower-cased), with the time since their row left;
    // invalid while it is listed.
    QHash<QString, QElapsedTimer> m_heard;
};
