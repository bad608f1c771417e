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
int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// How often addresses, members and names may be percent-encoded and still be read: an
// address carried in a value, and an address carried in a value of such an address.
constexpr int kDeepestEncoding = 2;

// What the text at a position stands for: a character as it is (level 0), or one
// percent-encoded `level` times ("%3F" is "?" at level 1, "%253F" at level 2), and the
// characters that takes. A "%" that starts no code is itself.
struct Coded {
    ushort c;
    int level;
    int length;
};
Coded codedAt(const QChar* s, int n, int i) {
    if (s[i] != QLatin1Char('%')) return {s[i].unicode(), 0, 1};
    int j = i + 1;
    int level = 1;
    while (j + 4 <= n && s[j] == QLatin1Char('2') && s[j + 1] == QLatin1Char('5') && hexValue(s[j + 2]) >= 0 &&
           hexValue(s[j + 3]) >= 0) {
        j += 2;
        ++level;
    }
    if (j + 2 > n || hexValue(s[j]) < 0 || hexValue(s[j + 1]) < 0) return {'%', 0, 1};
    return {ushort(hexValue(s[j]) * 16 + hexValue(s[j + 1])), level, j + 2 - i};
}
// Whether an encoded character is one of these delimiters.
bool isOneOf(ushort c, const char* delimiters) {
    for (const char* d = delimiters; *d; ++d)
        if (c == ushort(*d)) return true;
    return false;
}
// The characters that may end a member's value: the next member, the fragment, the end
// of the address, an apostrophe (which ends it only as valueEndFrom says).
bool endsValue(QChar c) {
    const ushort u = c.unicode();
    return u == '&' || u == ';' || u == '#' || u == '\'' || endsAddress(c);
}
// Whether the character at `i` ends a value of a member encoded `level` times: as it is,
// what ends a value; encoded no more than `level` times, the next member or the fragment.
bool endsValueAt(const QChar* s, int n, int i, int level, int* length) {
    const Coded coded = codedAt(s, n, i);
    *length = coded.length;
    if (coded.level == 0) return endsValue(s[i]);
    return coded.level <= level && isOneOf(coded.c, "&;#");
}
// Where the value that holds position `from` ends, for a member encoded `level` times:
// at the next member, the fragment or the end of the address. A run of apostrophes
// ends it only where nothing of the value follows the run, as a quote that closes the
// address does ("token=''X" is a value). Linear in the distance read.
int valueEndFrom(const QChar* s, int n, int from, int level) {
    int j = from;
    int length = 1;
    while (j < n) {
        if (s[j] == QLatin1Char('\'')) {
            int run = j;
            while (run < n && s[run] == QLatin1Char('\'')) ++run;
            if (run == n || endsValueAt(s, n, run, level, &length)) return j;
            j = run;
        } else if (endsValueAt(s, n, j, level, &length)) {
            return j;
        } else {
            j += length;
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

// The passwords of the user parts of addresses carried percent-encoded `level` times
// inside a text, as a redirect member's value carries one ("http%3A%2F%2Fu%3AP%40h",
// or "http%253A%252F%252Fu%253AP%2540h" inside such an address). Such an authority runs
// to a "/", "?" or "#" encoded no more than `level` times, or to where the value
// around it ends; its password lies between its first ":" and its last "@", either
// encoded so. One pass.
QString maskEncodedUserParts(QString const& text, int level) {
    const QString code = QLatin1Char('%') + QStringLiteral("25").repeated(level - 1);
    const QString separator = code + QLatin1String("3A") + code + QLatin1String("2F") + code + QLatin1String("2F");
    const int n = text.size();
    const QChar* s = text.constData();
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
        if (start > valueEnd) valueEnd = valueEndFrom(s, n, start, level - 1);
        int end = start;
        int colon = -1;
        int colonLength = 0;
        int at = -1;
        while (end < valueEnd) {
            const Coded coded = codedAt(s, n, end);
            if (coded.level <= level) {
                if (coded.level == 0 ? endsAuthority(s[end]) : isOneOf(coded.c, "/?#")) break;
                if (coded.c == '@') {
                    at = end;
                } else if (colon < 0 && coded.c == ':') {
                    colon = end;
                    colonLength = coded.length;
                }
            }
            end += coded.length;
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

// Whether a member's name, percent-decoded (so "%74oken" and "%2574oken" are "token"),
// holds one of the words anywhere ("X-Amz-Signature", "access_token" and, harmlessly,
// "author" do), or is one of the short names whole ("sid" is, "side" is not).
bool isSecretName(QStringRef const& name) {
    static const char* const words[] = {"token", "sig", "key", "secret", "pass", "auth", "credential"};
    static const char* const wholeNames[] = {"pwd",        "pw",         "session",   "sessionid", "sid", "jwt",
                                             "session_id", "jsessionid", "phpsessid", "sessid",    "code"};
    QString decoded = name.toString();
    for (int level = 0; level <= kDeepestEncoding && decoded.contains(QLatin1Char('%')); ++level)
        decoded = QUrl::fromPercentEncoding(decoded.toUtf8());
    for (const char* word : words)
        if (decoded.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
    for (const char* whole : wholeNames)
        if (decoded.compare(QLatin1String(whole), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The values of the query and fragment members with a secret name, of members encoded
// `level` times. A member begins after "?", "&", ";" or "#", also a "?" inside another
// member's value (a second query, or an address carried as a value), each as it is or
// encoded no more than `level` times (a member of an address carried encoded in a
// value: "next=http%3A%2F%2Fh%2Fp%3Ftoken%3DX%26a%3Db", "x=1%26pwd=X"); its name runs
// to "=", so encoded or not; its value to where the next member, the fragment, white
// space or a quote that closes the address begins. One pass, whatever the lengths:
// each secret value is read once, and reading goes on after it.
QString maskMembers(QString const& text, int level) {
    const int n = text.size();
    const QChar* s = text.constData();
    QString masked;
    int copied = 0;
    int p = 0;
    while (p < n) {
        const Coded begins = codedAt(s, n, p);
        if (begins.level > level || !isOneOf(begins.c, "?&;#")) {
            p += begins.length;
            continue;
        }
        const int nameStart = p + begins.length;
        int nameEnd = nameStart;
        Coded ends = {0, 0, 1};
        while (nameEnd < n) {
            ends = codedAt(s, n, nameEnd);
            if (ends.level == 0 ? endsName(s[nameEnd]) : ends.level <= level && isOneOf(ends.c, "=?&;#")) break;
            nameEnd += ends.length;
        }
        if (nameEnd == n || ends.c != '=') {
            p = nameEnd;
            continue;
        }
        const int valueStart = nameEnd + ends.length;
        if (isSecretName(text.midRef(nameStart, nameEnd - nameStart))) {
            const int valueEnd = valueEndFrom(s, n, valueStart, level);
            masked += text.midRef(copied, valueStart - copied);
            masked += QLatin1String(kMask);
            copied = valueEnd;
            p = valueEnd;
        } else {
            p = valueStart;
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
    const bool encoded = result.contains(QLatin1Char('%'));
    if (encoded)
        for (int level = 1; level <= kDeepestEncoding; ++level) result = maskEncodedUserParts(result, level);
    // Plain members first: a secret value masked whole may hold what reads as encoded
    // members ("token=A%26B").
    if (result.contains(QLatin1Char('='))) result = maskMembers(result, 0);
    if (encoded)
        for (int level = 1; level <= kDeepestEncoding; ++level) result = maskMembers(result, level);
    return result;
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
