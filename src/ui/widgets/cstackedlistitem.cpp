#include "ui/widgets/cstackedlistitem.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "foundation/clogger.h"
#include "ui/widgets/ccircularprogressbar.h"
#include "ui/widgets/cmessageaccessible.h"
#include "ui/widgets/cstackedlist.h"
#include "ui/widgets/cwindowaccess.h"

namespace {

// The countdown's step: 200 ms for users, shorter in tests (see setStepInterval).
int g_stepInterval = 200;

// One line of text: the row's least height.
const int kLineHeight = 24;
// The text's place on the label: its left margin, and the room above and below it
// (seen once it takes more than one line).
const int kTextLeft = 10;
const int kTextAbove = 4;
// The close button at the label's right end, inside its border and a 10 px margin,
// and the gap between the text and the button.
const int kButtonSize = 20;
const int kButtonRight = 11;
const int kButtonGap = 4;

// A widget that fills its background with fully transparent white.
void clearBackground(QWidget* widget, QPalette::ColorRole role) {
    QPalette clear = widget->palette();
    clear.setBrush(QPalette::All, role, QBrush(QColor(255, 255, 255, 0)));
    widget->setPalette(clear);
}

struct Scheme {
    const char* background;
    const char* border;
    const char* text;
    QColor ringForeground;  // invalid: no countdown pie
    QColor ringBackground;
};

// The text colours keep the hue of their scheme, dark enough to read at 4.5:1 on the
// translucent strip even where the window's picture behind it is black.
Scheme schemeOf(int level) {
    switch (level) {
        case LEVEL_TRACE:
            return {"#ddd9edf7", "#bce8f1", "#265871", QColor(58, 135, 173, 221), QColor(217, 237, 247, 221)};
        case LEVEL_INFO:
        case LEVEL_NOTICE:
            return {"#dddff0d8", "#d6e9c6", "#305d31", QColor(70, 136, 71, 221), QColor(223, 240, 216, 221)};
        case LEVEL_MINOR_WARNING:
        case LEVEL_WARNING:
            // The dark colour behind: here a dark disc shrinks as the countdown runs.
            return {"#ddfcf8e3", "#fbeed5", "#715629", QColor(252, 248, 227, 221), QColor(134, 102, 49, 221)};
        case LEVEL_ERROR:
        case LEVEL_CRITICAL:
            return {"#ddf2dede", "#eed3d7", "#853433", QColor(), QColor()};
        default:
            return {"#dddedede", "#cccccc", "#222222", QColor(34, 34, 34, 221), QColor(222, 222, 222, 221)};
    }
}

}  // namespace

CStackedListItem::CStackedListItem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("messageItem"));

    m_label = new QLabel(this);
    CWindowAccess::asMessage(m_label);
    m_label->setObjectName(QStringLiteral("backgroundLabel"));
    m_label->setMinimumSize(500, kLineHeight);
    m_label->setMaximumSize(16777215, kLineHeight);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_label->setAutoFillBackground(true);
    // The text keeps clear of the close button, which its layout places over the
    // label's whole face, where it always stood.
    m_label->setWordWrap(true);
    m_label->setContentsMargins(kTextLeft, kTextAbove, kButtonRight + kButtonSize + kButtonGap, kTextAbove);
    m_label->setAttribute(Qt::WA_LayoutOnEntireRect);
    connect(m_label, &QLabel::linkActivated, this, &CStackedListItem::onHyperlinkClicked);

    m_labelLayout = new QHBoxLayout(m_label);
    m_labelLayout->setContentsMargins(0, 0, kButtonRight, 0);
    m_labelLayout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_labelLayout->addStretch();

    m_closeButton = new QToolButton(m_label);
    m_closeButton->setObjectName(QStringLiteral("messageCloseButton"));
    m_closeButton->setFixedSize(kButtonSize, kButtonSize);
    m_closeButton->setIcon(QIcon(QPixmap(QStringLiteral(":/main/images/close.png"))));
    m_closeButton->setAccessibleName(tr("Close message"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setAutoFillBackground(true);
    clearBackground(m_closeButton, m_closeButton->backgroundRole());
    m_labelLayout->addWidget(m_closeButton);
    connect(m_closeButton, &QToolButton::clicked, this, &CStackedListItem::onCloseButtonClicked);

    // The countdown pie lies over the close icon.
    m_ring = new CCircularProgressBar(m_closeButton);
    m_ring->setObjectName(QStringLiteral("messageCountdownRing"));
    m_ring->setValue(0);
    m_ring->setInnerRadius(0);
    m_ring->setOuterRadius(1);
    m_ring->setIconType(-1);
    m_ring->setIsInfinite(false);
    m_ring->move(4, -2);
    clearBackground(m_ring, m_ring->backgroundRole());
    m_ring->hide();

    setAutoFillBackground(true);
    clearBackground(this, QPalette::Window);

    if (auto* list = qobject_cast<CStackedList*>(parent))
        connect(list, &CStackedList::onWindowResized, this, &CStackedListItem::resizeTip);
}

CStackedListItem::~CStackedListItem() = default;

void CStackedListItem::setColor(int level) {
    m_level = level;
    const Scheme scheme = schemeOf(level);
    m_label->setStyleSheet(
        QStringLiteral("QLabel#backgroundLabel { font-size:10px; background-color: %0; border: 1px "
                       "solid %1; border-radius: 5px; color: %2; }")
            .arg(QLatin1String(scheme.background), QLatin1String(scheme.border), QLatin1String(scheme.text)));
    if (scheme.ringForeground.isValid()) {
        m_ring->setForegroundColor(scheme.ringForeground);
        m_ring->setBackgroundColor(scheme.ringBackground);
        m_ring->setOuterRadius(0.5);
        m_ring->show();
        setAutoClose(10000);
    }
    if (level == LEVEL_CRITICAL) m_closeButton->hide();
}

int CStackedListItem::getColor() const {
    return m_level;
}

void CStackedListItem::setAutoClose(int milliseconds) {
    // At least one tick, and at least 1 % a tick: every countdown ends.
    const int ticks = qMax(1, milliseconds / 200);
    m_step = qMax(1, 100 / ticks);
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setObjectName(QStringLiteral("messageCountdownTimer"));
        connect(m_timer, &QTimer::timeout, this, &CStackedListItem::onAutoCloseTick);
    }
    m_timer->setInterval(g_stepInterval);
}

void CStackedListItem::setStepInterval(int milliseconds) {
    g_stepInterval = milliseconds > 0 ? milliseconds : 200;
}

void CStackedListItem::setMessage(QString const& text) {
    m_label->setText(text);
    // Whole, wherever the list has too little room to show it so.
    m_label->setToolTip(text);
    m_label->setAccessibleDescription(CMessageAccessible::plainText(text));
}

QString CStackedListItem::message() const {
    return m_label->text();
}

void CStackedListItem::setAnnounced(bool announced) {
    m_announced = announced;
}

bool CStackedListItem::announced() const {
    return m_announced;
}

int CStackedListItem::neededHeight(int width) {
    // In the font of its style sheet.
    m_label->ensurePolished();
    return qMax(kLineHeight, m_label->heightForWidth(width));
}

void CStackedListItem::setRowHeight(int height) {
    m_label->setFixedHeight(height);
    setMinimumHeight(height);
    setMaximumHeight(height);
}

void CStackedListItem::hideAll() {
    m_label->hide();
    m_closeButton->hide();
}

QToolButton* CStackedListItem::closeButton() const {
    return m_closeButton;
}

void CStackedListItem::pauseTimer() {
    if (!m_timer) setAutoClose(10000);
    m_timer->stop();
}

void CStackedListItem::resumeTimer() {
    if (!m_timer) setAutoClose(10000);
    m_timer->setInterval(g_stepInterval);
    m_timer->start();
}

void CStackedListItem::resizeTip(int w, int h) {
    Q_UNUSED(h);
    if (w > 0) m_label->setFixedWidth(w);
}

void CStackedListItem::onHyperlinkClicked(QString link) {
    // Message texts carry server texts and file paths: only a web address leaves.
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Link not opened: %0").arg(link));
        return;
    }
    QDesktopServices::openUrl(url);
}

void CStackedListItem::timerTimeout() {
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    emit autoCloseSignal(this);
}

void CStackedListItem::onAutoCloseTick() {
    const int next = m_ring->value() + m_step;
    m_ring->setValue(next);
    if (next >= 100) timerTimeout();
}
