/*
 * Checks the plain records that the index code passes around: that a deep copy stands on its own,
 * that fresh records start from known values, and that payload types can be found by name and
 * carried in a QVariant. Registration happens once in initTestCase, and the lookup by name relies
 * on it. Pointers in a variant remain the caller's, while a list is held by value.
 */
#include <QMetaType>
#include <QVariant>
#include <QtTest>

#include "dataindex/indexinfo.h"
#include "dataindex/serializertypes.h"
#include "testhome.h"

class TestIndexRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerDataIndexMetaTypes(); }

    void copyOwnsItsMappings() {
        auto* original = new IndexInfo;
        original->guid = QUuid::createUuid();
        original->name = QStringLiteral("Airliner");
        original->cycle = 1801;
        original->revision = 3;
        original->masterFile = QStringLiteral("airliner.zip");
        original->internalId = QStringLiteral("abc");
        for (int i = 0; i < 3; ++i) {
            auto* path = new IndexPathInfo;
            // Allocated separately and held by pointer in the map, which is what makes a plain
            // member-wise copy of IndexInfo insufficient.
            path->mappingGuid = QUuid::createUuid();
            path->platform = i;
            path->simulator = 4096;
            path->path = QStringLiteral("//sims//x%1").arg(i);
            // Alternates false, true, false, so a copy that dropped the flag would differ at the
            // middle entry.
            path->manual = i % 2;
            path->date = QDateTime::currentDateTime();
            path->search.patterns << QStringLiteral("A3.*");
            path->search.files << SearchFileInfo{QStringLiteral("[XP11ROOT]"), QStringLiteral("*")};
            original->paths.insert(path->mappingGuid, path);
        }
        QList<IndexPathInfo> expected;
        // Copies the records by value while the original still exists, as the comparison takes
        // place after it is deleted.
        for (auto* p : original->paths) expected << *p;

        IndexInfo* copy = copyIndexInfo(*original);
        // No path object may be shared between the two maps.
        for (auto* p : original->paths) QVERIFY(!copy->paths.values().contains(p));
        // Deleted before the copy is read, so that anything still borrowed from the original would
        // be a dangling access in the checks below.
        delete original;

        QCOMPARE(copy->name, QStringLiteral("Airliner"));
        QCOMPARE(copy->cycle, 1801);
        QCOMPARE(copy->masterFile, QStringLiteral("airliner.zip"));
        QCOMPARE(copy->paths.size(), 3);
        int i = 0;
        // Compares by position, which requires the copy to iterate its keys in the order the
        // original did when expected was filled.
        for (auto it = copy->paths.constBegin(); it != copy->paths.constEnd(); ++it, ++i) {
            QCOMPARE(it.key(), expected[i].mappingGuid);
            QCOMPARE(it.value()->path, expected[i].path);
            QCOMPARE(it.value()->platform, expected[i].platform);
            QCOMPARE(it.value()->manual, expected[i].manual);
            QCOMPARE(it.value()->date, expected[i].date);
            QCOMPARE(it.value()->search.patterns, expected[i].search.patterns);
            QCOMPARE(it.value()->search.files.first().path, QStringLiteral("[XP11ROOT]"));
        }
        delete copy;
    }

    void freshRecordsStartEmpty() {
        // Declared without an initializer on purpose: the zeros and false flags must come from the
        // type itself.
        IndexPathInfo path;
        QCOMPARE(path.platform, 0);
        QCOMPARE(path.simulator, 0);
        QVERIFY(!path.manual);
        QVERIFY(!path.backup);
        QVERIFY(path.date.isNull());
        QVERIFY(path.mappingGuid.isNull());
        SearchUninstallInfo uninstall;
        QVERIFY(!uninstall.guidIsUuid);
        QVERIFY(uninstall.guid.isNull());
    }

    void payloadTypesAreRegisteredByName_data() {
        QTest::addColumn<QString>("name");
        // These strings must match the registered spelling, including the asterisk and the
        // template argument, since the lookup is by text.
        for (auto const* n : {"IndexInfo*", "MappingGuid*", "DataIndexReaderInfo*", "FileMappingSerializeInfo*",
                              "QList<CopyFileInfo>", "AddonBackupInfo*", "FileMappingVersion"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void payloadTypesAreRegisteredByName() {
        QFETCH(QString, name);
        QVERIFY(QMetaType::type(name.toLatin1().constData()) != QMetaType::UnknownType);
    }

    void pointersTravelInVariants() {
        MappingGuid key{QUuid::createUuid(), QUuid::createUuid()};
        QVariant v = QVariant::fromValue(&key);
        // The variant stores the address alone, so the same object comes back and key has to
        // outlive v.
        QCOMPARE(v.value<MappingGuid*>(), &key);
        // Asking for a different pointer type gives null instead of a reinterpreted address.
        QVERIFY(v.value<AddonBackupInfo*>() == nullptr);
        // A file list travels as values: the variant owns its copy.
        CopyFileInfo entry;
        entry.source = QStringLiteral("a.dat");
        QVariant l = QVariant::fromValue(QList<CopyFileInfo>{entry});
        QCOMPARE(QString::fromLatin1(l.typeName()), QStringLiteral("QList<CopyFileInfo>"));
        QCOMPARE(l.value<QList<CopyFileInfo>>().size(), 1);
        QCOMPARE(l.value<QList<CopyFileInfo>>().first().source, entry.source);
    }
};

CV_TEST_MAIN(TestIndexRecords)
#include "tst_indexrecords.moc"
