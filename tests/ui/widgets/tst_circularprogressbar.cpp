#include <QImage>
#include <QImageReader>
#include <QtMath>
#include <ctime>

#include "guikit.h"
#include "ui/widgets/ccircularprogressbar.h"

namespace {

const QColor kForeground(91, 192, 222, 221);
const QColor kBackground(240, 240, 240, 221);

// The colour of a pixel where `top` was filled over `under` (both source-over), after
// the ring's own step of drawing its image over itself once.
QColor filledOver(QColor const& top, QColor const& under) {
    const double at = top.alphaF(), au = under.alphaF();
    const double a1 = at + au * (1 - at);
    auto channel = [&](double t, double u) { return (t * at + u * au * (1 - at)) / a1; };
    const double a2 = a1 + a1 * (1 - a1);
    return QColor::fromRgbF(channel(top.redF(), under.redF()), channel(top.greenF(), under.greenF()),
                            channel(top.blueF(), under.blueF()), a2);
}

QColor selfOver(QColor const& colour) {
    QColor out = colour;
    out.setAlphaF(colour.alphaF() + colour.alphaF() * (1 - colour.alphaF()));
    return out;
}

bool near(QColor const& a, QColor const& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}

QString text(QColor const& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The pixel of the ring's picture at an angle clockwise from 12 o'clock and a distance
// from the centre of a 24 x 24 ring.
QPoint onCircle(double degrees, double radius) {
    const double r = qDegreesToRadians(degrees);
    return QPoint(qFloor(12 + radius * qSin(r)), qFloor(12 - radius * qCos(r)));
}

// The ring as it paints itself over its parent: a child of a plain widget, rendered
// without any background onto a transparent picture.
struct ShownRing {
    QWidget parent;
    CCircularProgressBar* ring = new CCircularProgressBar(&parent);
    QImage picture() {
        QImage image(ring->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        ring->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32);
    }
};

// The ring's change signals in the order they come.
struct SignalLog {
    QStringList names;
    explicit SignalLog(CCircularProgressBar* ring) {
        auto note = [this](char const* name) { return [this, name] { names << QString::fromLatin1(name); }; };
        QObject::connect(ring, &CCircularProgressBar::innerRadiusChanged, note("inner"));
        QObject::connect(ring, &CCircularProgressBar::outerRadiusChanged, note("outer"));
        QObject::connect(ring, &CCircularProgressBar::backgroundColorChanged, note("background"));
        QObject::connect(ring, &CCircularProgressBar::foregroundColorChanged, note("foreground"));
        QObject::connect(ring, &CCircularProgressBar::actualInnerRadiusChanged, note("actualInner"));
        QObject::connect(ring, &CCircularProgressBar::actualOuterRadiusChanged, note("actualOuter"));
    }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

double processCpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace

// The progress ring of the rows' busy buttons and of the messages' countdowns.
class TestCircularProgressBar : public QObject {
    Q_OBJECT
private slots:
    void construction() {
        CCircularProgressBar ring(nullptr);
        QCOMPARE(ring.size(), QSize(24, 24));
        QCOMPARE(ring.innerRadius(), 0.8);
        QCOMPARE(ring.outerRadius(), 1.0);
        QCOMPARE(ring.backgroundColor(), kBackground);
        QCOMPARE(ring.foregroundColor(), kForeground);
        QCOMPARE(ring.actualInnerRadius(), 9.6);
        QCOMPARE(ring.actualOuterRadius(), 12.0);
        QCOMPARE(ring.value(), 0);
        QVERIFY(!ring.isInfinite());
    }

    void values_data() {
        QTest::addColumn<int>("percentage");
        QTest::addColumn<int>("value");
        QTest::newRow("37") << 37 << 37;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("99") << 99 << 99;
        QTest::newRow("100") << 100 << 100;
        QTest::newRow("250 held to 100") << 250 << 100;
        QTest::newRow("-5 held to 0") << -5 << 0;
    }
    void values() {
        QFETCH(int, percentage);
        QFETCH(int, value);
        CCircularProgressBar ring(nullptr);
        ring.setValue(50);
        ring.setValue(percentage);
        QCOMPARE(ring.value(), value);
    }

    // A setter that finds its value already there (by Qt's fuzzy comparison for the
    // radii) does nothing; otherwise the actual radii follow, then the change signal.
    void setters_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<double>("actualInner");
        QTest::addColumn<double>("actualOuter");
        const QStringList none;
        const QStringList inner{"actualInner", "actualOuter", "inner"};
        const QStringList outer{"actualInner", "actualOuter", "outer"};
        QTest::newRow("inner, the same") << "innerRadius" << QVariant(0.8) << none << 9.6 << 12.0;
        QTest::newRow("inner, within the fuzzy bound") << "innerRadius" << QVariant(0.8 + 1e-13) << none << 9.6 << 12.0;
        QTest::newRow("inner, beyond it")
            << "innerRadius" << QVariant(0.8 + 1e-9) << inner << 12 * (0.8 + 1e-9) << 12.0;
        QTest::newRow("inner 0.5") << "innerRadius" << QVariant(0.5) << inner << 6.0 << 12.0;
        QTest::newRow("inner 0: a pie") << "innerRadius" << QVariant(0.0) << inner << 0.0 << 12.0;
        QTest::newRow("outer, the same") << "outerRadius" << QVariant(1.0) << none << 9.6 << 12.0;
        QTest::newRow("outer 0.5") << "outerRadius" << QVariant(0.5) << outer << 9.6 << 6.0;
        QTest::newRow("background, the same") << "backgroundColor" << QVariant(kBackground) << none << 9.6 << 12.0;
        QTest::newRow("background, another alpha")
            << "backgroundColor" << QVariant(QColor(240, 240, 240, 220)) << QStringList{"background"} << 9.6 << 12.0;
        QTest::newRow("foreground, the same") << "foregroundColor" << QVariant(kForeground) << none << 9.6 << 12.0;
        QTest::newRow("foreground, another")
            << "foregroundColor" << QVariant(QColor(Qt::red)) << QStringList{"foreground"} << 9.6 << 12.0;
    }
    void setters() {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QStringList, emitted);
        QFETCH(double, actualInner);
        QFETCH(double, actualOuter);
        CCircularProgressBar ring(nullptr);
        SignalLog log(&ring);
        QVERIFY(ring.setProperty(qPrintable(property), value));
        QCOMPARE(log.names, emitted);
        QCOMPARE(ring.actualInnerRadius(), actualInner);
        QCOMPARE(ring.actualOuterRadius(), actualOuter);
    }

    void pictograms_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("image");
        const QStringList names{"backuping", "restoring", "downloading", "decompressing", "copying"};
        for (int type = 0; type < 5; ++type) {
            QTest::addRow("%d", type) << type << names[type] + ".png";
            QTest::addRow("%d waiting", type + 1024) << type + 1024 << "g_" + names[type] + ".png";
        }
        for (int type : {5, -1, 1023, 1029, 1029 + 1024, 4 + 2048})
            QTest::addRow("%d: none", type) << type << QString();
    }
    void pictograms() {
        QFETCH(int, type);
        QFETCH(QString, image);
        ShownRing shown;
        const QString path = shown.ring->getIconResource(type);
        QCOMPARE(path, image.isEmpty() ? QString()
                                       : QStringLiteral(":/circularprogressbar/images/circularprogressbar/") + image);

        // What stands in the ring's middle: nothing, the black pictogram, or the same at
        // half opacity while the task waits.
        shown.ring->setIconType(type);
        const QImage picture = shown.picture();
        int strongest = 0;
        for (int y = 6; y < 18; ++y)
            for (int x = 6; x < 18; ++x) strongest = qMax(strongest, picture.pixelColor(x, y).alpha());
        if (image.isEmpty())
            QCOMPARE(strongest, 0);
        else if (type >= 1024)
            QVERIFY2(strongest > 0 && strongest <= 127, qPrintable(QString::number(strongest)));
        else
            QVERIFY2(strongest > 127, qPrintable(QString::number(strongest)));
    }

    void neverGivenAPictogram() {
        ShownRing shown;
        const QImage picture = shown.picture();
        for (int y = 6; y < 18; ++y)
            for (int x = 6; x < 18; ++x) QCOMPARE(picture.pixelColor(x, y).alpha(), 0);
    }

    // Probes on the ring's band (radius 10.8 of the default 9.6 to 12): the arc starts
    // at 12 o'clock and runs clockwise over the progress; the rest shows the background.
    void arc_data() {
        QTest::addColumn<int>("percentage");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<bool>("foreground");
        QTest::newRow("25 %, 1:30") << 25 << 45.0 << true;
        QTest::newRow("25 %, 6 o'clock") << 25 << 180.0 << false;
        QTest::newRow("25 %, 10:30") << 25 << 315.0 << false;
        QTest::newRow("0 %, 1:30") << 0 << 45.0 << false;
        QTest::newRow("50 %, 4:30") << 50 << 135.0 << true;
        QTest::newRow("50 %, 7:30") << 50 << 225.0 << false;
        QTest::newRow("75 %, 7:30") << 75 << 225.0 << true;
        QTest::newRow("75 %, 10:30") << 75 << 315.0 << false;
        QTest::newRow("98 %, 357 degrees: after the fade") << 98 << 357.3 << false;
        QTest::newRow("99 %, 357 degrees: the whole ring") << 99 << 357.3 << true;
        QTest::newRow("250 %, 10:30") << 250 << 315.0 << true;
    }
    void arc() {
        QFETCH(int, percentage);
        QFETCH(double, degrees);
        QFETCH(bool, foreground);
        ShownRing shown;
        shown.ring->setValue(percentage);
        const QImage picture = shown.picture();
        QCOMPARE(picture.size(), QSize(24, 24));
        const QPoint at = onCircle(degrees, 10.8);
        const QColor seen = picture.pixelColor(at);
        // The band's colours after the ring drew its picture over itself once: the
        // background's alpha of 221 became 250.
        const QColor expected = foreground ? filledOver(kForeground, kBackground) : selfOver(kBackground);
        QVERIFY2(near(seen, expected, 1), qPrintable(text(seen) + " at " + QString::number(at.x()) + "," +
                                                     QString::number(at.y()) + ", expected " + text(expected)));
        if (!foreground) QCOMPARE(seen.alpha(), 250);
        // Neither the ring's hole nor its outside is painted.
        QCOMPARE(picture.pixelColor(12, 12).alpha(), 0);
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
    }

    // The message's countdown: a pie (inner radius 0) of half the size, standing at the
    // left edge of the widget, vertically centred, filling clockwise from 12 o'clock.
    void halfSizedPie() {
        ShownRing shown;
        shown.ring->setInnerRadius(0);
        shown.ring->setOuterRadius(0.5);
        shown.ring->setForegroundColor(QColor(70, 136, 71, 221));
        shown.ring->setBackgroundColor(QColor(223, 240, 216, 221));
        shown.ring->setValue(25);
        const QImage picture = shown.picture();
        QCOMPARE(picture.size(), QSize(24, 24));
        // The pie's centre is at (6, 12): 1:30 dark, 6 and 10:30 light.
        auto pixel = [&](double degrees) {
            const double r = qDegreesToRadians(degrees);
            return picture.pixelColor(qFloor(6 + 3.5 * qSin(r)), qFloor(12 - 3.5 * qCos(r)));
        };
        const QColor dark = filledOver(QColor(70, 136, 71, 221), QColor(223, 240, 216, 221));
        const QColor light = selfOver(QColor(223, 240, 216, 221));
        QVERIFY2(near(pixel(45), dark, 1), qPrintable(text(pixel(45))));
        QVERIFY2(near(pixel(180), light, 1), qPrintable(text(pixel(180))));
        QVERIFY2(near(pixel(315), light, 1), qPrintable(text(pixel(315))));
        // Nothing right of the pie, above it or below it.
        QCOMPARE(picture.pixelColor(18, 12).alpha(), 0);
        QCOMPARE(picture.pixelColor(6, 3).alpha(), 0);
        QCOMPARE(picture.pixelColor(6, 20).alpha(), 0);
    }

    // A ring on screen paints when it is shown and when its value changes, never by
    // itself: held for 5 s it takes far less than a second of the process's CPU time
    // (a bound, not a timing) and is painted a handful of times.
    void restsWhileNothingChanges() {
        QWidget window;
        window.resize(100, 60);
        auto* ring = new CCircularProgressBar(&window);
        ring->move(10, 10);
        ring->setIconType(2);
        ring->setValue(40);
        PaintCounter counter;
        ring->installEventFilter(&counter);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(counter.paints > 0);
        ring->setValue(41);
        QTRY_VERIFY(counter.paints > 1);

        const double before = processCpuSeconds();
        const int paintsBefore = counter.paints;
        QTest::qWait(5000);  // a fixed wait: an unchanged ring may not be drawn again
        const double used = processCpuSeconds() - before;
        QVERIFY2(used < 1.0, qPrintable(QStringLiteral("%1 s of CPU in 5 s").arg(used)));
        QVERIFY2(counter.paints - paintsBefore <= 2, qPrintable(QString::number(counter.paints - paintsBefore)));
        // The picture is drawn, never kept as the label's pixmap.
        QVERIFY(ring->pixmap(Qt::ReturnByValue).isNull());
    }
};

CV_GUI_TEST_MAIN(TestCircularProgressBar)
#include "tst_circularprogressbar.moc"
