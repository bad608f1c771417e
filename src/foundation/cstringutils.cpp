#include "foundation/cstringutils.h"

#include <gcrypt.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <cstring>
#include <mutex>

#include "foundation/cioutils.h"
#include "foundation/cprogramconfig.h"

CStringUtils::~CStringUtils() = default;

namespace {
constexpr int kBlock = 8;
constexpr int kMaxKeyBytes = 72;

void initialiseGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Another component may have set the library up already; only the first one
        // finishes the initialisation.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

// A blank stored key counts as none: the built-in one applies.
QString securitySetting(ESettingKey setting) {
    const QString value = CProgramConfig::value(setting, QVariant()).toString();
    return value.trimmed().isEmpty() ? CProgramConfig::defaultValue(setting).toString() : value;
}

QByteArray keyBytesOf(QString const& key) {
    return QByteArray::fromHex((key.isEmpty() ? CStringUtils::defaultKey() : key).toUtf8());
}

char* toBuffer(const QByteArray& bytes) {
    char* buffer = new char[bytes.size() + 1];
    std::memcpy(buffer, bytes.constData(), bytes.size());
    buffer[bytes.size()] = '\0';
    return buffer;
}

// Collapses doubled slashes, then puts back the two slashes behind the scheme name.
QString cleanServiceAddress(QString address) {
    while (address.contains(QLatin1String("//"))) address.replace(QLatin1String("//"), QLatin1String("/"));
    address.replace(QLatin1String("http:/"), QLatin1String("http://"));
    address.replace(QLatin1String("https:/"), QLatin1String("https://"));
    return address;
}
}  // namespace

QString CStringUtils::defaultKey() {
    return securitySetting(SETTING_DEFAULT_KEY);
}
QString CStringUtils::passwordSalt() {
    return securitySetting(SETTING_PASSWORD_SALT);
}
QString CStringUtils::userRecordKey() {
    return securitySetting(SETTING_USER_RECORD_KEY);
}

QByteArray CStringUtils::blowfishEcb(QByteArray const& keyBytes, QByteArray const& data, bool encrypt) {
    if (keyBytes.isEmpty() || data.size() % kBlock != 0) return QByteArray();
    initialiseGcrypt();
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0) != 0) return QByteArray();
    // Rare keys give repeated S-box entries; the published cipher still uses them.
    gcry_cipher_ctl(handle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
    const QByteArray key = keyBytes.left(kMaxKeyBytes);
    QByteArray out(data.size(), Qt::Uninitialized);
    gcry_error_t err = gcry_cipher_setkey(handle, key.constData(), size_t(key.size()));
    if (err == 0 && !data.isEmpty()) {
        err = encrypt
                  ? gcry_cipher_encrypt(handle, out.data(), size_t(out.size()), data.constData(), size_t(data.size()))
                  : gcry_cipher_decrypt(handle, out.data(), size_t(out.size()), data.constData(), size_t(data.size()));
    }
    gcry_cipher_close(handle);
    return err == 0 ? out : QByteArray();
}

QString CStringUtils::encrypt(QString const& text, QString const& key) {
    if (text.isEmpty()) return QString();
    const QByteArray keyBytes = keyBytesOf(key);
    if (keyBytes.isEmpty()) return QString();
    QByteArray plain = text.toUtf8();
    const int pad = kBlock - plain.size() % kBlock;
    plain.append(QByteArray(pad, char(pad)));
    const QByteArray cipher = blowfishEcb(keyBytes, plain, true);
    if (cipher.isEmpty()) return QString();
    return QString::fromLatin1(cipher.toBase64());
}

QString CStringUtils::decrypt(QString const& text, QString const& key) {
    if (text.isEmpty()) return QString();
    const QByteArray keyBytes = keyBytesOf(key);
    const QByteArray cipher = QByteArray::fromBase64(text.toUtf8());
    if (cipher.isEmpty() || cipher.size() % kBlock != 0 || keyBytes.isEmpty()) return QString();
    QByteArray plain = blowfishEcb(keyBytes, cipher, false);
    if (plain.isEmpty()) return QString();
    const int pad = uchar(plain.at(plain.size() - 1));
    if (pad < 1 || pad > kBlock) return QString();
    for (int i = plain.size() - pad; i < plain.size(); ++i)
        if (uchar(plain.at(i)) != pad) return QString();
    plain.chop(pad);
    const int nul = plain.indexOf('\0');
    if (nul >= 0) plain.truncate(nul);
    return QString::fromUtf8(plain);
}

QString CStringUtils::filePassword(QString text) {
    if (text.isEmpty()) return QString();
    return encrypt(md5(text), defaultKey());
}

QString CStringUtils::filePasswordWithSalt(QString text) {
    return md5(text.toUpper() + passwordSalt() + text.toLower());
}

QString CStringUtils::maskCredentials(QString const& text) {
    if (!text.contains(QLatin1Char('=')) && !text.contains(QLatin1Char('@'))) return text;
    // A user part's password: after "scheme://user:" up to the "@" that ends the
    // authority (no "/", "@" or white space in between), whatever it holds: addresses
    // are written encoded, where an apostrophe stays as it is.
    static const QRegularExpression userPart(
        QStringLiteral("([a-z][a-z0-9+.-]*://[^/?#@\\s:'\"<>]*:)[^/?#@\\s\"<>]*(@)"),
        QRegularExpression::CaseInsensitiveOption);
    // A member begins after "?", "&" or ";"; its value ends where the next member, the
    // fragment, white space or a quote that closes the address begins (an apostrophe
    // followed by more of the value is part of it).
    static const QRegularExpression member(
        QStringLiteral("[?&;]([^=&;#?\\s'\"<>]*)=((?:[^&;#\\s'\"<>]|'(?=[^&;#\\s'\"<>]))*)"));
    // Its name, once percent-decoded (so "%74oken" is "token"), holds one of the words
    // anywhere: "X-Amz-Signature", "access_token" and, harmlessly, "author" match.
    static const QRegularExpression secretName(QStringLiteral("token|sig|key|secret|pass|auth|credential"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(userPart, QStringLiteral("\\1***\\2"));
    QString masked;
    int copied = 0;
    QRegularExpressionMatchIterator it = member.globalMatch(result);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        if (!secretName.match(name).hasMatch()) continue;
        masked += result.midRef(copied, match.capturedStart(2) - copied);
        masked += QLatin1String("***");
        copied = match.capturedEnd(2);
    }
    if (copied == 0) return result;
    masked += result.midRef(copied);
    return masked;
}

QString CStringUtils::md5(QString const& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString CStringUtils::guidToString(QUuid const& guid) {
    QString text = guid.toString();
    text.remove(QLatin1Char('{'));
    text.remove(QLatin1Char('}'));
    return text;
}

QString CStringUtils::generateUuid() {
    return guidToString(QUuid::createUuid());
}

bool CStringUtils::isGuid(QString const& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\{?[a-fA-F\\d]{8}-([a-fA-F\\d]{4}-){3}[a-fA-F\\d]{12}\\}?$"));
    QString candidate = text.trimmed().toLower();
    candidate.remove(QLatin1Char('{'));
    candidate.remove(QLatin1Char('}'));
    return pattern.match(candidate).hasMatch();
}

QString CStringUtils::firstLeft(QString s, QChar c, bool keep) {
    const int at = s.indexOf(c);
    return at < 0 ? s : s.left(keep ? at + 1 : at);
}

QString CStringUtils::firstRight(QString s, QChar c, bool keep) {
    const int at = s.indexOf(c);
    return at < 0 ? s : s.mid(keep ? at : at + 1);
}

QString CStringUtils::lastLeft(QString s, QChar c, bool keep) {
    const int at = s.lastIndexOf(c);
    return at < 0 ? s : s.left(keep ? at + 1 : at);
}

QString CStringUtils::lastRight(QString s, QChar c, bool keep) {
    const int at = s.lastIndexOf(c);
    return at < 0 ? s : s.mid(keep ? at : at + 1);
}

QString CStringUtils::ByteAarry2String(QByteArray const& bytes) {
    return QString::fromLocal8Bit(bytes);
}

char* CStringUtils::qStringToChar(QString const& text) {
    return toBuffer(text.toUtf8());
}

QString CStringUtils::parseDirectory(QString const& text) {
    Q_UNUSED(text);
    return QString();
}

bool CStringUtils::isComment(QString const& text) {
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("/*")) || t.startsWith(QLatin1String("//")) ||
           t.startsWith(QLatin1String("*/")) || t.startsWith(QLatin1Char(';'));
}

char* CStringUtils::webServiceEndingPoint() {
    // An emptied address counts as none here.
    QString address = CProgramConfig::text(SETTING_SERVER_ADDRESS);
    if (address.isEmpty()) address = CIOUtils::Path::defaultServerUrl();
    return qStringToChar(cleanServiceAddress(address + QStringLiteral("/service.asmx")));
}

char* CStringUtils::webServiceAction(QString const& action) {
    const QString address = CProgramConfig::text(SETTING_SERVER_ADDRESS);
    return qStringToChar(cleanServiceAddress(address + QLatin1Char('/') + action));
}

QString CStringUtils::trimDirectory(QString text, int maximum, QChar separator, QChar fill, int count) {
    if (text.length() <= maximum) return text;
    const QStringList names = text.split(separator, Qt::SkipEmptyParts);
    const int n = names.size();
    if (n < 3) return text;
    const QString sep(separator);
    const QString ellipsis = count > 0 ? QString(count, fill) : QString();
    QString head = names.first();
    QString tail = names.last();
    if (n == 3) return head + sep + ellipsis + sep + tail;
    int i = 1;
    int j = n - 2;
    while (true) {
        const QString& f = names.at(i);
        const QString& b = names.at(j);
        const int s = f.length() + head.length() + tail.length();
        if (s + b.length() < maximum) {
            head = head + sep + f;
            tail = b + sep + tail;
            ++i;
            --j;
            if (i < n / 2) continue;
            break;
        }
        if (s > maximum && head.length() + tail.length() + b.length() > maximum)
            return head + sep + ellipsis + sep + tail;
        if (f.length() < b.length()) return head + sep + f + sep + ellipsis + sep + tail;
        return head + sep + ellipsis + sep + b + sep + tail;
    }
    return head + sep + ellipsis + sep + tail;
}
