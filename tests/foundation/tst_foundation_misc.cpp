/*
 * Checks the language scan, the language file path, the proxy values and the program configuration
 * inside a temporary home. init resets that home before each test function and each data row, so a
 * test writes the files or settings it needs and reads them back through the class under test.
 * settingKeys_data feeds settingKeys one row per setting, which is checked first while absent and
 * then after it is stored. The proxy values are static, so they outlast the object that set them.
 */
#include <QDir>
#include <QSettings>
#include <QtTest>

#include "foundation/cioutils.h"
#include "foundation/clanguageprovider.h"
#include "foundation/cprogramconfig.h"
#include "foundation/cproxy.h"
#include "testhome.h"

namespace {
// A failed QVERIFY here marks the test as failed but leaves only this helper, so the calling test
// goes on. The QFile closes as it goes out of scope, which writes the bytes out before the caller
// reads them.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
}  // namespace

class TestFoundationMisc : public QObject {
    Q_OBJECT
    QString m_dir;

private Q_SLOTS:
    void init() {
        cvtest::resetTemporaryHome();
        m_dir = cvtest::temporaryHome() + "/languages";
        QVERIFY(QDir().mkpath(m_dir));
    }

    void languageCatalogue() {
        // Two languages in one file still give one entry, from the first element: index 1 is de-DE
        // and fr-FR is not listed. The literal is broken after \xA7 because a hex escape takes
        // every hex digit that follows, and the a of ais is one.
        writeFile(m_dir + "/b.xml",
                  "<avVurClient><language isoCode=\"de-DE\" description=\"German\" descriptionNative=\"Deutsch\"/>"
                  "<language isoCode=\"fr-FR\" description=\"French\" descriptionNative=\"Fran\xC3\xA7"
                  "ais\"/>"
                  "</avVurClient>");
        // Written after b.xml yet expected at index 0, so the order does not come from the time of
        // writing. The missing descriptionNative has to read as an empty string behind a valid
        // pointer.
        writeFile(m_dir + "/A.xml", "<avVurClient><language isoCode=\"en-US\" description=\"English\"/></avVurClient>");
        // Another root element, like the unparsable text of d.xml, keeps the entry but leaves its
        // values empty, so being listed does not mean that a file holds a usable language.
        writeFile(m_dir + "/c.xml", "<other><language isoCode=\"x\"/></other>");
        writeFile(m_dir + "/d.xml", "not xml at all");
        // The right root under another extension: this file is not listed, which makes the count 4
        // and not 5.
        writeFile(m_dir + "/e.txt", "<avVurClient/>");

        CLanguageProvider provider;
        QDir folder(m_dir);
        QList<LanguageFileInfo*>* list = provider.getLanguageFiles(folder);
        QVERIFY(list);
        QCOMPARE(list->size(), 4);
        QCOMPARE(*list->at(0)->isoCode, QString("en-US"));
        QCOMPARE(*list->at(0)->description, QString("English"));
        QCOMPARE(*list->at(0)->descriptionNative, QString());
        QCOMPARE(*list->at(1)->isoCode, QString("de-DE"));
        QCOMPARE(*list->at(1)->descriptionNative, QString("Deutsch"));
        QCOMPARE(*list->at(1)->filePath, m_dir + "/b.xml");
        for (int i : {2, 3}) {
            QCOMPARE(*list->at(i)->isoCode, QString());
            QCOMPARE(*list->at(i)->description, QString());
            QVERIFY(list->at(i)->filePath->endsWith(".xml"));
        }
        // A second scan appends.
        QCOMPARE(provider.getLanguageFiles(folder), list);
        // 4 + 4: the provider returns the same list and adds the known files again, so an earlier
        // result grows under its holder.
        QCOMPARE(list->size(), 8);

        // A folder that does not exist gives nullptr, whereas emptyFolderGivesTheList expects a
        // list without entries; callers have to tell the two apart.
        QDir missing(m_dir + "/none");
        QCOMPARE(provider.getLanguageFiles(missing), nullptr);
        QFileInfo none(m_dir + "/none.xml");
        QCOMPARE(provider.getLanguageFileInfo(none), nullptr);
        QFileInfo one(m_dir + "/A.xml");
        LanguageFileInfo* info = provider.getLanguageFileInfo(one);
        QVERIFY(info);
        QCOMPARE(*info->isoCode, QString("en-US"));
        // The single info is the caller's to delete, unlike the list, which the provider goes on
        // using.
        delete info;
    }

    void emptyFolderGivesTheList() {
        CLanguageProvider provider;
        QDir folder(m_dir);
        QList<LanguageFileInfo*>* list = provider.getLanguageFiles(folder);
        QVERIFY(list);
        QVERIFY(list->isEmpty());
    }

    void languageFilePath() {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cvtest::temporaryHome()));
        writeFile(m_dir + "/de-DE.qm", "qm");
        QCOMPARE(CIOUtils::Path::languageFilePath("de-DE"), cvtest::temporaryHome() + "/languages/de-DE.qm");
        // No fr-FR.qm was written, so the path falls back to en-US.qm; that file is absent here
        // too, so the fallback is returned even when missing.
        QCOMPARE(CIOUtils::Path::languageFilePath("fr-FR"), cvtest::temporaryHome() + "/languages/en-US.qm");
        QDir::setCurrent(previous);
    }

    void proxyValuesAreClassWide() {
        CUserCredential two("ann", "secret");
        QCOMPARE(two.domain, QString());
        const CUserCredential copy = two.clone();
        QCOMPARE(copy.username, QString("ann"));
        QCOMPARE(copy.password, QString("secret"));
        QCOMPARE(copy.domain, QString());

        // These hold only while no CProxy has been built in this process; an earlier test that
        // builds one would break them.
        QCOMPARE(CProxy::m_proxyAddress, QString());
        QCOMPARE(CProxy::m_port, 0);
        CUserCredential three("bob", "pw", "corp");
        CProxy first("10.0.0.1", 8080, 1, two);
        CProxy second("10.0.0.2", 3128, 2, three);
        QCOMPARE(CProxy::m_proxyAddress, QString("10.0.0.2"));
        QCOMPARE(CProxy::m_port, 3128);
        QCOMPARE(CProxy::m_type, 2);
        QCOMPARE(CProxy::m_userCredential.domain, QString("corp"));
        CProxy copied(first);
        QCOMPARE(CProxy::m_proxyAddress, QString("10.0.0.2"));
    }

    void programConfig() {
        QVERIFY(!CProgramConfig::getConfigSettings("program/x").isValid());
        {
            // The inner scope ends the QSettings object, whose destructor writes pending changes
            // to the file, before the value is read through CProgramConfig.
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            settings.setValue("program/x", 42);
        }
        QCOMPARE(CProgramConfig::getConfigSettings("program/x").toInt(), 42);
    }

    // Users' files hold these names and the program reads these defaults while a key is
    // absent: a renamed key or a changed default fails here.
    void settingKeys_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<QVariant>("written");
        auto row = [](ESettingKey setting, const char* stored, QVariant fallback, QVariant written) {
            QTest::newRow(stored) << int(setting) << QString::fromLatin1(stored) << fallback << written;
        };
        // A valid QVariant holding an empty string, not the invalid QVariant() that settingKeys
        // passes as its own fallback.
        const QVariant none = QString();
        row(SETTING_SERVER_ADDRESS, "server/address", QString("https://api.aerovanta.com"), QString("http://h:1"));
        row(SETTING_SERVER_REGION, "server/region", none, QString("EU"));
        row(SETTING_TOKEN, "program/token", none, QString("t"));
        // The fallback is the number 0 although the stored user is text, so text() gives "0" and
        // not an empty string while the key is absent.
        row(SETTING_USER, "program/user", 0, QString("u"));
        row(SETTING_VERSION, "program/version", none, QString("1.0"));
        row(SETTING_CYCLE_HASH, "program/cyclehash", none, QString("h"));
        row(SETTING_CHUNK_SIZE, "program/chunksize", 16, 3);
        row(SETTING_BACKUP_PATH, "program/backuppath", none, QString("/b"));
        row(SETTING_AUTO_BACKUP, "program/autobackup", true, false);
        row(SETTING_REMOVE_OLD_BACKUP, "program/removeoldbackup", false, true);
        row(SETTING_AUTO_START, "program/autostart", true, false);
        row(SETTING_REMEMBER_SORTING, "program/remembersorting", false, true);
        row(SETTING_UPDATE_INTERVAL, "program/updateinterval", 1, 7);
        row(SETTING_USE_THEME, "program/usetheme", true, false);
        row(SETTING_SORT_BY, "program/sortby", 4, 9);
        row(SETTING_ASK_SCAN, "program/askscanifnoaddonmapped", true, false);
        row(SETTING_ASK_XPLANE_PATH, "program/askforxplanepath", true, false);
        row(SETTING_PROXY_ENABLED, "proxy/enableproxy", false, true);
        row(SETTING_PROXY_ADDRESS, "proxy/ipaddress", none, QString("p"));
        row(SETTING_PROXY_PORT, "proxy/port", 80, 3128);
        row(SETTING_PROXY_USE_AUTH, "proxy/useauth", false, true);
        row(SETTING_PROXY_USERNAME, "proxy/username", none, QString("n"));
        row(SETTING_PROXY_PASSWORD, "proxy/password", none, QString("x"));
        row(SETTING_PROXY_DOMAIN, "proxy/domain", none, QString("d"));
        row(SETTING_DISABLED_SIMULATORS, "simulators/disable", 0, 6);
        row(SETTING_WINDOW_GEOMETRY, "window/geometry", QRect(0, 0, 960, 700), QRect(5, 6, 700, 500));
        row(SETTING_WINDOW_STATE, "window/state", 0, 2);
        row(SETTING_DEFAULT_KEY, "security/defaultkey", QString("157d598113cb59b9d162b23e6820b7a5"), QString("00"));
        row(SETTING_PASSWORD_SALT, "security/passwordsalt",
            QString("HF01BD8klUoR01xxkQejPojJ4V4zKd2aAoUaQDzViLfGLMO2vW3WRZUYcVpS9jsXidGIz9Xp2225AnMITxhZzNTSmSQl8YTZ"),
            QString("s"));
        row(SETTING_USER_RECORD_KEY, "security/userrecordkey",
            QString("435bf02a8054c6016bb975e390b0217fb7979d164a77cdf2cb95d2fab82a4562075555d9b1"), QString("01"));
        // One row per key: a key added to the table without a row here fails.
        static_assert(SETTING_COUNT == 30, "every key of the table needs its row above");
    }

    void settingKeys() {
        QFETCH(int, setting);
        QFETCH(QString, stored);
        QFETCH(QVariant, fallback);
        QFETCH(QVariant, written);
        const auto key = ESettingKey(setting);
        QCOMPARE(CProgramConfig::key(key), stored);
        QCOMPARE(CProgramConfig::defaultValue(key), fallback);
        QVERIFY(!CProgramConfig::contains(key));
        QCOMPARE(CProgramConfig::value(key), fallback);
        QCOMPARE(CProgramConfig::text(key), fallback.toString());
        // A fallback passed by the caller wins over the table's default, even an invalid one.
        QCOMPARE(CProgramConfig::value(key, QVariant()), QVariant());
        {
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            settings.setValue(stored, written);
        }
        QVERIFY(CProgramConfig::contains(key));
        QCOMPARE(CProgramConfig::value(key, fallback).toString(), written.toString());
        // The conversions have to match QVariant's: a stored 3 gives true and 3, a stored EU gives
        // true and 0.
        QCOMPARE(CProgramConfig::flag(key), written.toBool());
        QCOMPARE(CProgramConfig::number(key), written.toInt());
        QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
        QCOMPARE(CProgramConfig::value(settings, key), settings.value(stored));
    }

    void settingGroups() {
        QCOMPARE(CProgramConfig::simulatorRootKey("XP11"), QString("simulators/XP11"));
        QCOMPARE(CIOUtils::Path::simulatorConfigKey(4096), QString("simulators/XP11"));
        QCOMPARE(CProgramConfig::checkedRowsGroup(), QString("mapping"));
        QCOMPARE(CProgramConfig::checkedRowKey("{a}"), QString("mapping/{a}"));
    }
};

CV_TEST_MAIN(TestFoundationMisc)
#include "tst_foundation_misc.moc"
