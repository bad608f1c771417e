#pragma once

#include <QFrame>
#include <QSize>
#include <QString>

// The translucent overlay that lies over the whole window while the program is busy,
// with a white box holding the busy animation, a one-line text and a Close link.
//
// Placeholder with the operations the window calls; the overlay work owns this class.
class CWaitingWidget : public QFrame {
    Q_OBJECT
public:
    // Built hidden at the window's top-left corner with the given size.
    CWaitingWidget(QWidget* parent, QSize size);
    ~CWaitingWidget() override;

    // Shows the text, shortened to fit the box.
    void setText(const QString& text);
    QString text() const;
    // Hides the overlay.
    void closeDisplay();

private:
    QSize m_size;
    QString m_text;
};
