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

    // Blowfish in ECB mode with PKCS#5 padding over the UTF-8 text; the key is hex
    // text (non-hex characters are skipped, an empty key selects defaultKey()); the
    // result is Base64. "" for an empty text or a key without hex digits.
    static QString encrypt(QString const& text, QString const& key);
    // The text that encrypt() was given; "" for an empty text and on any failure
    // (bad Base64 length, wrong key, broken padding).
    static QString decrypt(QString const& text, QString const& key);
    // Password of a backup archive: encrypt() of the MD5 text of `text` under the
    // default key (always 56 characters); "" for an empty text.
    static QString filePassword(QString text);
    static QString filePasswordWithSalt(QString text);
    static QString md5(QString const& text);
    // Lower-case GUID text without braces.
    static QString guidToString(QUuid const& guid);
    static QString generateUuid();
    static bool isGuid(QString const& text);
    static QString firstLeft(QString s, QChar c, bool keep);
    static QString firstRight(QString s, QChar c, bool keep);
    static QString lastLeft(QString s, QChar c, bool keep);
    static QString lastRight(QString s, QChar c, bool keep);
    static QString ByteAarry2String(QByteArray const& bytes);
    // UTF-8 bytes of the text as a NUL-terminated buffer allocated with new[];
    // the caller releases it with delete[].
    static char* qStringToChar(QString const& text);
    static QString parseDirectory(QString const& text);
    static bool isComment(QString const& text);
    // The web-service addresses as buffers from qStringToChar (caller delete[]s).
    static char* webServiceEndingPoint();
    static char* webServiceAction(QString const& action);

    // Shortens `text` to about `maximum` characters by putting `count` fill
    // characters in place of middle names between separators `separator`.
    static QString trimDirectory(QString text, int maximum, QChar separator, QChar fill, int count);

    // The text with the value of every address query member whose name, in any letter
    // case and once percent-decoded, contains "token", "sig", "key", "secret", "pass",
    // "auth" or "credential", and the password of an address's user part
    // ("http://user:***@host", whatever the user name holds), replaced by "***";
    // everything else stays as it is. Values and passwords of any length are masked; an
    // address whose authority does not read as user part, host and port while an "@"
    // follows further on shows "***" for all of it up to that "@" and for its query. The
    // text is read once, in time linear in its length. The one rule for every text that
    // reaches a log line, an error text or a file.
    static QString maskCredentials(QString const& text);

    // The built-in keys live as settings (group "security" of "settings.conf"), each
    // with its chosen value as default; they are never logged. A blank stored value
    // counts as absent.
    static QString defaultKey();     // SETTING_DEFAULT_KEY, 32 hex digits
    static QString passwordSalt();   // SETTING_PASSWORD_SALT, 96 letters and digits
    static QString userRecordKey();  // SETTING_USER_RECORD_KEY, 74 hex digits

    // The raw cipher without padding: each 8-byte block of `data` encrypted (or
    // decrypted) with Blowfish under `keyBytes` (1 to 72 bytes are used; longer keys
    // are cut to 72, as the cipher's key schedule ignores the rest). Returns an empty
    // array for an empty key or a length that is not a multiple of 8.
    static QByteArray blowfishEcb(QByteArray const& keyBytes, QByteArray const& data, bool encrypt);

private:
    CStringUtils() = default;
};
