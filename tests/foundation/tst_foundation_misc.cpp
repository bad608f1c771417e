#include <QDir>
#include <QSettings>
#include <QtTest>

#include "foundation/cioutils.h"
#include "foundation/clanguageprovider.h"
#include "foundation/cprogramconfig.h"
#include "foundation/cproxy.h"
#include "testhome.h"

namespace {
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
        writeFile(m_dir + "/b.xml",
                  "<avVurClient><language isoCode=\"de-DE\" description=\"German\" descriptionNative=\"Deutsch\"/>"
                  "<language isoCode=\"fr-FR\" description=\"French\" descriptionNative=\"Fran\xC3\xA7"
                  "ais\"/>"
                  "</avVurClient>");
        writeFile(m_dir + "/A.xml", "<avVurClient><language isoCode=\"en-US\" description=\"English\"/></avVurClient>");
        writeFile(m_dir + "/c.xml", "<other><language isoCode=\"x\"/></other>");
        writeFile(m_dir + "/d.xml", "not xml at all");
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
        QCOMPARE(list->size(), 8);

        QDir missing(m_dir + "/none");
        QCOMPARE(provider.getLanguageFiles(missing), nullptr);
        QFileInfo none(m_dir + "/none.xml");
        QCOMPARE(provider.getLanguageFileInfo(none), nullptr);
        QFileInfo one(m_dir + "/A.xml");
        LanguageFileInfo* info = provider.getLanguageFileInfo(one);
        QVERIFY(info);
        QCOMPARE(*info->isoCode, QString("en-US"));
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
            QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
            settings.setValue("program/x", 42);
        }
        QCOMPARE(CProgramConfig::getConfigSettings("program/x").toInt(), 42);
    }
};

CV_TEST_MAIN(TestFoundationMisc)
#include "tst_foundation_misc.moc"
