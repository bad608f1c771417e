#include "ui/cwaitingwidget.h"

// Placeholder: a translucent grey frame that keeps its text. The overlay work builds
// the box, the animation, the shortening and the Close link here.

CWaitingWidget::CWaitingWidget(QWidget* parent, QSize size) : QFrame(parent), m_size(size) {
    setVisible(false);
    setFrameShape(QFrame::NoFrame);
    setGeometry(0, 0, size.width(), size.height());
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setBrush(QPalette::All, QPalette::Window, QColor(190, 190, 190, 192));
    setPalette(shade);
    m_text = tr("Loading, please stand by...");
}

CWaitingWidget::~CWaitingWidget() = default;

void CWaitingWidget::setText(const QString& text) {
    m_text = text;
}

QString CWaitingWidget::text() const {
    return m_text;
}

void CWaitingWidget::closeDisplay() {
    close();
}
