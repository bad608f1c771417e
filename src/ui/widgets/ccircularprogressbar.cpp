/*
 * Draws a progress ring with a pictogram on it. The radii set from outside are fractions of half
 * the widget's shorter side, and updateSpinner() turns them into pixels from the size at that
 * moment. The setters store the state; paintEvent() then has ringImage() build the picture from
 * it: background ring, foreground arc, quarter turn, pictogram.
 */
#include "ui/widgets/ccircularprogressbar.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTransform>
#include <QtMath>

CCircularProgressBar::CCircularProgressBar(QWidget* parent) : QLabel(parent) {
    // The size first: the actual radii follow from it.
    setFixedSize(24, 24);
    updateSpinner();
}

CCircularProgressBar::~CCircularProgressBar() = default;

double CCircularProgressBar::innerRadius() const {
    return m_innerRadius;
}

double CCircularProgressBar::outerRadius() const {
    return m_outerRadius;
}

QColor CCircularProgressBar::backgroundColor() const {
    return m_backgroundColor;
}

QColor CCircularProgressBar::foregroundColor() const {
    return m_foregroundColor;
}

double CCircularProgressBar::actualInnerRadius() const {
    return m_actualInnerRadius;
}

double CCircularProgressBar::actualOuterRadius() const {
    return m_actualOuterRadius;
}

void CCircularProgressBar::setInnerRadius(const double& radius) {
    // The comparison is relative, so 0 matches nothing but 0: going to or from a radius of 0 is
    // always taken as a change.
    if (qFuzzyCompare(m_innerRadius, radius)) return;
    m_innerRadius = radius;
    updateSpinner();
    emit innerRadiusChanged();
}

void CCircularProgressBar::setOuterRadius(const double& radius) {
    if (qFuzzyCompare(m_outerRadius, radius)) return;
    m_outerRadius = radius;
    updateSpinner();
    emit outerRadiusChanged();
}

// The colour is read when the ring is next painted; no repaint is asked for here.
void CCircularProgressBar::setBackgroundColor(const QColor& color) {
    if (m_backgroundColor == color) return;
    m_backgroundColor = color;
    emit backgroundColorChanged();
}

void CCircularProgressBar::setForegroundColor(const QColor& color) {
    if (m_foregroundColor == color) return;
    m_foregroundColor = color;
    emit foregroundColorChanged();
}

void CCircularProgressBar::setIsInfinite(bool infinite) {
    m_infinite = infinite;
}

bool CCircularProgressBar::isInfinite() const {
    return m_infinite;
}

QString CCircularProgressBar::getIconResource(const int& type) {
    static const char* const names[] = {"backuping.png", "restoring.png", "downloading.png", "decompressing.png",
                                        "copying.png"};
    // Types 0 to 4 index the table directly, and 1024 to 1028 are the same five tasks waiting:
    // 1026 gives task 2 and so "g_downloading.png". Other types give an empty path, and
    // ringImage() then draws no pictogram.
    const bool waiting = type >= 1024 && type <= 1028;
    const int task = waiting ? type - 1024 : type;
    if (task < 0 || task > 4) return QString();
    return QStringLiteral(":/circularprogressbar/images/circularprogressbar/") +
           (waiting ? QStringLiteral("g_") : QString()) + QLatin1String(names[task]);
}

void CCircularProgressBar::setValue(const int& percentage) {
    // Held within 0 and 1, the range gradient positions may have: 150 is stored as 1.0, -5 as 0.
    m_progress = qBound(0.0, percentage / 100.0, 1.0);
    updateSpinner();
    update();
}

int CCircularProgressBar::value() {
    // Rounds rather than cuts off: 29 is stored as 0.29, and 0.29 * 100 comes out just under 29,
    // which a plain floor would turn into 28.
    return qFloor(m_progress * 100 + 0.5);
}

void CCircularProgressBar::setIconType(const int& type) {
    m_iconType = type;
}

void CCircularProgressBar::updateSpinner() {
    const int side = qMin(width(), height());
    // With a side of 24, a radius of 0.5 becomes 6 pixels.
    m_actualInnerRadius = side / 2.0 * m_innerRadius;
    m_actualOuterRadius = side / 2.0 * m_outerRadius;
    emit actualInnerRadiusChanged();
    emit actualOuterRadiusChanged();
}

QImage CCircularProgressBar::ringImage() {
    if (m_progress > 1) m_progress = 1;
    const double outer = m_actualOuterRadius;
    const double inner = m_actualInnerRadius;
    const int side = int(2 * outer);
    // An outer radius of 0 leaves nothing to draw; paintEvent() stops at the null image.
    if (side <= 0) return QImage();

    // Two ellipses under the odd-even rule: a ring, or a disc when the inner radius is 0.
    QPainterPath shape;
    shape.setFillRule(Qt::OddEvenFill);
    shape.addEllipse(QRectF(0, 0, 2 * outer, 2 * outer));
    // The offset centres the hole: for radii 12 and 6 it starts at 6 and is 12 wide.
    shape.addEllipse(QRectF(outer - inner, outer - inner, 2 * inner, 2 * inner));

    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    {
        // The block ends this painter before the image is replaced by its turned copy.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.fillPath(shape, m_backgroundColor);

        // Positions run counter-clockwise from 3 o'clock; the arc ends in a fade of 1 %.
        QConicalGradient gradient(outer, outer, 0);
        // When infinite, no stops are set, and Qt then runs from black to white whatever the
        // foreground colour.
        if (!m_infinite) {
            gradient.setColorAt(0, m_foregroundColor);
            gradient.setColorAt(m_progress, m_foregroundColor);
            // At 0.25 the arc is solid up to 0.25 and gone from 0.26 on. From 0.99 the last stop's
            // colour carries on to the end, which closes the ring.
            if (m_progress < 0.99) {
                const double fade = m_progress + 0.01 > 0.99 ? 1.0 : m_progress + 0.01;
                gradient.setColorAt(fade, Qt::transparent);
                gradient.setColorAt(1, Qt::transparent);
            }
        }
        // Goes over the background ring, which shows wherever the gradient is transparent.
        painter.fillPath(shape, gradient);
    }

    // Mirrored and turned a quarter back: the arc starts at 12 o'clock and runs clockwise.
    image = image.mirrored(false, true).transformed(QTransform().rotate(-90), Qt::FastTransformation);

    QPainter painter(&image);
    // Over itself once: partly transparent pixels gain opacity (221 becomes 250).
    const QImage copy = image.copy();
    painter.drawImage(0, 0, copy);
    const QString pictogram = getIconResource(m_iconType);
    // Scaled to 12 by 12 pixels, with 6 left on either side of a 24 pixel image.
    if (!pictogram.isEmpty()) painter.drawImage(QRect(6, 6, 12, 12), QImage(pictogram));
    return image;
}

void CCircularProgressBar::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    const QImage image = ringImage();
    if (image.isNull()) return;
    // Where a label puts its pixmap by default: the left edge, vertically centred.
    const QRect target =
        QStyle::alignedRect(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, image.size(), contentsRect());
    QPainter painter(this);
    painter.drawImage(target.topLeft(), image);
}
