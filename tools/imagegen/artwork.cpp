/*
 * Draws the artwork in code, returning each picture as a QImage built on a transparent, white or
 * painted ground. Icons and task pictograms go through one path: a public function hands a name to
 * a lookup, which picks a painting lambda, and draw() runs it on a square image laid out in 16 x
 * 16 units. The scroll arrows, logo, busy frames and background set up their own images, as they
 * are not square or need no scaling. The small shape helpers are shared by icons and pictograms
 * and leave their own pen and brush on the painter, so code after them sets what it needs. A name
 * without a branch gives a null image, which is the only sign of failure.
 */
#include "artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <functional>

namespace imagegen {

namespace {

// Shared by the toolbar icons; the pictograms use their own pure black. The lens of the "scan"
// icon repeats the numbers of kBlue with an alpha, so a new blue has to be entered there too.
const QColor kInk(74, 74, 74);
const QColor kBlue(47, 123, 191);
const QColor kGreen(63, 154, 74);
const QColor kRed(192, 57, 43);
const QColor kAmber(232, 163, 58);

// An image of `size` pixels with a painter whose coordinates run from 0 to `units`.
QImage draw(int size, qreal units, std::function<void(QPainter&)> const& paint) {
    // Painting happens in the premultiplied format, which QPainter blends well, and the result is
    // converted to straight alpha at the end. taskPictogram relies on that: it halves the alpha
    // alone and leaves the colours as they are.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // With 16 units, an icon of 16 pixels is drawn at scale 1 and a pictogram of 12 pixels at
    // 0.75, so a pen of 2.4 units comes out 1.8 pixels wide there.
    p.scale(size / units, size / units);
    paint(p);
    // The painter has to let go of the image before it is converted and returned.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Round caps carry a line half its width past both end points, so strokes are kept that far from
// the edge and from neighbouring shapes.
QPen pen(QColor const& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// An arrow head at `tip` pointing along `angle` degrees (0: right, 90: down).
void arrowHead(QPainter& p, QPointF tip, qreal angle, qreal length, QColor const& color) {
    // The base lies `length` behind the tip and is 1.2 times `length` wide. For the tip (8, 12),
    // 90 degrees and length 5, back is (8, 7) and side is (-3, 0), which gives the corners (5, 7)
    // and (11, 7).
    const qreal a = qDegreesToRadians(angle);
    const QPointF back(tip.x() - length * qCos(a), tip.y() - length * qSin(a));
    const QPointF side(-qSin(a) * length * 0.6, qCos(a) * length * 0.6);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(back + side);
    head.lineTo(back - side);
    head.closeSubpath();
    // fillPath takes its colour as an argument and ignores the pen, but the pen stays off
    // afterwards: a caller that draws lines after the head must set one again.
    p.setPen(Qt::NoPen);
    p.fillPath(head, color);
}

// Head and shoulders, with the base on y = 15. dx shifts the whole figure: at 0 it spans x 2.5 to
// 13.5, at -1.5 it spans 1 to 12, which makes room for the cross of "unlink-account".
void person(QPainter& p, QColor const& color, qreal dx = 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(8 + dx, 5), 3, 3);
    QPainterPath body;
    body.moveTo(2.5 + dx, 15);
    body.cubicTo(2.5 + dx, 9.5, 13.5 + dx, 9.5, 13.5 + dx, 15);
    body.closeSubpath();
    p.drawPath(body);
}

// A circular arrow around the centre from `start` over `span` degrees (Qt angles:
// counter-clockwise positive), with its head at the end.
void circularArrow(QPainter& p, QRectF const& box, qreal start, qreal span, QColor const& color, qreal width) {
    p.setPen(pen(color, width));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree.
    p.drawArc(box, int(start * 16), int(span * 16));
    const qreal end = qDegreesToRadians(start + span);
    const QPointF c = box.center();
    // Qt's arc angles rise counter-clockwise while y grows downwards, hence the minus before the
    // sine.
    const QPointF tip(c.x() + box.width() / 2 * qCos(end), c.y() - box.height() / 2 * qSin(end));
    // Tangent direction in screen coordinates (y down).
    const qreal dir = span > 0 ? -(start + span) - 90 : -(start + span) + 90;
    // The head is pushed 1.5 units past the end of the arc, so its base, 4 units behind the tip,
    // still covers the blunt end of the stroke. For start -60 and span 270 the arc ends at 210
    // degrees, at the lower left, and dir is -300, the same as 60: down and to the right, as a
    // counter-clockwise arrow moves there.
    arrowHead(p, tip + QPointF(qCos(qDegreesToRadians(dir)) * 1.5, qSin(qDegreesToRadians(dir)) * 1.5), dir, 4, color);
}

// Three sides of a box with the top left open, so that an arrow can enter or leave it. The brush
// is turned off because drawPath would otherwise fill the open path as if it were closed.
void tray(QPainter& p, QColor const& color) {
    p.setPen(pen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath t;
    t.moveTo(2, 10);
    t.lineTo(2, 14);
    t.lineTo(14, 14);
    t.lineTo(14, 10);
    p.drawPath(t);
}

// The lid ends at y = 6.5, where the body begins, so the two rectangles share that edge. The width
// is a parameter because the pictogram is scaled down: 1.8 units become 1.35 pixels there, close
// to the 1.4 of the full-size icon.
void archiveBox(QPainter& p, QColor const& color, qreal width) {
    p.setPen(pen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2, 3, 12, 3.5));
    p.drawRect(QRectF(3, 6.5, 10, 7.5));
    p.drawLine(QPointF(6.5, 9), QPointF(9.5, 9));
}

// Every branch paints in units that equal pixels, on a transparent ground. A new icon needs a
// branch here and its name in buttonIconNames().
QImage iconFor(QString const& name) {
    auto icon = [](std::function<void(QPainter&)> const& paint) { return draw(16, 16, paint); };
    if (name == "account") return icon([](QPainter& p) { person(p, kBlue); });
    if (name == "unlink-account")
        return icon([](QPainter& p) {
            // The figure comes first and the red cross is painted over its lower right part.
            person(p, kInk, -1.5);
            p.setPen(pen(kRed, 2));
            p.drawLine(QPointF(10, 10), QPointF(15, 15));
            p.drawLine(QPointF(15, 10), QPointF(10, 15));
        });
    if (name == "logging")
        return icon([](QPainter& p) {
            for (int i = 0; i < 3; ++i) {
                // The rows lie at y = 3.5, 8 and 12.5, each a dot followed by a line.
                const qreal y = 3.5 + i * 4.5;
                p.setPen(Qt::NoPen);
                p.setBrush(kBlue);
                p.drawEllipse(QPointF(3, y), 1.4, 1.4);
                p.setPen(pen(kInk, 1.6));
                p.drawLine(QPointF(6.5, y), QPointF(14, y));
            }
        });
    if (name == "mapping")
        return icon([](QPainter& p) {
            QPainterPath pin;
            pin.moveTo(8, 15);
            pin.cubicTo(3, 9, 3, 7, 3, 6);
            // Sweeps clockwise over the top, from (3, 6), where the first curve ended, to (13, 6),
            // where the next begins. The ends must meet, or the path would gain a straight joining
            // line. The circle's centre (8, 6) is also that of the white hole.
            pin.arcTo(QRectF(3, 1, 10, 10), 180, -180);
            pin.cubicTo(13, 7, 13, 9, 8, 15);
            p.setPen(Qt::NoPen);
            p.fillPath(pin, kBlue);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(8, 6), 2, 2);
        });
    if (name == "settings")
        return icon([](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            // The origin moves to the centre so that each rotation turns the gear about its own
            // axis.
            p.translate(8, 8);
            for (int i = 0; i < 8; ++i) {
                // A tooth reaches from 7.5 to 3.5 units from the centre; the disc of radius 5
                // drawn afterwards hides the inner ends. Eight turns of 45 degrees make a full
                // circle.
                p.drawRoundedRect(QRectF(-1.5, -7.5, 3, 4), 0.6, 0.6);
                p.rotate(45);
            }
            p.drawEllipse(QPointF(0, 0), 5, 5);
            // The hole is opaque white, not transparent, so it stays white on a coloured ground.
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(0, 0), 2, 2);
        });
    if (name == "update")
        return icon([](QPainter& p) {
            tray(p, kInk);
            p.setPen(pen(kGreen, 2));
            // The shaft stops at y = 8, inside the head, whose base is at y = 7, so the round cap
            // does not show beyond the tip.
            p.drawLine(QPointF(8, 1.5), QPointF(8, 8));
            arrowHead(p, QPointF(8, 12), 90, 5, kGreen);
        });
    if (name == "backup") return icon([](QPainter& p) { archiveBox(p, kBlue, 1.4); });
    if (name == "restore")
        return icon([](QPainter& p) {
            // Leaves a gap of 90 degrees at the lower left, with the arrow head in it; the two
            // lines after it are the hands of a clock.
            circularArrow(p, QRectF(2.5, 2.5, 11, 11), -60, 270, kAmber, 1.8);
            p.setPen(pen(kInk, 1.3));
            p.drawLine(QPointF(8, 5.5), QPointF(8, 8));
            p.drawLine(QPointF(8, 8), QPointF(10, 9.5));
        });
    if (name == "rescan")
        return icon([](QPainter& p) {
            // Two arcs of 150 degrees, half a turn apart: 100 to 250 and 280 to 430, which is 70.
            // The gaps of 30 degrees between them take the heads.
            circularArrow(p, QRectF(2.5, 2.5, 11, 11), 100, 150, kGreen, 1.8);
            circularArrow(p, QRectF(2.5, 2.5, 11, 11), 280, 150, kGreen, 1.8);
        });
    if (name == "close-big")
        return icon([](QPainter& p) {
            p.setPen(pen(kRed, 2.4));
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        });
    if (name == "close")
        return icon([](QPainter& p) {
            p.setPen(pen(kInk, 1.6));
            p.drawLine(QPointF(5, 5), QPointF(11, 11));
            p.drawLine(QPointF(11, 5), QPointF(5, 11));
        });
    if (name == "clear")
        return icon([](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(160, 160, 160));
            p.drawEllipse(QPointF(8, 8), 6, 6);
            p.setPen(pen(Qt::white, 1.6));
            p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        });
    if (name == "sortascending" || name == "sortdescending")
        return icon([name](QPainter& p) {
            const bool up = name == "sortascending";
            p.setPen(pen(kInk, 1.8));
            for (int i = 0; i < 4; ++i) {
                const qreal y = 2.5 + i * 3.5;
                // The lengths grow from 2.5 to 9.1 in steps of 2.2 for ascending and shrink
                // through the same values for descending.
                const qreal length = up ? 2.5 + i * 2.2 : 9.1 - i * 2.2;
                p.drawLine(QPointF(1.5, y), QPointF(1.5 + length, y));
            }
            p.setPen(pen(kBlue, 1.8));
            // The shaft ends one unit inside the head in both directions: at y = 5 with the base
            // at 6 when pointing up, at y = 11 with the base at 10 when pointing down.
            p.drawLine(QPointF(13, up ? 14 : 2), QPointF(13, up ? 5 : 11));
            arrowHead(p, QPointF(13, up ? 1.5 : 14.5), up ? -90 : 90, 4.5, kBlue);
        });
    if (name == "scan")
        return icon([](QPainter& p) {
            p.setPen(pen(kInk, 1.8));
            // kBlue with a low alpha, so the ground shows through the lens.
            p.setBrush(QColor(47, 123, 191, 60));
            p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
            p.setPen(pen(kInk, 2.6));
            // The handle starts just outside the lens, whose outline crosses the diagonal at about
            // (9.7, 9.7).
            p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
        });
    if (name == "plus")
        return icon([](QPainter& p) {
            p.setPen(pen(kGreen, 2.6));
            p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
            p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        });
    if (name == "save")
        return icon([](QPainter& p) {
            QPainterPath disk;
            disk.moveTo(2, 2);
            // The step from (12, 2) to (14, 4) cuts off the disk's upper right corner.
            disk.lineTo(12, 2);
            disk.lineTo(14, 4);
            disk.lineTo(14, 14);
            disk.lineTo(2, 14);
            disk.closeSubpath();
            p.setPen(Qt::NoPen);
            p.fillPath(disk, kBlue);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 2, 6, 4));
            p.drawRect(QRectF(4, 9, 8, 5));
            // Goes over the white shutter, so it has to be painted after it.
            p.setBrush(kBlue);
            p.drawRect(QRectF(8.5, 2.7, 1.4, 2.6));
        });
    if (name == "import" || name == "export")
        return icon([name](QPainter& p) {
            tray(p, kInk);
            // Import points down into the tray in blue, export up out of it in green. Tray first,
            // so the arrow lies on top.
            const bool in = name == "import";
            p.setPen(pen(in ? kBlue : kGreen, 2));
            if (in) {
                p.drawLine(QPointF(8, 1.5), QPointF(8, 7.5));
                arrowHead(p, QPointF(8, 11.5), 90, 5, kBlue);
            } else {
                p.drawLine(QPointF(8, 11.5), QPointF(8, 5.5));
                arrowHead(p, QPointF(8, 1), -90, 5, kGreen);
            }
        });
    if (name == "folder")
        return icon([](QPainter& p) {
            QPainterPath f;
            f.moveTo(1.5, 3.5);
            f.lineTo(6, 3.5);
            f.lineTo(7.5, 5);
            f.lineTo(14.5, 5);
            f.lineTo(14.5, 13.5);
            f.lineTo(1.5, 13.5);
            f.closeSubpath();
            p.setPen(pen(QColor(176, 120, 30), 1));
            p.setBrush(kAmber);
            p.drawPath(f);
            p.setPen(Qt::NoPen);
            // The lighter front panel lies inside the outline and covers part of the amber, which
            // leaves the tab and a strip below it darker.
            p.setBrush(QColor(246, 196, 100));
            p.drawRect(QRectF(2, 7, 12, 6));
        });
    if (name == "revert")
        return icon([](QPainter& p) {
            p.setPen(pen(kInk, 1.8));
            p.setBrush(Qt::NoBrush);
            QPainterPath back;
            // Runs right along the top, bends round and comes back along the bottom. It starts at
            // x = 5, under the head, whose base is at x = 6.
            back.moveTo(5, 6);
            back.lineTo(10, 6);
            back.cubicTo(14.5, 6, 14.5, 13, 10, 13);
            back.lineTo(5, 13);
            p.drawPath(back);
            arrowHead(p, QPointF(1.5, 6), 180, 4.5, kInk);
        });
    return QImage();
}

// Same 16-unit layout as the icons but on 12 pixels, hence the heavier pens. The lambdas may hold
// `black` by reference because draw() runs them before it returns.
QImage pictogramFor(QString const& name) {
    auto pict = [](std::function<void(QPainter&)> const& paint) { return draw(12, 16, paint); };
    const QColor black(0, 0, 0);
    if (name == "backuping") return pict([&](QPainter& p) { archiveBox(p, black, 1.8); });
    if (name == "restoring")
        return pict([&](QPainter& p) { circularArrow(p, QRectF(2.5, 2.5, 11, 11), -60, 270, black, 2.2); });
    if (name == "downloading")
        return pict([&](QPainter& p) {
            p.setPen(pen(black, 2.4));
            p.drawLine(QPointF(8, 1.5), QPointF(8, 8.5));
            arrowHead(p, QPointF(8, 13), 90, 6, black);
            p.setPen(pen(black, 2));
            p.drawLine(QPointF(2.5, 14.5), QPointF(13.5, 14.5));
        });
    if (name == "decompressing")
        return pict([&](QPainter& p) {
            p.setPen(pen(black, 1.8));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(3, 1.5, 10, 13));
            p.setPen(Qt::NoPen);
            p.setBrush(black);
            // Squares alternate between x = 6.5 and x = 8 and are 1.5 wide, so the two columns
            // meet at x = 8 like the teeth of a zip. Below them comes the larger slider.
            for (int i = 0; i < 4; ++i) p.drawRect(QRectF(i % 2 ? 8 : 6.5, 2.5 + i * 2, 1.5, 1.5));
            p.drawRect(QRectF(6.5, 10.5, 3, 3));
        });
    if (name == "copying")
        return pict([&](QPainter& p) {
            // The front page hides the back one by clearing it: black ink only.
            p.setPen(pen(black, 1.8));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(1.5, 1.5, 8.5, 10));
            // Clear mode wipes the pixels to transparent whatever colour is given. The wiped area,
            // from (5, 4) to (15.5, 16), just holds the front page's stroke, which reaches 0.9
            // beyond its rectangle, to 5.1 and 4.1 at the upper left.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(QRectF(5, 4, 10.5, 12), Qt::transparent);
            // Without this the front page would be erased rather than drawn.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.drawRect(QRectF(6, 5, 8.5, 10));
        });
    return QImage();
}

}  // namespace

// Has to name the branches of iconFor() exactly: a name listed here without a branch would yield a
// null image from buttonIcon().
QStringList buttonIconNames() {
    return {"account", "backup",  "clear",    "close",         "close-big",      "export",         "folder",
            "import",  "logging", "mapping",  "plus",          "rescan",         "restore",        "revert",
            "save",    "scan",    "settings", "sortascending", "sortdescending", "unlink-account", "update"};
}

QImage buttonIcon(QString const& name) {
    return iconFor(name);
}

// Painted directly because draw() makes square images only. The triangle spans the full 8 x 4
// pixels, with its point at the middle of the top or bottom edge.
QImage scrollArrow(bool up) {
    QImage image(8, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath triangle;
    if (up) {
        triangle.moveTo(0, 4);
        triangle.lineTo(4, 0);
        triangle.lineTo(8, 4);
    } else {
        triangle.moveTo(0, 0);
        triangle.lineTo(4, 4);
        triangle.lineTo(8, 0);
    }
    triangle.closeSubpath();
    p.fillPath(triangle, QColor(102, 102, 102));
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Only the ring and the text change with `white`; the dot keeps its amber. The dark ink is a
// near-black of 20, 20, 20. Drawing text needs a QGuiApplication to exist.
QImage logo(bool white) {
    QImage image(256, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor ink = white ? QColor(255, 255, 255) : QColor(20, 20, 20);
    // The vane: an open ring around a dot, as in the program icon.
    p.setPen(QPen(ink, 4.5, Qt::SolidLine, Qt::RoundCap));
    // From 30 degrees counter-clockwise over 280 to 310, which leaves an opening of 80 degrees on
    // the right, towards the text. The dot sits at the ring's centre, (28, 32).
    p.drawArc(QRectF(8, 12, 40, 40), 30 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 190, 60));
    p.drawEllipse(QPointF(28, 32), 6, 6);
    // Where this font is missing Qt picks another one, and the letter widths may then differ.
    // Sizes are in pixels, so the screen's resolution does not change the layout.
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(24);
    name.setBold(true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(name);
    p.setPen(ink);
    p.drawText(QRectF(60, 8, 196, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("AEROVANTA"));
    QFont product(QStringLiteral("DejaVu Sans"));
    product.setPixelSize(13);
    product.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(product);
    p.drawText(QRectF(61, 36, 195, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("CYCLEVANE"));
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Must match the names that pictogramFor() tests.
QStringList taskPictogramNames() {
    return {"backuping", "restoring", "downloading", "decompressing", "copying"};
}

QImage taskPictogram(QString const& name, bool faint) {
    QImage image = pictogramFor(name);
    // An unknown name comes back as the null image, whether faint or not.
    if (image.isNull() || !faint) return image;
    for (int y = 0; y < image.height(); ++y) {
        // The cast holds because pictogramFor() yields 32-bit ARGB pixels. Only alpha is halved,
        // rounding down: 255 becomes 127.
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) / 2);
    }
    return image;
}

// One frame per dot, each a step further clockwise, so the last frame leads into the first and the
// animation can loop without a jump.
QList<QImage> waitingFrames() {
    QList<QImage> frames;
    const int dots = 8;
    for (int frame = 0; frame < dots; ++frame) {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < dots; ++i) {
            // The leading dot is darkest; the trail fades behind it.
            const int age = (frame - i + dots) % dots;
            // Adding `dots` keeps the remainder from going negative. In frame 0, dot 0 has age 0
            // and grey 70, dot 7 has age 1 and grey 93, and dot 1 has age 7 and grey 231, almost
            // white.
            const int grey = 70 + age * 23;
            p.setBrush(QColor(grey, grey, grey));
            // Dot 0 is at the top, and since y grows downwards the next ones follow clockwise, 45
            // degrees apart. With radius 8 and dots of 2.4 they reach 10.4 from the centre, inside
            // the 12 available.
            const qreal a = qDegreesToRadians(i * 360.0 / dots - 90);
            p.drawEllipse(QPointF(12 + 8 * qCos(a), 12 + 8 * qSin(a)), 2.4, 2.4);
        }
        p.end();
        frames << image;
    }
    return frames;
}

QImage background() {
    const int w = 1600;
    const int h = 1000;
    // Starts with undefined pixels; the opaque gradient below must cover the whole image before
    // anything is blended onto it.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(8, 18, 42));
    sky.setColorAt(0.55, QColor(24, 52, 96));
    sky.setColorAt(0.78, QColor(120, 96, 110));
    // The stops at 0.86 and 0.87 are only 10 pixels apart, at y = 860 and 870, which turns the
    // smooth gradient into a horizon line between sky and ground.
    sky.setColorAt(0.86, QColor(214, 132, 74));
    sky.setColorAt(0.87, QColor(36, 34, 44));
    sky.setColorAt(1.0, QColor(14, 14, 20));
    p.fillRect(image.rect(), sky);
    // A soft glow where the sun went down.
    QRadialGradient glow(QPointF(w * 0.7, h * 0.86), w * 0.45);
    // Fades to the same colour at alpha 0, so only the strength changes with distance. The centre
    // is on the horizon, at (1120, 860).
    glow.setColorAt(0, QColor(255, 170, 90, 110));
    glow.setColorAt(1, QColor(255, 170, 90, 0));
    p.fillRect(image.rect(), glow);
    // Faint arcs of an approach chart across the sky.
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 5; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 18), 2));
        const qreal r = i * 260;
        // All share a centre at (288, 1050), below the lower edge, so only parts of the circles
        // are visible. The radii run from 260 to 1300.
        p.drawEllipse(QPointF(w * 0.18, h * 1.05), r, r);
    }
    p.setPen(QPen(QColor(255, 255, 255, 26), 2, Qt::DashLine));
    // The dashed line leaves from the arcs' common centre, so it crosses each of them at a right
    // angle.
    p.drawLine(QPointF(w * 0.18, h * 1.05), QPointF(w * 0.95, h * 0.05));
    p.end();
    return image;
}

}  // namespace imagegen
