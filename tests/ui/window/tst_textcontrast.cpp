// The contrast of the window's coloured texts as the user sees them: the message of
// every level on its translucent strip over the theme's picture, and the white text
// of every status badge, the simulator badge and the Manual and Automatic badges.
// Text and background colours are read from build/tools/viewshots' pictures and
// must reach 4.5:1 by the WCAG formula.

#include <QColor>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QtMath>
#include <QtTest>
#include <algorithm>

#include "shotreading.h"
#include "testfiles.h"
#include "testhome.h"

namespace {

// What the texts of an area of the picture are drawn in and on. The background is the
// area's most frequent colour. Every other pixel lies between the background and the
// colour of the text it belongs to (a glyph's edge blends the two), so the pixels are
// grouped by their direction from the background, and each group's farthest colour,
// the cores of its glyphs, is a text colour: a message's words and its link are read
// apart. Groups of a few pixels are no text.
struct Reading {
    QList<QColor> texts;
    QColor background;
};

Reading read(QImage const& picture, QRect const& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    struct Offset {
        QRgb colour;
        double dr, dg, db, length;
        int count;
    };
    QList<Offset> offsets;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const double dr = qRed(it.key()) - qRed(background);
        const double dg = qGreen(it.key()) - qGreen(background);
        const double db = qBlue(it.key()) - qBlue(background);
        const double length = qSqrt(dr * dr + dg * dg + db * db);
        if (length >= 40) offsets << Offset{it.key(), dr, dg, db, length, it.value()};  // past the faintest edges
    }
    std::sort(offsets.begin(), offsets.end(), [](Offset const& a, Offset const& b) { return a.length > b.length; });
    QList<Offset> groups;  // each group's farthest colour, with the group's pixel count
    for (Offset const& offset : offsets) {
        bool joined = false;
        for (Offset& group : groups) {
            const double cosine =
                (offset.dr * group.dr + offset.dg * group.dg + offset.db * group.db) / (offset.length * group.length);
            if (cosine >= 0.95) {
                group.count += offset.count;
                joined = true;
                break;
            }
        }
        if (!joined) groups << offset;
    }
    Reading reading{{}, QColor(background)};
    for (Offset const& group : groups)
        if (group.count >= 12) reading.texts << QColor(group.colour);
    return reading;
}

}  // namespace

class TestTextContrast : public QObject {
    Q_OBJECT
    QString m_shots;

private slots:
    void initTestCase() {
        m_shots = cvtest::temporaryHome() + QStringLiteral("/shots");
        const QStringList states = {"messages-level1", "messages-level3", "messages-level4", "messages-level6",
                                    "messages-level7", "messages-level8", "list-statuses",   "list-mapping-look"};
        QProcess viewshots;
        viewshots.setProcessChannelMode(QProcess::MergedChannels);
        viewshots.start(cvtest::buildDir() + QStringLiteral("/tools/viewshots"), QStringList{m_shots} + states);
        QVERIFY(viewshots.waitForFinished(cvshots::runBoundMs()));
        QVERIFY2(viewshots.exitCode() == 0, viewshots.readAll().constData());
    }

    // Each text in its state's picture: the control of that name (the index-th one
    // shown), less the margin of its border and, for a message, its close button.
    void textReachesFourAndAHalf_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("index");
        const QString message = QStringLiteral("backgroundLabel");
        QTest::newRow("message, level 1 (blue)") << "messages-level1" << message << 0;
        QTest::newRow("message, levels 2 and 3 (green)") << "messages-level3" << message << 0;
        QTest::newRow("message, levels 5 and 6 (yellow)") << "messages-level6" << message << 0;
        QTest::newRow("message, level 7 (red)") << "messages-level7" << message << 0;
        QTest::newRow("message, level 8 (red, with a link)") << "messages-level8" << message << 0;
        QTest::newRow("message, any other level (grey)") << "messages-level4" << message << 0;
        const QString badge = QStringLiteral("m_platformLabel");
        QTest::newRow("badge: error (red)") << "list-statuses" << badge << 0;
        QTest::newRow("badge: outdated (orange)") << "list-statuses" << badge << 1;
        QTest::newRow("badge: restored backup (purple)") << "list-statuses" << badge << 2;
        QTest::newRow("badge: current (green)") << "list-statuses" << badge << 3;
        QTest::newRow("badge: being updated (blue)") << "list-statuses" << badge << 4;
        QTest::newRow("badge: not updated yet (grey)") << "list-statuses" << badge << 5;
        QTest::newRow("simulator badge (grey)") << "list-statuses"
                                                << "m_simulatorLabel" << 0;
        QTest::newRow("badge: Automatic (blue)") << "list-mapping-look" << badge << 0;
        QTest::newRow("badge: Manual (purple)") << "list-mapping-look" << badge << 4;
    }
    void textReachesFourAndAHalf() {
        QFETCH(QString, state);
        QFETCH(QString, control);
        QFETCH(int, index);
        const QImage picture(m_shots + QLatin1Char('/') + state + QStringLiteral(".png"));
        QVERIFY(!picture.isNull());
        const QString dump = QString::fromUtf8(cvtest::readFile(m_shots + QLatin1Char('/') + state + ".txt"));
        QRect area = cvshots::placeInPicture(dump, control, index);
        QVERIFY2(!area.isEmpty(), qPrintable(dump));
        // Inside the rounded border; a message's close button stands at its right end.
        area.adjust(4, 3, control == QLatin1String("backgroundLabel") ? -32 : -4, -3);
        const Reading reading = read(picture, area);
        QVERIFY(!reading.texts.isEmpty());
        QStringList found;
        bool enough = true;
        for (QColor const& text : reading.texts) {
            const double ratio = cvshots::contrastRatio(text.rgb(), reading.background.rgb());
            found << QStringLiteral("%1 on %2: %3:1").arg(text.name(), reading.background.name()).arg(ratio, 0, 'f', 2);
            enough = enough && ratio >= 4.5;
        }
        qInfo("%s: %s", QTest::currentDataTag(), qPrintable(found.join(QStringLiteral(", "))));
        QVERIFY2(enough, qPrintable(found.join(QStringLiteral(", "))));
    }
};

CV_TEST_MAIN(TestTextContrast)
#include "tst_textcontrast.moc"
