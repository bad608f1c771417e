#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QXmlStreamReader>
#include <memory>

class QDomDocument;
class QIODevice;

// Every XML file the program reads goes through here. Some shapes are refused from the
// text, before any parser or document tree sees them, since no file of the program has
// them and each lets a small file cost gigabytes, many seconds or the stack:
// - elements nested deeper than kMaxDepth (the DOM parser recurses once per level);
// - more than kMaxElements elements (a document tree takes about a kilobyte an element);
// - a document type that declares entities (Qt bounds each expansion, not their sum);
// - an element with more than kMaxAttributes attributes (Qt checks a tag's attributes
//   for duplicates in time quadratic in their number, before a reader sees the element).
// A file larger than the bound of its kind is refused before any of it is read: one
// long text costs a reader several times its size (a document tree some eight times),
// and no element bound limits that.
class CXmlReader : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDepth = 256;
    // Well above the largest files the program meets (a catalogue of 20,000 add-ons
    // has about 180,000 elements, a package's list of 100,000 files a little over
    // 100,000), and low enough that the tree of a file at the bound stays near a
    // quarter of a gigabyte.
    static constexpr int kMaxElements = 250000;
    // The program's files carry at most a dozen attributes on an element.
    static constexpr int kMaxAttributes = 64;
    // Bytes a file of each kind may have. Each is well above the largest real file of
    // its kind and low enough that a reader of a file at the bound stays within a
    // quarter of a gigabyte.
    // The catalogues ("data.index", "mapping.index", a mapping file to import): one of
    // 20,000 add-ons has about 9 MB; their readers read a stream, about twice the size.
    static constexpr qint64 kMaxCatalogueBytes = 32 * 1024 * 1024;
    // A package's list of files ("index.xml"): one of 100,000 files has about 6 MB; it
    // is read into a document tree.
    static constexpr qint64 kMaxFileListBytes = 24 * 1024 * 1024;
    // "backup.index": 10,000 backups take about 1.3 MB; read into a document tree.
    static constexpr qint64 kMaxBackupIndexBytes = 16 * 1024 * 1024;
    // The resume log of a folder's downloads: a few hundred bytes a download.
    static constexpr qint64 kMaxResumeLogBytes = 16 * 1024 * 1024;

    enum EResult {
        Ok = 0,
        CannotOpen = 1,         // the file cannot be read
        NotWellFormed = 2,      // not XML
        TooDeep = 3,            // elements nested deeper than kMaxDepth
        DeclaresEntities = 4,   // the document type declares entities
        TooManyAttributes = 5,  // an element with more than kMaxAttributes attributes
        TooManyElements = 6,    // more than kMaxElements elements
        TooLarge = 7,           // more bytes than the bound given for the file's kind
    };

    // Where and why a document was refused.
    struct Error {
        QString message;
        // Of a refusal, its cause as refusalCause or sizeCause gives it; empty otherwise.
        QString cause;
        int line = 0;  // of a document that is not well-formed
        int column = 0;
    };

    // A stream reader over a document whose text is checked for the refused shapes
    // before the reader gets it: piece by piece as the reader asks for more, so a
    // refused document ends the reading early with an error, and refusal() says why.
    // UTF-8 and Latin-1 text is checked as bytes; a document in any other encoding is
    // decoded whole first and the reader reads that text.
    class Stream {
    public:
        // device: open for reading; read from where it stands, and must outlive the stream.
        // maxBytes: the bound of the file's kind (negative: none); a device with more
        // bytes from where it stands is refused before any is read (TooLarge), and so
        // is one that passes it while it is read.
        explicit Stream(QIODevice* device, qint64 maxBytes = -1);
        explicit Stream(QByteArray const& bytes, qint64 maxBytes = -1);
        ~Stream();
        Stream(Stream const&) = delete;
        Stream& operator=(Stream const&) = delete;

        QXmlStreamReader& reader() { return m_reader; }
        // TooDeep, TooManyElements, DeclaresEntities or TooManyAttributes once the text
        // read so far has that shape, TooLarge once it passes the bound (the reader
        // then stops with an error), else Ok.
        EResult refusal() const;
        // The cause of the refusal, as refusalCause or sizeCause gives it; empty for Ok.
        QString cause() const;
        // The document's text decoded, when it was not read as bytes; null otherwise.
        QString const& decodedText() const { return m_decoded; }

    private:
        class Screened;
        void start(QIODevice* device);

        std::unique_ptr<QIODevice> m_owned;  // the buffer over bytes given
        std::unique_ptr<Screened> m_screened;
        QString m_decoded;
        EResult m_refusal = Ok;
        qint64 m_maxBytes = -1;
        qint64 m_size = 0;  // of a device refused for its size, as far as known
        QXmlStreamReader m_reader;
    };

    // The cause of a refusal for its shape as the end of a sentence whose subject is the
    // document or the file ("... declares entities, which this file never uses"); empty
    // for Ok, CannotOpen and NotWellFormed, and for TooLarge, whose cause names the size
    // (sizeCause).
    static QString refusalCause(EResult result);
    // Whether size bytes pass the bound maxBytes of a file's kind (negative: none).
    static bool exceeds(qint64 size, qint64 maxBytes) { return maxBytes >= 0 && size > maxBytes; }
    // The cause of refusing size bytes under that bound, in the same form: "is N bytes
    // long, more than M bytes"; empty when they are within it. Every refusal for size,
    // a download's included, is decided and told here.
    static QString sizeCause(qint64 size, qint64 maxBytes);

    // Of a path that is there but is no regular file nor a link to one (a folder, a
    // FIFO, a socket, a device, a link to nothing): what it is, as the end of a sentence
    // whose subject is the path ("is a folder, not a file"). Empty for a regular file, a
    // link to one, a path that is not there, and one whose type cannot be seen. Decided
    // without opening it: opening a FIFO waits for a writer.
    static QString notAFileCause(QString const& path);

    // Reads the whole file into bytes. One with more than maxBytes bytes (when not
    // negative) is refused as TooLarge before any of it is read; of one that grows
    // meanwhile at most one byte past the bound is read, and it is refused too. A path
    // that is no regular file (notAFileCause) is refused as CannotOpen, never opened.
    // On failure (CannotOpen, TooLarge) bytes is left empty and error (when given) says
    // why.
    static EResult readFile(QString const& path, QByteArray* bytes, Error* error = nullptr, qint64 maxBytes = -1);

    // Parses the bytes into document (replacing its content). On failure the document
    // is left empty and error (when given) says why.
    static EResult parse(QByteArray const& bytes, QDomDocument* document, Error* error = nullptr);
    // The same for a whole file; one with more than maxBytes bytes (when not negative)
    // is refused as TooLarge before it is read.
    static EResult parseFile(QString const& path, QDomDocument* document, Error* error = nullptr, qint64 maxBytes = -1);

private:
    CXmlReader() = default;
};
