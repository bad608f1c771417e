#include "dataindex/cdataindexreader.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QXmlStreamReader>

#include "dataindex/cdataindex.h"
#include "dataindex/cdataindexserializer.h"
#include "downloader/chttpdownloadmanager.h"
#include "downloader/cnetworkerror.h"
#include "foundation/cfileutils.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cxmlreader.h"
#include "session/dataindexinfo.h"

CDataIndexReader::CDataIndexReader(QObject* parent) : QObject(parent) {}

CDataIndexReader::~CDataIndexReader() {
    qDeleteAll(m_parsed);
}

void CDataIndexReader::read(CDataIndex* index) {
    m_index = index;
    CV_LOG(LEVEL_TRACE, QStringLiteral("Reading data index."));
    const QString path = CIOUtils::Path::defaultDataIndexPath();
    if (index->isIndexRecent() || indexUpdateDisabled() || index->isNull()) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Try to parse data index."));
        parseIndex(path);
        return;
    }
    CNetworkError::registerMetaType();
    auto* manager = new CHttpDownloadManager(this);
    // The new index is downloaded beside the old one, which stays until the new one
    // has parsed: a failed refresh leaves the catalogue usable without the server.
    m_freshPath = freshIndexPath();
    CFileUtils::rmFile(m_freshPath);
    const QString url = index->dataIndex()->Url;
    manager->appendTask(url, m_freshPath, 1);
    // A catalogue larger than any reader takes is not downloaded at all.
    manager->setLargestFile(url, CXmlReader::kMaxCatalogueBytes);
    // With a stored catalogue to show, a busy server is not waited for: the stored one
    // serves now, and the next run (start, Refresh, a save, a reconnection) asks again.
    manager->setEndOnBusy(url, index->storedIndexAtHand());
    connect(manager, &CHttpDownloadManager::filesizeFetched, this, [this](qlonglong size) { m_announcedSize = size; });
    connect(manager, &CHttpDownloadManager::finished, this, &CDataIndexReader::onIndexFileDownloaded);
    manager->startTask(url);
}

void CDataIndexReader::readStored(CDataIndex* index) {
    m_index = index;
    parseIndex(CIOUtils::Path::defaultDataIndexPath());
}

bool CDataIndexReader::refreshing() const {
    return !m_freshPath.isEmpty();
}

bool CDataIndexReader::indexUpdateDisabled() {
    const QStringList arguments = QCoreApplication::arguments();
    for (QString const& argument : arguments) {
        if (argument.trimmed().toLower() == QLatin1String("--no-index-update")) return true;
    }
    return false;
}

void CDataIndexReader::onIndexFileDownloaded(QString& url, CNetworkError& error) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Index file downloaded."));
    if (error.hasError()) {
        CV_LOG(LEVEL_TRACE, QStringLiteral("Index file download error: network error."));
        CFileUtils::rmFile(m_freshPath);
        // The download refuses the size its answer names by the same decision.
        m_refusalCause = CXmlReader::sizeCause(m_announcedSize, CXmlReader::kMaxCatalogueBytes);
        if (!m_refusalCause.isEmpty()) m_refusal = CXmlReader::TooLarge;
        emit networkError(url, error);
        return;
    }
    CV_LOG(LEVEL_TRACE, QStringLiteral("Try to parse index."));
    parseIndex(m_freshPath);
}

QString CDataIndexReader::freshIndexPath() {
    return CIOUtils::Path::defaultDataIndexPath() + QStringLiteral(".new");
}

namespace {
// Whether the document's root is a data index; only the first element is read (and
// checked: a refused shape before it stops the reader).
bool hasIndexRoot(QString const& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    CXmlReader::Stream stream(&file, CXmlReader::kMaxCatalogueBytes);
    QXmlStreamReader& reader = stream.reader();
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) return reader.name() == QLatin1String("addonIndexes");
    }
    return false;
}
}  // namespace

bool CDataIndexReader::takeFreshIndex(QString const& path) {
    if (path.isEmpty() || path != m_freshPath) return true;
    const QString target = CIOUtils::Path::defaultDataIndexPath();
    // Any other document (a page the server sent instead) must not replace the index.
    if (!hasIndexRoot(path)) {
        CFileUtils::rmFile(path);
        emit parseFailed(CV_EXCEPTION(0, LEVEL_WARNING, tr("The downloaded file '%0' is no data index.").arg(path)));
        return false;
    }
    if (CFileUtils::renameFile(path, target)) return true;
    CFileUtils::rmFile(path);
    emit parseFailed(CV_EXCEPTION(0, LEVEL_WARNING, tr("Cannot replace '%0' by the downloaded index.").arg(target)));
    return false;
}

void CDataIndexReader::parseIndex(QString const& path) {
    CV_LOG(LEVEL_TRACE, QStringLiteral("Parsing index file %0.").arg(path));
    auto* serializer = new CDataIndexSerializer(this);
    connect(serializer, &CDataIndexSerializer::addonFound, this, [this](IndexInfo* addon) { m_parsed.append(addon); });
    connect(serializer, &CSerializerBase::taskCompleted, this, [this, serializer, path] {
        serializer->deleteLater();
        if (!takeFreshIndex(path)) {
            qDeleteAll(m_parsed);
            m_parsed.clear();
            return;
        }
        tryInstall();
    });
    connect(serializer, &CSerializerBase::taskError, this, [this, serializer, path](Exception const& failure) {
        m_refusal = serializer->refusal();
        m_refusalCause = serializer->refusalCause();
        qDeleteAll(m_parsed);
        m_parsed.clear();
        // A downloaded index that does not parse never replaces the one in use.
        if (path == m_freshPath) CFileUtils::rmFile(path);
        emit parseFailed(failure);
    });
    serializer->deserialize(path);
}

void CDataIndexReader::tryInstall() {
    // A disk scan may be reading the supported catalogue; wait for it without
    // blocking the GUI thread.
    if (!m_index->supportedLock()->tryLockForWrite()) {
        QTimer::singleShot(50, this, &CDataIndexReader::tryInstall);
        return;
    }
    for (IndexInfo* addon : qAsConst(m_parsed)) m_index->insertSupported(addon);
    m_parsed.clear();
    m_index->m_supportedRead = true;
    m_index->supportedLock()->unlock();
    emit installed();
}
