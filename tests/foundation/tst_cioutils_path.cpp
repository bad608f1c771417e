/*
 * Checks the exact strings, settings and folder permissions that CIOUtils::Path and
 * CStringUtils::trimDirectory produce. Most tests save a setting or simulator root, call the
 * function under test and compare the result, so the settings file, the temporary home and the
 * process environment are their shared state. QtTest calls init() before every test function and
 * again before every data row, so each case must set up what it needs. Functions ending in _data
 * fill the rows that the function of the same base name fetches by column name.
 */
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"
#include "testhome.h"

namespace {
QString home() {
    return cvtest::temporaryHome();
}

// An empty location list yields an empty string instead of an out-of-range access. Expected values
// come from the same Qt lookup at run time, so the rows hold on machines with different standard
// folders.
QString first(QStandardPaths::StandardLocation location) {
    return QStandardPaths::standardLocations(location).value(0);
}

// Writes the file directly, so a test can plant values that saveSimulatorPath would not keep, such
// as a root made of spaces. The part of the key before the slash becomes the INI section.
void storeSetting(const QString& key, const QVariant& value) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

// A missing key gives an invalid QVariant, which lets simulatorRoots() tell a removed entry from
// one stored as an empty string.
QVariant storedSetting(const QString& key) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    return settings.value(key);
}

// Environment entries that the Windows placeholders read; none is set normally.
const char* const kWindowsVariables[] = {"SystemDrive", "HOMEDRIVE", "PUBLIC", "commonprogramfiles(x86)",
                                         "commonprogramfiles"};
}  // namespace

class TestCIOUtilsPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // placeholders() sets variables with qputenv and does not restore them. Without the unset
    // loop, a row such as "PUBLIC=/pub" would change the result of the rows after it. A new row
    // that uses another variable needs its name in kWindowsVariables.
    void init() {
        cvtest::resetTemporaryHome();
        for (const char* name : kWindowsVariables) qunsetenv(name);
    }

    void locations() {
        using P = CIOUtils::Path;
        const QString data = home() + "/aerovanta/cyclevane/";
        QCOMPARE(P::defaultDataPath(), data);
        QCOMPARE(P::defaultConfigPath(), data + "settings.conf");
        QCOMPARE(P::defaultDataIndexPath(), data + "data.index");
        QCOMPARE(P::defaultMappingFilePath(), data + "mapping.index");
        QCOMPARE(P::defaultBackupDirectory(), data + "backup");
        QCOMPARE(P::defaultBackupIndexFilePath(), data + "backup/backup.index");
        QCOMPARE(P::programDataPath(), home() + "/");
        // The free function returns the folder without the trailing slash that the Path function
        // of the same name adds.
        QCOMPARE(CIOUtils::defaultDataPath(), home() + "/aerovanta/cyclevane");
        QCOMPARE(P::tempPath(), first(QStandardPaths::TempLocation) + "/Aerovanta\\");
        // Must stay ahead of the defaultLogPath call: the getters above only build strings, while
        // defaultLogPath creates the logs folder and with it the data folder.
        QVERIFY(!QFileInfo::exists(data));
        QCOMPARE(P::defaultLogPath("run.log"), data + "logs/run.log");
        QVERIFY(QFileInfo(data + "logs").isDir());
    }

    // A blank setting falls back to the default folder; any other value is used untrimmed.
    void backupFolderSetting() {
        using P = CIOUtils::Path;
        storeSetting("program/backuppath", "   ");
        QCOMPARE(P::defaultBackupDirectory(), P::defaultDataPath() + "backup");
        storeSetting("program/backuppath", "/mnt/backups  ");
        QCOMPARE(P::defaultBackupDirectory(), QString("/mnt/backups  "));
        // A relative folder lies in the data folder, wherever the program was started.
        storeSetting("program/backuppath", "  /mnt/backups  ");
        // The leading spaces mean that the value does not start with a slash, so it counts as
        // relative and is appended to the data folder with its spaces intact.
        QCOMPARE(P::defaultBackupDirectory(), P::defaultDataPath() + "  /mnt/backups  ");
        storeSetting("program/backuppath", "my backups");
        QCOMPARE(P::defaultBackupDirectory(), P::defaultDataPath() + "my backups");
        storeSetting("program/backuppath", "/mnt/other");
        QCOMPARE(P::defaultBackupIndexFilePath(), QString("/mnt/other/backup.index"));
    }

    // The presence of the key decides, not its content: the default applies only while nothing is
    // stored, and a stored empty string comes back empty. The backup folder differs, since a blank
    // value there means the default.
    void serverAddress() {
        QCOMPARE(CIOUtils::Path::serverUrl(), QString("https://api.aerovanta.com"));
        storeSetting("server/address", "http://127.0.0.1:8080");
        QCOMPARE(CIOUtils::Path::serverUrl(), QString("http://127.0.0.1:8080"));
        storeSetting("server/address", "");
        QCOMPARE(CIOUtils::Path::serverUrl(), QString());
    }

    void settingsFileIsPrivate() {
        CIOUtils::Path::secureSettingsFile();  // nothing there yet: makes the private folder only
        const QString folder = QDir::cleanPath(CIOUtils::Path::defaultDataPath());
        // Qt keeps owner, user, group and other rights in one hex digit each. The mask drops the
        // owner digit, which repeats the user's rights on Unix, so 0x0700 means full access for
        // the user and none for group and others.
        QCOMPARE(QFileInfo(folder).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
        QVERIFY(!QFile::exists(CIOUtils::Path::defaultConfigPath()));
        // Opens the folder to group and others, so the next check proves that saving a simulator
        // path tightens an existing folder too, not just a new one.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
        CIOUtils::Path::saveSimulatorPath(SIM_XP11, "/sims/x");
        QCOMPARE(QFileInfo(folder).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
        QCOMPARE(QFileInfo(CIOUtils::Path::defaultConfigPath()).permissions() & 0x0777,
                 QFileDevice::Permissions(0x0600));
    }

    // The scratch folder is "<temp>/Aerovanta", private to the user; a link or a foreign
    // entry under that name is never used: the process gets a fresh private folder.
    void scratchFolder() {
        const QString temp = QDir::cleanPath(first(QStandardPaths::TempLocation));
        const QString wanted = temp + "/Aerovanta";
        // QFileInfo follows links for isDir() and permissions(), so a link to a private folder
        // would pass both. The isSymLink() test is what rejects it.
        auto isPrivate = [](QString const& path) {
            const QFileInfo info(path);
            return info.isDir() && !info.isSymLink() &&
                   (info.permissions() & 0x0777) == QFileDevice::Permissions(0x0700);
        };
        QCOMPARE(CIOUtils::Path::scratchFolder(), wanted);
        QVERIFY(isPrivate(wanted));
        // Made open to others by an earlier version: closed again.
        QFile::setPermissions(wanted, QFileDevice::Permissions(0x7755));
        QCOMPARE(CIOUtils::Path::scratchFolder(), wanted);
        QVERIFY(isPrivate(wanted));

        // The real folder has to go first, because QFile::link fails when the link name is already
        // taken.
        QVERIFY(QDir(wanted).removeRecursively());
        const QString elsewhere = home() + "/someone-elses";
        QVERIFY(QDir().mkpath(elsewhere));
        // The first argument is the target and the second the name of the new link, so the wanted
        // scratch name now leads to the other folder.
        QVERIFY(QFile::link(elsewhere, wanted));
        const QString fallback = CIOUtils::Path::scratchFolder();
        QVERIFY2(fallback.startsWith(temp + "/Aerovanta-"), qPrintable(fallback));
        QVERIFY(isPrivate(fallback));
        QCOMPARE(CIOUtils::Path::scratchFolder(), fallback);  // once per process
        // The link must be left in place, and its target must still be empty: nothing was written
        // through it.
        QVERIFY(QFileInfo(wanted).isSymLink());
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // Only backslashes are treated as separators: runs shrink to one and a final one is added.
    // Each backslash is escaped here, so "a\\\\\\\\b" is a, four backslashes, b, and becomes a\b\.
    // A path of nothing but backslashes becomes empty, not a single backslash.
    void normalizeDirectory_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("lone backslash") << "\\"
                                        << "";
        QTest::newRow("run of backslashes") << "\\\\\\"
                                            << "";
        QTest::newRow("four between") << "a\\\\\\\\b"
                                      << "a\\b\\";
        QTest::newRow("slashes") << "/Users/ann/x"
                                 << "/Users/ann/x\\";
        QTest::newRow("already") << "C:\\x\\"
                                 << "C:\\x\\";
        // A final slash does not count as a terminator, so the backslash is added after it.
        QTest::newRow("trailing slash") << "/x/"
                                        << "/x/\\";
    }
    void normalizeDirectory() {
        QFETCH(QString, path);
        QFETCH(QString, normalized);
        QCOMPARE(CIOUtils::Path::normalizeDirectory(path), normalized);
    }

    // The parts are joined with a slash and the result is cleaned: "/a/b" and "../c/./d/" form
    // "/a/b/../c/./d/", which reduces to "/a/c/d". An empty folder therefore gives an absolute
    // path.
    void appendPath_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("joined");
        QTest::newRow("empty folder") << ""
                                      << "name"
                                      << "/name";
        QTest::newRow("slash folder") << "/a/"
                                      << "name"
                                      << "/a/name";
        // A backslash is ordinary text here, so the slash is still inserted after it.
        QTest::newRow("backslash folder") << "C:\\a\\"
                                          << "name"
                                          << "C:\\a\\/name";
        QTest::newRow("dots") << "/a/b"
                              << "../c/./d/"
                              << "/a/c/d";
    }
    void appendPath() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, joined);
        QCOMPARE(CIOUtils::Path::appendPath(a, b), joined);
    }

    // Characters are swapped one for one; unlike normalizeDirectory, runs are not collapsed.
    void toNativePath() {
        QCOMPARE(CIOUtils::Path::toNativePath("\\\\\\"), QString("///"));
        QCOMPARE(CIOUtils::Path::toNativePath("C:\\a/b"), QString("C:/a/b"));
    }

    void simulatorRoots() {
        using P = CIOUtils::Path;
        P::saveSimulatorPath(SIM_FS9, "  /fs9  ");
        QCOMPARE(P::findConfigPath(SIM_FS9), QString("  /fs9  "));
        QCOMPARE(storedSetting("simulators/FS9").toString(), QString("  /fs9  "));
        // Saving only spaces removes the key, after which the lookup returns an empty string.
        P::saveSimulatorPath(SIM_FS9, "   ");
        QVERIFY(!storedSetting("simulators/FS9").isValid());
        QCOMPARE(P::findConfigPath(SIM_FS9), QString());

        P::saveSimulatorPath(SIM_TOOL, "/tools");
        QCOMPARE(P::findConfigPath(SIM_TOOL), QString("/tools"));
        // The saved root is not reported here, although findConfigPath has just returned it.
        QCOMPARE(P::simulatorDefaultPath(SIM_TOOL, false), QString());
        P::saveSimulatorPath(SIM_USER, "/user");
        // An id that matches no simulator falls back to the root saved for SIM_USER.
        QCOMPARE(P::findConfigPath(12345), QString("/user"));
        QCOMPARE(P::simulatorDefaultPath(SIM_USER, false), QString());
        P::saveSimulatorPath(SIM_P34, "/p34");
        QCOMPARE(P::simulatorDefaultPath(SIM_P34, true), QString("/p34"));
    }

    // The setting is a bit mask. Passing true adds the given bits and false clears just those, so
    // clearing SIM_FSX leaves SIM_XP11 set.
    void disableAutoSearch() {
        using P = CIOUtils::Path;
        P::disableAutoSearchSimulator(SIM_FSX | SIM_XP11, true);
        QCOMPARE(storedSetting("simulators/disable").toInt(), SIM_FSX | SIM_XP11);
        P::disableAutoSearchSimulator(SIM_FSX, false);
        QCOMPARE(storedSetting("simulators/disable").toInt(), int(SIM_XP11));
    }

    void fileMappingNames() {
        using P = CIOUtils::Path;
        const QUuid guid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
        // The file name is the GUID in lower case without its braces.
        QCOMPARE(P::addonGuidToFilename(guid), QString("6f9619ff-8b86-d011-b42d-00c04fc964ff.index"));
        QCOMPARE(P::xmlFilenameByGuid("/a/b/", guid), QString("/a/b/6f9619ff-8b86-d011-b42d-00c04fc964ff.index"));
        QCOMPARE(P::xmlFilenameByFilename("/a", "x.index"), QString("/a/x.index"));
        // The match is case-sensitive, so the lower-case token remains as text.
        QCOMPARE(P::translateFullPath("[SIMROOT]\\a[simroot]", "/r"), QString("/r\\a[simroot]"));
    }

    // Simulator 4096 resolves to the /sims/X11 root saved in placeholders(). A path in which
    // nothing is resolved comes back unchanged, while most resolved ones gain a final backslash.
    void placeholders_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("simulator");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        const QString appData = first(QStandardPaths::AppLocalDataLocation);
        QTest::newRow("no placeholder") << "C:\\plain\\dir" << 4096 << none << "C:\\plain\\dir";
        QTest::newRow("lower case is text") << "[home]\\x" << 4096 << none << "[home]\\x";
        QTest::newRow("unknown word") << "[FOO]x" << 4096 << none << "[FOO]x";
        QTest::newRow("simroot alone") << "[SIMROOT]" << 4096 << none << "/sims/X11\\";
        QTest::newRow("simroot relative") << "[SIMROOT]\\Aircraft\\a" << 4096 << none << "/sims/X11/\\Aircraft\\a\\";
        // Every token is cut out and the remaining text follows the root once: "a", "b" and "c"
        // become "/sims/X11/" plus "abc".
        QTest::newRow("simroot twice") << "a[SIMROOT]b[SIMROOT]c" << 4096 << none << "/sims/X11/abc\\";
        QTest::newRow("simroot unset") << "[SIMROOT]\\x" << 1 << none << "";
        QTest::newRow("simroot tool") << "[SIMROOT]\\x" << 32768 << none << "";
        QTest::newRow("simroot user") << "[SIMROOT]\\x" << 1048576 << none << "";
        // [NONE] empties the whole result, even beside a token that could be resolved.
        QTest::newRow("none after simroot") << "[SIMROOT][NONE]" << 4096 << none << "";
        QTest::newRow("none") << "x\\[NONE]" << 4096 << none << "";
        QTest::newRow("systemdrive unset") << "[SYSTEMDRIVE]\\x" << 4096 << none << "[SYSTEMDRIVE]\\x";
        QTest::newRow("systemdrive stays, home resolves")
            << "[SYSTEMDRIVE]x[HOME]" << 4096 << none << "[SYSTEMDRIVE]x" + first(QStandardPaths::HomeLocation) + "\\";
        QTest::newRow("systemdrive") << "[SYSTEMDRIVE]Games" << 4096 << QStringList{"SystemDrive=C:"} << "C:/Games";
        QTest::newRow("homedrive") << "[SYSTEMDRIVE]Games" << 4096 << QStringList{"HOMEDRIVE=D:"} << "D:/Games";
        // An unset variable falls back to the local data folder, but in the next row a variable
        // that is set and empty counts as a value, leaving just "x".
        QTest::newRow("public from data folder") << "[PUBLIC]\\x" << 4096 << none << appData + "\\x\\";
        QTest::newRow("public empty entry") << "[PUBLIC]x" << 4096 << QStringList{"PUBLIC="} << "x";
        QTest::newRow("public entry") << "[PUBLIC]/x" << 4096 << QStringList{"PUBLIC=/pub"} << "/pub/x";
        QTest::newRow("programdata") << "[PROGRAMDATA]\\x" << 4096 << none << "";
        QTest::newRow("common files relative") << "[COMMONPROGRAMFILES(X86)]\\Vendor" << 4096 << none << "\\Vendor\\";
        QTest::newRow("common files alone") << "[COMMONPROGRAMFILES(X86)]" << 4096 << none << "";
        QTest::newRow("common files from environment")
            << "[COMMONPROGRAMFILES(X86)]/V" << 4096 << QStringList{"commonprogramfiles=/cpf/"} << "/cpf/V\\";
        // The x86 variable wins although it is set last, so the order of the entries does not
        // matter.
        QTest::newRow("common files x86 first")
            << "[COMMONPROGRAMFILES(X86)]" << 4096 << QStringList{"commonprogramfiles=/b", "commonprogramfiles(x86)=/a"}
            << "/a\\";
        // Once [APPDATA] is resolved, [HOME] is left as literal text, even though it stands first
        // in the path.
        QTest::newRow("appdata before home") << "[HOME]x[APPDATA]" << 4096 << none << "[HOME]x" + appData + "\\";
        QTest::newRow("shared cache is its own")
            << "[APPCACHESHARED]" << 4096 << none << first(QStandardPaths::GenericCacheLocation) + "\\";
        QTest::newRow("cache") << "[APPCACHE]" << 4096 << none << first(QStandardPaths::CacheLocation) + "\\";
        QTest::newRow("config shared") << "[APPCONFIGSHARED]" << 4096 << none
                                       << first(QStandardPaths::GenericConfigLocation) + "\\";
        QTest::newRow("config") << "[APPCONFIG]" << 4096 << none << first(QStandardPaths::ConfigLocation) + "\\";
        QTest::newRow("data shared") << "[APPDATASHARED]" << 4096 << none
                                     << first(QStandardPaths::GenericDataLocation) + "\\";
        QTest::newRow("desktop") << "[DESKTOP]" << 4096 << none << first(QStandardPaths::DesktopLocation) + "\\";
        QTest::newRow("documents") << "[DOCUMENTS]/a" << 4096 << none
                                   << first(QStandardPaths::DocumentsLocation) + "/a\\";
        QTest::newRow("downloads") << "[DOWNLOADS]" << 4096 << none << first(QStandardPaths::DownloadLocation) + "\\";
        QTest::newRow("runtime") << "[RUNTIME]" << 4096 << none << first(QStandardPaths::RuntimeLocation) + "\\";
        QTest::newRow("temp") << "[TEMP]\\t" << 4096 << none << first(QStandardPaths::TempLocation) + "\\t\\";
    }
    void placeholders() {
        QFETCH(QString, path);
        QFETCH(int, simulator);
        QFETCH(QStringList, environment);
        QFETCH(QString, expected);
        // The roots are saved anew for each row because init() has reset the home since the
        // previous one.
        CIOUtils::Path::saveSimulatorPath(SIM_XP11, "/sims/X11");
        CIOUtils::Path::saveSimulatorPath(SIM_TOOL, "/tools");
        CIOUtils::Path::saveSimulatorPath(SIM_USER, "/user");
        for (const QString& entry : environment) {
            // Splits at the first equals sign, so "PUBLIC=" sets the variable to an empty value
            // instead of leaving it unset.
            const int eq = entry.indexOf('=');
            qputenv(entry.left(eq).toLocal8Bit().constData(), entry.mid(eq + 1).toLocal8Bit());
        }
        // The platform code changes nothing.
        for (int platform : {0, 1, 2})
            QCOMPARE(CIOUtils::Path::translateDirectory(path, simulator, platform), expected);
    }

    void commonProgramFiles() {
        QCOMPARE(CIOUtils::Path::commonProgramFilesPath(), QString());
        qputenv("CommonProgramFiles", "/mixed");  // the Windows spelling does not match here
        QCOMPARE(CIOUtils::Path::commonProgramFilesPath(), QString());
        // Has to be undone by hand, as init() clears only the lower-case spelling.
        qunsetenv("CommonProgramFiles");
        QCOMPARE(CIOUtils::Path::findRegistryValue("a", "b", "c", "d", true), QString());
    }

    void displayForm_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("display");
        QTest::newRow("under root") << "/sims/X/Aircraft/a"
                                    << "<XP11>/Aircraft/a/";
        QTest::newRow("root in other case") << "/SIMS/x/Aircraft"
                                            << "<XP11>/Aircraft/";
        QTest::newRow("root itself") << "/sims/X"
                                     << "<XP11>/";
        QTest::newRow("root with separator") << "/sims/X/"
                                             << "<XP11>/";
        // The root is matched as a plain text prefix, with no check for the end of a name:
        // "/sims/X" is cut from "/sims/Xtra/b" and "tra/b" remains.
        QTest::newRow("prefix of a name") << "/sims/Xtra/b"
                                          << "<XP11>/tra/b/";
        QTest::newRow("prepar3d") << "/p3d/x"
                                  << "<P3D>/x/";
        // Both /games/sim and /games/sim/fsx match; FS9 is tried first, so the longer FSX root
        // does not win.
        QTest::newRow("first in order wins") << "/games/sim/fsx/a"
                                             << "<FS9>/fsx/a/";
        QTest::newRow("blank root ignored") << "/a   b"
                                            << "/a   b/";
        QTest::newRow("empty") << ""
                               << "/";
        QTest::newRow("backslashes") << "C:\\\\Games\\x"
                                     << "C:/Games/x/";
        QTest::newRow("mixed doubled") << "//a\\/b"
                                       << "/a/b/";
    }
    void displayForm() {
        QFETCH(QString, path);
        QFETCH(QString, display);
        using P = CIOUtils::Path;
        P::saveSimulatorPath(SIM_XP11, "/sims/X");
        P::saveSimulatorPath(SIM_P3D, "/p3d");
        P::saveSimulatorPath(SIM_FS9, "/games/sim");
        P::saveSimulatorPath(SIM_FSX, "/games/sim/fsx");
        // Stored directly because saveSimulatorPath would remove a blank root. If it were used,
        // the three spaces in the "/a   b" row would match it.
        storeSetting("simulators/XP10", "   ");
        P::saveSimulatorPath(SIM_TOOL, "/a");  // tool roots are never replaced
        QCOMPARE(P::replaceToPlaceHolder(path), display);
        // The limit of 1000 exceeds every row's length, so only the conversion to display form is
        // left to compare.
        QCOMPARE(P::trimDirectoryA(path, 1000), display);
    }

    // The first and last names are always kept, so the maximum is a target and not a hard limit:
    // "aa/bb/.../cc/dd" has 15 characters for a maximum of 10. Shortened results lose the outer
    // slashes that a path which fits retains.
    void shortening_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shortened");
        QTest::newRow("fits") << "/short/x" << 20 << 3 << "/short/x/";
        // With only two names there is no middle to leave out, so the path stays whole despite the
        // maximum of 2.
        QTest::newRow("two names") << "/aaaaaaaaaa/bbbbbbbbbbbbb" << 2 << 3 << "/aaaaaaaaaa/bbbbbbbbbbbbb/";
        QTest::newRow("three names") << "/a/b/c" << 3 << 3 << "a/.../c";
        QTest::newRow("three longer than before") << "/a/b/c" << 5 << 3 << "a/.../c";
        QTest::newRow("four names fit") << "/aa/bb/cc/dd" << 10 << 3 << "aa/bb/.../cc/dd";
        QTest::newRow("five names") << "/a/b/c/d/e" << 5 << 3 << "a/b/.../d/e";
        // When both neighbours of the gap do not fit, the shorter one is kept: "bb" over "ffff".
        // On a tie, as in "equal lengths", the one nearer the end stays.
        QTest::newRow("tail side shorter") << "/h/ffff/bb/t" << 8 << 3 << "h/.../bb/t";
        QTest::newRow("head side shorter") << "/h/bb/ffff/t" << 8 << 3 << "h/bb/.../t";
        QTest::newRow("equal lengths") << "/h/aaa/bbb/t" << 7 << 3 << "h/.../bbb/t";
        QTest::newRow("neither fits") << "/h/ffffffff/gggggggg/t" << 6 << 3 << "h/.../t";
        // A count of 0 removes the dots but not the separators around them.
        QTest::newRow("no fill") << "/a/b/c" << 3 << 0 << "a//c";
        QTest::newRow("empty") << "" << 0 << 3 << "/";
        // The root is replaced before shortening, so the token acts as the first name. Of the
        // inner neighbours, "B738" is shorter than "Aircraft" and is kept.
        QTest::newRow("with token") << "/sims/X/Aircraft/Brantel/B738/navdata" << 20 << 3 << "<XP11>/.../B738/navdata";
    }
    void shortening() {
        QFETCH(QString, path);
        QFETCH(int, maximum);
        QFETCH(int, count);
        QFETCH(QString, shortened);
        CIOUtils::Path::saveSimulatorPath(SIM_XP11, "/sims/X");
        QCOMPARE(CIOUtils::Path::trimDirectory(path, maximum, '.', count), shortened);
        // trimDirectoryA takes no dot count and matches the three-dot form, so rows with another
        // count are skipped.
        if (count == 3) QCOMPARE(CIOUtils::Path::trimDirectoryA(path, maximum), shortened);
    }

    void shorteningAnySeparator() {
        QCOMPARE(CStringUtils::trimDirectory("C:\\a\\b\\c", 3, '\\', '.', 3), QString("C:\\...\\c"));
        // A text that fits is returned as it is, without the final separator that the Path version
        // adds.
        QCOMPARE(CStringUtils::trimDirectory("C:\\a\\b\\c", 30, '\\', '.', 3), QString("C:\\a\\b\\c"));
        QCOMPARE(CStringUtils::trimDirectory("a-b-c", 1, '-', '*', 2), QString("a-**-c"));
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the full class definition.
CV_TEST_MAIN(TestCIOUtilsPath)
#include "tst_cioutils_path.moc"
