/*
 * Checks the program icon: a size the icon holds comes back at exactly that size, other sizes come
 * back empty, and the 48-pixel image is drawn in the middle with a clear corner.
 */
#include <QPixmap>
#include <QtTest>
#include <memory>

#include "foundation/cioutils.h"
#include "testhome.h"

class TestProgramIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizes_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("present");
        QTest::newRow("16") << 16 << true;
        QTest::newRow("24") << 24 << false;
        QTest::newRow("32") << 32 << true;
        QTest::newRow("48") << 48 << true;
        QTest::newRow("256") << 256 << true;
        QTest::newRow("0") << 0 << false;
    }
    void sizes() {
        QFETCH(int, size);
        QFETCH(bool, present);
        // The caller owns the pixmap; a size that is not held gives a null pixmap, not a null
        // pointer.
        std::unique_ptr<QPixmap> icon(CIOUtils::readProgramIcon(size));
        QVERIFY(icon);
        QCOMPARE(icon->isNull(), !present);
        if (present) QCOMPARE(icon->size(), QSize(size, size));
    }
    void drawsSomething() {
        const QImage image = CIOUtils::programIconImage(48);
        QVERIFY(qAlpha(image.pixel(24, 24)) > 0);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }
};

CV_TEST_MAIN(TestProgramIcon)
#include "tst_programicon.moc"
