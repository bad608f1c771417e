#include <QCryptographicHash>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include "foundation/cioutils.h"
#include "foundation/cstringutils.h"
#include "testhome.h"

namespace {
const QString kDefaultKey = QStringLiteral("157d598113cb59b9d162b23e6820b7a5");
const QString kUserRecordKey =
    QStringLiteral("435bf02a8054c6016bb975e390b0217fb7979d164a77cdf2cb95d2fab82a4562075555d9b1");

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

void storeSetting(const QString& key, const QVariant& value) {
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.setValue(key, value);
}
}  // namespace

class TestCStringUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { cvtest::resetTemporaryHome(); }

    // Published Blowfish ECB vectors (Eric Young's test set) through the raw cipher.
    void blowfishVectors_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("zero") << hex("0000000000000000") << hex("0000000000000000") << hex("4EF997456198DD78");
        QTest::newRow("ones") << hex("FFFFFFFFFFFFFFFF") << hex("FFFFFFFFFFFFFFFF") << hex("51866FD5B85ECB8A");
        QTest::newRow("3000") << hex("3000000000000000") << hex("1000000000000001") << hex("7D856F9A613063F2");
        QTest::newRow("1111") << hex("1111111111111111") << hex("1111111111111111") << hex("2466DD878B963C9D");
        QTest::newRow("0123") << hex("0123456789ABCDEF") << hex("1111111111111111") << hex("61F9C3802281B096");
        QTest::newRow("1111b") << hex("1111111111111111") << hex("0123456789ABCDEF") << hex("7D0CC630AFDA1EC7");
        QTest::newRow("FEDC") << hex("FEDCBA9876543210") << hex("0123456789ABCDEF") << hex("0ACEAB0FC6A0A28D");
        QTest::newRow("7CA1") << hex("7CA110454A1A6E57") << hex("01A1D6D039776742") << hex("59C68245EB05282B");
        // Variable key lengths (the same test set's key-schedule vectors).
        const QByteArray longKey = hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
        const QByteArray plain = hex("FEDCBA9876543210");
        QTest::newRow("key 1") << longKey.left(1) << plain << hex("F9AD597C49DB005E");
        QTest::newRow("key 2") << longKey.left(2) << plain << hex("E91D21C1D961A6D6");
        QTest::newRow("key 5") << longKey.left(5) << plain << hex("B39E44481BDB1E6E");
        QTest::newRow("key 9") << longKey.left(9) << plain << hex("15750E7A4F4EC577");
        QTest::newRow("key 16") << longKey.left(16) << plain << hex("93142887EE3BE15C");
        QTest::newRow("key 24") << longKey << plain << hex("05044B62FA52D080");
    }
    void blowfishVectors() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        QCOMPARE(CStringUtils::blowfishEcb(key, plain, true).toHex(), cipher.toHex());
        QCOMPARE(CStringUtils::blowfishEcb(key, cipher, false).toHex(), plain.toHex());
    }

    // The key schedule cycles the key over 72 bytes: a key and its repetition up to
    // 72 bytes are the same key, and bytes beyond 72 are ignored.
    void longKeysFollowTheKeySchedule() {
        const QByteArray key37 = QByteArray::fromHex(kUserRecordKey.toLatin1());
        QCOMPARE(key37.size(), 37);
        const QByteArray repeated = (key37 + key37).left(72);
        const QByteArray plain = hex("0011223344556677");
        const QByteArray c1 = CStringUtils::blowfishEcb(key37, plain, true);
        QCOMPARE(c1.size(), 8);
        QCOMPARE(CStringUtils::blowfishEcb(repeated, plain, true), c1);
        QCOMPARE(CStringUtils::blowfishEcb(repeated + "tail", plain, true), c1);
        QVERIFY(CStringUtils::blowfishEcb(QByteArray(), plain, true).isEmpty());
        QVERIFY(CStringUtils::blowfishEcb(key37, plain.left(7), true).isEmpty());
    }

    void roundTrips_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("default key") << "hello"
                                     << "";
        QTest::newRow("umlauts") << QString::fromUtf8("ä ö x") << "";
        QTest::newRow("block of 8") << "12345678"
                                    << "";
        QTest::newRow("user record key") << "a stored token value 0123456789" << kUserRecordKey;
        QTest::newRow("short key") << "x"
                                   << "ab";
        QTest::newRow("key with separators") << "text"
                                             << "01:23:45:67";
        QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x9B\xA9 plane") << kDefaultKey;
        QTest::newRow("long") << QString(1000, QLatin1Char('z')) << "";
    }
    void roundTrips() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        const QString cipher = CStringUtils::encrypt(text, key);
        QVERIFY(!cipher.isEmpty());
        QCOMPARE(QByteArray::fromBase64(cipher.toLatin1()).size() % 8, 0);
        QCOMPARE(CStringUtils::decrypt(cipher, key), text);
    }

    void lengthsAndPadding() {
        QCOMPARE(CStringUtils::encrypt("12345678", "").length(), 24);
        QCOMPARE(CStringUtils::encrypt("1234567", "").length(), 12);
        // PKCS#5: a full block of 8s follows a text of 8 bytes.
        const QByteArray cipher = QByteArray::fromBase64(CStringUtils::encrypt("12345678", "").toLatin1());
        const QByteArray plain = CStringUtils::blowfishEcb(hex(kDefaultKey.toLatin1()), cipher, false);
        QCOMPARE(plain, QByteArray("12345678") + QByteArray(8, '\x08'));
        // The empty key and the default key are the same key.
        QCOMPARE(CStringUtils::encrypt("abc", ""), CStringUtils::encrypt("abc", kDefaultKey));
    }

    void failures() {
        QCOMPARE(CStringUtils::encrypt("", ""), QString());
        QCOMPARE(CStringUtils::decrypt("", ""), QString());
        QCOMPARE(CStringUtils::encrypt("text", "xyz!"), QString());
        const QString cipher = CStringUtils::encrypt("text", "");
        QCOMPARE(CStringUtils::decrypt(cipher, "xyz!"), QString());
        // Seven bytes of cipher text.
        QCOMPARE(CStringUtils::decrypt(QString::fromLatin1(QByteArray(7, 'a').toBase64()), ""), QString());
        QCOMPARE(CStringUtils::decrypt("!!!!", ""), QString());
        // Broken padding: a block whose last byte is not a valid pad length.
        const QByteArray bad = CStringUtils::blowfishEcb(hex(kDefaultKey.toLatin1()), "abcdefg\x09", true);
        QCOMPARE(CStringUtils::decrypt(QString::fromLatin1(bad.toBase64()), ""), QString());
        const QByteArray zeroPad =
            CStringUtils::blowfishEcb(hex(kDefaultKey.toLatin1()), QByteArray("abcdefg") + '\0', true);
        QCOMPARE(CStringUtils::decrypt(QString::fromLatin1(zeroPad.toBase64()), ""), QString());
        const QByteArray mixed = CStringUtils::blowfishEcb(hex(kDefaultKey.toLatin1()), "abcdef\x01\x02", true);
        QCOMPARE(CStringUtils::decrypt(QString::fromLatin1(mixed.toBase64()), ""), QString());
        // A wrong key (checked to break the padding for this text).
        QCOMPARE(CStringUtils::decrypt(cipher, "00112233445566778899aabbccddeeff"), QString());
    }

    void plainTextStopsAtNul() {
        const QByteArray block = QByteArray("ab") + '\0' + QByteArray("cd") + QByteArray(3, '\x03');
        const QByteArray cipher = CStringUtils::blowfishEcb(hex(kDefaultKey.toLatin1()), block, true);
        QCOMPARE(CStringUtils::decrypt(QString::fromLatin1(cipher.toBase64()), ""), QString("ab"));
    }

    // The cipher agrees with OpenSSL's Blowfish (16-byte key, PKCS#5 padding).
    void agreesWithOpenssl() {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty()) QSKIP("openssl is not installed");
        const QString text = QString::fromUtf8("Grüße, 12345678 and more");
        const QList<QStringList> variants = {
            {"enc", "-bf-ecb", "-K", kDefaultKey, "-nosalt", "-provider", "legacy", "-provider", "default"},
            {"enc", "-bf-ecb", "-K", kDefaultKey, "-nosalt"}};
        QByteArray output;
        for (const QStringList& args : variants) {
            QProcess process;
            process.start(openssl, args);
            QVERIFY(process.waitForStarted(10000));
            process.write(text.toUtf8());
            process.closeWriteChannel();
            QVERIFY(process.waitForFinished(10000));
            if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
                output = process.readAllStandardOutput();
                break;
            }
        }
        if (output.isEmpty()) QSKIP("openssl offers no Blowfish here");
        QCOMPARE(CStringUtils::encrypt(text, kDefaultKey), QString::fromLatin1(output.toBase64()));
    }

    void filePasswords() {
        const QString password = CStringUtils::filePassword("42");
        QCOMPARE(password.length(), 56);
        QVERIFY(password.endsWith("=="));
        QCOMPARE(CStringUtils::decrypt(password, ""), CStringUtils::md5("42"));
        QCOMPARE(CStringUtils::filePassword(""), QString());
        QCOMPARE(CStringUtils::filePassword(QString::fromUtf8("ünïcode")).length(), 56);
    }

    void digests() {
        QCOMPARE(CStringUtils::md5(""), QString("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(CStringUtils::md5("abc"), QString("900150983cd24fb0d6963f7d28e17f72"));
        const QString salt = CStringUtils::passwordSalt();
        QCOMPARE(salt.length(), 96);
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(("ABC" + salt + "abc").toUtf8(), QCryptographicHash::Md5).toHex());
        QCOMPARE(CStringUtils::filePasswordWithSalt("aBc"), expected);
    }

    // The built-in keys are settings with their chosen values as defaults; reading
    // them writes nothing.
    void builtInKeysAreSettings() {
        QCOMPARE(CStringUtils::defaultKey(), kDefaultKey);
        QCOMPARE(CStringUtils::userRecordKey(), kUserRecordKey);
        QCOMPARE(
            CStringUtils::passwordSalt(),
            QString("HF01BD8klUoR01xxkQejPojJ4V4zKd2aAoUaQDzViLfGLMO2vW3WRZUYcVpS9jsXidGIz9Xp2225AnMITxhZzNTSmSQl8YT"
                    "Z"));
        QVERIFY(!QFile::exists(CIOUtils::Path::defaultConfigPath()));

        const QString before = CStringUtils::encrypt("abc", "");
        storeSetting("security/defaultkey", "00112233445566778899aabbccddeeff");
        QCOMPARE(CStringUtils::defaultKey(), QString("00112233445566778899aabbccddeeff"));
        QVERIFY(CStringUtils::encrypt("abc", "") != before);
        QCOMPARE(CStringUtils::encrypt("abc", ""), CStringUtils::encrypt("abc", "00112233445566778899aabbccddeeff"));
        storeSetting("security/defaultkey", "  ");
        QCOMPARE(CStringUtils::defaultKey(), kDefaultKey);
        storeSetting("security/userrecordkey", "abcd");
        QCOMPARE(CStringUtils::userRecordKey(), QString("abcd"));
    }

    void guids() {
        const QUuid guid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
        QCOMPARE(CStringUtils::guidToString(guid), QString("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        QCOMPARE(CStringUtils::guidToString(QUuid()), QString("00000000-0000-0000-0000-000000000000"));
        const QString made = CStringUtils::generateUuid();
        QCOMPARE(made.length(), 36);
        QVERIFY(CStringUtils::isGuid(made));
        QVERIFY(made != CStringUtils::generateUuid());
    }

    void isGuid_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("guid");
        QTest::newRow("plain") << "6f9619ff-8b86-d011-b42d-00c04fc964ff" << true;
        QTest::newRow("blanks") << "  6f9619ff-8b86-d011-b42d-00c04fc964ff " << true;
        QTest::newRow("braces") << "{6F9619FF-8B86-D011-B42D-00C04FC964FF}" << true;
        QTest::newRow("brace inside") << "6f9619ff-8b86-{d011-b42d-00c04fc964ff" << true;
        QTest::newRow("31 digits") << "6f9619ff-8b86-d011-b42d-00c04fc964f" << false;
        QTest::newRow("not hex") << "6f9619ff-8b86-d011-b42d-00c04fc964fg" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isGuid() {
        QFETCH(QString, text);
        QFETCH(bool, guid);
        QCOMPARE(CStringUtils::isGuid(text), guid);
    }

    void splitting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QStringList>("parts");  // firstLeft, firstRight, lastLeft, lastRight
        QTest::newRow("keep") << "a/b/c" << true << QStringList{"a/", "/b/c", "a/b/", "/c"};
        QTest::newRow("drop") << "a/b/c" << false << QStringList{"a", "b/c", "a/b", "c"};
        QTest::newRow("absent") << "abc" << true << QStringList{"abc", "abc", "abc", "abc"};
        QTest::newRow("url") << "http://host/file/" << true
                             << QStringList{"http:/", "//host/file/", "http://host/file/", "/"};
    }
    void splitting() {
        QFETCH(QString, text);
        QFETCH(bool, keep);
        QFETCH(QStringList, parts);
        const QChar slash('/');
        QCOMPARE(CStringUtils::firstLeft(text, slash, keep), parts.at(0));
        QCOMPARE(CStringUtils::firstRight(text, slash, keep), parts.at(1));
        QCOMPARE(CStringUtils::lastLeft(text, slash, keep), parts.at(2));
        QCOMPARE(CStringUtils::lastRight(text, slash, keep), parts.at(3));
    }

    void smallHelpers() {
        QVERIFY(CStringUtils::isComment("  // x"));
        QVERIFY(CStringUtils::isComment("; x"));
        QVERIFY(CStringUtils::isComment("*/"));
        QVERIFY(!CStringUtils::isComment("x // y"));
        QCOMPARE(CStringUtils::parseDirectory("C:\\x"), QString());
        QCOMPARE(CStringUtils::ByteAarry2String("abc"), QString("abc"));
        char* buffer = CStringUtils::qStringToChar(QString::fromUtf8("ä"));
        QCOMPARE(QByteArray(buffer), QByteArray("\xC3\xA4"));
        delete[] buffer;
    }

    // A query value is masked when its member's name holds one of the credential words
    // in any letter case, also percent-encoded, and so is a user part's password; other
    // members, the path and the fragment stay.
    void maskCredentials_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        for (const char* name : {"X-Amz-Signature", "access_token", "apiKey", "Password", "AUTH", "client_secret",
                                 "X-Amz-Credential", "sig", "TOKEN", "Authorization", "author"}) {
            const QString key = QString::fromLatin1(name);
            QTest::newRow(name) << QStringLiteral("https://h/a%2Fb.zip?x=1&%1=v4lue#f").arg(key)
                                << QStringLiteral("https://h/a%2Fb.zip?x=1&%1=***#f").arg(key);
        }
        QTest::newRow("first member, then another") << "GET http://h/p?apikey=abc;sig=d&keep=yes 'q?Token=t'"
                                                    << "GET http://h/p?apikey=***;sig=***&keep=yes 'q?Token=***'";
        QTest::newRow("empty value") << "http://h/p?token=&a=b"
                                     << "http://h/p?token=***&a=b";
        QTest::newRow("harmless names") << "http://h/p?name=token&size=3&x=password"
                                        << "http://h/p?name=token&size=3&x=password";
        QTest::newRow("no query") << "path/token=x"
                                  << "path/token=x";
        // An address's user part: its password goes, the user name and a port stay.
        QTest::newRow("user part with password") << "Failed: http://alice:s3cr%40t@h:8080/f.bin?x=1 at line 2"
                                                 << "Failed: http://alice:***@h:8080/f.bin?x=1 at line 2";
        QTest::newRow("user part, colon in password, no other member") << "https://bob:pa:ss@h/f.bin"
                                                                       << "https://bob:***@h/f.bin";
        QTest::newRow("user name only") << "http://alice@h/f.bin"
                                        << "http://alice@h/f.bin";
        QTest::newRow("port, '@' in the path") << "http://h:8080/a@b:c@d"
                                               << "http://h:8080/a@b:c@d";
        // Addresses are written encoded: a value or password holds whatever it holds up
        // to its delimiter, and the sentence around the address stays.
        QTest::newRow("encoded blank in password and value")
            << "The file http://bob:Pa%20Ss1@host/f.bin?token=Tk%20Secret9 changed on the server."
            << "The file http://bob:***@host/f.bin?token=*** changed on the server.";
        QTest::newRow("plus and encoded ampersand")
            << "'http://bob:Pw+Plus%26Amp7@host/f.bin?token=Tk+Tail%26Amp8&keep=visible#frag' failed"
            << "'http://bob:***@host/f.bin?token=***&keep=visible#frag' failed";
        QTest::newRow("apostrophes inside, quoted address") << "url 'http://bob:it's@host/f.bin?token=a'b' again."
                                                            << "url 'http://bob:***@host/f.bin?token=***' again.";
        // Names are tested as servers read them: percent-decoded.
        QTest::newRow("percent-encoded name") << "http://h/p?%74oken=abc&x%2Dapi%2Dkey=d&k%65ep=yes"
                                              << "http://h/p?%74oken=***&x%2Dapi%2Dkey=***&k%65ep=yes";
        // ";" ends a value as "&" does.
        QTest::newRow("';' ends a value") << "http://h/p?token=ab;cd=1&keep=yes"
                                          << "http://h/p?token=***;cd=1&keep=yes";

        // A user name of any characters, a password of any length.
        QTest::newRow("apostrophe in the user name") << "Failed: http://o'brien:PW@host/f.bin"
                                                     << "Failed: http://o'brien:***@host/f.bin";
        QTest::newRow("user name that looks like members") << "http://a;b=c&d%40e'f:PW@host/f.bin?x=1"
                                                           << "http://a;b=c&d%40e'f:***@host/f.bin?x=1";
        QTest::newRow("'@' in the password as it is") << "http://bob:p@ss@host/f.bin?x=1"
                                                      << "http://bob:***@host/f.bin?x=1";
        QTest::newRow("bracketed host, '@' in the path") << "http://u:p@[::1]:8080/a@b"
                                                         << "http://u:***@[::1]:8080/a@b";
        // Where a password holds "/", "?" or "#" as it is, the address cannot be told apart
        // into its parts: all up to its last "@" and its query go.
        QTest::newRow("'/' in the password as it is")
            << "Failed: http://bob:pa/ss@host/f.bin?token=t&keep=v#frag at line 2"
            << "Failed: http://***@host/f.bin?***#frag at line 2";
        QTest::newRow("'?' in the password as it is") << "'http://bob:pa?ss@host/f?x=1' failed"
                                                      << "'http://***@host/f?***' failed";
        QTest::newRow("'#' in the password as it is") << "http://bob:pa#ss@host/f"
                                                      << "http://***@host/f";
        QTest::newRow("port not a number, no '@' after it") << "http://h:port/f?keep=1 and a@b"
                                                            << "http://h:port/f?keep=1 and a@b";

        // Short names count only as whole member names, in any letter case.
        for (const char* name : {"pwd", "PW", "session", "SessionId", "sid", "jwt", "%73id", "session_id", "JSESSIONID",
                                 "PHPSESSID", "sessid", "code"}) {
            const QString key = QString::fromLatin1(name);
            QTest::newRow(qPrintable(QStringLiteral("whole name %1").arg(key)))
                << QStringLiteral("https://h/f?side=1&%1=v4lue&pwdx=2").arg(key)
                << QStringLiteral("https://h/f?side=1&%1=***&pwdx=2").arg(key);
        }
        QTest::newRow("short names inside others") << "http://h/f?side=l&upw=2&sidecar=3&jwts=4&sessions=5"
                                                   << "http://h/f?side=l&upw=2&sidecar=3&jwts=4&sessions=5";
        QTest::newRow("session and code names inside others")
            << "http://h/f?zipcode=1&codecs=2&sessidx=3&my_session_id=4&jsession=5"
            << "http://h/f?zipcode=1&codecs=2&sessidx=3&my_session_id=4&jsession=5";
        // Members in the fragment, after a second "?", or inside an address carried as a
        // value.
        QTest::newRow("member in the fragment") << "https://h/cb#access_token=X1&state=s&expires_in=5"
                                                << "https://h/cb#access_token=***&state=s&expires_in=5";
        QTest::newRow("fragment after a query") << "https://h/cb?a=b#keep=1&id_token=X2 done"
                                                << "https://h/cb?a=b#keep=1&id_token=*** done";
        QTest::newRow("second '?'") << "http://h/f?a=b?token=X3&keep=yes"
                                    << "http://h/f?a=b?token=***&keep=yes";
        QTest::newRow("address as a value") << "http://h/login?next=http://h2/?token=X4&keep=yes"
                                            << "http://h/login?next=http://h2/?token=***&keep=yes";
        // A run of apostrophes ends a value only where nothing of it follows.
        QTest::newRow("value beginning with two apostrophes") << "http://h/f?token=''X5&keep=yes"
                                                              << "http://h/f?token=***&keep=yes";
        QTest::newRow("two apostrophes inside a value") << "http://h/f?token=a''X6 done"
                                                        << "http://h/f?token=*** done";
        QTest::newRow("address quoted twice") << "url ''http://h/f?token=X7'' done"
                                              << "url ''http://h/f?token=***'' done";
        // A user part inside a percent-encoded address, in either letter case, also where
        // its "@" or ":" is left as it is; the user name, host and the rest stay.
        QTest::newRow("encoded address in a value") << "http://h/f?redirect=http%3A%2F%2Fu%3AP8%40h2%2Fp&keep=yes"
                                                    << "http://h/f?redirect=http%3A%2F%2Fu%3A***%40h2%2Fp&keep=yes";
        QTest::newRow("encoded address, lower case, '@' in the password")
            << "http://h/f?r=https%3a%2f%2fu%3ap%40ss9%40h2%3A81%3Fx%3D1 done"
            << "http://h/f?r=https%3a%2f%2fu%3a***%40h2%3A81%3Fx%3D1 done";
        QTest::newRow("encoded address, plain '@'") << "r=http%3A%2F%2Fu:P0@h2%2Fp"
                                                    << "r=http%3A%2F%2Fu:***@h2%2Fp";
        QTest::newRow("encoded address without password")
            << "http://h/f?r=http%3A%2F%2Fu%40h2%3A80%2Fa%40b&k=http%3A%2F%2Fh3%3A80"
            << "http://h/f?r=http%3A%2F%2Fu%40h2%3A80%2Fa%40b&k=http%3A%2F%2Fh3%3A80";
        // Members of an address carried percent-encoded in a value, and members after an
        // encoded "&" or "#", as a server that decodes the value reads them; encoded
        // members that are no secret stay.
        QTest::newRow("token in the query of an encoded address")
            << "http://h/login?next=http%3A%2F%2Fh2%2Fp%3Ftoken%3DX8%26keep%3Dyes&a=b"
            << "http://h/login?next=http%3A%2F%2Fh2%2Fp%3Ftoken%3D***%26keep%3Dyes&a=b";
        QTest::newRow("token in the query of an encoded address, lower case, '=' as it is")
            << "http://h/login?next=https%3a%2f%2fh2%2fp%3ftoken=X9&a=b done"
            << "http://h/login?next=https%3a%2f%2fh2%2fp%3ftoken=***&a=b done";
        QTest::newRow("encoded '&' before pwd=") << "http://h/f?x=1%26pwd=S3cret&keep=yes"
                                                 << "http://h/f?x=1%26pwd=***&keep=yes";
        QTest::newRow("encoded '#' before pwd=") << "http://h/f?x=1%23pwd=S3cret done"
                                                 << "http://h/f?x=1%23pwd=*** done";
        QTest::newRow("encoded members that are no secret")
            << "http://h/f?q=a%26b%3Dc&next=http%3A%2F%2Fh2%2F%3Fpage%3D2%26sort%3Dname%23top"
            << "http://h/f?q=a%26b%3Dc&next=http%3A%2F%2Fh2%2F%3Fpage%3D2%26sort%3Dname%23top";
        // Encoded twice: an address in a value of an address carried in a value.
        QTest::newRow("doubly encoded address")
            << "http://h/f?r=http%253A%252F%252Fu%253AP9%2540h2%252Fp%253Ftoken%253DX9%2526keep%253Dyes&a=b"
            << "http://h/f?r=http%253A%252F%252Fu%253A***%2540h2%252Fp%253Ftoken%253D***%2526keep%253Dyes&a=b";
        QTest::newRow("doubly encoded address inside an encoded one")
            << "http://h/f?next=http%3A%2F%2Fh2%2F%3Fr%3Dhttp%253A%252F%252Fu%253AP10%2540h3%26k%3D1"
            << "http://h/f?next=http%3A%2F%2Fh2%2F%3Fr%3Dhttp%253A%252F%252Fu%253A***%2540h3%26k%3D1";
        QTest::newRow("doubly encoded names") << "http://h/f?%2574oken=X11&%2570wd=X12&%25%36Bey=X13&keep=yes"
                                              << "http://h/f?%2574oken=***&%2570wd=***&%25%36Bey=***&keep=yes";

        // Lengths no pattern of a regular expression may decide.
        for (const int length : {40000, 1000000}) {
            const QString value = QStringLiteral("v4l'ue").repeated(length / 6);
            QTest::newRow(qPrintable(QStringLiteral("value of %1 characters").arg(length)))
                << QStringLiteral("GET http://h/f?token=%1&keep=yes done").arg(value)
                << QStringLiteral("GET http://h/f?token=***&keep=yes done");
            QTest::newRow(qPrintable(QStringLiteral("password of %1 characters").arg(length)))
                << QStringLiteral("http://bob:%1@h/f?keep=yes").arg(value)
                << QStringLiteral("http://bob:***@h/f?keep=yes");
            QTest::newRow(qPrintable(QStringLiteral("user name of %1 characters").arg(length)))
                << QStringLiteral("http://%1:PW@h/f").arg(value) << QStringLiteral("http://%1:***@h/f").arg(value);
        }
        // Shapes that cost a backtracking or rescanning reader time by the square of their
        // length; each is read in one pass.
        const QString schemes = QStringLiteral("a://b:c/").repeated(125000);
        QTest::newRow("1,000,000 characters of addresses") << schemes << schemes;
        QTest::newRow("1,000,000 characters of addresses, then '@'")
            << schemes + QStringLiteral("@h/f?x=1") << QStringLiteral("a://***@h/f?***");
        const QString names = QStringLiteral("?a&b;c").repeated(1000000 / 6);
        QTest::newRow("1,000,000 characters of members without value") << names << names;
        const QString nested = QStringLiteral("?a=").repeated(1000000 / 3);
        QTest::newRow("1,000,000 characters of members inside values") << nested << nested;
        const QString apostrophes = QStringLiteral("?t='").repeated(250000) + QString(1000000, QLatin1Char('\''));
        QTest::newRow("1,000,000 apostrophes") << apostrophes << apostrophes;
        const QString encoded = QStringLiteral("a%3A%2F%2Fb%3A").repeated(1000000 / 14);
        QTest::newRow("1,000,000 characters of encoded addresses") << encoded << encoded;
        const QString encodedMembers = QStringLiteral("%3Fa%3D%2526").repeated(1000000 / 12);
        QTest::newRow("1,000,000 characters of encoded members") << encodedMembers << encodedMembers;
        QTest::newRow("1,000,000 characters of doubly encoded secret members")
            << QStringLiteral("%253Ftoken%253D").repeated(1000000 / 15) << QStringLiteral("%253Ftoken%253D***");
        const QString longCode = QLatin1Char('%') + QStringLiteral("25").repeated(500000) + QStringLiteral("3Fa=b");
        QTest::newRow("one code of 1,000,000 characters") << longCode << longCode;
    }
    void maskCredentials() {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(CStringUtils::maskCredentials(text), masked);
    }

    void webServiceAddresses() {
        char* endpoint = CStringUtils::webServiceEndingPoint();
        QCOMPARE(QByteArray(endpoint), QByteArray("https://api.aerovanta.com/service.asmx"));
        delete[] endpoint;
        storeSetting("server/address", "http://example.test//api/");
        char* action = CStringUtils::webServiceAction("/status");
        QCOMPARE(QByteArray(action), QByteArray("http://example.test/api/status"));
        delete[] action;
    }
};

CV_TEST_MAIN(TestCStringUtils)
#include "tst_cstringutils.moc"
