#pragma once

// The model on a recording fake window against the stand-in server's demo world on
// 127.0.0.1: the world written into the test's home, the demo user logged in, and
// the model started through its start-up to the filled add-on list.

#include <QDir>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "commands/cprogramcommandqueue.h"
#include "dataindex/cdataindex.h"
#include "demoworld.h"
#include "fakewindow.h"
#include "foundation/cioutils.h"
#include "foundation/cnetworkstatus.h"
#include "model/cmainwindowmodel.h"
#include "session/cinitializer.h"
#include "session/cuser.h"
#include "standinserver.h"
#include "testfiles.h"
#include "testhome.h"

namespace modeltest {

// No task runs or waits and no data-index run is under way.
inline bool allIdle() {
    CProgramCommandQueue* queue = CProgramCommandQueue::instance();
    // A run's end may queue the next one: let that start before looking.
    QTest::qWait(0);
    return QTest::qWaitFor(
        [queue] { return !queue->taskRunning() && queue->commandQueueEmpty() && !CDataIndex::instance()->isRunning(); },
        30000);
}

// Answers the next probes with that result and waits for the first answer.
inline bool answerProbe(QNetworkReply::NetworkError answer) {
    CNetworkStatus::setProbeHook([answer] { return answer; });
    QSignalSpy answered(CNetworkStatus::instance(), &CNetworkStatus::connectionChanged);
    CNetworkStatus::instance()->checkConnectionStatus();
    return answered.wait(10000);
}

// One mapping of the demo world.
struct DemoRow {
    QUuid addon;
    QUuid mapping;  // null for one that is not mapped
    QString key;    // rowKey of the two
    QString name;
    QString simulator;  // code text
    QString folder;     // absolute, "/"
};

class DemoModel {
public:
    std::unique_ptr<standin::Server> server;
    standin::DemoWorld world;
    QList<DemoRow> mapped;    // listed in "mapping.index", in list order
    QList<DemoRow> unmapped;  // installed on the disk and not mapped: what a scan adds
    std::unique_ptr<FakeWindow> window;
    CMainWindowModel* model = nullptr;  // the window's child

    QString worldDir() const { return cvtest::temporaryHome() + QStringLiteral("/world"); }

    // For initTestCase: the server, a world, the demo user's session, the data index's
    // first run (as while the window is built).
    bool start() {
        registerModelMetaTypes();
        server.reset(new standin::Server((worldDir() + "/files").toStdString()));
        if (!server->start() || !writeWorld() || !answerProbe(QNetworkReply::NoError)) return false;
        CUser::instance()->validateUserWithPassword(QString::fromStdString(world.userName),
                                                    QString::fromStdString(world.password));
        if (!QTest::qWaitFor([] { return !CUser::instance()->token().isEmpty(); }, 10000)) return false;
        CDataIndex::instance();
        return allIdle();
    }

    // A fresh demo world, its home's files in the test's data folder, no backups; the
    // session is stored into its settings.
    bool writeWorld() {
        std::string error;
        if (!standin::writeDemoWorld(worldDir().toStdString(), server->baseUrl(), &world, &error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        standin::applyDemoWorld(*server, world);
        const QString data = QString::fromStdString(world.dataFolder);
        cvtest::writeFile(CIOUtils::Path::defaultConfigPath(), cvtest::readFile(data + "/settings.conf"));
        cvtest::writeFile(CIOUtils::Path::defaultMappingFilePath(), cvtest::readFile(data + "/mapping.index"));
        cvtest::writeFile(CIOUtils::Path::defaultDataIndexPath(),
                          cvtest::readFile(QString::fromStdString(world.filesDir) + "/data.index"));
        QDir(CIOUtils::Path::defaultBackupDirectory()).removeRecursively();
        if (!CUser::instance()->token().isEmpty()) CUser::instance()->save();

        mapped.clear();
        unmapped.clear();
        for (standin::DemoAddon const& addon : world.addons) {
            for (standin::DemoMapping const& mapping : addon.mappings) {
                if (!mapping.mapped && !mapping.installed) continue;
                DemoRow row;
                row.addon = QUuid(QString::fromStdString(addon.guid));
                row.mapping = QUuid(QString::fromStdString(mapping.mappingGuid));
                row.key = rowKey(row.addon, row.mapping);
                row.name = QString::fromStdString(addon.name);
                row.simulator = QString::fromStdString(mapping.simulator);
                row.folder = QString::fromStdString(mapping.folder);
                (mapping.mapped ? mapped : unmapped) << row;
            }
        }
        return mapped.size() == 3;
    }

    // For init: no faults, a fresh world, the probe answering.
    bool freshWorld() {
        server->clearFaults();
        return writeWorld() && answerProbe(QNetworkReply::NoError);
    }

    // The model on a fresh window, through its start-up to the filled list; the
    // probe is answered by hand from here on and the recorded calls are cleared.
    bool startModel(std::unique_ptr<FakeWindow> fresh = std::make_unique<FakeWindow>()) {
        QSignalSpy completed(CInitializer::instance(), &CInitializer::completed);
        window = std::move(fresh);
        model = new CMainWindowModel(window.get());
        if (!completed.wait(10000)) return false;
        if (!QTest::qWaitFor([this] { return !window->callsNamed("sortItemByDefault").isEmpty(); }, 10000))
            return false;
        if (!allIdle()) return false;
        if (auto* timer = model->findChild<QTimer*>()) timer->stop();
        window->calls.clear();
        return window->list.rows.size() == mapped.size();
    }

    // For cleanup: waits for the work under way, then the window goes with the model.
    bool stopModel() {
        const bool idle = allIdle() && QTest::qWaitFor([this] { return !model || !model->isScanRunning(); }, 60000);
        window.reset();
        model = nullptr;
        return idle;
    }

    FakeRow* rowOf(DemoRow const& row) const { return window->list.row(row.addon, row.mapping); }
};

}  // namespace modeltest
