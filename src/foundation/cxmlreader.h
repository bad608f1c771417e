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

    enum EResult {
        Ok = 0,
        CannotOpen = 1,         // the file cannot be read
        NotWellFormed = 2,      // not XML
        TooDeep = 3,            // elements nested deeper than kMaxDepth
        DeclaresEntities = 4,   // the document type declares entities
        TooManyAttributes = 5,  // an element with more than kMaxAttributes attributes
        TooManyElements = 6,    // more than kMaxElements elements
    };

    // Where and why a document was refused.
    struct Error {
        QString message;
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
        explicit Stream(QIODevice* device);
        explicit Stream(QByteArray const& bytes);
        ~Stream();
        Stream(Stream const&) = delete;
        Stream& operator=(Stream const&) = delete;

        QXmlStreamReader& reader() { return m_reader; }
        // TooDeep, TooManyElements, DeclaresEntities or TooManyAttributes once the text
        // read so far has that shape (the reader then stops with an error), else Ok.
        EResult refusal() const;
        // The document's text decoded, when it was not read as bytes; null otherwise.
        QString const& decodedText() const { return m_decoded; }

    private:
        class Screened;
        void start(QIODevice* device);

        std::unique_ptr<QIODevice> m_owned;  // the buffer over bytes given
        std::unique_ptr<Screened> m_screened;
        QString m_decoded;
        EResult m_refusal = Ok;
        QXmlStreamReader m_reader;
    };

    // The cause of a refusal as the end of a sentence whose subject is the document or
    // the file ("... declares entities, which this file never uses"); empty for Ok,
    // CannotOpen and NotWellFormed.
    static QString refusalCause(EResult result);

    // Parses the bytes into document (replacing its content). On failure the document
    // is left empty and error (when given) says why.
    static EResult parse(QByteArray const& bytes, QDomDocument* document, Error* error = nullptr);
    // The same for a whole file.
    static EResult parseFile(QString const& path, QDomDocument* document, Error* error = nullptr);

private:
    CXmlReader() = default;
};
