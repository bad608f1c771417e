#include "foundation/cstringutils.h"

#include <gcrypt.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <algorithm>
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

namespace {

// How the masking reads an address in a text. White space is ASCII white space.
bool isBlank(QChar c) {
    const ushort u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}
// An address ends at white space, a double quote or an angle bracket.
bool endsAddress(QChar c) {
    const ushort u = c.unicode();
    return isBlank(c) || u == '"' || u == '<' || u == '>';
}
bool endsAuthority(QChar c) {
    const ushort u = c.unicode();
    return u == '/' || u == '?' || u == '#' || endsAddress(c);
}
// The characters that may end a member's value: the next member, the fragment, the end
// of the address, an apostrophe (which ends it only as valueEndFrom says).
bool endsValue(QChar c) {
    const ushort u = c.unicode();
    return u == '&' || u == ';' || u == '#' || u == '\'' || endsAddress(c);
}
// Where the value that holds position `from` ends: at the next member, the fragment or
// the end of the address. A run of apostrophes ends it only where nothing of the value
// follows the run, as a quote that closes the address does ("token=''X" is a value).
// Linear in the distance read.
int valueEndFrom(const QChar* s, int n, int from) {
    int j = from;
    while (j < n) {
        if (s[j] == QLatin1Char('\'')) {
            int run = j;
            while (run < n && s[run] == QLatin1Char('\'')) ++run;
            if (run == n || endsValue(s[run])) return j;
            j = run;
        } else if (endsValue(s[j])) {
            return j;
        } else {
            ++j;
        }
    }
    return n;
}
bool endsName(QChar c) {
    const ushort u = c.unicode();
    return u == '=' || u == '?' || endsValue(c);
}
bool isAsciiLetter(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}
bool isSchemeCharacter(QChar c) {
    const ushort u = c.unicode();
    return isAsciiLetter(c) || (u >= '0' && u <= '9') || u == '+' || u == '.' || u == '-';
}

// What follows an authority's user part: a host without ":" or a bracketed address,
// then perhaps ":" and a port of digits; a quote that closes the address may follow.
bool readsAsHostAndPort(QStringRef const& text) {
    const int n = text.size();
    int i = 0;
    if (n > 0 && text.at(0) == QLatin1Char('[')) {
        i = text.indexOf(QLatin1Char(']')) + 1;
        if (i == 0) return false;
    } else {
        while (i < n && text.at(i) != QLatin1Char(':')) ++i;
    }
    if (i < n && text.at(i) == QLatin1Char(':'))
        for (++i; i < n && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9';) ++i;
    while (i < n && text.at(i) == QLatin1Char('\'')) ++i;
    return i == n;
}

const char kMask[] = "***";

// The passwords of the addresses' user parts. An authority reads as "user:password@",
// up to its last "@", then host and port; the user name may hold anything but the
// characters that end an authority. Where the authority does not read so and an "@"
// follows further on in the address (a password holding "/", "?" or "#" as it is),
// the parts cannot be told apart: everything up to the address's last "@" and the
// query after it are masked. One pass: every character is looked at a bounded number
// of times.
QString maskUserParts(QString const& text) {
    const int n = text.size();
    const QChar* s = text.constData();
    QString masked;
    int copied = 0;  // text before this is in `masked`, or masked
    int from = 0;
    // Where the address around a position ends, and the last "@" before that end: both
    // only move forward, so each stretch of text is read once for them.
    int addressEnd = -1;
    int lastAtInAddress = -1;
    for (int mark = text.indexOf(QLatin1String("://"), from); mark >= 0;
         mark = text.indexOf(QLatin1String("://"), from)) {
        // A scheme: a letter, then letters, digits, "+", "." or "-".
        bool letter = false;
        for (int p = mark; p > copied && isSchemeCharacter(s[p - 1]); --p) letter = letter || isAsciiLetter(s[p - 1]);
        if (!letter) {
            from = mark + 1;
            continue;
        }
        const int start = mark + 3;
        int end = start;
        while (end < n && !endsAuthority(s[end])) ++end;
        int at = -1;
        for (int k = start; k < end; ++k)
            if (s[k] == QLatin1Char('@')) at = k;
        const int host = at < 0 ? start : at + 1;
        if (!readsAsHostAndPort(text.midRef(host, end - host))) {
            if (addressEnd < end) {
                addressEnd = end;
                while (addressEnd < n && !endsAddress(s[addressEnd])) ++addressEnd;
                lastAtInAddress = addressEnd - 1;
                while (lastAtInAddress >= end && s[lastAtInAddress] != QLatin1Char('@')) --lastAtInAddress;
            }
            if (lastAtInAddress >= end) {
                masked += text.midRef(copied, start - copied);
                masked += QLatin1String(kMask);
                copied = lastAtInAddress;
                int query = lastAtInAddress + 1;
                while (query < addressEnd && s[query] != QLatin1Char('?') && s[query] != QLatin1Char('#')) ++query;
                if (query < addressEnd && s[query] == QLatin1Char('?')) {
                    int queryEnd = query + 1;
                    while (queryEnd < addressEnd && s[queryEnd] != QLatin1Char('#')) ++queryEnd;
                    // A quote that closes the address stays.
                    while (queryEnd > query + 1 && s[queryEnd - 1] == QLatin1Char('\'')) --queryEnd;
                    masked += text.midRef(copied, query + 1 - copied);
                    masked += QLatin1String(kMask);
                    copied = queryEnd;
                }
                from = std::max(copied, lastAtInAddress + 1);
                continue;
            }
        }
        if (at >= 0) {
            int colon = start;
            while (colon < at && s[colon] != QLatin1Char(':')) ++colon;
            if (colon < at) {
                masked += text.midRef(copied, colon + 1 - copied);
                masked += QLatin1String(kMask);
                copied = at;
            }
        }
        from = at >= 0 ? at + 1 : mark + 1;
    }
    if (copied == 0) return text;
    masked += text.midRef(copied);
    return masked;
}

// The passwords of the user parts of addresses carried percent-encoded inside a text,
// as a redirect member's value carries one ("http%3A%2F%2Fu%3AP%40h"). Such an
// authority runs to an encoded or plain "/", "?" or "#", or to where the value around
// it ends; its password lies between its first ":" and its last "@", either encoded.
// One pass.
QString maskEncodedUserParts(QString const& text) {
    static const QLatin1String separator("%3A%2F%2F");
    const int n = text.size();
    const QChar* s = text.constData();
    const auto encodedAt = [&](int k, const char* code) {
        return k + 3 <= n && s[k] == QLatin1Char('%') &&
               text.midRef(k + 1, 2).compare(QLatin1String(code), Qt::CaseInsensitive) == 0;
    };
    QString masked;
    int copied = 0;
    int from = 0;
    int valueEnd = -1;  // no value ends before it from any later start up to it
    for (int mark = text.indexOf(separator, from, Qt::CaseInsensitive); mark >= 0;
         mark = text.indexOf(separator, from, Qt::CaseInsensitive)) {
        bool letter = false;
        for (int p = mark; p > copied && isSchemeCharacter(s[p - 1]); --p) letter = letter || isAsciiLetter(s[p - 1]);
        const int start = mark + separator.size();
        from = start;
        if (!letter) continue;
        if (start > valueEnd) valueEnd = valueEndFrom(s, n, start);
        int end = start;
        int colon = -1;
        int colonLength = 0;
        int at = -1;
        while (end < valueEnd && !endsAuthority(s[end]) && !encodedAt(end, "2F") && !encodedAt(end, "3F") &&
               !encodedAt(end, "23")) {
            if (s[end] == QLatin1Char('@') || encodedAt(end, "40")) {
                at = end;
            } else if (colon < 0 && (s[end] == QLatin1Char(':') || encodedAt(end, "3A"))) {
                colon = end;
                colonLength = s[end] == QLatin1Char(':') ? 1 : 3;
            }
            ++end;
        }
        from = end;
        if (colon >= 0 && at > colon) {
            masked += text.midRef(copied, colon + colonLength - copied);
            masked += QLatin1String(kMask);
            copied = at;
        }
    }
    if (copied == 0) return text;
    masked += text.midRef(copied);
    return masked;
}

// Whether a member's name, once percent-decoded (so "%74oken" is "token"), holds one of
// the words anywhere ("X-Amz-Signature", "access_token" and, harmlessly, "author" do), or
// is one of the short names whole ("sid" is, "side" is not).
bool isSecretName(QStringRef const& name) {
    static const char* const words[] = {"token", "sig", "key", "secret", "pass", "auth", "credential"};
    static const char* const wholeNames[] = {"pwd", "pw", "session", "sessionid", "sid", "jwt"};
    const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
    for (const char* word : words)
        if (decoded.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
    for (const char* whole : wholeNames)
        if (decoded.compare(QLatin1String(whole), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The values of the query and fragment members with a secret name. A member begins
// after "?", "&", ";" or "#", also a "?" inside another member's value (a second query,
// or an address carried as a value); its name runs to "="; its value to where the
// next member, the fragment, white space or a quote that closes the address begins.
// One pass, whatever the lengths: a value's end is found once for all the members that
// begin inside it.
QString maskMembers(QString const& text) {
    const int n = text.size();
    const QChar* s = text.constData();
    QString masked;
    int copied = 0;
    int knownValueEnd = -1;  // no value ends before it from any later start up to it
    int p = 0;
    while (p < n) {
        const ushort c = s[p].unicode();
        if (c != '?' && c != '&' && c != ';' && c != '#') {
            ++p;
            continue;
        }
        int nameEnd = p + 1;
        while (nameEnd < n && !endsName(s[nameEnd])) ++nameEnd;
        if (nameEnd == n || s[nameEnd] != QLatin1Char('=')) {
            p = nameEnd;
            continue;
        }
        if (nameEnd + 1 > knownValueEnd) knownValueEnd = valueEndFrom(s, n, nameEnd + 1);
        if (isSecretName(text.midRef(p + 1, nameEnd - p - 1))) {
            masked += text.midRef(copied, nameEnd + 1 - copied);
            masked += QLatin1String(kMask);
            copied = knownValueEnd;
            p = knownValueEnd;
        } else {
            p = nameEnd + 1;
        }
    }
    if (copied == 0) return text;
    masked += text.midRef(copied);
    return masked;
}

}  // namespace

QString CStringUtils::maskCredentials(QString const& text) {
    // The user parts first: a password may hold "&", ";" or "=", which the members'
    // pass would read as members of their own.
    QString result = text.contains(QLatin1Char('@')) ? maskUserParts(text) : text;
    if (result.contains(QLatin1Char('%'))) result = maskEncodedUserParts(result);
    return result.contains(QLatin1Char('=')) ? maskMembers(result) : result;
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
