#pragma once

#include <QFrame>
#include <QSize>
#include <QString>

class QFontMetrics;
class QHBoxLayout;
class QLabel;
class QResizeEvent;
class QTimer;
class QVBoxLayout;

// The translucent overlay that lies over the whole window while the program is busy,
// with a white box holding the busy animation, a one-line text and, from 30 s after
// the overlay was built, a Close link that hides it.
class CWaitingWidget : public QFrame {
    Q_OBJECT
public:
    // Built hidden at the window's top-left corner with the given size.
    CWaitingWidget(QWidget* parent, QSize size);
    ~CWaitingWidget() override;

    // Shows the text: the box grows to hold it whole, up to the overlay's width less
    // its margins, and a text longer than that is shortened to fit.
    void setText(const QString& text);
    // The text as last shown (shortened).
    QString text() const;
    // Hides the overlay.
    void closeDisplay();

    // The text as a box of that width shows it: whole when it leaves 120 px of the box
    // free, else cut by the average character width and ended with "...". Never
    // divides by zero and never loops.
    static QString shortened(QString const& text, QFontMetrics const& metrics, int boxWidth);

protected:
    // The box follows the overlay's width: the text is fitted again.
    void resizeEvent(QResizeEvent* event) override;

private:
    void initializeStyles();
    // Sizes the box for the text as given and shows it, shortened where it must be.
    void fitText();
    void onCloseLinkActivated();
    void onWaitTimeout();

    QLabel* m_animationLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QLabel* m_closeLink = nullptr;
    QSize m_size;
    QHBoxLayout* m_horizontalLayout = nullptr;
    QVBoxLayout* m_verticalLayout = nullptr;
    QHBoxLayout* m_boxLayout = nullptr;
    QFrame* m_box = nullptr;
    QString m_text;
    QString m_givenText;  // as given to setText, before shortening
    QTimer* m_closeTimer = nullptr;
};
