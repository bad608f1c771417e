// A row whose update failed, on the recording fake window against the stand-in
// server's demo world with the row's package answering 500: the failure stays the
// row's status (with its cause) through a Refresh and a Backup, and goes when the
// folder holds other data or the row's next update is queued.

#include "demomodel.h"
#include "session/cdatacycle.h"

using modeltest::allIdle;
using modeltest::DemoModel;
using modeltest::DemoRow;
using modeltest::FakeRow;

class TestModelFailure : public QObject {
    Q_OBJECT
    DemoModel m_demo;

    // An outdated mapped row of the world.
    DemoRow const& row() const { return m_demo.mapped.at(2); }
    FakeRow* shown() const { return m_demo.rowOf(row()); }

    std::string package() const {
        for (standin::DemoAddon const& addon : m_demo.world.addons)
            if (QUuid(QString::fromStdString(addon.guid)) == row().addon) return "/packages/" + addon.masterFile;
        return std::string();
    }

    QString fileMapping() const { return row().folder + "/" + row().addon.toString(QUuid::WithoutBraces) + ".index"; }

    void click(int command) {
        m_demo.model->onCommandButtonClicked(CommandButtonClickedInfo{row().addon, row().mapping, command, 0, {}});
    }

    // As the toolbar's Refresh: the data index runs again (the model refills the list
    // at its end) and the current cycle is asked for.
    bool refresh() {
        const int fills = m_demo.window->callsNamed(QStringLiteral("beginListFill")).size();
        m_demo.model->requestDataIndexRun(RUN_FOR_REFRESH);
        CDataCycle::instance()->updateCycle();
        return allIdle() && m_demo.window->callsNamed(QStringLiteral("beginListFill")).size() > fills;
    }

private slots:
    void initTestCase() { QVERIFY(m_demo.start()); }
    void init() { QVERIFY(m_demo.freshWorld()); }
    void cleanup() { QVERIFY(m_demo.stopModel()); }

    void failureStaysUntilTheDataChanges_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a Refresh") << "refresh" << true;
        QTest::newRow("a Backup, then a Refresh") << "backup" << true;
        QTest::newRow("other data in the folder, then a Refresh") << "other data" << false;
        QTest::newRow("the next Update") << "update" << false;
    }
    void failureStaysUntilTheDataChanges() {
        QFETCH(QString, then);
        QFETCH(bool, kept);
        QVERIFY(m_demo.startModel());
        QCOMPARE(shown()->state.color, int(STATUS_OUTDATED));
        const auto original = cvtest::snapshot(row().folder);
        standin::Fault failing;
        failing.status = 500;
        m_demo.server->setFault(package(), failing);
        click(COMMAND_UPDATE);
        QVERIFY(allIdle());

        // The update said why, left the folder as it was and the row in error.
        const QStringList messages = m_demo.window->callsNamed(QStringLiteral("addMessage"));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(QLatin1String("500")), qPrintable(messages.first()));
        QCOMPARE(cvtest::snapshot(row().folder), original);
        const QString cause = shown()->state.failure;
        QVERIFY(!cause.isEmpty());
        QCOMPARE(messages.first(), QStringLiteral("addMessage(6, <b>Warning</b>: %1)").arg(cause));
        QCOMPARE(shown()->state.color, int(STATUS_ERROR));

        if (then == QLatin1String("backup")) {
            click(COMMAND_BACKUP);
            QVERIFY(shown()->ringVisible);
            QCOMPARE(shown()->state.failure, cause);
            QVERIFY(allIdle());
            QCOMPARE(shown()->state.color, int(STATUS_ERROR));
            QCOMPARE(shown()->state.failure, cause);
            QCOMPARE(QDir(CIOUtils::Path::defaultBackupDirectory()).entryList({"*.bak"}, QDir::Files).size(), 1);
        } else if (then == QLatin1String("other data")) {
            // As an update made elsewhere leaves the folder.
            QByteArray file = cvtest::readFile(fileMapping());
            QVERIFY(file.contains("revision=\""));
            cvtest::writeFile(fileMapping(), file.replace("revision=\"", "revision=\"9"));
        } else if (then == QLatin1String("update")) {
            m_demo.server->clearFaults();
            click(COMMAND_UPDATE);
            // Forgotten as the update shows on the row.
            QVERIFY(shown()->state.failure.isEmpty());
            QVERIFY(allIdle());
        }
        QVERIFY(refresh());
        QCOMPARE(shown()->state.color == STATUS_ERROR, kept);
        QCOMPARE(shown()->state.failure, kept ? cause : QString());
        if (kept) return;
        // Forgotten: the old data back in the folder does not bring it back.
        cvtest::writeFile(fileMapping(), original.value(row().addon.toString(QUuid::WithoutBraces) + ".index"));
        QVERIFY(refresh());
        QVERIFY(shown()->state.color != STATUS_ERROR);
        QVERIFY(shown()->state.failure.isEmpty());
    }
};

CV_TEST_MAIN(TestModelFailure)
#include "tst_modelfailure.moc"
