/*
 * Keeps download records in a hash keyed by address and converts the whole hash to and from one
 * XML log. A load replaces what is in memory; the changing methods touch memory only, so a save
 * has to follow before a change outlives the process. For an address with no record the setters do
 * nothing and the numeric getters answer -1, so a record has to be added first. Credentials are
 * masked on the way out, which is why a loaded record may sit under another key than its full
 * address.
 */
#include "downloader/chttpdownloadhelper.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QXmlStreamWriter>

#include "foundation/cfileutils.h"
#include "foundation/cstringutils.h"
#include "foundation/cxmlreader.h"

CHttpDownloadHelper::CHttpDownloadHelper(QString& filePath, QObject* parent) : QObject(parent), m_filePath(filePath) {}

CHttpDownloadHelper::~CHttpDownloadHelper() = default;

bool CHttpDownloadHelper::init() {
    return true;
}

void CHttpDownloadHelper::clear() {
    // The log on disk and the remembered path stay as they are.
    m_tasks.clear();
}

bool CHttpDownloadHelper::exist() const {
    return CFileUtils::exists(m_filePath);
}

bool CHttpDownloadHelper::loadTasksToContent(QString* errorMessage) {
    if (m_filePath.isEmpty()) return false;
    return loadTasksToContent(m_filePath, errorMessage);
}

bool CHttpDownloadHelper::loadTasksToContent(const QString& path, QString* errorMessage) {
    // The path is kept for a later save() without one. The records are dropped before parsing, so
    // a failed load leaves the store empty.
    m_filePath = path;
    m_tasks.clear();
    QDomDocument doc;
    CXmlReader::Error error;
    const CXmlReader::EResult loaded = CXmlReader::parseFile(path, &doc, &error, CXmlReader::kMaxResumeLogBytes);
    // A log that cannot be opened leaves errorMessage untouched; any other failure fills it, so a
    // caller can tell the two apart.
    if (loaded == CXmlReader::CannotOpen) return false;
    if (loaded != CXmlReader::Ok) {
        if (errorMessage)
            *errorMessage = tr("%0 at line:%1,col:%2")
                                .arg(error.message, QString::number(error.line), QString::number(error.column));
        return false;
    }
    const QDomNodeList taskNodes = doc.elementsByTagName(QStringLiteral("task"));
    for (int i = 0; i < taskNodes.size(); ++i) {
        QDomElement taskElement = taskNodes.at(i).toElement();
        TaskData data;
        // One unusable task is passed over and the rest still load.
        if (!getTaskDataFormDom(taskElement, &data)) continue;
        const QDomNodeList partNodes = taskElement.elementsByTagName(QStringLiteral("part"));
        for (int j = 0; j < partNodes.size(); ++j) {
            QDomElement partElement = partNodes.at(j).toElement();
            CFilePiece piece;
            getFilePieceFormDom(partElement, &piece);
            data.pieces.append(piece);
        }
        // A later task with the same address replaces the earlier one.
        m_tasks.insert(data.url, data);
    }
    return true;
}

// Fills data only after every attribute has been read, so a false result leaves it unchanged. An
// absent attribute reads as empty text and fails like a malformed one.
bool CHttpDownloadHelper::getTaskDataFormDom(QDomElement& element, TaskData* data) {
    const QString url = element.attribute(QStringLiteral("url"));
    if (url.isEmpty()) return false;
    const QString path = element.attribute(QStringLiteral("path"));
    if (path.isEmpty()) return false;
    bool ok = false;
    QString text = element.attribute(QStringLiteral("threads"));
    const int threads = getAtrr2Int(text, &ok);
    if (!ok) return false;
    text = element.attribute(QStringLiteral("size"));
    const qint64 size = getAtrr2LongLong(text, &ok);
    if (!ok) return false;
    text = element.attribute(QStringLiteral("offset"));
    const qint64 offset = getAtrr2LongLong(text, &ok);
    if (!ok) return false;
    data->url = url;
    data->path = path;
    data->threads = threads;
    data->size = size;
    // Keeps the low 32 bits of the logged number: -1 stays -1, and 4294967301 becomes 5.
    data->offset = static_cast<int>(static_cast<quint32>(static_cast<quint64>(offset) & 0xffffffffULL));
    // The log does not hold this count, so it starts from zero after a load.
    data->bytesReceived = 0;
    data->pieces.clear();
    return true;
}

// Reads the fields in a fixed order and stops at the first that is not a number: that field
// becomes 0 and those after it keep the values clear() gave them.
bool CHttpDownloadHelper::getFilePieceFormDom(QDomElement& element, CFilePiece* piece) {
    piece->clear();
    bool ok = false;
    QString text = element.attribute(QStringLiteral("id"));
    piece->id = getAtrr2Int(text, &ok);
    if (!ok) return false;
    text = element.attribute(QStringLiteral("start"));
    piece->start = getAtrr2LongLong(text, &ok);
    if (!ok) return false;
    text = element.attribute(QStringLiteral("end"));
    piece->end = getAtrr2LongLong(text, &ok);
    if (!ok) return false;
    text = element.attribute(QStringLiteral("completed"));
    piece->completed = getAtrr2LongLong(text, &ok);
    return ok;
}

bool CHttpDownloadHelper::save() {
    if (m_filePath.isEmpty()) return false;
    return save(m_filePath);
}

bool CHttpDownloadHelper::save(const QString& path) {
    QByteArray text;
    {
        // The whole document is built in memory first, so its final length is known before the
        // file is touched.
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        writer.setCodec("UTF-8");
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(4);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("downloadTasks"));
        // A hash has no fixed order, so the tasks may change places from one save to the next.
        for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it) {
            const TaskData& data = it.value();
            writer.writeStartElement(QStringLiteral("task"));
            // The file stays on disk: credentials in the address never go into it.
            writer.writeAttribute(QStringLiteral("url"), CStringUtils::maskCredentials(data.url));
            writer.writeAttribute(QStringLiteral("path"), CStringUtils::maskCredentials(data.path));
            writer.writeAttribute(QStringLiteral("threads"), QString::number(data.threads));
            writer.writeAttribute(QStringLiteral("size"), QString::number(data.size));
            writer.writeAttribute(QStringLiteral("offset"), QString::number(data.offset));
            for (const CFilePiece& piece : data.pieces) {
                writer.writeEmptyElement(QStringLiteral("part"));
                writer.writeAttribute(QStringLiteral("id"), QString::number(piece.id));
                writer.writeAttribute(QStringLiteral("start"), QString::number(piece.start));
                writer.writeAttribute(QStringLiteral("end"), QString::number(piece.end));
                writer.writeAttribute(QStringLiteral("completed"), QString::number(piece.completed));
            }
            writer.writeEndElement();
        }
        writer.writeEndElement();
        writer.writeEndDocument();
    }
    // The log is rewritten after every written range. Overwriting in place and then
    // cutting to length (never to zero) keeps file systems such as ext4 from flushing
    // the file to disk on every close, which would throttle the download.
    QFile file(path);
    // ReadWrite creates a file that does not exist yet but does not truncate one that does, as
    // plain WriteOnly would.
    if (!file.open(QIODevice::ReadWrite)) return false;
    file.write(text);
    // A text of 900 bytes over an old log of 1000 would leave 100 old bytes after the closing tag,
    // and the next load would fail to parse them.
    if (file.size() != text.size()) file.resize(text.size());
    file.close();
    return true;
}

// Replaces the whole record of that address, its pieces included.
bool CHttpDownloadHelper::addTaskToContent(TaskData const& data) {
    m_tasks.remove(data.url);
    m_tasks.insert(data.url, data);
    return true;
}

// Only this lookup falls back to the masked address; the other methods match the exact key. A
// record found by the fallback has to be added again, with its url set to the full address, before
// they can reach it by that address.
bool CHttpDownloadHelper::getTask(const QString& url, TaskData* data) const {
    auto it = m_tasks.constFind(url);
    // A record read back from the file carries its address with credentials masked.
    if (it == m_tasks.constEnd()) it = m_tasks.constFind(CStringUtils::maskCredentials(url));
    if (it == m_tasks.constEnd()) return false;
    if (data) *data = it.value();
    return true;
}

// The record stays under the key it was found by, even when data.url differs.
void CHttpDownloadHelper::setTask(const QString& url, const TaskData& data) {
    auto it = m_tasks.find(url);
    if (it != m_tasks.end()) it.value() = data;
}

void CHttpDownloadHelper::removeTask(const QString& url) {
    m_tasks.remove(url);
}

QList<TaskData> CHttpDownloadHelper::getAllTaskData() const {
    return m_tasks.values();
}

// Pieces compare by id alone, so an older state of the same piece is dropped and the new one goes
// to the end of the list.
bool CHttpDownloadHelper::addUnfiniedPiecesToContent(QString const& url, CFilePiece const& piece) {
    auto it = m_tasks.find(url);
    if (it == m_tasks.end()) return false;
    it.value().pieces.removeAll(piece);
    it.value().pieces.append(piece);
    return true;
}

// An empty list means either no record or a record without pieces.
QList<CFilePiece> CHttpDownloadHelper::getUnfiniedPieces(const QString& url) const {
    auto it = m_tasks.constFind(url);
    if (it == m_tasks.constEnd()) return {};
    return it.value().pieces;
}

// Replaces the list as a whole and keeps the order of the queue.
void CHttpDownloadHelper::setUnfiniedPieces(QString const& url, QQueue<CFilePiece> const& pieces) {
    auto it = m_tasks.find(url);
    if (it == m_tasks.end()) return;
    it.value().pieces.clear();
    for (const CFilePiece& piece : pieces) it.value().pieces.append(piece);
}

int CHttpDownloadHelper::removePiece(const QString& url, int id) {
    auto it = m_tasks.find(url);
    if (it == m_tasks.end()) return 0;
    // Equality looks only at the id, so the zero range of this probe does not matter.
    return it.value().pieces.removeAll(CFilePiece(id, 0, 0, 0));
}

void CHttpDownloadHelper::setUnstartedOffsetIndex(const QString& url, int offset) {
    auto it = m_tasks.find(url);
    if (it != m_tasks.end()) it.value().offset = offset;
}

int CHttpDownloadHelper::getUnstartedOffsetIndex(const QString& url) const {
    auto it = m_tasks.constFind(url);
    return it == m_tasks.constEnd() ? -1 : it.value().offset;
}

// Sets the count rather than adding to it, so bytes is the piece's total so far.
void CHttpDownloadHelper::setPieceDoneBytes(QString const& url, int id, long long bytes) {
    auto it = m_tasks.find(url);
    if (it == m_tasks.end()) return;
    for (CFilePiece& piece : it.value().pieces)
        if (piece.id == id) piece.completed = bytes;
}

// -1 means that the address or the piece is unknown, while 0 is a known piece with nothing done
// yet.
long long CHttpDownloadHelper::getPieceDoneBytes(const QString& url, int id) const {
    auto it = m_tasks.constFind(url);
    if (it == m_tasks.constEnd()) return -1;
    for (const CFilePiece& piece : it.value().pieces)
        if (piece.id == id) return piece.completed;
    return -1;
}

int CHttpDownloadHelper::getThreadCount(const QString& url) const {
    auto it = m_tasks.constFind(url);
    return it == m_tasks.constEnd() ? -1 : it.value().threads;
}

void CHttpDownloadHelper::setThreadCount(const QString& url, int threads) {
    auto it = m_tasks.find(url);
    if (it != m_tasks.end()) it.value().threads = threads;
}

qint64 CHttpDownloadHelper::getFileSize(const QString& url) const {
    auto it = m_tasks.constFind(url);
    return it == m_tasks.constEnd() ? -1 : it.value().size;
}

void CHttpDownloadHelper::setFileSize(const QString& url, qint64 size) {
    auto it = m_tasks.find(url);
    if (it != m_tasks.end()) it.value().size = size;
}

// Empty text, stray characters and numbers beyond the range of int all set ok to false.
int CHttpDownloadHelper::getAtrr2Int(QString& text, bool* ok) {
    return text.toInt(ok, 10);
}

// Sizes and positions need 64 bits, since a file may be larger than an int can count.
long long CHttpDownloadHelper::getAtrr2LongLong(QString& text, bool* ok) {
    return text.toLongLong(ok, 10);
}
