/*
 * Runs the viewshots tool as a separate process and judges it from outside, by its exit code, its
 * printed text and the files it leaves. The viewshots helper starts the tool and waits for it; the
 * tests pass it arguments and then read the pictures and dumps from a folder under the temporary
 * home.
 */
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include "foundation/cioutils.h"
#include "testfiles.h"
#include "testhome.h"

// build/tools/viewshots: every state as a PNG and a control dump, each in a home of
// its own.
class TestViewshots : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString out;
    };

    static Run viewshots(QStringList const& args) {
        QProcess p;
        // Error output is joined to the normal output, so a failed check that prints the run's
        // text also shows the tool's own messages.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(cvtest::buildDir() + "/tools/viewshots", args);
        if (!p.waitForFinished(240000)) p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
    }

private slots:
    void listNamesTheStates() {
        const Run run = viewshots({"--list"});
        QCOMPARE(run.exitCode, 0);
        // The space added to each name stops a longer name with the same beginning from passing
        // for it.
        for (const char* name : {"frame-login", "frame-addon-list", "frame-mapping-view", "frame-settings",
                                 "frame-after-login", "frame-theme-off", "frame-select-menu"})
            QVERIFY2(run.out.contains(QString(name) + " "), qPrintable(run.out));
    }

    void allStatesWritten() {
        QStringList names;
        // The first word of each listed line is the state's name. Taking the names from the tool
        // means a newly added state is checked here without changing the test.
        for (QString const& line : viewshots({"--list"}).out.split('\n', Qt::SkipEmptyParts))
            names << line.section(' ', 0, 0);
        // With no names the loop below would check nothing and still pass.
        QVERIFY(!names.isEmpty());
        const QString folder = cvtest::temporaryHome() + "/shots";
        const Run run = viewshots({"--all", folder});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
        QVERIFY2(run.out.contains(QDir(folder).absolutePath()), qPrintable(run.out));
        for (QString const& name : names) {
            const QImage picture(folder + "/" + name + ".png");
            QVERIFY2(!picture.isNull(), qPrintable(name));
            QCOMPARE(picture.size(), QSize(960, 700));
            QVERIFY2(cvtest::readFile(folder + "/" + name + ".txt").contains("CMainWindow (CMainWindow): shown"),
                     qPrintable(name));
        }
        // The two states are checked as opposites: the waiting widget must be shown at login and
        // hidden over the add-on list, so a tool that wrote the same state twice would fail.
        const QByteArray login = cvtest::readFile(folder + "/frame-login.txt");
        QVERIFY(login.contains("loginButton (QToolButton): shown checked \"&Login\""));
        QVERIFY(login.contains("waitingWidget (CWaitingWidget): shown"));
        const QByteArray list = cvtest::readFile(folder + "/frame-addon-list.txt");
        QVERIFY(list.contains("addonListButton (QToolButton): shown checked"));
        QVERIFY(list.contains("waitingWidget (CWaitingWidget): hidden"));
        QVERIFY(cvtest::readFile(folder + "/frame-select-menu.txt").contains("selectMenu (QMenu): shown"));
        // The states ran in homes of their own.
        QVERIFY(!QFileInfo::exists(CIOUtils::Path::defaultConfigPath()));
    }

    void namedStatesAndWrongUse() {
        const QString folder = cvtest::temporaryHome() + "/named";
        QCOMPARE(viewshots({folder, "frame-settings"}).exitCode, 0);
        // The exact list, sorted by name, also proves that no other state was written.
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"frame-settings.png", "frame-settings.txt"}));
        // Wrong use has its own exit code, 2: an unknown state, no arguments at all, and --all
        // without a folder.
        QCOMPARE(viewshots({folder, "no-such-state"}).exitCode, 2);
        QCOMPARE(viewshots({}).exitCode, 2);
        QCOMPARE(viewshots({"--all"}).exitCode, 2);
    }
};

CV_TEST_MAIN(TestViewshots)
#include "tst_viewshots.moc"
