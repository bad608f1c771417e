#include <QPointer>
#include <QTimer>
#include <QtTest>

#include "fakewindow.h"
#include "foundation/cnetworkstatus.h"
#include "model/cmainwindowmodel.h"
#include "testhome.h"

using modeltest::FakeWindow;

// The model as window tests use it: started passively on a window, it must start
// nothing (no probe, no timer, no program singleton) and go with its window.
class TestModelSeam : public QObject {
    Q_OBJECT

    // Class names of the program's objects that hang on the application object: the
    // singletons that the model would have brought into being.
    static QStringList programSingletons() {
        QStringList names;
        for (QObject* child : QCoreApplication::instance()->children()) {
            const QString name = QString::fromLatin1(child->metaObject()->className());
            if (name.startsWith(QLatin1Char('C'))) names << name;
        }
        return names;
    }

private slots:
    void init() { CMainWindowModel::setPassiveStart(true); }

    void cleanup() {
        CMainWindowModel::setPassiveStart(false);
        CNetworkStatus::setProbeHook({});
    }

    void passiveModelStartsNothingAndGoesWithItsWindow() {
        int probes = 0;
        CNetworkStatus::setProbeHook([&probes] {
            ++probes;
            return QNetworkReply::NoError;
        });
        auto* window = new FakeWindow;
        QPointer<CMainWindowModel> model = new CMainWindowModel(window);

        QCOMPARE(model->windowView(), static_cast<CMainWindowView*>(window));
        QCOMPARE(model->view(), static_cast<QObject*>(window));
        QCoreApplication::processEvents();
        QCOMPARE(probes, 0);
        QVERIFY(model->findChildren<QTimer*>().isEmpty());
        QCOMPARE(programSingletons(), QStringList());
        QCOMPARE(window->calls, QStringList());
        QVERIFY(!model->isOffline());
        QVERIFY(!model->isDataIndexRunPending());
        QVERIFY(!model->isScanRunning());
        QVERIFY(!model->mappingSnapshot());

        delete window;
        QVERIFY(model.isNull());
    }

    // A model built without a window (or before it) gets one attached, and loses it.
    void viewAttachesAndDetaches() {
        FakeWindow window;
        CMainWindowModel model(nullptr);
        QVERIFY(!model.windowView());
        QVERIFY(!model.view());

        model.setView(&window);
        QCOMPARE(model.windowView(), static_cast<CMainWindowView*>(&window));
        QCOMPARE(model.view(), static_cast<QObject*>(&window));

        model.setView(nullptr);
        QVERIFY(!model.windowView());
        QVERIFY(!model.view());
        QCOMPARE(window.calls, QStringList());
    }
};

CV_TEST_MAIN(TestModelSeam)
#include "tst_modelseam.moc"
