#include "foundation/cxmlreader.h"

#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>

int CXmlReader::depth(QByteArray const& bytes) {
    // The stream reader keeps its open elements on the heap, so any nesting is safe here.
    QXmlStreamReader reader(bytes);
    int current = 0;
    int deepest = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++current > deepest) deepest = current;
            if (deepest > kMaxDepth) return deepest;
        } else if (token == QXmlStreamReader::EndElement) {
            --current;
        }
    }
    return reader.hasError() ? -1 : deepest;
}

CXmlReader::EResult CXmlReader::parse(QByteArray const& bytes, QDomDocument* document, Error* error) {
    *document = QDomDocument();
    const int deepest = depth(bytes);
    if (deepest > kMaxDepth) {
        if (error) *error = Error{tr("Elements are nested deeper than %1 levels.").arg(kMaxDepth), 0, 0};
        return TooDeep;
    }
    Error found;
    if (deepest < 0) {
        QXmlStreamReader reader(bytes);
        while (!reader.atEnd()) reader.readNext();
        found = Error{reader.errorString(), int(reader.lineNumber()), int(reader.columnNumber())};
    } else if (!document->setContent(bytes, false, &found.message, &found.line, &found.column)) {
        if (found.message.isEmpty()) found.message = tr("The document is not well-formed XML.");
    } else {
        return Ok;
    }
    *document = QDomDocument();
    if (error) *error = found;
    return NotWellFormed;
}

CXmlReader::EResult CXmlReader::parseFile(QString const& path, QDomDocument* document, Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *document = QDomDocument();
        if (error) *error = Error{file.errorString(), 0, 0};
        return CannotOpen;
    }
    return parse(file.readAll(), document, error);
}
