#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QDomDocument;

// Every XML file the program reads goes through here. A document nested deeper than
// kMaxDepth elements is refused before any DOM is built: the DOM parser recurses once
// per level, and a crafted file could otherwise exhaust the stack. Static only.
class CXmlReader : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDepth = 256;

    enum EResult {
        Ok = 0,
        CannotOpen = 1,     // the file cannot be read
        NotWellFormed = 2,  // not XML
        TooDeep = 3,        // elements nested deeper than kMaxDepth
    };

    // Where and why a document was refused.
    struct Error {
        QString message;
        int line = 0;  // of a document that is not well-formed
        int column = 0;
    };

    // Parses the bytes into document (replacing its content). On failure the document
    // is left empty and error (when given) says why.
    static EResult parse(QByteArray const& bytes, QDomDocument* document, Error* error = nullptr);
    // The same for a whole file.
    static EResult parseFile(QString const& path, QDomDocument* document, Error* error = nullptr);
    // The element depth of the deepest element, stopping once kMaxDepth is passed;
    // -1 when the bytes are not well-formed before that point.
    static int depth(QByteArray const& bytes);

private:
    CXmlReader() = default;
};
