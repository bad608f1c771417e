/*
 * Checks the fixed translations of CTranslator: simulator codes and bits, platforms, error levels,
 * status colours and a few path decisions. Qt Test runs a slot's _data partner first and then
 * calls the slot once per row, where QFETCH reads the columns by name. The expected values are
 * literals compared exactly, so a changed translation has to be changed here as well. The slots
 * share no state and need no order among themselves.
 */
#include <QtTest>

#include "foundation/ctranslator.h"
#include "testhome.h"

class TestCTranslator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void simulators_data() {
        QTest::addColumn<int>("bit");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("FS9") << 1 << "FS9"
                             << "Flight Simulator 9";
        QTest::newRow("FSX") << 2 << "FSX"
                             << "Flight Simulator X";
        QTest::newRow("FSXS") << 4 << "FSXS"
                              << "Flight Simulator X (Steam)";
        QTest::newRow("P3D") << 32 << "P3D"
                             << "Prepar3D";
        QTest::newRow("P32") << 64 << "P32"
                             << "Prepar3D v2";
        QTest::newRow("P33") << 128 << "P33"
                             << "Prepar3D v3";
        QTest::newRow("P34") << 256 << "P34"
                             << "Prepar3D v4";
        QTest::newRow("XP9") << 1024 << "XP9"
                             << "X-Plane 9";
        QTest::newRow("XP10") << 2048 << "XP10"
                              << "X-Plane 10";
        QTest::newRow("XP11") << 4096 << "XP11"
                              << "X-Plane 11";
        QTest::newRow("TOOL") << 32768 << "TOOL"
                              << "Flight Simulator Tool";
        QTest::newRow("USER") << 1048576 << "USER"
                              << "User Defined Folder";
    }
    void simulators() {
        QFETCH(int, bit);
        QFETCH(QString, code);
        QFETCH(QString, name);
        // translateSimulator is overloaded: a QString gives the bit, an int gives the code. The
        // types of the fetched variables pick the overload, so the two columns must keep their
        // types.
        QCOMPARE(CTranslator::translateSimulator(code), bit);
        QCOMPARE(CTranslator::translateSimulator(bit), code);
        QCOMPARE(CTranslator::translateSimulatorFull(bit), name);
        // Code to bit and back, as "XP11" to 4096 to "XP11"; two codes sharing one bit would fail
        // here.
        QCOMPARE(CTranslator::translateSimulator(CTranslator::translateSimulator(code)), code);
    }

    void unknownSimulators_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("bit");
        // The two columns are separate inputs without an entry, put in one row to save a second
        // table; the code is not the translation of the bit beside it.
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("lower case") << "xp11" << 3;
        QTest::newRow("padded") << " FSX" << 8;
        // 1 | 2 is 3, FS9 and FSX together. The number is looked up whole and not split into its
        // bits, so a combination counts as unknown.
        QTest::newRow("combination") << "other" << (1 | 2);
        QTest::newRow("negative") << "FS10" << -1;
    }
    void unknownSimulators() {
        QFETCH(QString, code);
        QFETCH(int, bit);
        QCOMPARE(CTranslator::translateSimulator(code), 1048576);
        QCOMPARE(CTranslator::translateSimulator(bit), QString("USER"));
        // The fallback does not keep its input: 8 becomes "USER", and "USER" becomes 1048576.
        QCOMPARE(CTranslator::translateSimulator(CTranslator::translateSimulator(bit)), 1048576);
        QCOMPARE(CTranslator::translateSimulatorFull(bit), QString("User Defined Folder"));
    }

    void platforms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::newRow("LINUX") << "LINUX" << 2;
        QTest::newRow("MAC") << "MAC" << 1;
        QTest::newRow("WINDOWS") << "WINDOWS" << 0;
        // The match is case-sensitive, and text without a match gives 0, the same number as
        // WINDOWS, so a caller cannot tell the two apart.
        QTest::newRow("mac") << "mac" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void platforms() {
        QFETCH(QString, text);
        QFETCH(int, code);
        QCOMPARE(CTranslator::translatePlatform(text), code);
    }

    void platformTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "WINDOWS";
        QTest::newRow("1") << 1 << "MAC";
        QTest::newRow("2") << 2 << "LINUX";
        // Numbers fall back the other way from texts: 7 and -1 give LINUX, while an unmatched text
        // gives the number of WINDOWS.
        QTest::newRow("7") << 7 << "LINUX";
        QTest::newRow("-1") << -1 << "LINUX";
    }
    void platformTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(CTranslator::translatePlatform(code), text);
    }

    void errorLevels_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "Error";
        QTest::newRow("1") << 1 << "Debug";
        QTest::newRow("2") << 2 << "Information";
        QTest::newRow("3") << 3 << "Information";
        // Level 4 has an empty name of its own; the numbers outside the named range, such as 9 and
        // -3, give "Error" instead.
        QTest::newRow("4") << 4 << "";
        QTest::newRow("5") << 5 << "Warning";
        QTest::newRow("6") << 6 << "Warning";
        QTest::newRow("7") << 7 << "Error";
        QTest::newRow("8") << 8 << "Error";
        QTest::newRow("9") << 9 << "Error";
        QTest::newRow("-3") << -3 << "Error";
    }
    void errorLevels() {
        QFETCH(int, level);
        QFETCH(QString, name);
        QCOMPARE(CTranslator::translateErrorLevel(level), name);
    }

    void colours_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("colour");
        // Spacing and punctuation are part of each expected string, because QCOMPARE matches the
        // whole text.
        QTest::newRow("error") << 0 << "rgb(211, 55, 50)";
        QTest::newRow("outdated") << 1 << "rgb(162, 100, 14)";
        QTest::newRow("backup") << 2 << "rgb(86, 61, 124);";
        QTest::newRow("current") << 3 << "rgb(56, 129, 56)";
        QTest::newRow("updating") << 4 << "rgb(30, 123, 151)";
        QTest::newRow("not updated") << 5 << "rgb(114,114,114)";
        // A status outside 0 to 5 gives an empty string, not a default colour.
        QTest::newRow("6") << 6 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void colours() {
        QFETCH(int, status);
        QFETCH(QString, colour);
        QCOMPARE(CTranslator::translateColor(status), colour);
    }

    void smallDecisions() {
        QCOMPARE(CTranslator::pathType("C:\\x", ""), 0);
        QCOMPARE(CTranslator::pathType("", "HKLM\\Software"), 1);
        // QString treats null and empty as equal, so this accepts either form of "no folder".
        QCOMPARE(CTranslator::translateAircraftFolder(4096), QString());
    }
};

CV_TEST_MAIN(TestCTranslator)
#include "tst_ctranslator.moc"
