#pragma once

#include <QByteArray>
#include <QChar>
#include <QObject>
#include <QString>
#include <QUuid>

// Shared text operations: the stored-string cipher (Blowfish ECB, PKCS#5, Base64),
// archive passwords, MD5 text and GUID text. Static only.
class CStringUtils : public QObject {
    Q_OBJECT
public:
    ~CStringUtils() override;

    static QString encrypt(QString const& text, QString const& key);
    static QString decrypt(QString const& text, QString const& key);
    static QString filePassword(QString text);
    static QString filePasswordWithSalt(QString text);
    static QString md5(QString const& text);
    static QString guidToString(QUuid const& guid);
    static QString generateUuid();
    static bool isGuid(QString const& text);
    static QString firstLeft(QString s, QChar c, bool keep);
    static QString firstRight(QString s, QChar c, bool keep);
    static QString lastLeft(QString s, QChar c, bool keep);
    static QString lastRight(QString s, QChar c, bool keep);
    static QString ByteAarry2String(QByteArray const& bytes);
    static char* qStringToChar(QString const& text);
    static QString parseDirectory(QString const& text);
    static bool isComment(QString const& text);
    static char* webServiceEndingPoint();
    static char* webServiceAction(QString const& action);

    // The built-in keys live as settings (group "security" of "settings.conf"), each
    // with its chosen value as default; they are never logged.
    static QString defaultKey();       // "security/defaultkey", 32 hex digits
    static QString passwordSalt();     // "security/passwordsalt", 96 letters and digits
    static QString userRecordKey();    // "security/userrecordkey", 74 hex digits

private:
    CStringUtils() = default;
};
