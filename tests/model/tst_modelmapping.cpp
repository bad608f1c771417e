// The model's mapping edits against the stand-in server's demo world, on the
// recording fake window: a folder change and its duplicate check, removal, save
// (written, or refused by the disk with everything left for another try), the
// snapshot and the revert to it, export and import of the mapping file.

#include <QDateTime>
#include <QDomDocument>
#include <QRegularExpression>
#include <atomic>

#include "dataindex/cdataindexserializer.h"
#include "demomodel.h"
#include "filesizelimit.h"
#include "foundation/cxmlreader.h"

using cvtest::FileSizeLimit;
using modeltest::DemoModel;
using modeltest::DemoRow;
using modeltest::FakeRow;
using modeltest::rowKey;

namespace {

const QString kSaved = QStringLiteral("addMessage(3, Your addon mappings have been saved.)");

QString mappingPath() {
    return CIOUtils::Path::defaultMappingFilePath();
}

// "simulator|specified|platform|folder" of every mapping in a mapping file, by its
// "addon/mapping" key.
QMap<QString, QString> mappingsInFile(QString const& path) {
    QMap<QString, QString> result;
    QDomDocument document;
    if (!document.setContent(cvtest::readFile(path))) return result;
    const QDomElement root = document.documentElement();
    for (QDomElement addon = root.firstChildElement("addon"); !addon.isNull();
         addon = addon.nextSiblingElement("addon")) {
        for (QDomElement mapping = addon.firstChildElement("mapping"); !mapping.isNull();
             mapping = mapping.nextSiblingElement("mapping")) {
            result.insert(
                rowKey(QUuid(addon.attribute("guid")), QUuid(mapping.attribute("mappingGuid"))),
                QStringList{mapping.attribute("simulator"), mapping.attribute("specified"),
                            mapping.attribute("platform"), mapping.firstChildElement("directory").attribute("path")}
                    .join('|'));
        }
    }
    return result;
}

// "addon/mapping|folder|manual" of every installed mapping.
QStringList installedMappings() {
    QStringList result;
    for (IndexInfo const* addon : qAsConst(*CDataIndex::instance()->installedAddons()))
        for (IndexPathInfo const* mapping : addon->paths)
            result << rowKey(addon->guid, mapping->mappingGuid) + '|' +
                          QDir::cleanPath(CIOUtils::Path::toNativePath(mapping->path)) + '|' +
                          (mapping->manual ? "manual" : "auto");
    return result;
}

// A task that stays where the queue puts it until the test hands it back.
class HeldTask : public CQueueable {
public:
    explicit HeldTask(DemoRow const& row)
        : CQueueable(nullptr, new CommandInfo{row.addon, row.mapping, COMMAND_UPDATE}) {}
    void run() override {}
    void stop() override { stopped = true; }
    std::atomic_bool stopped{false};
};

}  // namespace

class TestModelMapping : public QObject {
    Q_OBJECT
    DemoModel m_demo;
    std::unique_ptr<QTemporaryDir> m_files;  // chosen files of imports and exports

    modeltest::FakeWindow& window() { return *m_demo.window; }
    CMainWindowModel* model() { return m_demo.model; }
    DemoRow const& row(int i) const { return m_demo.mapped.at(i); }

    void click(DemoRow const& row, int command) {
        model()->onCommandButtonClicked(CommandButtonClickedInfo{row.addon, row.mapping, command, 0, QVariant()});
    }

    // A row made by hand for the first add-on that the world has on its disk but not
    // in its mapping (as the window's new-mapping row builds one): unsaved.
    FakeRow* addHandMadeRow(QUuid const& mapping = QUuid::createUuid()) {
        DemoRow const& target = m_demo.unmapped.first();
        ListItemMappingInfo info;
        info.name = target.name;
        info.simulatorName = target.simulator;
        info.installedPath = target.folder;
        info.addonGuid = target.addon;
        info.mappingGuid = mapping;
        info.specified = true;
        return window().list.appendRow(info, false);
    }

    QStringList listedAfter(QString const& text) const {
        QStringList calls = m_demo.window->calls;
        return calls.mid(calls.indexOf(text));
    }

private slots:
    void initTestCase() { QVERIFY(m_demo.start()); }

    void init() {
        QVERIFY(m_demo.freshWorld());
        QVERIFY(m_demo.startModel());
        m_files.reset(new QTemporaryDir);
    }

    void cleanup() { QVERIFY(m_demo.stopModel()); }

    void cleanupTestCase() {
        CNetworkStatus::setProbeHook({});
        m_demo.server->stop();
    }

    // Save with a row of the list (now automatic) and a row made by hand, after two
    // rows were removed: the file holds exactly the two, is read back, and the list
    // shows them saved.
    void saveTwoRows() {
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        click(row(1), COMMAND_REMOVE);
        click(row(2), COMMAND_REMOVE);
        QCOMPARE(window().calls, (QStringList{"list.removeItemAt(1)", "list.updateHeight()", "list.removeItemAt(1)",
                                              "list.updateHeight()"}));
        QVERIFY(window().mappingChanged());
        // The file and the catalogue keep a removed mapping until the save.
        QCOMPARE(mappingsInFile(mappingPath()).size(), 3);
        QCOMPARE(installedMappings().size(), 3);

        window().list.rows.first()->manual = false;
        const QUuid handMade = QUuid::createUuid();
        addHandMadeRow(handMade);
        DemoRow const& target = m_demo.unmapped.first();
        window().calls.clear();

        QVERIFY(model()->saveMapping());
        QCOMPARE(window().calls.mid(0, 6),
                 (QStringList{QStringLiteral("row.save(%1)").arg(row(0).key),
                              QStringLiteral("row.save(%1)").arg(rowKey(target.addon, handMade)),
                              "displayWaitingMessage(Scanning for addon information)", "list.save()",
                              "displayWaitingMessage(Updating your data index...)", kSaved}));
        const QMap<QString, QString> written = mappingsInFile(mappingPath());
        QCOMPARE(written.keys(), (QStringList{row(0).key, rowKey(target.addon, handMade)}));
        QCOMPARE(written.value(row(0).key), QStringLiteral("%1|auto|MAC|%2").arg(row(0).simulator, row(0).folder));
        QCOMPARE(written.value(rowKey(target.addon, handMade)),
                 QStringLiteral("%1|manual|MAC|%2").arg(target.simulator, target.folder));

        // Read back: the list shows the file, saved, with the data found in the folders.
        QVERIFY(modeltest::allIdle());
        QCOMPARE(runs.count(), 1);
        QCOMPARE(window().list.rows.size(), 2);
        for (FakeRow* r : qAsConst(window().list.rows)) QVERIFY(r->isSaved);
        QVERIFY(!window().mappingChanged());
        FakeRow* found = window().list.row(target.addon, handMade);
        QVERIFY(found);
        QCOMPARE(found->state.cycle, 1709);
        QVERIFY(!window().waitingVisible);
        QCOMPARE(window().messages, QStringList{"Your addon mappings have been saved."});
    }

    // An empty list saves an empty mapping and an empty catalogue.
    void saveEmptyList() {
        for (int i = 0; i < 3; ++i) click(row(i), COMMAND_REMOVE);
        QVERIFY(model()->saveMapping());
        QVERIFY(mappingsInFile(mappingPath()).isEmpty());
        QVERIFY(cvtest::readFile(mappingPath()).contains("addonIndexes"));
        QVERIFY(installedMappings().isEmpty());
        QVERIFY(modeltest::allIdle());
        QVERIFY(window().list.rows.isEmpty());
    }

    // The disk refuses the new file: the old one stays byte for byte, the rows stay
    // unsaved, the catalogue as it was, no run starts and the error is listed; the
    // next try writes it.
    void saveRefusedByTheDisk() {
        const QByteArray before = cvtest::readFile(mappingPath());
        const QStringList catalogue = installedMappings();
        FakeRow* handMade = addHandMadeRow();
        click(row(0), COMMAND_REMOVE);
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::runEnded);
        window().calls.clear();
        {
            // Any mapping file is larger.
            FileSizeLimit limit(64);
            QVERIFY(limit.applied());
            QVERIFY(!model()->saveMapping());
        }
        QCOMPARE(cvtest::readFile(mappingPath()), before);
        QCOMPARE(installedMappings(), catalogue);
        QVERIFY(!handMade->isSaved);
        QVERIFY(window().list.changed);
        QVERIFY(window().mappingChanged());
        QVERIFY(!model()->isDataIndexRunPending());
        QVERIFY(window().callsNamed("row.save").isEmpty());
        QVERIFY(window().callsNamed("list.save").isEmpty());
        QVERIFY(window().callsNamed("displayWaitingMessage").isEmpty());
        QCOMPARE(window().messages.size(), 1);
        QVERIFY2(window().messages.first().startsWith("Your addon mappings could not be saved."),
                 qPrintable(window().messages.first()));
        QVERIFY(window().calls.first().startsWith("addMessage(7, "));
        QVERIFY(QDir(QFileInfo(mappingPath()).path()).entryList(QDir::Files | QDir::Hidden).filter("mapping").size() ==
                1);
        QTest::qWait(50);  // a fixed wait: no run may start
        QCOMPARE(runs.count(), 0);

        QVERIFY(model()->saveMapping());
        QCOMPARE(mappingsInFile(mappingPath()).size(), 3);
        QVERIFY(handMade->isSaved);
        QVERIFY(modeltest::allIdle());
        QCOMPARE(runs.count(), 1);
    }

    // A saved removal stops the removed mapping's running task and drops its waiting
    // one before the file is written; the task of a kept mapping stays. The read-back
    // waits for the running task without leaving the overlay up, and runs once the
    // task is handed back. A discard keeps every task.
    void saveStopsTasksOfRemovedMappings() {
        CProgramCommandQueue* queue = CProgramCommandQueue::instance();
        auto* running = new HeldTask(row(0));
        auto* waiting = new HeldTask(row(1));
        auto* kept = new HeldTask(row(2));
        QVERIFY(queue->appendCommand(running));
        QVERIFY(queue->appendCommand(waiting));
        QVERIFY(queue->appendCommand(kept));
        QVERIFY(queue->taskRunning());
        QCOMPARE(queue->commandQueueSize(), 2);

        model()->createAddonSnapshot();
        click(row(0), COMMAND_REMOVE);
        click(row(1), COMMAND_REMOVE);
        model()->revertMapping();
        QVERIFY(!running->stopped);
        QCOMPARE(queue->commandQueueSize(), 2);
        QVERIFY(model()->isDataIndexRunPending());

        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        window().calls.clear();
        QVERIFY(model()->saveMapping());
        QVERIFY(running->stopped);
        QCOMPARE(queue->commandQueueSize(), 1);
        QCOMPARE(mappingsInFile(mappingPath()).keys(), QStringList{row(2).key});
        QVERIFY(model()->isDataIndexRunPending());
        QCOMPARE(runs.count(), 0);
        QVERIFY(!window().waitingVisible);
        QVERIFY(window().calls.contains(kSaved));

        queue->deleteTask(running);
        model()->checkRunGate();
        QCOMPARE(runs.count(), 0);  // the kept task is next
        QVERIFY(QTest::qWaitFor([queue] { return queue->taskRunning(); }, 5000));
        QVERIFY(!kept->stopped);
        queue->deleteTask(kept);
        model()->checkRunGate();
        QCOMPARE(runs.count(), 1);
        QVERIFY(modeltest::allIdle());
        QCOMPARE(window().list.rows.size(), 1);
    }

    // A new folder for a mapping, or the mapping's own folder written otherwise (a
    // duplicate), or a cancelled dialog.
    void changeFolder_data() {
        QTest::addColumn<QString>("answer");    // "%1": the mapping's folder
        QTest::addColumn<QString>("expected");  // the row's folder afterwards; empty: unchanged, no message
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("new folder, trailing separator") << "%1/../elsewhere/"
                                                        << "%1/../elsewhere" << false;
        QTest::newRow("own folder, trailing separator") << "%1/"
                                                        << "" << true;
        QTest::newRow("own folder, doubled separators") << "%1"
                                                        << "" << true;
        QTest::newRow("own folder, other case") << "%1"
                                                << "" << true;
        QTest::newRow("own folder, stored with a trailing separator") << "%1"
                                                                      << "" << true;
        QTest::newRow("cancelled") << ""
                                   << "" << false;
    }

    void changeFolder() {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QFETCH(bool, duplicate);
        DemoRow const& target = row(0);
        const QByteArray file = cvtest::readFile(mappingPath());
        QString chosen = answer.arg(target.folder);
        if (QString(QTest::currentDataTag()).contains("doubled")) chosen.replace('/', "//");
        if (QString(QTest::currentDataTag()).contains("case")) chosen = chosen.toUpper();
        if (QString(QTest::currentDataTag()).contains("stored")) {
            // As read from a file that wrote the folder with a trailing separator.
            QString& stored = CDataIndex::instance()->addonMappingInfo(target.addon, target.mapping)->path;
            stored = QString(target.folder + '/').replace('/', "//");
        }
        window().folderAnswer = chosen;
        const QStringList catalogue = installedMappings();

        click(target, COMMAND_CHANGE_FOLDER);
        const QString ask = QStringLiteral("askForMappingFolder(Please select a path, %1)")
                                .arg(QDir::toNativeSeparators(target.folder));
        if (!expected.isEmpty()) {
            const QString folder = QDir::cleanPath(expected.arg(target.folder));
            QCOMPARE(window().calls, (QStringList{ask, QStringLiteral("row.setPath(%1, %2)").arg(target.key, folder),
                                                  QStringLiteral("row.setMappedManually(%1)").arg(target.key)}));
            QVERIFY(installedMappings().contains(target.key + '|' + folder + "|manual"));
            QVERIFY(window().mappingChanged());
        } else if (duplicate) {
            QCOMPARE(window().calls,
                     (QStringList{ask, QStringLiteral("addMessage(5, <b>Duplicated Mapping</b>: Duplicated mapping "
                                                      "found. Your mapping for addon %1 (%2) will not be saved.)")
                                           .arg(target.name, target.simulator)}));
            QCOMPARE(installedMappings(), catalogue);
        } else {
            QCOMPARE(window().calls, QStringList{ask});
            QCOMPARE(installedMappings(), catalogue);
        }
        // Only a save writes the file.
        QCOMPARE(cvtest::readFile(mappingPath()), file);
    }

    // A row made by hand for an add-on that has no installed mapping: only the row
    // changes, without a badge; its own folder is no duplicate of anything installed.
    void changeFolderOfHandMadeRow() {
        ListItemMappingInfo info;
        info.name = QStringLiteral("Vireo CRJ-700");
        info.simulatorName = QStringLiteral("P34");
        info.installedPath = QStringLiteral("/nowhere/vireo");
        info.addonGuid = QUuid("{5b9d3e1f-6a2c-4d8b-a7f4-3e1c9b5d6c03}");
        info.mappingGuid = QUuid::createUuid();
        info.specified = true;
        window().list.appendRow(info, false);
        const QStringList catalogue = installedMappings();
        window().folderAnswer = QStringLiteral("/nowhere//vireo/");
        model()->onCommandButtonClicked(
            CommandButtonClickedInfo{info.addonGuid, info.mappingGuid, COMMAND_CHANGE_FOLDER, 0, QVariant()});
        const QString key = rowKey(info.addonGuid, info.mappingGuid);
        QCOMPARE(window().calls, (QStringList{"askForMappingFolder(Please select a path, /nowhere/vireo)",
                                              QStringLiteral("row.setPath(%1, /nowhere/vireo)").arg(key)}));
        QCOMPARE(installedMappings(), catalogue);
    }

    // Removing a row and discarding: the snapshot is put back and the file read again,
    // so the row returns; a changed folder is undone in the catalogue at once.
    void revertToSnapshot() {
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        // Opening the mapping view during a run: the snapshot is of what the run leaves.
        CDataIndex::instance()->initialize();
        model()->createAddonSnapshot();
        QVERIFY(!model()->mappingSnapshot());
        QVERIFY(modeltest::allIdle());
        QVERIFY(model()->mappingSnapshot());
        const QStringList catalogue = installedMappings();
        QCOMPARE(model()->mappingSnapshot()->size(), CDataIndex::instance()->installedAddons()->size());

        window().folderAnswer = cvtest::temporaryHome() + QStringLiteral("/moved");
        click(row(0), COMMAND_CHANGE_FOLDER);
        click(row(2), COMMAND_REMOVE);
        QVERIFY(installedMappings() != catalogue);
        runs.clear();
        model()->revertMapping();
        QCOMPARE(installedMappings(), catalogue);
        QVERIFY(modeltest::allIdle());
        QCOMPARE(runs.count(), 1);
        QCOMPARE(window().list.rows.size(), 3);
        QCOMPARE(m_demo.rowOf(row(0))->path, QDir::toNativeSeparators(row(0).folder));
        QVERIFY(!window().mappingChanged());
        QVERIFY(!model()->isDataIndexRunPending());
        // The snapshot stays for another discard, apart from the catalogue.
        QVERIFY(model()->mappingSnapshot());
        CDataIndex::instance()->initMappedAddons();
        QCOMPARE(model()->mappingSnapshot()->size(), 2);
        model()->revertMapping();
        QCOMPARE(installedMappings(), catalogue);
        QVERIFY(modeltest::allIdle());
    }

    void revertWithoutSnapshot() {
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        model()->revertMapping();
        QVERIFY(!model()->isDataIndexRunPending());
        QTest::qWait(50);  // a fixed wait: no run may start
        QCOMPARE(runs.count(), 0);
        QCOMPARE(window().calls, QStringList());
    }

    // Export to a new file copies the mapping file; to an existing one (the window
    // asked first) replaces it; a copy that cannot be made says so.
    void exportMapping_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("written");
        QTest::newRow("new file") << "exported.index" << false << true;
        QTest::newRow("existing file") << "exported.index" << true << true;
        QTest::newRow("missing folder") << "missing/exported.index" << false << false;
    }

    void exportMapping() {
        QFETCH(QString, target);
        QFETCH(bool, exists);
        QFETCH(bool, written);
        const QString path = m_files->filePath(target);
        if (exists) cvtest::writeFile(path, "an older export");
        QCOMPARE(model()->exportMapping(path), written);
        if (written) {
            QCOMPARE(cvtest::readFile(path), cvtest::readFile(mappingPath()));
            QCOMPARE(window().calls,
                     QStringList{"addMessage(3, Your current addon mapping was successfully exported.)"});
            QCOMPARE(QDir(m_files->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"exported.index"});
        } else {
            QVERIFY(!QFile::exists(path));
            QCOMPARE(window().calls.size(), 1);
            QVERIFY2(
                window().calls.first().startsWith("addMessage(7, Your current addon mapping could not be exported"),
                qPrintable(window().calls.first()));
        }
    }

    // Import keeps the old file as "mapping.index-bak-<time>.index", puts the chosen
    // file in place and reads only the mapping again.
    void importMapping() {
        const QByteArray before = cvtest::readFile(mappingPath());
        // The chosen file maps only the last of the three.
        const QString chosenPath = m_files->filePath("one.index");
        {
            QMap<QUuid, IndexInfo*> one{
                {row(2).addon, copyIndexInfo(*CDataIndex::instance()->installedAddons()->value(row(2).addon))}};
            QVERIFY(CDataIndexSerializer().writeMapping(one, chosenPath));
            qDeleteAll(one);
        }
        const QByteArray chosen = cvtest::readFile(chosenPath);
        QSignalSpy fullRuns(CDataIndex::instance(), &CDataIndex::initializeDataIndex);
        QSignalSpy mappingReads(CDataIndex::instance(), &CDataIndex::beginAddonSearch);

        QVERIFY(model()->importMapping(chosenPath));
        QCOMPARE(cvtest::readFile(mappingPath()), chosen);
        QDir data(QFileInfo(mappingPath()).path());
        const QStringList backups = data.entryList(QStringList{"mapping.index-bak-*"});
        QCOMPARE(backups.size(), 1);
        QVERIFY2(QRegularExpression("^mapping\\.index-bak-\\d{14}\\.index$").match(backups.first()).hasMatch(),
                 qPrintable(backups.first()));
        QCOMPARE(cvtest::readFile(data.filePath(backups.first())), before);
        QVERIFY(modeltest::allIdle());
        QCOMPARE(fullRuns.count(), 0);
        QCOMPARE(mappingReads.count(), 1);
        QCOMPARE(window().list.rows.size(), 1);
        QCOMPARE(window().list.rows.first()->key(), row(2).key);
        QVERIFY(!window().mappingChanged());
        QCOMPARE(window().messages, QStringList());
        QVERIFY(data.remove(backups.first()));
    }

    // Nothing is imported from a file that is not a mapping file, nor when the old
    // file cannot be kept (its backup name is taken: two imports in one second).
    void importRefused_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("message");
        QTest::newRow("server catalogue") << "data.index"
                                          << "is not an addon mapping file";
        QTest::newRow("not XML") << "notes.txt"
                                 << "is not an addon mapping file";
        QTest::newRow("empty file") << "empty.index"
                                    << "is not an addon mapping file";
        QTest::newRow("missing file") << "missing.index"
                                      << "is not an addon mapping file";
        QTest::newRow("declares entities") << "entities.index"
                                           << "is not an addon mapping file: it declares entities, which this "
                                              "file never uses. Nothing was imported.";
        QTest::newRow("65 attributes on an add-on")
            << "attributes.index"
            << "is not an addon mapping file: it has an element with more than 64 attributes. Nothing was imported.";
        QTest::newRow("more than 250,000 elements")
            << "elements.index"
            << "is not an addon mapping file: it has more than 250000 elements. Nothing was imported.";
        QTest::newRow("nested 300 deep")
            << "deep.index"
            << "is not an addon mapping file: it is nested deeper than 256 levels. Nothing "
               "was imported.";
        QTest::newRow("one byte larger than a mapping file may be")
            << "large.index"
            << QStringLiteral(
                   "is not an addon mapping file: it is %1 bytes long, more than %2 bytes. Nothing was "
                   "imported.")
                   .arg(CXmlReader::kMaxCatalogueBytes + 1)
                   .arg(CXmlReader::kMaxCatalogueBytes);
        QTest::newRow("backup name taken") << "mapping"
                                           << "cannot be backed up";
    }

    void importRefused() {
        QFETCH(QString, chosen);
        QFETCH(QString, message);
        cvtest::writeFile(m_files->filePath("data.index"), cvtest::readFile(CIOUtils::Path::defaultDataIndexPath()));
        cvtest::writeFile(m_files->filePath("notes.txt"), "addonIndexes, but no XML");
        cvtest::writeFile(m_files->filePath("empty.index"), QByteArray());
        QVERIFY(model()->exportMapping(m_files->filePath("mapping")));
        // The mapping file in the two shapes that are refused whatever else they hold.
        QByteArray shaped = cvtest::readFile(m_files->filePath("mapping"));
        const int root = shaped.indexOf("<addonIndexes");
        cvtest::writeFile(
            m_files->filePath("entities.index"),
            QByteArray(shaped).insert(root, "<!DOCTYPE addonIndexes [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>"));
        const int end = shaped.lastIndexOf("</addonIndexes>");
        cvtest::writeFile(m_files->filePath("elements.index"),
                          QByteArray(shaped).insert(end, QByteArray("<e/>").repeated(CXmlReader::kMaxElements)));
        cvtest::writeFile(
            m_files->filePath("deep.index"),
            QByteArray(shaped).insert(end, QByteArray("<e>").repeated(300) + QByteArray("</e>").repeated(300)));
        if (chosen == "large.index")  // the mapping file with blanks before its end
            cvtest::writeFile(m_files->filePath(chosen),
                              QByteArray(shaped).insert(
                                  end, QByteArray(int(CXmlReader::kMaxCatalogueBytes + 1 - shaped.size()), ' ')));
        QByteArray attributes;
        for (int i = 0; i < 63; ++i) attributes += " x" + QByteArray::number(i) + "=\"1\"";
        cvtest::writeFile(m_files->filePath("attributes.index"),
                          shaped.insert(shaped.indexOf("<addon ", root) + 6, attributes));
        QDir data(QFileInfo(mappingPath()).path());
        QStringList taken;
        if (chosen == "mapping") {
            // Every name the next seconds could give.
            const QDateTime now = QDateTime::currentDateTime();
            for (int s = 0; s < 5; ++s) {
                taken << "mapping.index-bak-" + now.addSecs(s).toString("yyyyMMddHHmmss") + ".index";
                cvtest::writeFile(data.filePath(taken.last()), "an earlier backup");
            }
        }
        const QByteArray before = cvtest::readFile(mappingPath());
        QSignalSpy runs(CDataIndex::instance(), &CDataIndex::beginAddonSearch);
        window().calls.clear();

        QVERIFY(!model()->importMapping(m_files->filePath(chosen)));
        QCOMPARE(cvtest::readFile(mappingPath()), before);
        QCOMPARE(data.entryList(QStringList{"mapping.index-bak-*"}), taken);
        QCOMPARE(window().calls.size(), 1);
        QVERIFY2(window().calls.first().startsWith("addMessage(7, ") && window().calls.first().contains(message),
                 qPrintable(window().calls.first()));
        QVERIFY(!model()->isDataIndexRunPending());
        QTest::qWait(50);  // a fixed wait: no search may start
        QCOMPARE(runs.count(), 0);
        for (QString const& name : taken) QVERIFY(data.remove(name));
    }

    // Without a mapping file the chosen file becomes it; no backup is left.
    void importWithoutMappingFile() {
        QVERIFY(model()->exportMapping(m_files->filePath("chosen.index")));
        QVERIFY(QFile::remove(mappingPath()));
        QVERIFY(model()->importMapping(m_files->filePath("chosen.index")));
        QCOMPARE(cvtest::readFile(mappingPath()), cvtest::readFile(m_files->filePath("chosen.index")));
        QVERIFY(QDir(QFileInfo(mappingPath()).path()).entryList(QStringList{"mapping.index-bak-*"}).isEmpty());
        QVERIFY(modeltest::allIdle());
        QCOMPARE(window().list.rows.size(), 3);
    }
};

CV_TEST_MAIN(TestModelMapping)
#include "tst_modelmapping.moc"
