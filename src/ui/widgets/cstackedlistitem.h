#pragma once

#include <QString>
#include <QWidget>

class CCircularProgressBar;
class QHBoxLayout;
class QLabel;
class QTimer;
class QToolButton;

// One message of the message list: a rounded label in the colours of the message's
// level, holding the rich text (links open in the browser) and a close button whose
// small pie counts the message's life down. Rows of levels 7 and 8 count down without
// the pie; a level-8 row has no close button. The text wraps, left of the close
// button, over as many lines as it needs; the whole text is also the label's tooltip
// and its description for screen readers, which meet the label as the message.
class CStackedListItem : public QWidget {
    Q_OBJECT
public:
    // The parent is the list: the row follows its width through onWindowResized.
    explicit CStackedListItem(QWidget* parent);
    ~CStackedListItem() override;

    // The colour scheme of the level (an EErrorLevel); every level but 7 and 8 shows
    // the countdown pie, level 8 hides the close button.
    void setColor(int level);
    int getColor() const;
    // The countdown's timer (200 ms ticks over the given length); not started.
    void setAutoClose(int milliseconds);
    // Tests shorten the ticks of countdowns set or resumed from then on; the steps
    // stay as they are, so a countdown ends after as many ticks as ever. 0 puts the
    // 200 ms back.
    static void setStepInterval(int milliseconds);
    // The text, the label's tooltip and its description (without markup).
    void setMessage(QString const& text);
    QString message() const;
    // Screen readers speak the message as it shows (its label is a notification);
    // set before it shows.
    void setAnnounced(bool announced);
    bool announced() const;
    // The height the row needs to show its whole text, wrapped, at that width: one
    // line's 24 px at least.
    int neededHeight(int width);
    // The row's and its label's height.
    void setRowHeight(int height);
    // Hides the label and the close button.
    void hideAll();
    // The row's only Tab stop.
    QToolButton* closeButton() const;
    void pauseTimer();
    void resumeTimer();

signals:
    void onCloseButtonClicked();
    void autoCloseSignal(CStackedListItem* which);

public slots:
    // The label takes the list's width.
    void resizeTip(int w, int h);

private slots:
    // Opens a valid http or https link through the desktop; anything else is ignored.
    void onHyperlinkClicked(QString link);
    void timerTimeout();

private:
    // One countdown step; at 100 % the row asks to be closed.
    void onAutoCloseTick();

    QLabel* m_label = nullptr;
    QToolButton* m_closeButton = nullptr;
    CCircularProgressBar* m_ring = nullptr;
    QHBoxLayout* m_labelLayout = nullptr;
    int m_level = 0;
    QTimer* m_timer = nullptr;
    int m_step = 2;
    bool m_announced = false;
};
