/*
 * Builds a translucent overlay with a centred white box, and refits the box and its text whenever
 * the text or the overlay's width changes. New text and resizes both lead to fitText, which picks
 * the box's width first and then cuts the text to suit it. The uncut text is kept beside the shown
 * one, so a wider overlay can bring back words that a narrow one dropped. A single-shot timer,
 * started at construction, reveals the Close link.
 */
#include "ui/widgets/cwaitingwidget.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The box's narrowest width, and what it keeps beside the text: its margins, the busy
// animation, the spacing and the Close link.
const int kBoxWidth = 400;
const int kBeside = 120;

}  // namespace

CWaitingWidget::CWaitingWidget(QWidget* parent, QSize size) : QFrame(parent), m_size(size) {
    initializeStyles();
}

CWaitingWidget::~CWaitingWidget() = default;

void CWaitingWidget::initializeStyles() {
    // An explicit hide also keeps the overlay from appearing along with its parent when that is
    // first shown.
    setVisible(false);
    setAutoFillBackground(true);
    setFrameShadow(QFrame::Plain);
    setFrameShape(QFrame::NoFrame);
    setGeometry(0, 0, m_size.width(), m_size.height());
    QPalette shade = palette();
    shade.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(190, 190, 190, 192)));
    setPalette(shade);

    m_box = new QFrame(this);
    m_box->setObjectName(QStringLiteral("waitingBox"));
    m_box->setFixedHeight(60);
    m_box->setFixedWidth(kBoxWidth);
    m_box->setFrameShadow(QFrame::Plain);
    m_box->setFrameShape(QFrame::NoFrame);
    QPalette white = m_box->palette();
    white.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(255, 255, 255, 255)));
    m_box->setPalette(white);
    m_box->setAutoFillBackground(true);

    m_textLabel = new QLabel(m_box);
    m_textLabel->setObjectName(QStringLiteral("waitingTextLabel"));
    m_boxLayout = new QHBoxLayout(m_box);

    m_animationLabel = new QLabel(m_box);
    m_animationLabel->setObjectName(QStringLiteral("waitingAnimationLabel"));
    m_animationLabel->setFixedSize(24, 24);
    m_animationLabel->setScaledContents(true);
    auto* movie = new QMovie(QStringLiteral(":/main/images/waiting.gif"), QByteArray(), m_box);
    movie->setBackgroundColor(Qt::transparent);
    movie->setPaused(false);
    m_animationLabel->setMovie(movie);
    movie->start();

    m_boxLayout->addWidget(m_animationLabel);
    m_boxLayout->addWidget(m_textLabel);
    m_boxLayout->addStretch(1);

    m_verticalLayout = new QVBoxLayout(this);
    // Made without a parent: addLayout below hands it to the vertical layout. The equal stretches
    // on all four sides keep the box centred.
    m_horizontalLayout = new QHBoxLayout;
    m_verticalLayout->addStretch(1);
    m_verticalLayout->addLayout(m_horizontalLayout);
    m_verticalLayout->addStretch(1);
    m_horizontalLayout->addStretch(1);
    m_horizontalLayout->addWidget(m_box);
    m_horizontalLayout->addStretch(1);

    m_givenText = tr("Loading, please stand by...");
    // Must come after the layouts are built, since fitText reads the vertical layout's margins.
    fitText();

    m_closeLink = new QLabel(this);
    m_closeLink->setObjectName(QStringLiteral("waitingCloseLink"));
    m_closeLink->setText(QStringLiteral("<a href='#'>Close</a>"));
    m_closeLink->setVisible(false);
    // Added after the stretch, so the link sits at the box's right end; the layout also makes it a
    // child of the box. While hidden it takes no room.
    m_boxLayout->addWidget(m_closeLink);
    connect(m_closeLink, &QLabel::linkActivated, this, [this] { onCloseLinkActivated(); });

    // Once, from construction: the link stays on every later showing.
    m_closeTimer = new QTimer(this);
    m_closeTimer->setObjectName(QStringLiteral("waitingCloseTimer"));
    m_closeTimer->setInterval(30000);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, [this] { onWaitTimeout(); });
    m_closeTimer->start();
}

void CWaitingWidget::setText(const QString& text) {
    if (!m_textLabel) initializeStyles();
    m_givenText = text;
    fitText();
}

void CWaitingWidget::fitText() {
    const QFontMetrics metrics(m_textLabel->font());
    const QMargins margins = m_verticalLayout->contentsMargins();
    // Never below kBoxWidth, because qBound needs an upper limit no smaller than its lower one.
    // With 980 px available, a 500 px text gets a 620 px box; a 900 px text would need 1020, so it
    // gets 980 and is shortened.
    const int widest = qMax(kBoxWidth, width() - margins.left() - margins.right());
    const int box = qBound(kBoxWidth, metrics.horizontalAdvance(m_givenText) + kBeside, widest);
    m_box->setFixedWidth(box);
    m_text = shortened(m_givenText, metrics, box);
    m_textLabel->setText(m_text);
}

void CWaitingWidget::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // A resize that arrives before the label exists has nothing to fit.
    if (m_textLabel) fitText();
}

QString CWaitingWidget::text() const {
    return m_text;
}

void CWaitingWidget::closeDisplay() {
    close();
}

QString CWaitingWidget::shortened(QString const& text, QFontMetrics const& metrics, int boxWidth) {
    const int width = metrics.horizontalAdvance(text);
    if (boxWidth - width >= 120) return text;
    const int count = text.size();
    // Characters of no width (or none at all) count one pixel each: no division by zero.
    const int average = qMax(1, count > 0 ? width / count : 0);
    // A box narrower than the 120 px keeps nothing of the text but the "...".
    const int keep = qMax(0, int(double(boxWidth - 120) / average));
    // The average is rounded down, so keep can exceed the length: 100 characters over 290 px in a
    // 400 px box average 2, giving 140, and the text stays whole.
    if (count <= keep) return text;
    const QString head = text.left(keep);
    return head.endsWith(QLatin1String("...")) ? head : head + QStringLiteral("...");
}

void CWaitingWidget::onCloseLinkActivated() {
    closeDisplay();
}

void CWaitingWidget::onWaitTimeout() {
    m_closeLink->setVisible(true);
    m_closeTimer->stop();
    // Deleted later because this runs inside the timer's own timeout signal.
    m_closeTimer->deleteLater();
    m_closeTimer = nullptr;
}
