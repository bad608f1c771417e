#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "commands/cinstalljournal.h"
#include "testfiles.h"
#include "testhome.h"

using cvtest::readFile;
using cvtest::snapshot;
using cvtest::writeFile;

// The journal of an all-or-nothing installation: whatever point a kill stops it at, the
// next start leaves the folder wholly old (not yet committed) or wholly new.
class TestInstallJournal : public QObject {
    Q_OBJECT
    QString m_target;
    QMap<QString, QByteArray> m_old;
    QMap<QString, QByteArray> m_new;

    // Plans the new files (one replaces a file, two come in new folders), writes their
    // temporaries and opens the journal.
    void prepare(CInstallJournal& journal) {
        QString error;
        const QStringList names = m_new.keys();
        QStringList temporaries;
        for (QString const& name : names) temporaries << journal.addFile(m_target + "/" + name);
        journal.addFolder(m_target + "/empty/folder");
        QVERIFY2(journal.open(&error), qPrintable(error));
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(!QFileInfo::exists(temporaries[i]));
            writeFile(temporaries[i], m_new.value(names[i]));
        }
    }

    QStringList journals() const {
        return QDir(CInstallJournal::journalFolder()).entryList(QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void init() {
        m_target = cvtest::temporaryHome() + "/addon";
        QDir(m_target).removeRecursively();
        QDir(CInstallJournal::journalFolder()).removeRecursively();
        writeFile(m_target + "/a.dat", "old a");
        writeFile(m_target + "/keep.txt", "not part of it");
        m_old = snapshot(m_target);
        m_new = m_old;
        m_new.insert("a.dat", "new a");
        m_new.insert("nav/b.dat", "new b");
        m_new.insert("nav/deep/c.dat", "new c");
        m_new.remove("keep.txt");
    }
    void cleanup() { CInstallJournal::setStepHook(nullptr); }

    void commitPutsEverythingInPlace() {
        CInstallJournal journal;
        prepare(journal);
        QString error;
        QVERIFY(journal.commit(&error));
        QMap<QString, QByteArray> expected = m_new;
        expected.insert("keep.txt", "not part of it");
        QCOMPARE(snapshot(m_target), expected);
        QVERIFY(QFileInfo(m_target + "/empty/folder").isDir());
        QCOMPARE(journals(), QStringList());
    }

    void rollbackLeavesTheFolderAsItWas() {
        {
            CInstallJournal journal;
            prepare(journal);
        }  // not committed: rolled back
        QCOMPARE(snapshot(m_target), m_old);
        QCOMPARE(QDir(m_target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"a.dat", "keep.txt"}));
        QCOMPARE(journals(), QStringList());
    }

    // A kill before the commit mark (step 0), between two renames, or after the last.
    void interrupted_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("becomesNew");
        QTest::newRow("before the mark") << 0 << false;
        QTest::newRow("after one rename") << 1 << true;
        QTest::newRow("after two renames") << 2 << true;
        QTest::newRow("after every rename") << 3 << true;
    }
    void interrupted() {
        QFETCH(int, step);
        QFETCH(bool, becomesNew);
        CInstallJournal::setStepHook([step](int now) { return now != step; });
        {
            CInstallJournal journal;
            prepare(journal);
            QString error;
            QVERIFY(!journal.commit(&error));
        }
        CInstallJournal::setStepHook(nullptr);
        QCOMPARE(journals().size(), 1);

        QCOMPARE(CInstallJournal::recoverInterrupted(), 1);
        QMap<QString, QByteArray> expected = becomesNew ? m_new : m_old;
        expected.insert("keep.txt", "not part of it");
        QCOMPARE(snapshot(m_target), expected);
        QCOMPARE(QFileInfo::exists(m_target + "/nav"), becomesNew);
        QCOMPARE(journals(), QStringList());
        QCOMPARE(CInstallJournal::recoverInterrupted(), 0);
    }

    // The journal of an installation that is still running is not touched.
    void runningInstallationIsLeftAlone() {
        CInstallJournal journal;
        prepare(journal);
        QCOMPARE(CInstallJournal::recoverInterrupted(), 0);
        QString error;
        QVERIFY(journal.commit(&error));
        QCOMPARE(readFile(m_target + "/nav/deep/c.dat"), QByteArray("new c"));
    }

    // Recovery renames only the journal's own temporaries, beside their destinations.
    void foreignPathsInAJournal() {
        writeFile(m_target + "/elsewhere/.cvinstall-0000-0", "not beside its destination");
        writeFile(m_target + "/.cvinstall-ffff-0", "another journal's");
        writeFile(m_target + "/victim.txt", "stays");
        QJsonObject journal;
        journal.insert("state", "commit");
        journal.insert("files", QJsonArray{QJsonArray{m_target + "/elsewhere/.cvinstall-0000-0", m_target + "/a.dat"},
                                           QJsonArray{m_target + "/.cvinstall-ffff-0", m_target + "/victim.txt"}});
        writeFile(CInstallJournal::journalFolder() + "/0000.journal", QJsonDocument(journal).toJson());
        QCOMPARE(CInstallJournal::recoverInterrupted(), 1);
        QCOMPARE(readFile(m_target + "/a.dat"), QByteArray("old a"));
        QCOMPARE(readFile(m_target + "/victim.txt"), QByteArray("stays"));
        QCOMPARE(journals(), QStringList());
    }
};

CV_TEST_MAIN(TestInstallJournal)
#include "tst_installjournal.moc"
