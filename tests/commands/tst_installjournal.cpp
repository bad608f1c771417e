#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

#include <sys/stat.h>

#include "commands/cinstalljournal.h"
#include "lockedfile.h"
#include "testfiles.h"
#include "testhome.h"

using cvtest::readFile;
using cvtest::snapshot;
using cvtest::writeFile;
using Moment = CInstallJournal::Moment;

// The journal of an all-or-nothing installation: whatever point a kill stops it at, and
// whichever file cannot be replaced, the next start leaves the folder wholly old (not
// yet committed, or undone) or wholly new.
class TestInstallJournal : public QObject {
    Q_OBJECT
    QString m_target;
    QMap<QString, QByteArray> m_old;
    QMap<QString, QByteArray> m_new;
    // In plan order: a replaced file, two new files in new folders, a replaced file last.
    const QStringList m_names{"a.dat", "nav/b.dat", "nav/deep/c.dat", "z.dat"};

    // Plans the new files and a folder, opens the journal and writes the temporaries.
    void prepare(CInstallJournal& journal) {
        QString error;
        QStringList temporaries;
        for (QString const& name : m_names) temporaries << journal.addFile(m_target + "/" + name);
        journal.addFolder(m_target + "/empty/folder");
        QVERIFY2(journal.open(&error), qPrintable(error));
        for (int i = 0; i < m_names.size(); ++i) {
            QVERIFY(!QFileInfo::exists(temporaries[i]));
            writeFile(temporaries[i], m_new.value(m_names[i]));
        }
    }

    QStringList journals() const {
        return QDir(CInstallJournal::journalFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    QString path(QString const& name) const { return QDir::toNativeSeparators(m_target + "/" + name); }

    // The folder wholly old (nothing of the installation left, no folder it made) or
    // wholly new, and no journal.
    void checkWhole(bool becomesNew) {
        QCOMPARE(snapshot(m_target), becomesNew ? m_new : m_old);
        QCOMPARE(QFileInfo::exists(m_target + "/nav"), becomesNew);
        QCOMPARE(QFileInfo::exists(m_target + "/empty"), becomesNew);
        QCOMPARE(journals(), QStringList());
    }

    // Makes the named files refuse every rename to or from them, as locked files do.
    static void lockBySeam(QStringList const& paths) {
        CInstallJournal::setRenameHook(
            [paths](QString const& from, QString const& to) { return !paths.contains(from) && !paths.contains(to); });
    }

    // The installation's names left in the folder.
    QStringList leftovers() const {
        QStringList names;
        QDirIterator it(m_target, {".cvinstall-*"}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) names << QDir(m_target).relativeFilePath(it.next());
        return names;
    }

    // The kept old file of the file planned as number `file`, while one is there.
    QString keptOf(QString const& destination, int file) const {
        const QString folder = QFileInfo(destination).path();
        const QStringList kept =
            QDir(folder).entryList({QStringLiteral(".cvinstall-*-%1-old").arg(file)}, QDir::Files | QDir::Hidden);
        return kept.size() == 1 ? folder + "/" + kept.first() : QString();
    }

    // New bytes into the same file (its inode stays).
    static void rewriteInPlace(QString const& path, QByteArray const& content) {
        const ino_t before = QFileInfo(path).exists() ? inodeOf(path) : 0;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
        file.close();
        QCOMPARE(inodeOf(path), before);
    }
    static ino_t inodeOf(QString const& path) {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }

private Q_SLOTS:
    void init() {
        m_target = cvtest::temporaryHome() + "/addon";
        QDir(m_target).removeRecursively();
        QDir(CInstallJournal::journalFolder()).removeRecursively();
        writeFile(m_target + "/a.dat", "old a");
        writeFile(m_target + "/z.dat", "old z");
        writeFile(m_target + "/keep.txt", "not part of it");
        m_old = snapshot(m_target);
        m_new = m_old;
        m_new.insert("a.dat", "new a");
        m_new.insert("nav/b.dat", "new b");
        m_new.insert("nav/deep/c.dat", "new c");
        m_new.insert("z.dat", "new z");
    }
    void cleanup() {
        CInstallJournal::setStepHook(nullptr);
        CInstallJournal::setRenameHook(nullptr);
    }

    void commitPutsEverythingInPlace() {
        CInstallJournal journal(m_target);
        prepare(journal);
        QString error;
        QVERIFY(journal.commit(&error));
        QVERIFY(QFileInfo(m_target + "/empty/folder").isDir());
        checkWhole(true);
    }

    void rollbackLeavesTheFolderAsItWas() {
        {
            CInstallJournal journal(m_target);
            prepare(journal);
        }  // not committed: rolled back
        checkWhole(false);
        QCOMPARE(QDir(m_target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"a.dat", "keep.txt", "z.dat"}));
    }

    // A kill before the commit mark, between two files, or after the last.
    void interrupted_data() {
        QTest::addColumn<int>("placed");
        QTest::addColumn<bool>("becomesNew");
        QTest::newRow("before the mark") << -1 << false;
        for (int placed = 1; placed <= 4; ++placed) QTest::addRow("after %d files", placed) << placed << true;
    }
    void interrupted() {
        QFETCH(int, placed);
        QFETCH(bool, becomesNew);
        CInstallJournal::setStepHook([placed](Moment moment, int count) {
            return placed < 0 ? moment != Moment::Mark : !(moment == Moment::Placed && count == placed);
        });
        {
            CInstallJournal journal(m_target);
            prepare(journal);
            QString error;
            QVERIFY(!journal.commit(&error));
        }
        CInstallJournal::setStepHook(nullptr);
        QCOMPARE(journals().size(), 1);

        QCOMPARE(CInstallJournal::recoverInterrupted(), 1);
        checkWhole(becomesNew);
        QCOMPARE(CInstallJournal::recoverInterrupted(), 0);
    }

    // A file that cannot be replaced, first, among the others or last: every file that
    // went in is put back and what came new is removed. A locked file refuses both
    // renames; a name that refuses the new file lets the old one be moved aside first.
    void unreplaceableFileIsUndone_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("onlyTheNewName");
        for (QString const name : {"a.dat", "nav/deep/c.dat", "z.dat"}) {
            QTest::addRow("%s locked", qPrintable(name)) << name << false;
            QTest::addRow("%s refuses the new file", qPrintable(name)) << name << true;
        }
    }
    void unreplaceableFileIsUndone() {
        QFETCH(QString, name);
        QFETCH(bool, onlyTheNewName);
        const QString refused = m_target + "/" + name;
        int renames = 0;
        CInstallJournal::setRenameHook([&](QString const& from, QString const& to) {
            ++renames;
            if (onlyTheNewName) return to != refused || from.endsWith("-old");
            return to != refused && from != refused;
        });
        CInstallJournal journal(m_target);
        prepare(journal);
        QString error;
        QVERIFY(!journal.commit(&error));
        QCOMPARE(error, QStringLiteral("Cannot replace '%1'.").arg(path(name)));
        QVERIFY(renames > 0);
        checkWhole(false);
        QCOMPARE(CInstallJournal::recoverInterrupted(), 0);
    }

    // A destination that is a link is replaced itself (never written through), and an
    // undo puts the link itself back.
    void linkDestination_data() {
        QTest::addColumn<bool>("undone");
        QTest::newRow("put in place") << false;
        QTest::newRow("undone") << true;
    }
    void linkDestination() {
        QFETCH(bool, undone);
        QFile::remove(m_target + "/a.dat");
        QVERIFY(QFile::link("keep.txt", m_target + "/a.dat"));
        if (undone) lockBySeam({m_target + "/z.dat"});
        CInstallJournal journal(m_target);
        prepare(journal);
        QString error;
        QCOMPARE(journal.commit(&error), !undone);
        const QFileInfo a(m_target + "/a.dat");
        QCOMPARE(a.isSymLink(), undone);
        QCOMPARE(readFile(m_target + "/a.dat"), undone ? QByteArray("not part of it") : QByteArray("new a"));
        QCOMPARE(readFile(m_target + "/keep.txt"), QByteArray("not part of it"));
        QCOMPARE(QDir(m_target).entryList({".cvinstall-*"}, QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList());
        QCOMPARE(journals(), QStringList());
    }

    // An undo that cannot put a file back says so and leaves the journal; the next
    // start that can put it back does.
    void undoThatCannotPutBack() {
        const QString lockedZ = m_target + "/z.dat";
        const QString a = m_target + "/a.dat";
        bool refuseA = true;
        CInstallJournal::setRenameHook([&](QString const& from, QString const& to) {
            // z.dat is locked; the kept a.dat cannot take its name back.
            return from != lockedZ && to != lockedZ && !(refuseA && to == a && from.endsWith("-old"));
        });
        {
            CInstallJournal journal(m_target);
            prepare(journal);
            QString error;
            QVERIFY(!journal.commit(&error));
            QCOMPARE(error,
                     QStringLiteral("Cannot replace '%1'. '%2' could not be put back; the next start tries again.")
                         .arg(path("z.dat"), path("a.dat")));
        }
        QCOMPARE(journals().size(), 1);
        QCOMPARE(readFile(a), QByteArray("new a"));

        // Still refused at the next start: said again, kept again.
        QStringList failures;
        QCOMPARE(CInstallJournal::recoverInterrupted(&failures), 0);
        QCOMPARE(failures, QStringList{QStringLiteral("An interrupted installation could not be undone: '%1' could "
                                                      "not be put back; the next start tries again.")
                                           .arg(path("a.dat"))});
        QCOMPARE(journals().size(), 1);

        // z.dat is still locked, a.dat can go back now.
        refuseA = false;
        failures.clear();
        QCOMPARE(CInstallJournal::recoverInterrupted(&failures), 1);
        QCOMPARE(failures, QStringList());
        checkWhole(false);
    }

    // A kill while the files are being put back (after each of them, and once all are
    // back, before the temporaries go): the next start goes on putting back, whether or
    // not the file is still locked then.
    void killedWhileUndoing_data() {
        QTest::addColumn<int>("putBack");  // 0: all are back
        QTest::addColumn<bool>("stillLocked");
        for (int putBack = 0; putBack <= 4; ++putBack) {
            QTest::addRow("after %d put back, still locked", putBack) << putBack << true;
            QTest::addRow("after %d put back, unlocked", putBack) << putBack << false;
        }
    }
    void killedWhileUndoing() {
        QFETCH(int, putBack);
        QFETCH(bool, stillLocked);
        lockBySeam({m_target + "/z.dat"});
        CInstallJournal::setStepHook([putBack](Moment moment, int count) {
            return putBack == 0 ? moment != Moment::Undone : !(moment == Moment::PutBack && count == putBack);
        });
        {
            CInstallJournal journal(m_target);
            prepare(journal);
            QString error;
            QVERIFY(!journal.commit(&error));
        }
        CInstallJournal::setStepHook(nullptr);
        if (!stillLocked) CInstallJournal::setRenameHook(nullptr);
        QCOMPARE(journals().size(), 1);
        QCOMPARE(CInstallJournal::recoverInterrupted(), 1);
        checkWhole(false);
    }

    // A start that meets a committed journal while a file is still locked undoes it
    // instead of finishing it; killed while it undoes, the start after it goes on. Once
    // unlocked, the start finishes it.
    void startWhileLocked_data() {
        QTest::addColumn<int>("placed");
        QTest::addColumn<int>("killedAfter");  // put back by the first start; 0: not killed
        QTest::addColumn<bool>("realLock");    // chattr +i rather than the seam
        QTest::addColumn<bool>("becomesNew");
        for (int placed = 1; placed <= 3; ++placed) {
            QTest::addRow("%d placed, undone", placed) << placed << 0 << false << false;
            QTest::addRow("%d placed, undone, immutable file", placed) << placed << 0 << true << false;
            QTest::addRow("%d placed, undo killed", placed) << placed << 2 << false << false;
            QTest::addRow("%d placed, killed when all are back", placed) << placed << 4 << false << false;
        }
        QTest::newRow("unlocked: finished") << 2 << -1 << false << true;
    }
    void startWhileLocked() {
        QFETCH(int, placed);
        QFETCH(int, killedAfter);
        QFETCH(bool, realLock);
        QFETCH(bool, becomesNew);
        CInstallJournal::setStepHook(
            [placed](Moment moment, int count) { return !(moment == Moment::Placed && count == placed); });
        {
            CInstallJournal journal(m_target);
            prepare(journal);
            QString error;
            QVERIFY(!journal.commit(&error));
        }
        CInstallJournal::setStepHook(nullptr);
        QCOMPARE(journals().size(), 1);

        std::unique_ptr<cvtest::LockedFile> immutable;
        if (realLock) {
            immutable.reset(new cvtest::LockedFile(m_target + "/z.dat"));
            if (!immutable->locked()) QSKIP("chattr +i cannot be set here");
        } else if (killedAfter >= 0) {
            lockBySeam({m_target + "/z.dat"});
        }
        if (killedAfter > 0) {
            // Four files are put back; the kill after the fourth comes once all are back.
            CInstallJournal::setStepHook([killedAfter](Moment moment, int count) {
                return killedAfter == 4 ? moment != Moment::Undone
                                        : !(moment == Moment::PutBack && count == killedAfter);
            });
            QCOMPARE(CInstallJournal::recoverInterrupted(), 0);
            CInstallJournal::setStepHook(nullptr);
            QCOMPARE(journals().size(), 1);
            // Unlocked since: the undo goes on all the same.
            CInstallJournal::setRenameHook(nullptr);
        }
        QStringList failures;
        QCOMPARE(CInstallJournal::recoverInterrupted(&failures), 1);
        QCOMPARE(failures, QStringList());
        checkWhole(becomesNew);
    }

    // A locked file whose flag shows is found before anything is renamed.
    void immutableFileFoundBeforeTheMark() {
        int renames = 0;
        CInstallJournal::setRenameHook([&renames](QString const&, QString const&) {
            ++renames;
            return true;
        });
        cvtest::LockedFile locked(m_target + "/z.dat");
        if (!locked.locked()) QSKIP("chattr +i cannot be set here");
        CInstallJournal journal(m_target);
        prepare(journal);
        QString error;
        QVERIFY(!journal.commit(&error));
        QCOMPARE(error, QStringLiteral("Cannot replace '%1'.").arg(path("z.dat")));
        QCOMPARE(renames, 0);
        checkWhole(false);
    }

    // The journal of an installation that is still running is not touched; it names the
    // add-on folder it installs into.
    void runningInstallationIsLeftAlone() {
        CInstallJournal journal(m_target);
        prepare(journal);
        QCOMPARE(CInstallJournal::recoverInterrupted(), 0);
        const QStringList running = QDir(CInstallJournal::journalFolder()).entryList({"*.journal"}, QDir::Files);
        QCOMPARE(running.size(), 1);
        const QString journalPath = CInstallJournal::journalFolder() + "/" + running.first();
        QVERIFY(!CInstallJournal::recoverJournal(journalPath));
        QCOMPARE(CInstallJournal::journalFolderOf(journalPath), m_target);
        QString error;
        QVERIFY(journal.commit(&error));
        QCOMPARE(readFile(m_target + "/nav/deep/c.dat"), QByteArray("new c"));
    }

    // A committed journal of an earlier version (no replaced files kept) is finished as
    // that version did: every temporary renamed over its destination, one that cannot
    // be is dropped and its destination stays.
    void earlierJournalIsFinished_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("every file goes in") << false;
        QTest::newRow("a locked file stays") << true;
    }
    void earlierJournalIsFinished() {
        QFETCH(bool, locked);
        QJsonArray files;
        QDir().mkpath(CInstallJournal::journalFolder());
        for (int i = 0; i < m_names.size(); ++i) {
            const QString temporary =
                QStringLiteral("%1/%2/.cvinstall-0000-%3").arg(m_target, QFileInfo(m_names[i]).path()).arg(i);
            writeFile(temporary, m_new.value(m_names[i]));
            files.append(QJsonArray{QDir::cleanPath(temporary), m_target + "/" + m_names[i]});
        }
        QJsonObject journal;
        journal.insert("state", "commit");
        journal.insert("folders", QJsonArray{m_target + "/nav"});
        journal.insert("files", files);
        writeFile(CInstallJournal::journalFolder() + "/0000.journal", QJsonDocument(journal).toJson());
        if (locked) lockBySeam({m_target + "/z.dat"});
        QCOMPARE(CInstallJournal::recoverInterrupted(), 1);
        QMap<QString, QByteArray> expected = m_new;
        if (locked) expected.insert("z.dat", "old z");
        QCOMPARE(snapshot(m_target), expected);
        QCOMPARE(journals(), QStringList());
    }

    // A journal that waits for the next start while its folder is changed: its leftovers
    // removed, the folder put back from a copy, an installed file rewritten in place, a
    // kept old file removed. The start never removes or replaces a file it cannot show to
    // be the installation's own (or the one it replaced), never leaves empty a
    // destination that held a file, keeps every replaced file whose content is not in
    // place, and says once which folder was left as found; the file mapping is not the
    // new one, or the message says the cycle may be wrong.
    void folderChangedWhileWaiting_data() {
        QTest::addColumn<QString>("journal");  // "undo": killed while undoing; "commit": after N placed
        QTest::addColumn<int>("placed");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("mappingMayBeNew");
        QTest::newRow("undo, leftovers removed") << "undo" << 0 << "leftovers" << false;
        QTest::newRow("commit, leftovers removed") << "commit" << 2 << "leftovers" << false;
        QTest::newRow("undo, put back from a copy") << "undo" << 0 << "copy" << false;
        QTest::newRow("commit, put back from a copy") << "commit" << 2 << "copy" << false;
        QTest::newRow("undo, installed file rewritten in place") << "undo" << 0 << "rewritten" << false;
        QTest::newRow("undo, kept old file removed") << "undo" << 0 << "kept" << false;
        QTest::newRow("all placed, file mapping kept removed, file rewritten")
            << "commit" << 5 << "mapping kept, rewritten" << true;
    }
    void folderChangedWhileWaiting() {
        QFETCH(QString, journal);
        QFETCH(int, placed);
        QFETCH(QString, change);
        QFETCH(bool, mappingMayBeNew);
        const QString mapping = m_target + "/addon.index";
        writeFile(mapping, "old mapping");
        m_old = snapshot(m_target);
        m_new.insert("addon.index", "new mapping");
        if (journal == "undo") {
            // z.dat cannot be replaced; the undo is killed once it began.
            lockBySeam({m_target + "/z.dat"});
            CInstallJournal::setStepHook(
                [](Moment moment, int count) { return !(moment == Moment::PutBack && count == 1); });
        } else {
            CInstallJournal::setStepHook(
                [placed](Moment moment, int count) { return !(moment == Moment::Placed && count == placed); });
        }
        {
            CInstallJournal installation(m_target);
            QStringList temporaries;
            for (QString const& name : m_names) temporaries << installation.addFile(m_target + "/" + name);
            temporaries << installation.addFile(mapping, true);
            QString error;
            QVERIFY2(installation.open(&error), qPrintable(error));
            for (int i = 0; i < temporaries.size(); ++i)
                writeFile(temporaries[i], m_new.value(i < m_names.size() ? m_names[i] : "addon.index"));
            QVERIFY(!installation.commit(&error));
        }
        CInstallJournal::setStepHook(nullptr);
        CInstallJournal::setRenameHook(nullptr);
        QCOMPARE(journals().size(), 1);

        const QString a = m_target + "/a.dat";
        if (change == "leftovers") {
            for (QString const& leftover : leftovers()) QVERIFY(QFile::remove(m_target + "/" + leftover));
        } else if (change == "copy") {
            QVERIFY(QDir(m_target).removeRecursively());
            for (auto it = m_old.cbegin(); it != m_old.cend(); ++it) writeFile(m_target + "/" + it.key(), it.value());
        } else if (change == "rewritten") {
            rewriteInPlace(a, "the user's own a");
        } else if (change == "kept") {
            QVERIFY(QFile::remove(keptOf(a, 0)));
            QCOMPARE(readFile(a), QByteArray("new a"));
        } else {
            QVERIFY(QFile::remove(keptOf(mapping, m_names.size())));
            rewriteInPlace(a, "the user's own a");
        }
        // What the start finds: anything of it the installation did not write stays.
        QMap<QString, QByteArray> found = snapshot(m_target);
        for (QString const& leftover : leftovers()) found.remove(leftover);

        QStringList failures;
        QCOMPARE(CInstallJournal::recoverInterrupted(&failures), 1);
        QCOMPARE(journals(), QStringList());
        QCOMPARE(CInstallJournal::recoverInterrupted(), 0);
        const QMap<QString, QByteArray> now = snapshot(m_target);
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            // Only a file of its own may go (or give way to the old one it replaced).
            const bool own = it.value() == m_new.value(it.key());
            QVERIFY2(now.contains(it.key())
                         ? now.value(it.key()) == it.value() || (own && now.value(it.key()) == m_old.value(it.key()))
                         : own && !m_old.contains(it.key()),
                     qPrintable(it.key() + " was " + it.value() + ", now " + now.value(it.key(), "<missing>")));
        }
        // A destination that held a file before never ends empty.
        for (QString const& name : m_old.keys()) QVERIFY2(now.contains(name), qPrintable(name));

        QCOMPARE(failures.size(), 1);
        const QString message = failures.first();
        QVERIFY2(message.startsWith(QStringLiteral("The interrupted installation into '%1' was ended and its folder "
                                                   "left as found")
                                        .arg(QDir::toNativeSeparators(m_target))),
                 qPrintable(message));
        // Every replaced file kept is named; nothing else of the installation is left.
        for (QString const& leftover : leftovers()) {
            QVERIFY2(leftover.endsWith("-old"), qPrintable(leftover));
            QVERIFY2(message.contains(path(leftover)), qPrintable(message));
        }
        if (now.value("addon.index") == "new mapping")
            QVERIFY2(mappingMayBeNew && message.contains("the cycle shown for the add-on may be wrong"),
                     qPrintable(message));
        else
            QCOMPARE(now.value("addon.index"), QByteArray("old mapping"));
    }

    // A journal of the previous version ([temporary, destination, kept], no mark) whose
    // temporaries and kept files were removed: no destination moves, the start says so.
    void earlierJournalWithoutItsFiles_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("undo") << "undo";
        QTest::newRow("commit") << "commit";
    }
    void earlierJournalWithoutItsFiles() {
        QFETCH(QString, state);
        writeFile(m_target + "/addon.index", "old mapping");
        writeFile(m_target + "/nav/b.dat", "new b");
        m_old = snapshot(m_target);
        QStringList names = m_names;
        names << "addon.index";
        QJsonArray files;
        for (int i = 0; i < names.size(); ++i) {
            const QString temporary = QDir::cleanPath(
                QStringLiteral("%1/%2/.cvinstall-0123456789ab-%3").arg(m_target, QFileInfo(names[i]).path()).arg(i));
            files.append(QJsonArray{temporary, m_target + "/" + names[i], temporary + "-old"});
        }
        QJsonObject journal;
        journal.insert("state", state);
        journal.insert("folders", QJsonArray{m_target + "/nav"});
        journal.insert("files", files);
        QDir().mkpath(CInstallJournal::journalFolder());
        writeFile(CInstallJournal::journalFolder() + "/0123456789ab.journal",
                  QJsonDocument(journal).toJson(QJsonDocument::Compact));
        QStringList failures;
        QCOMPARE(CInstallJournal::recoverInterrupted(&failures), 1);
        QCOMPARE(snapshot(m_target), m_old);
        QCOMPARE(journals(), QStringList());
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().startsWith(
                     QStringLiteral("The interrupted installation into '%1'").arg(QDir::toNativeSeparators(m_target))),
                 qPrintable(failures.first()));
    }

    // Recovery renames only the journal's own files, beside their destinations.
    void foreignPathsInAJournal() {
        writeFile(m_target + "/elsewhere/.cvinstall-0000-0", "not beside its destination");
        writeFile(m_target + "/.cvinstall-ffff-0", "another journal's");
        writeFile(m_target + "/victim.txt", "stays");
        QJsonObject journal;
        journal.insert("state", "commit");
        journal.insert("files", QJsonArray{QJsonArray{m_target + "/elsewhere/.cvinstall-0000-0", m_target + "/a.dat"},
                                           QJsonArray{m_target + "/.cvinstall-ffff-0", m_target + "/victim.txt"}});
        writeFile(CInstallJournal::journalFolder() + "/0000.journal", QJsonDocument(journal).toJson());
        // One that keeps the replaced files, with a kept name that is not its own.
        writeFile(m_target + "/.cvinstall-1111-0", "new z");
        journal.insert("files", QJsonArray{QJsonArray{m_target + "/.cvinstall-1111-0", m_target + "/z.dat",
                                                      m_target + "/elsewhere/.cvinstall-1111-0-old"}});
        writeFile(CInstallJournal::journalFolder() + "/1111.journal", QJsonDocument(journal).toJson());
        QCOMPARE(CInstallJournal::recoverInterrupted(), 2);
        QCOMPARE(readFile(m_target + "/a.dat"), QByteArray("old a"));
        QCOMPARE(readFile(m_target + "/z.dat"), QByteArray("old z"));
        QCOMPARE(readFile(m_target + "/victim.txt"), QByteArray("stays"));
        QVERIFY(!QFileInfo::exists(m_target + "/elsewhere/.cvinstall-1111-0-old"));
        QCOMPARE(journals(), QStringList());
    }
};

CV_TEST_MAIN(TestInstallJournal)
#include "tst_installjournal.moc"
