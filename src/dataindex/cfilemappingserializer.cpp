/*
 * Reads an XML file mapping as a flat file list or as version numbers, and can rewrite it with a
 * backup mark on its root. Each operation loads the whole document through loadDocument, so the
 * same size bound applies to all of them. A failed load becomes a taskError report through
 * loadFailure, or a sentence ending through failureCause, depending on who asks. Nothing parsed is
 * kept between calls; only the cause of the last list read stays in the object.
 */
#include "dataindex/cfilemappingserializer.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include "foundation/clogger.h"
#include "foundation/cxmlreader.h"

CFileMappingSerializer::CFileMappingSerializer(QObject* parent) : CSerializerBase(parent) {}

CFileMappingSerializer::~CFileMappingSerializer() = default;

namespace {

// A package's list of files, refused over the bound of its kind before it is read.
CXmlReader::EResult loadDocument(QString const& path, QDomDocument& document, CXmlReader::Error* error = nullptr) {
    return CXmlReader::parseFile(path, &document, error, CXmlReader::kMaxFileListBytes);
}

// The report of a file that could not be read.
QString loadFailure(CXmlReader::EResult result, CXmlReader::Error const& error, QString const& path) {
    switch (result) {
        case CXmlReader::CannotOpen:
            return CFileMappingSerializer::tr("Cannot open file %0").arg(path);
        case CXmlReader::NotWellFormed:
            return CFileMappingSerializer::tr("Unable to get xml content");
        default:
            return CFileMappingSerializer::tr("File '%0' %1.").arg(path, error.cause);
    }
}

// The same as the end of a sentence whose subject is the file.
QString failureCause(CXmlReader::EResult result, CXmlReader::Error const& error) {
    QString message = error.message;
    // The parser or system text ends up inside a longer sentence, so its own full stop is dropped.
    if (message.endsWith(QLatin1Char('.'))) message.chop(1);
    switch (result) {
        case CXmlReader::CannotOpen:
            return CFileMappingSerializer::tr("cannot be read: %0").arg(message);
        case CXmlReader::NotWellFormed:
            return CFileMappingSerializer::tr("is not well-formed XML: %0 at line %1, column %2")
                .arg(message)
                .arg(error.line)
                .arg(error.column);
        default:
            return error.cause.isEmpty() ? CFileMappingSerializer::tr("cannot be read") : error.cause;
    }
}

// Falls back to "name" when the attribute is missing or empty, so an entry with only name="a\b"
// gets the same source and destination, "a/b" where the separator is a slash. Backslashes are
// converted in either case.
QString nameOr(QDomElement const& element, QString const& attribute) {
    QString value = element.attribute(attribute);
    if (value.isEmpty()) value = element.attribute(QStringLiteral("name"));
    value.replace(QLatin1Char('\\'), QDir::separator());
    return value;
}

}  // namespace

QVariant CFileMappingSerializer::deserialize(QVariant data) {
    auto* request = data.value<FileMappingSerializeInfo*>();
    if (!request) return QVariant(false);
    const std::optional<QList<CopyFileInfo>> files = deserialize(request->file, request->simulator);
    // Tests whether a list was returned, not whether it has entries: an empty list is still a
    // success and does not become false.
    return files ? QVariant::fromValue(*files) : QVariant(false);
}

std::optional<QList<CopyFileInfo>> CFileMappingSerializer::deserialize(QString const& path, QString const& simulator) {
    QDomDocument document;
    CXmlReader::Error error;
    const CXmlReader::EResult loaded = loadDocument(path, document, &error);
    // Set before taskError is emitted, so a directly connected slot can already ask
    // readFailureCause() for the reason.
    m_readFailureCause = loaded == CXmlReader::Ok ? QString() : failureCause(loaded, error);
    if (loaded != CXmlReader::Ok) {
        emit taskError(CV_EXCEPTION(ErrorCode::FileError, LEVEL_WARNING, loadFailure(loaded, error, path)));
        return std::nullopt;
    }

    QList<CopyFileInfo> files;
    // Case and surrounding blanks do not matter: " user " selects the first child just as "USER"
    // does, and other codes are compared in lower case on both sides.
    const bool anyElement = simulator.toUpper().trimmed() == QLatin1String("USER");
    const QString wanted = simulator.toLower().trimmed();
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (anyElement || wanted == node.toElement().attribute(QStringLiteral("simulator")).toLower().trimmed()) {
            parseNode(node.toElement(), QString(), simulator, &files);
            // One match ends the search; a later element for the same simulator is not merged in.
            break;
        }
    }
    emit taskCompleted();
    return files;
}

// Walks the tree depth first and flattens it into files, passing the folder down as text. For a
// directory "a" holding a file "f", the file is appended first with relativeDir "/a", then "a"
// itself with the relativeDir of its parent, which is empty at the top level.
void CFileMappingSerializer::parseNode(QDomElement element, QString const& relativeDir, QString const& simulator,
                                       QList<CopyFileInfo>* files) const {
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement entry = node.toElement();
        CopyFileInfo info;
        info.source = nameOr(entry, QStringLiteral("source"));
        info.destination = nameOr(entry, QStringLiteral("destination"));
        info.relativeDir = relativeDir;
        info.guid = QUuid(m_guid);
        info.simulator = simulator;
        info.isDirectory = node.nodeName() == QLatin1String("directory") ? 1 : 0;
        // The path grows by the destination name, not the source name, so relativeDir describes
        // the installed layout. Nested directories "a" and "b" give "/a/b".
        if (info.isDirectory) parseNode(entry, relativeDir + QLatin1Char('/') + info.destination, simulator, files);
        files->append(info);
    }
}

// Emits no signals and leaves m_readFailureCause untouched, unlike deserialize; the outcome goes
// to the caller through cause alone.
FileMappingVersion CFileMappingSerializer::deserializeToVersion(QString path, QString* cause) const {
    FileMappingVersion version;
    QDomDocument document;
    CXmlReader::Error error;
    const CXmlReader::EResult loaded = loadDocument(path, document, &error);
    if (cause) *cause = loaded == CXmlReader::Ok ? QString() : failureCause(loaded, error);
    if (loaded != CXmlReader::Ok) return version;

    const QDomElement root = document.documentElement();
    bool ok = false;
    // A missing attribute or text such as "12a" fails the conversion and counts as 0, without
    // making the read as a whole fail.
    int number = root.attribute(QStringLiteral("cycle")).toInt(&ok, 10);
    version.cycle = ok ? number : 0;
    number = root.attribute(QStringLiteral("revision")).toInt(&ok, 10);
    version.revision = ok ? number : 0;
    number = root.attribute(QStringLiteral("backup")).toInt(&ok, 10);
    // Only a non-zero integer means backup, which matches the "1" that serialize writes; the text
    // "true" would read as false.
    version.backup = ok && number != 0;
    qint64 msecs = root.attribute(QStringLiteral("backupDate")).toLongLong(&ok, 10);
    // A missing, unreadable or negative time becomes 0, the start of the epoch, so a file that was
    // read yields a valid date and only a failed load leaves it invalid.
    if (!ok || msecs < 0) msecs = 0;
    version.backupDate = QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime();
    return version;
}

void CFileMappingSerializer::serialize(QVariant data) {
    const QString path = data.toString();
    QDomDocument document;
    CXmlReader::Error error;
    const CXmlReader::EResult loaded = loadDocument(path, document, &error);
    if (loaded != CXmlReader::Ok) {
        emit taskError(CV_EXCEPTION(ErrorCode::FileError, LEVEL_WARNING, loadFailure(loaded, error, path)));
        // Completion is signalled after a failed load too, so taskCompleted alone does not tell a
        // listener that the mark was written.
        emit taskCompleted();
        return;
    }
    QDomElement root = document.documentElement();
    root.setAttribute(QStringLiteral("backup"), QStringLiteral("1"));
    // Milliseconds since the epoch do not depend on the time zone; deserializeToVersion turns them
    // back into local time.
    root.setAttribute(QStringLiteral("backupDate"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    // QDomElement is a handle to a shared node, so the attributes set above are already in the
    // document. Removing and appending the root puts that same node last among the document's
    // children.
    document.removeChild(root);
    document.appendChild(root);
    save(path, &document);
    emit taskCompleted();
}
