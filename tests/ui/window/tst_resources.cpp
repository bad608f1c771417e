/*
 * Loads the images compiled into the program's resources and checks what the interface relies on:
 * that they decode, their sizes, their visible ink and their colours. A data table covers size and
 * content for each listed file; the slots after it look closer at the icon's sizes, the animation,
 * the pictograms and the logos. Those later slots sample fixed pixels, so they build on the sizes
 * that the table checks.
 */
#include <QImageReader>
#include <QMovie>

#include "guikit.h"

// Every image the window and its views name, loaded through the program's resources:
// a missing file, a missing image plugin (ico, gif, jpeg) or a wrong size fails here.
class TestResources : public QObject {
    Q_OBJECT

    static QImage read(QString const& path) {
        // A failed read gives a null image and the reason is lost with the reader, so everyImage()
        // below keeps a reader of its own in order to report it.
        QImageReader reader(path);
        return reader.read();
    }

private slots:
    void everyImage_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        for (const char* name :
             {"account", "backup",  "clear",    "close",         "close-big",      "export",         "folder",
              "import",  "logging", "mapping",  "plus",          "rescan",         "restore",        "revert",
              "save",    "scan",    "settings", "sortascending", "sortdescending", "unlink-account", "update"})
            QTest::newRow(name) << QStringLiteral(":/main/images/%1.png").arg(name) << QSize(16, 16);
        QTest::newRow("uup") << ":/main/images/uup.png" << QSize(8, 4);
        QTest::newRow("ddn") << ":/main/images/ddn.png" << QSize(8, 4);
        QTest::newRow("logo white") << ":/main/images/aerovanta-logo-white.png" << QSize(256, 64);
        QTest::newRow("logo black") << ":/main/images/aerovanta-logo-black.png" << QSize(256, 64);
        QTest::newRow("waiting") << ":/main/images/waiting.gif" << QSize(24, 24);
        QTest::newRow("background") << ":/images/images/background.jpg" << QSize(1600, 1000);
        // An icon file holds several images. A plain read returns the first, which is the one of
        // 16 by 16.
        QTest::newRow("window icon") << ":/icons/AVFMSClient.ico" << QSize(16, 16);
        for (const char* name : {"backuping", "restoring", "downloading", "decompressing", "copying"}) {
            const QString path = QStringLiteral(":/circularprogressbar/images/circularprogressbar/%1.png");
            // The "%1" stays open here because arg() returns a new string, which lets both rows
            // below fill the same pattern.
            QTest::newRow(name) << path.arg(name) << QSize(12, 12);
            QTest::newRow(qPrintable(QStringLiteral("g_") + name))
                << path.arg(QStringLiteral("g_") + name) << QSize(12, 12);
        }
    }

    void everyImage() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(path + ": " + reader.errorString()));
        QCOMPARE(image.size(), size);
        // Something is drawn.
        bool drawn = false;
        // Both loops stop at the first pixel that is not fully transparent. An image without an
        // alpha channel, such as the JPEG, counts as opaque and passes at its first pixel.
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
        QVERIFY(drawn);
    }

    // The program icon in every size a desktop asks for.
    void windowIconSizes() {
        QImageReader reader(":/icons/AVFMSClient.ico");
        QCOMPARE(reader.imageCount(), 4);
        QList<QSize> sizes;
        // The first image is read before any jump, as the reader starts on it; a loop that jumped
        // first would leave it out.
        do {
            const QImage image = reader.read();
            QVERIFY(!image.isNull());
            sizes << image.size();
        } while (reader.jumpToNextImage());
        // The lists are compared in order, so the images must also be stored from the smallest to
        // the largest.
        QCOMPARE(sizes, (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)}));
    }

    void waitingAnimation() {
        QMovie movie(":/main/images/waiting.gif");
        QVERIFY(movie.isValid());
        QVERIFY(movie.frameCount() > 1);
        QVERIFY(movie.jumpToFrame(0));
        const QImage first = movie.currentImage();
        QVERIFY(movie.jumpToNextFrame());
        // Compares the pixels, so an animation that merely repeats its first picture fails.
        QVERIFY(movie.currentImage() != first);
        QVERIFY(movie.nextFrameDelay() > 0);
    }

    // The task pictograms are black with an alpha channel; the waiting ones the same
    // at half opacity.
    void pictogramsBlackAndFaint_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"backuping", "restoring", "downloading", "decompressing", "copying"})
            QTest::newRow(name) << name;
    }

    void pictogramsBlackAndFaint() {
        QFETCH(QString, name);
        const QString folder = ":/circularprogressbar/images/circularprogressbar/";
        // Converted to one format with plain, not premultiplied, colours, so the channels read
        // below do not depend on how the file stores them.
        const QImage solid = read(folder + name + ".png").convertToFormat(QImage::Format_ARGB32);
        const QImage faint = read(folder + "g_" + name + ".png").convertToFormat(QImage::Format_ARGB32);
        QVERIFY(solid.hasAlphaChannel());
        int maxSolid = 0;
        int maxFaint = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const QRgb s = solid.pixel(x, y);
                // The colour of a fully transparent pixel is never seen, so only pixels with some
                // alpha have to be black.
                if (qAlpha(s) > 0) QVERIFY(qRed(s) == 0 && qGreen(s) == 0 && qBlue(s) == 0);
                maxSolid = qMax(maxSolid, qAlpha(s));
                maxFaint = qMax(maxFaint, qAlpha(faint.pixel(x, y)));
            }
        QCOMPARE(maxSolid, 255);
        // Half of 255, rounded down, is 127. The lower bound keeps an empty picture from passing
        // as a faint one.
        QVERIFY(maxFaint <= 127 && maxFaint > 0);
    }

    // The logos: white and black ink on a transparent ground.
    void logos() {
        const QImage white = read(":/main/images/aerovanta-logo-white.png").convertToFormat(QImage::Format_ARGB32);
        const QImage black = read(":/main/images/aerovanta-logo-black.png").convertToFormat(QImage::Format_ARGB32);
        // The last pixel of the 256 by 64 picture, at its bottom right corner.
        QCOMPARE(qAlpha(white.pixel(255, 63)), 0);
        // The ring's left edge at mid height.
        int whiteInk = 0;
        int blackInk = 0;
        for (int x = 0; x < 20; ++x) {
            // Only fully opaque pixels count, so the softened edge of the ring is left out. White
            // must be exact, while the black logo may be any shade with a lightness below 40.
            if (white.pixelColor(x, 32).alpha() == 255 && white.pixelColor(x, 32).lightness() == 255) ++whiteInk;
            if (black.pixelColor(x, 32).alpha() == 255 && black.pixelColor(x, 32).lightness() < 40) ++blackInk;
        }
        QVERIFY(whiteInk > 0);
        QVERIFY(blackInk > 0);
    }
};

CV_GUI_TEST_MAIN(TestResources)
#include "tst_resources.moc"
