#include "foundation/cxmlreader.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lexical pass over a document's characters, fed in order in pieces of any size, that
// finds the refused shapes before a parser sees them: a start tag deeper than kMaxDepth
// or past kMaxElements, an entity declaration in the document type, and a start tag
// with more than kMaxAttributes attribute values (every attribute has exactly one
// quoted value; a tag that Qt accepts has nothing else quoted). Comments, CDATA
// sections, processing instructions and quoted values are skipped as such, so that no
// text in them counts. The attribute definitions of the document type count together
// against the same bound, since Qt gives every element the defaults declared for it and
// checks them against its own attributes. Of a document that is not well-formed the
// counts may be wrong; the parser refuses it anyway.
class Screen {
public:
    // False once the characters fed so far are refused.
    template <typename Unit>
    bool feed(Unit const* data, qint64 size);
    CXmlReader::EResult verdict() const { return m_verdict; }

private:
    enum EState {
        Text,
        Open,         // after "<"
        Bang,         // after "<!", its keyword being read
        Comment,      // to "-->"
        CData,        // to "]]>"
        Instruction,  // to "?>"
        EndTag,
        Tag,  // a start tag, outside its quoted values
        Value,
        Doctype,  // "<!DOCTYPE" up to its internal subset or end
        DoctypeLiteral,
        Subset,      // the internal subset, between declarations
        SubsetOpen,  // after "<" in the internal subset
        SubsetBang,  // after "<!" in the internal subset, its keyword being read
        Declaration,
        DeclarationLiteral,
        DefaultKeyword,  // after "#" in an attribute-list declaration
        AfterSubset,
    };

    static ushort code(uchar unit) { return unit; }
    static ushort code(QChar unit) { return unit.unicode(); }
    // The index of the first `wanted` at or after `from`, or `size`.
    static qint64 find(uchar const* data, qint64 from, qint64 size, ushort wanted) {
        const void* hit = std::memchr(data + from, int(wanted), size_t(size - from));
        return hit ? static_cast<uchar const*>(hit) - data : size;
    }
    static qint64 find(QChar const* data, qint64 from, qint64 size, ushort wanted) {
        while (from < size && data[from].unicode() != wanted) ++from;
        return from;
    }
    static bool isQuote(ushort c) { return c == '"' || c == '\''; }

    bool refuse(CXmlReader::EResult verdict) {
        m_verdict = verdict;
        return false;
    }
    void keyword(ushort c, bool inSubset);

    EState m_state = Text;
    EState m_return = Text;  // where a comment, instruction or declaration ends
    ushort m_quote = 0;
    int m_run = 0;  // closing characters seen of a comment, CDATA section or instruction
    QByteArray m_word;
    int m_attributes = 0;  // values of the start tag being read
    ushort m_last = 0;     // the start tag's character before the current one, outside values
    int m_depth = 0;       // elements open, the one whose start tag is being read included
    int m_elements = 0;    // start tags seen
    int m_declared = 0;    // attribute definitions of the document type
    bool m_attributeList = false;
    CXmlReader::EResult m_verdict = CXmlReader::Ok;
};

// One more character of the keyword after "<!".
void Screen::keyword(ushort c, bool inSubset) {
    m_word.append(char(c < 0x80 ? c : 0));
    struct Known {
        const char* word;
        EState state;
    };
    static const Known outside[] = {{"--", Comment}, {"[CDATA[", CData}, {"DOCTYPE", Doctype}};
    static const Known inside[] = {{"--", Comment}, {"ENTITY", Text}, {"ATTLIST", Declaration}};
    bool prefix = false;
    for (Known const& known : inSubset ? inside : outside) {
        if (m_word == known.word) {
            m_run = 0;
            m_state = known.state;
            m_return = inSubset ? Subset : Text;
            m_attributeList = m_state == Declaration;
            if (inSubset && m_word == "ENTITY") refuse(CXmlReader::DeclaresEntities);
            return;
        }
        if (QByteArray(known.word).startsWith(m_word)) prefix = true;
    }
    if (prefix) return;
    // Any other declaration, read to its end; outside the document type Qt refuses it.
    m_state = Declaration;
    m_return = inSubset ? Subset : Text;
    m_attributeList = false;
}

template <typename Unit>
bool Screen::feed(Unit const* data, qint64 size) {
    if (m_verdict != CXmlReader::Ok) return false;
    for (qint64 i = 0; i < size; ++i) {
        const ushort c = code(data[i]);
        switch (m_state) {
            case Text:
                i = find(data, i, size, '<');
                if (i < size) m_state = Open;
                break;
            case Open:
                if (c == '!') {
                    m_word.clear();
                    m_state = Bang;
                } else if (c == '?') {
                    m_run = 0;
                    m_return = Text;
                    m_state = Instruction;
                } else if (c == '/') {
                    m_state = EndTag;
                } else if (c == '>') {
                    m_state = Text;
                } else {
                    m_attributes = 0;
                    m_last = c;
                    m_state = Tag;
                    if (++m_elements > CXmlReader::kMaxElements) return refuse(CXmlReader::TooManyElements);
                    if (++m_depth > CXmlReader::kMaxDepth) return refuse(CXmlReader::TooDeep);
                }
                break;
            case Bang:
                keyword(c, false);
                break;
            case Comment:
                if (c == '>' && m_run >= 2) m_state = m_return;
                m_run = c == '-' ? m_run + 1 : 0;
                break;
            case CData:
                if (c == '>' && m_run >= 2) m_state = Text;
                m_run = c == ']' ? m_run + 1 : 0;
                break;
            case Instruction:
                if (c == '>' && m_run > 0) m_state = m_return;
                m_run = c == '?' ? 1 : 0;
                break;
            case EndTag:
                if (c == '>') {
                    --m_depth;
                    m_state = Text;
                }
                break;
            case Tag:
                if (isQuote(c)) {
                    if (++m_attributes > CXmlReader::kMaxAttributes) return refuse(CXmlReader::TooManyAttributes);
                    m_quote = c;
                    m_state = Value;
                } else if (c == '>') {
                    if (m_last == '/') --m_depth;  // an empty element closes itself
                    m_state = Text;
                }
                m_last = c;
                break;
            case Value:
                i = find(data, i, size, m_quote);
                if (i < size) m_state = Tag;
                break;
            case Doctype:
                if (isQuote(c)) {
                    m_quote = c;
                    m_state = DoctypeLiteral;
                } else if (c == '[') {
                    m_state = Subset;
                } else if (c == '>') {
                    m_state = Text;
                }
                break;
            case DoctypeLiteral:
                if (c == m_quote) m_state = Doctype;
                break;
            case Subset:
                if (c == '<')
                    m_state = SubsetOpen;
                else if (c == ']')
                    m_state = AfterSubset;
                break;
            case SubsetOpen:
                if (c == '!') {
                    m_word.clear();
                    m_state = SubsetBang;
                } else if (c == '?') {
                    m_run = 0;
                    m_return = Subset;
                    m_state = Instruction;
                } else {
                    m_state = Subset;
                }
                break;
            case SubsetBang:
                keyword(c, true);
                if (m_verdict != CXmlReader::Ok) return false;
                break;
            case Declaration:
                if (isQuote(c)) {
                    m_quote = c;
                    m_state = DeclarationLiteral;
                    if (m_attributeList && ++m_declared > CXmlReader::kMaxAttributes)
                        return refuse(CXmlReader::TooManyAttributes);
                } else if (c == '#' && m_attributeList) {
                    m_state = DefaultKeyword;
                } else if (c == '>') {
                    m_state = m_return;
                } else if (c == '<') {
                    // Never inside a declaration: what follows is read as markup again.
                    m_state = m_return == Subset ? SubsetOpen : Open;
                }
                break;
            case DeclarationLiteral:
                if (c == m_quote) m_state = Declaration;
                break;
            case DefaultKeyword:
                // "#REQUIRED" and "#IMPLIED" end a definition; "#FIXED" comes before
                // the value that ends it.
                if ((c == 'R' || c == 'I') && ++m_declared > CXmlReader::kMaxAttributes)
                    return refuse(CXmlReader::TooManyAttributes);
                m_state = Declaration;
                break;
            case AfterSubset:
                if (c == '>') m_state = Text;
                break;
        }
    }
    return true;
}

// The codec Qt's stream reader takes from a document's first four bytes.
int initialMib(QByteArray const& head) {
    if (head.size() < 4) return 106;
    const auto ch1 = uchar(head.at(0)), ch2 = uchar(head.at(1)), ch3 = uchar(head.at(2)), ch4 = uchar(head.at(3));
    if ((ch1 == 0 && ch2 == 0 && ch3 == 0xfe && ch4 == 0xff) || (ch1 == 0xff && ch2 == 0xfe && ch3 == 0 && ch4 == 0))
        return 1017;                                                                // UTF-32 with byte order mark
    if (ch1 == 0x3c && ch2 == 0 && ch3 == 0 && ch4 == 0) return 1019;               // UTF-32LE
    if (ch1 == 0 && ch2 == 0 && ch3 == 0 && ch4 == 0x3c) return 1018;               // UTF-32BE
    if ((ch1 == 0xfe && ch2 == 0xff) || (ch1 == 0xff && ch2 == 0xfe)) return 1015;  // UTF-16 with byte order mark
    if (ch1 == 0x3c && ch2 == 0) return 1014;                                       // UTF-16LE
    if (ch1 == 0 && ch2 == 0x3c) return 1013;                                       // UTF-16BE
    return 106;
}

// Whether a codec decodes every ASCII byte as that character and no other byte as one,
// so that checking the bytes checks the text.
bool keepsAscii(int mib) {
    return mib == 106 || mib == 4 || mib == 3;  // UTF-8, Latin-1, US-ASCII
}

const qint64 kHeadSize = 4096;
// What is read at a time of a device past the size it had when it was looked at.
const qint64 kPieceSize = 64 * 1024;

// Appends the rest of the device to bytes, but never more than one byte past maxBytes
// in all (negative: no bound): what the device holds now in one read, so that no more
// is reserved than the data needs, then what came meanwhile (or all of a device of
// unknown size) piece by piece.
void readBounded(QIODevice* device, QByteArray* bytes, qint64 maxBytes) {
    const qint64 limit = maxBytes < 0 ? qint64(std::numeric_limits<int>::max()) : maxBytes + 1;
    auto room = [&] { return limit - bytes->size(); };
    const qint64 held = device->isSequential() ? 0 : device->size() - device->pos();
    if (held > 0 && room() > 0) bytes->append(device->read(qMin(held, room())));
    while (room() > 0) {
        const QByteArray more = device->read(qMin(kPieceSize, room()));
        if (more.isEmpty()) break;
        bytes->append(more);
    }
}

}  // namespace

// The device the stream reader reads: each piece is checked before the reader gets it,
// and a refused piece ends the reading with an error.
class CXmlReader::Stream::Screened : public QIODevice {
public:
    Screened(QIODevice* source, QByteArray head, qint64 maxBytes)
        : m_source(source), m_head(std::move(head)), m_maxBytes(maxBytes) {}
    bool isSequential() const override { return true; }
    EResult verdict() const { return m_tooLarge ? TooLarge : m_screen.verdict(); }
    qint64 total() const { return m_total; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (verdict() != Ok) return -1;
        qint64 count = 0;
        if (m_headAt < m_head.size()) {
            count = qMin(maxSize, qint64(m_head.size()) - m_headAt);
            std::memcpy(data, m_head.constData() + m_headAt, size_t(count));
            m_headAt += count;
        } else {
            count = m_source->read(data, maxSize);
        }
        if (count <= 0) return count;
        m_total += count;
        // A file that grew since its size was looked at, or a device of unknown size.
        if (exceeds(m_total, m_maxBytes)) {
            m_tooLarge = true;
            return -1;
        }
        if (!m_screen.feed(reinterpret_cast<uchar const*>(data), count)) return -1;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* m_source;
    QByteArray m_head;
    qint64 m_headAt = 0;
    qint64 m_maxBytes;
    qint64 m_total = 0;
    bool m_tooLarge = false;
    Screen m_screen;
};

CXmlReader::Stream::Stream(QIODevice* device, qint64 maxBytes) : m_maxBytes(maxBytes) {
    // Refused before a byte is read: the reader has nothing to read and stops at once.
    const qint64 size = device->isSequential() ? -1 : device->size() - device->pos();
    if (exceeds(size, maxBytes)) {
        m_refusal = TooLarge;
        m_size = size;
        return;
    }
    start(device);
}

CXmlReader::Stream::Stream(QByteArray const& bytes, qint64 maxBytes) : m_maxBytes(maxBytes) {
    if (exceeds(bytes.size(), maxBytes)) {
        m_refusal = TooLarge;
        m_size = bytes.size();
        return;
    }
    auto* buffer = new QBuffer;
    m_owned.reset(buffer);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    start(buffer);
}

CXmlReader::Stream::~Stream() = default;

void CXmlReader::Stream::start(QIODevice* device) {
    QByteArray head = device->read(kHeadSize);
    int mib = initialMib(head);
    QTextCodec* codec = nullptr;
    if (mib == 106) {
        // An XML declaration may name another encoding, which Qt then reads the rest in.
        const int at = head.startsWith("\xef\xbb\xbf") ? 3 : 0;
        if (head.mid(at, 5) == "<?xml") {
            while (head.indexOf("?>", at) < 0 && !exceeds(head.size(), m_maxBytes)) {
                const QByteArray more = device->read(kHeadSize);
                if (more.isEmpty()) break;
                head += more;
            }
            const int end = head.indexOf("?>", at);
            const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*([\"'])([^\"']*)\\1"));
            const QRegularExpressionMatch match =
                encoding.match(QString::fromLatin1(head.mid(at, end < 0 ? -1 : end - at)));
            if (match.hasMatch()) {
                QTextCodec* declared = QTextCodec::codecForName(match.captured(2).toLatin1());
                if (declared && !keepsAscii(declared->mibEnum())) codec = declared;
            }
        }
    } else {
        codec = QTextCodec::codecForMib(mib);
    }
    if (!codec) {
        m_screened = std::make_unique<Screened>(device, head, m_maxBytes);
        m_screened->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_reader.setDevice(m_screened.get());
        return;
    }
    // Another encoding: the text is decoded here, and the reader reads that text, so
    // what is checked is what is parsed.
    readBounded(device, &head, m_maxBytes);
    if (exceeds(head.size(), m_maxBytes)) {
        m_refusal = TooLarge;
        m_size = head.size();
        return;
    }
    QString text = codec->toUnicode(head);
    head.clear();
    if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
    Screen screen;
    if (!screen.feed(text.constData(), text.size())) {
        m_refusal = screen.verdict();
        return;  // the reader has nothing to read and stops at once
    }
    m_decoded = text;
    m_reader.addData(m_decoded);
}

CXmlReader::EResult CXmlReader::Stream::refusal() const {
    if (m_refusal != Ok) return m_refusal;
    return m_screened ? m_screened->verdict() : Ok;
}

QString CXmlReader::Stream::cause() const {
    const EResult result = refusal();
    if (result != TooLarge) return refusalCause(result);
    return sizeCause(m_refusal == TooLarge ? m_size : m_screened->total(), m_maxBytes);
}

QString CXmlReader::refusalCause(EResult result) {
    switch (result) {
        case TooDeep:
            return tr("is nested deeper than %1 levels").arg(kMaxDepth);
        case TooManyElements:
            return tr("has more than %1 elements").arg(kMaxElements);
        case DeclaresEntities:
            return tr("declares entities, which this file never uses");
        case TooManyAttributes:
            return tr("has an element with more than %1 attributes").arg(kMaxAttributes);
        default:
            return QString();
    }
}

QString CXmlReader::sizeCause(qint64 size, qint64 maxBytes) {
    if (!exceeds(size, maxBytes)) return QString();
    return tr("is %1 bytes long, more than %2 bytes").arg(size).arg(maxBytes);
}

QString CXmlReader::notAFileCause(QString const& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat target;
    if (::stat(name.constData(), &target) != 0) {
        struct stat link;
        const bool dangling =
            (errno == ENOENT || errno == ENOTDIR) && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode);
        return dangling ? tr("is a link to nothing, not a file") : QString();
    }
    if (S_ISREG(target.st_mode)) return QString();
    if (S_ISDIR(target.st_mode)) return tr("is a folder, not a file");
    if (S_ISFIFO(target.st_mode)) return tr("is a FIFO (named pipe), not a file");
    if (S_ISSOCK(target.st_mode)) return tr("is a socket, not a file");
    if (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode)) return tr("is a device, not a file");
    return tr("is not a file");
}

CXmlReader::EResult CXmlReader::readFile(QString const& path, QByteArray* bytes, Error* error, qint64 maxBytes) {
    bytes->clear();
    QFile file(path);
    auto cannotRead = [&file, bytes, error] {
        if (error) *error = Error{file.errorString(), QString(), 0, 0};
        bytes->clear();
        return CannotOpen;
    };
    auto notAFile = [bytes, error](QString const& cause) {
        if (error) *error = Error{tr("It %1.").arg(cause), cause, 0, 0};
        bytes->clear();
        return CannotOpen;
    };
    if (path.startsWith(QLatin1Char(':'))) {
        // A resource built into the program: always a file, read through Qt.
        if (!file.open(QIODevice::ReadOnly)) return cannotRead();
    } else {
        const QString notFile = notAFileCause(path);
        if (!notFile.isEmpty()) return notAFile(notFile);
        // Opened without waiting, and its type checked again on what was opened: a FIFO
        // put in its place meanwhile must not hold the reader.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (error) *error = Error{QString::fromLocal8Bit(std::strerror(errno)), QString(), 0, 0};
            return CannotOpen;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return notAFile(tr("is not a file"));
        }
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return cannotRead();
        }
    }
    auto tooLarge = [bytes, error, maxBytes](qint64 size) {
        const QString cause = sizeCause(size, maxBytes);
        if (error) *error = Error{tr("The file %1.").arg(cause), cause, 0, 0};
        bytes->clear();
        return TooLarge;
    };
    if (exceeds(file.size(), maxBytes)) return tooLarge(file.size());
    readBounded(&file, bytes, maxBytes);
    if (file.error() != QFileDevice::NoError) return cannotRead();
    if (exceeds(bytes->size(), maxBytes)) return tooLarge(bytes->size());
    return Ok;
}

CXmlReader::EResult CXmlReader::parse(QByteArray const& bytes, QDomDocument* document, Error* error) {
    *document = QDomDocument();
    // The stream reader goes through the whole text first: it keeps no tree, and the
    // check it reads through refuses a shape before the tree below is built.
    Stream stream(bytes);
    QXmlStreamReader& reader = stream.reader();
    while (!reader.atEnd()) reader.readNext();
    if (stream.refusal() != Ok) {
        if (error) *error = Error{tr("The document %1.").arg(stream.cause()), stream.cause(), 0, 0};
        return stream.refusal();
    }
    Error found;
    if (reader.hasError()) {
        found = Error{reader.errorString(), QString(), int(reader.lineNumber()), int(reader.columnNumber())};
    } else {
        // The DOM parses the text that was checked: the bytes, or the text decoded.
        const bool parsed =
            stream.decodedText().isNull()
                ? document->setContent(bytes, false, &found.message, &found.line, &found.column)
                : document->setContent(stream.decodedText(), false, &found.message, &found.line, &found.column);
        if (parsed) return Ok;
        if (found.message.isEmpty()) found.message = tr("The document is not well-formed XML.");
    }
    *document = QDomDocument();
    if (error) *error = found;
    return NotWellFormed;
}

CXmlReader::EResult CXmlReader::parseFile(QString const& path, QDomDocument* document, Error* error, qint64 maxBytes) {
    *document = QDomDocument();
    QByteArray bytes;
    const EResult read = readFile(path, &bytes, error, maxBytes);
    if (read != Ok) return read;
    return parse(bytes, document, error);
}
