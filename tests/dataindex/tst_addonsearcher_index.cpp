// The disk scan over the data index's own supported catalogue, as the program runs
// it: the scan waits while a run of the data index holds the catalogue, then scans,
// and a "[PROGRAMROOT]" mapping keeps the folder where it was found.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <memory>

#include "dataindex/caddonsearcher.h"
#include "dataindex/cdataindex.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "standinserver.h"
#include "testhome.h"

namespace {

const QString kIndexId = QStringLiteral("2b7e4f10-6c3d-4a58-9e21-7d0c5b3a1f42");
const QUuid kTool("{6a1d3c5e-8f20-4b79-a3c6-1e5d7f9b2c40}");

QByteArray servedIndex() {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<addonIndexes id="%1" internalId="iid-9" description="scan index" fileRevision="3" cycle="1801">
  <addon name="Vendor Tool" guid="%2" revision="1" masterfile="tool.zip">
    <mapping platform="MAC" simulator="FSX">
      <directory path="[PROGRAMROOT]"/>
      <search><filesystem path="[FSXROOT]\Tools\Vendor" filename="*"/></search>
    </mapping>
  </addon>
</addonIndexes>
)")
        .arg(kIndexId, kTool.toString())
        .toUtf8();
}

void writeFile(QString const& path, QByteArray const& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

}  // namespace

class TestAddonSearcherIndex : public QObject {
    Q_OBJECT

    std::unique_ptr<standin::Server> m_server;

private slots:
    void initTestCase() {
        CLogger::LOG_FILENAME = QStringLiteral("test.log");
        const QString root = QDir::tempPath() + QStringLiteral("/served");
        writeFile(root + QStringLiteral("/data.index"), servedIndex());
        m_server = std::make_unique<standin::Server>(root.toStdString());
        QVERIFY(m_server->start());
        m_server->setDataIndexRecord(kIndexId.toStdString(), "v1", m_server->fileUrl("data.index"));
        const QString fsx = QDir::homePath() + QStringLiteral("/sims/fsx");
        QVERIFY(QDir().mkpath(fsx + QStringLiteral("/Tools/Vendor")));
        {
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("server/address"), QString::fromStdString(m_server->baseUrl()));
            settings.setValue(QStringLiteral("simulators/FSX"), fsx);
        }
        // The local index is current: the run keeps it and downloads nothing.
        writeFile(CIOUtils::Path::defaultDataIndexPath(), servedIndex());
        CDataIndex* index = CDataIndex::instance();
        QTest::qWait(0);  // a run's end may queue the next one: let that start before looking
        QVERIFY(QTest::qWaitFor([index] { return !index->isRunning(); }, 10000));
        QVERIFY(index->supportedAddons()->contains(kTool));
        registerDataIndexMetaTypes();
    }

    void cleanupTestCase() { m_server.reset(); }

    void scanWaitsForTheCatalogueThenScansIt() {
        CDataIndex* index = CDataIndex::instance();
        IndexPathInfo* supported = index->supportedAddons()->value(kTool)->paths.first();
        QCOMPARE(supported->path, QStringLiteral("[PROGRAMROOT]"));

        // A run holds the catalogue: the scan must not read it meanwhile.
        index->supportedLock()->lockForWrite();
        QThread thread;
        auto* searcher = new CAddonSearcher(nullptr);
        searcher->moveToThread(&thread);
        connect(&thread, &QThread::started, searcher, &CAddonSearcher::search);
        connect(&thread, &QThread::finished, searcher, &QObject::deleteLater);
        connect(searcher, &CAddonSearcher::searchCompleted, &thread, &QThread::quit);
        QStringList folders;
        int started = 0, completed = 0;
        connect(searcher, &CAddonSearcher::searchStarted, this, [&] { ++started; });
        connect(searcher, &CAddonSearcher::addonFound, this, [&](IndexInfo* addon, int) {
            folders << addon->paths.first()->path;
            delete addon;
        });
        connect(searcher, &CAddonSearcher::searchCompleted, this, [&] { ++completed; });
        thread.start();

        QTest::qWait(300);  // a fixed wait: no search may start while the lock is held
        QCOMPARE(started, 0);
        QCOMPARE(completed, 0);
        index->supportedLock()->unlock();

        QTRY_COMPARE_WITH_TIMEOUT(completed, 1, 10000);
        QVERIFY(thread.wait(10000));
        const QString expected = QDir::homePath() + QStringLiteral("/sims/fsx/Tools/Vendor");
        QCOMPARE(folders, QStringList{expected});
        QCOMPARE(supported->path, expected);
        // The scan let go of the catalogue before it announced its end.
        QVERIFY(index->supportedLock()->tryLockForWrite());
        index->supportedLock()->unlock();
    }
};

CV_TEST_MAIN(TestAddonSearcherIndex)
#include "tst_addonsearcher_index.moc"
