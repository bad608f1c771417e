#include <QStandardPaths>
#include <QtTest>

#include "foundation/cioutils.h"
#include "testhome.h"

// The test support must keep every test away from the real home.
class TestSkeleton : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void homeIsTemporary() {
        const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        QCOMPARE(home, cvtest::temporaryHome());
        QVERIFY(CIOUtils::Path::defaultDataPath().startsWith(home));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::TempLocation).startsWith(QFileInfo(home).path()));
    }
};

CV_TEST_MAIN(TestSkeleton)
#include "tst_skeleton.moc"
