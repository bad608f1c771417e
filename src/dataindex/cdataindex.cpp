#include "dataindex/cdataindex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QWriteLocker>
#include <QXmlStreamReader>

#include "dataindex/caddonmappingreader.h"
#include "dataindex/cdataindexreader.h"
#include "downloader/cnetworkerror.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/cprogramconfig.h"
#include "foundation/cstringutils.h"
#include "foundation/ctranslator.h"
#include "foundation/cxmlreader.h"
#include "session/cwebservices.h"
#include "session/dataindexinfo.h"

CDataIndex* CDataIndex::m_instance = nullptr;

namespace {

QAtomicPointer<CDataIndex>& published() {
    static QAtomicPointer<CDataIndex> pointer;
    return pointer;
}

QString doubleSeparator() {
    return QString(2, QDir::separator());
}

// Folder texts read from index files hold doubled separators; this undoes that.
QString collapseDoubled(QString path) {
    path.replace(doubleSeparator(), QString(QDir::separator()));
    return path;
}

// The attributes of the file's first "addonIndexes" element. The file is read as a
// stream, without a document tree (it holds the whole catalogue, and only the root's
// record is wanted here), but to its end: a file that is not well-formed XML, or has a
// shape the program refuses, counts as no index, as for every other reader.
bool readIndexRoot(QString const& path, QXmlStreamAttributes* root) {
    // All of it at once, as the other readers take it: the end of the bytes is the
    // end of the document. A refused shape stops the reader with an error; a file
    // larger than a catalogue may be is not read.
    QByteArray bytes;
    if (CXmlReader::readFile(path, &bytes, nullptr, CXmlReader::kMaxCatalogueBytes) != CXmlReader::Ok) return false;
    CXmlReader::Stream stream(bytes, CXmlReader::kMaxCatalogueBytes);
    QXmlStreamReader& reader = stream.reader();
    bool found = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && !found &&
            reader.qualifiedName() == QLatin1String("addonIndexes")) {
            *root = reader.attributes();
            found = true;
        }
    }
    return !reader.hasError() && stream.refusal() == CXmlReader::Ok;
}

}  // namespace

CDataIndex* CDataIndex::instance() {
    if (CDataIndex* index = published().loadAcquire()) return index;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (!published().loadAcquire()) {
        m_instance = new CDataIndex;
        published().storeRelease(m_instance);
    }
    return published().loadAcquire();
}

CDataIndex::CDataIndex() : QObject(QCoreApplication::instance()) {
    setUp();
}

CDataIndex::CDataIndex(QObject* parent) : QObject(parent) {
    setUp();
}

void CDataIndex::setUp() {
    registerFoundationMetaTypes();
    registerDataIndexMetaTypes();
    m_supported = new QMap<QUuid, IndexInfo*>;
    m_installed = new QMap<QUuid, IndexInfo*>;
    requestRun(RunFull);
}

CDataIndex::~CDataIndex() {
    if (m_mappingThread) {
        // The reader may still be working; let it end before its records go.
        disconnect(m_mappingReader, nullptr, this, nullptr);
        m_mappingThread->quit();
        m_mappingThread->wait();
        delete m_mappingReader;
        delete m_mappingThread;
    }
    // The object goes with the application, when no event loop is left to run a
    // deferred deletion.
    delete m_reader;
    clearCatalogue(m_installed);
    clearCatalogue(m_supported);
    delete m_dataIndex;
    delete m_installed;
    delete m_supported;
    if (m_instance == this) {
        m_instance = nullptr;
        published().storeRelease(nullptr);
    }
}

void CDataIndex::clearCatalogue(QMap<QUuid, IndexInfo*>* catalogue) {
    if (!catalogue) return;
    qDeleteAll(*catalogue);
    catalogue->clear();
}

QMap<QUuid, IndexInfo*>* CDataIndex::supportedAddons() {
    return m_supported;
}
QMap<QUuid, IndexInfo*>* CDataIndex::installedAddons() {
    return m_installed;
}
QReadWriteLock* CDataIndex::supportedLock() {
    return &m_supportedLock;
}
DataIndexInfo* CDataIndex::dataIndex() {
    return m_dataIndex;
}
bool CDataIndex::isNull() const {
    return m_dataIndex == nullptr;
}
bool CDataIndex::isIndexRecent() const {
    return m_indexRecent;
}
QString CDataIndex::fileRevision() const {
    return m_fileRevision;
}
QString CDataIndex::fileGuid() const {
    return m_fileGuid;
}
bool CDataIndex::isRunning() const {
    return m_running;
}
bool CDataIndex::isFullRunRunning() const {
    return m_running && m_runKind == RunFull;
}
bool CDataIndex::runReadMapping() const {
    return m_runReadMapping;
}
bool CDataIndex::hasSupportedCatalogue() const {
    return m_supportedRead;
}
bool CDataIndex::usesStoredIndex() const {
    return m_usesStoredIndex;
}
bool CDataIndex::storedIndexAtHand() const {
    return m_storedIndexAtHand;
}

QString CDataIndex::refreshFailure() const {
    return m_usesStoredIndex ? m_refreshFailure : QString();
}

// ---- queries --------------------------------------------------------------------

QString CDataIndex::addonName(QUuid const& addonGuid) const {
    IndexInfo* addon = m_installed->value(addonGuid, nullptr);
    return addon ? addon->name : QString();
}

QString CDataIndex::supportedAddonName(QUuid const& addonGuid) const {
    IndexInfo* addon = m_supported->value(addonGuid, nullptr);
    return addon ? addon->name : QString();
}

IndexPathInfo* CDataIndex::addonMappingInfo(QUuid const& addonGuid, QUuid const& mappingGuid) const {
    IndexInfo* addon = m_installed->value(addonGuid, nullptr);
    return addon ? addon->paths.value(mappingGuid, nullptr) : nullptr;
}

QString CDataIndex::addonSimulator(QUuid const& addonGuid, QUuid const& mappingGuid) const {
    IndexPathInfo* mapping = addonMappingInfo(addonGuid, mappingGuid);
    return mapping ? CTranslator::translateSimulator(mapping->simulator) : QString();
}

bool CDataIndex::isDataRecent(QUuid addonGuid, QString const& simulator, QString const& /*platform*/) const {
    IndexInfo* supported = m_supported->value(addonGuid, nullptr);
    IndexInfo* installed = m_installed->value(addonGuid, nullptr);
    if (!supported || !installed) return false;
    const bool anySimulator = simulator == QLatin1String("USER");
    for (IndexPathInfo* s : qAsConst(supported->paths)) {
        if (!s) continue;
        for (IndexPathInfo* i : qAsConst(installed->paths)) {
            if (!i || s->platform != i->platform) continue;
            if (anySimulator || CTranslator::translateSimulator(i->simulator) == simulator)
                return s->cycle == i->cycle && s->revision == i->revision;
        }
    }
    return false;
}

bool CDataIndex::addonPathExists(QUuid const& addonGuid, int simulator, QString const& path) const {
    IndexInfo* addon = m_installed->value(addonGuid, nullptr);
    if (!addon) return false;
    // One folder has many spellings: doubled separators (as index files store them),
    // a trailing separator, "." parts, blanks around it, another case. Compare the
    // cleaned forms; the records keep theirs.
    auto cleaned = [](QString const& folder) { return QDir::cleanPath(QDir::toNativeSeparators(folder.trimmed())); };
    const QString wanted = cleaned(path);
    for (IndexPathInfo const* mapping : qAsConst(addon->paths)) {
        if (!mapping || mapping->simulator != simulator) continue;
        if (cleaned(mapping->path).compare(wanted, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// ---- edits ----------------------------------------------------------------------

void CDataIndex::addSupportedAddons(IndexInfo* addon) {
    QWriteLocker lock(&m_supportedLock);
    insertSupported(addon);
    m_supportedRead = true;
}

void CDataIndex::insertSupported(IndexInfo* addon) {
    if (!addon) return;
    IndexInfo* previous = m_supported->value(addon->guid, nullptr);
    m_supported->insert(addon->guid, addon);
    if (previous != addon) delete previous;
}

void CDataIndex::addInstalledAddons(IndexInfo* addon) {
    mergeInstalledAddon(*m_installed, addon);
}

QMap<QUuid, IndexPathInfo*> CDataIndex::filterAddons(IndexInfo* existing, IndexInfo* addon) {
    auto folderKey = [](IndexPathInfo* mapping) {
        mapping->path = collapseDoubled(mapping->path);
        return QDir::cleanPath(QDir::toNativeSeparators(mapping->path));
    };
    QSet<QString> known;
    for (IndexPathInfo* mapping : qAsConst(existing->paths)) {
        if (mapping) known.insert(folderKey(mapping));
    }
    QMap<QUuid, IndexPathInfo*> taken;
    for (auto it = addon->paths.constBegin(); it != addon->paths.constEnd(); ++it) {
        if (it.value() && !known.contains(folderKey(it.value()))) taken.insert(it.key(), it.value());
    }
    return taken;
}

void CDataIndex::mergeInstalledAddon(QMap<QUuid, IndexInfo*>& catalogue, IndexInfo* addon) {
    if (!addon) return;
    IndexInfo* existing = catalogue.value(addon->guid, nullptr);
    if (!existing) {
        catalogue.insert(addon->guid, addon);
        return;
    }
    if (existing == addon) return;
    const QMap<QUuid, IndexPathInfo*> taken = filterAddons(existing, addon);
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it) {
        IndexPathInfo* replaced = existing->paths.value(it.key(), nullptr);
        existing->paths.insert(it.key(), it.value());
        if (replaced != it.value()) delete replaced;
        addon->paths.remove(it.key());
    }
    delete addon;
}

void CDataIndex::initMappedAddons() {
    clearCatalogue(m_installed);
}

void CDataIndex::setInstalledAddon(QMap<QUuid, IndexInfo*> const& addons) {
    clearCatalogue(m_installed);
    for (auto it = addons.constBegin(); it != addons.constEnd(); ++it) {
        if (it.value()) m_installed->insert(it.key(), it.value());
    }
}

void CDataIndex::updateSimulatorPath(int simulator, QString oldRoot, QString newRoot) {
    while (oldRoot.contains(doubleSeparator())) oldRoot = collapseDoubled(oldRoot);
    if (oldRoot.isEmpty()) return;
    const bool rootEndsWithSeparator = oldRoot.endsWith(QLatin1Char('/')) || oldRoot.endsWith(QLatin1Char('\\'));
    for (IndexInfo* addon : qAsConst(*m_installed)) {
        if (!addon) continue;
        for (IndexPathInfo* mapping : qAsConst(addon->paths)) {
            if (!mapping || mapping->simulator != simulator) continue;
            // Folders read from files hold doubled separators; match on the plain form.
            QString path = mapping->path;
            while (path.contains(doubleSeparator())) path = collapseDoubled(path);
            int from = 0;
            while ((from = path.indexOf(oldRoot, from, Qt::CaseInsensitive)) >= 0) {
                const int end = from + oldRoot.size();
                // Only a whole folder name is a root: "X-Plane" must not move "X-Plane 11".
                const bool boundary = rootEndsWithSeparator || end == path.size() || path.at(end) == QLatin1Char('/') ||
                                      path.at(end) == QLatin1Char('\\');
                if (!boundary) {
                    from = end;
                    continue;
                }
                path.replace(from, oldRoot.size(), newRoot);
                from += newRoot.size();
            }
            mapping->path = path;
        }
    }
}

void CDataIndex::setCycleInfo() {
    if (!m_dataIndex) return;
    QSettings settings(CIOUtils::Path::defaultConfigPath(), QSettings::IniFormat);
    settings.setValue(CProgramConfig::key(SETTING_CYCLE_HASH), CStringUtils::encrypt(m_dataIndex->Version, QString()));
}

// ---- runs -----------------------------------------------------------------------

void CDataIndex::initialize() {
    requestRun(RunFull);
}

void CDataIndex::updateInstalledAddons() {
    requestRun(RunMapping);
}

void CDataIndex::requestRun(ERunKind kind) {
    if (m_running) {
        // One pending run at most; a full run also reads the mapping.
        if (kind > m_pending) m_pending = kind;
        return;
    }
    startRun(kind);
}

void CDataIndex::startRun(ERunKind kind) {
    m_running = true;
    m_runKind = kind;
    m_runReadMapping = false;
    m_usesStoredIndex = false;
    m_storedIndexAtHand = false;
    m_refreshFailure.clear();
    if (kind == RunMapping) {
        tryGetMappingInfo();
        return;
    }
    emit initializeDataIndex();
    m_indexRecent = false;
    tryGetInstallationInfo();
}

void CDataIndex::finishRun() {
    m_running = false;
    emit runEnded();
    if (m_pending != RunNone) QMetaObject::invokeMethod(this, &CDataIndex::startPendingRun, Qt::QueuedConnection);
}

void CDataIndex::startPendingRun() {
    // A run asked for in the meantime started directly; the pending one then waits
    // for that run's end.
    if (m_running || m_pending == RunNone) return;
    const ERunKind kind = m_pending;
    m_pending = RunNone;
    startRun(kind);
}

void CDataIndex::tryGetInstallationInfo() {
    if (!m_webServices) {
        m_webServices = new CWebServices(this);
        connect(m_webServices, &CWebServices::workCompleted, this, &CDataIndex::onIndexRecordReceived);
        connect(m_webServices, &CWebServices::errorReceived, this, &CDataIndex::onIndexRecordError);
    }
    m_webServices->getVURIndex();
}

void CDataIndex::onIndexRecordReceived(int webServiceId, int /*errorCode*/, QVariant data) {
    if (webServiceId != DataIndexService || !m_running) {
        if (webServiceId == DataIndexService) delete data.value<DataIndexInfo*>();
        return;
    }
    DataIndexInfo* record = data.value<DataIndexInfo*>();
    m_indexRecent = isIndexRecent(record ? record->Id : QUuid());
    if (m_indexRecent) {
        delete record;
    } else {
        delete m_dataIndex;
        m_dataIndex = record;
    }
    tryInstallDataInfo();
}

void CDataIndex::onIndexRecordError(int webServiceId, int errorNumber, QString message, RequestFailure failure) {
    if (webServiceId != DataIndexService || !m_running) return;
    // A server that stalls is worth saying as such.
    const bool stalled = failure.kind == RequestFailure::TimedOut;
    const double seconds = failure.waitedMs / 1000.0;
    // One that kept sending, too slowly to finish, did answer in part.
    const QString stall = failure.unfinished
                              ? tr("The add-on catalogue server did not complete its answer within %0 s.").arg(seconds)
                              : tr("The add-on catalogue server did not answer within %0 s.").arg(seconds);
    const QString cause = recordFailureCause(failure);
    if (stalled)
        m_refreshFailure =
            failure.unfinished
                ? tr("The add-on catalogue server did not complete its answer within %0 s; the stored catalogue is "
                     "used.")
                      .arg(seconds)
                : tr("The add-on catalogue server did not answer within %0 s; the stored catalogue is used.")
                      .arg(seconds);
    else
        m_refreshFailure =
            tr("The add-on catalogue could not be refreshed; the stored one is used.") + QLatin1Char(' ') + cause;
    fallBackToStoredIndex(
        QStringLiteral("record request: error %0, %1").arg(errorNumber).arg(message),
        [this, webServiceId, errorNumber, message, stalled, stall, cause] {
            // Without a stored catalogue there is none to use; the layer below sends
            // no words, so the cause is the message.
            emit error(webServiceId, errorNumber, stalled ? stall : message.isEmpty() ? cause : message);
            finishRun();
        });
}

QString CDataIndex::recordFailureCause(RequestFailure const& failure) {
    const int number = failure.network;
    if (!failure.refusal.isEmpty()) return failure.describe(QString());
    if (failure.network == QNetworkReply::ConnectionRefusedError) return tr("The server refused the connection.");
    if (failure.httpStatus > 0) return tr("The server answered with HTTP status %0.").arg(failure.httpStatus);
    if (failure.network == QNetworkReply::UnknownServerError || failure.network == QNetworkReply::UnknownContentError ||
        failure.network == QNetworkReply::ProtocolInvalidOperationError)
        return tr("The server answered with an HTTP error (network error %0).").arg(number);
    // Proxy failures are named by their number, as any other failure of the request.
    if (failure.kind == RequestFailure::Unreachable && failure.network < QNetworkReply::ProxyConnectionRefusedError)
        return failure.describe(QString());
    return tr("The request failed (network error %0).").arg(number);
}

bool CDataIndex::isIndexRecent(QUuid id) {
    const QString path = CIOUtils::Path::defaultDataIndexPath();
    if (!QFileInfo::exists(path)) return false;
    delete m_dataIndex;
    m_dataIndex = parseLocalIndex(path);
    m_storedIndexAtHand = m_dataIndex != nullptr;
    return m_dataIndex && m_dataIndex->Id == id;
}

DataIndexInfo* CDataIndex::parseLocalIndex(QString const& path) {
    QXmlStreamAttributes root;
    if (!readIndexRoot(path, &root)) return nullptr;
    const QString id = root.value(QStringLiteral("id")).toString();
    const QString revision = root.value(QStringLiteral("fileRevision")).toString();
    if (!revision.isEmpty()) {
        m_fileRevision = revision;
        m_fileGuid = id;
    }
    auto* record = new DataIndexInfo;
    record->Id = QUuid(id);
    record->Version = root.value(QStringLiteral("internalId")).toString();
    record->Url = path;
    record->Comments = root.value(QStringLiteral("description")).toString();
    return record;
}

CDataIndexReader* CDataIndex::newReader() {
    if (m_reader) m_reader->deleteLater();
    m_reader = new CDataIndexReader;
    return m_reader;
}

void CDataIndex::tryInstallDataInfo() {
    CDataIndexReader* reader = newReader();
    auto giveUp = [this] {
        emit completed(false);
        finishRun();
    };
    connect(reader, &CDataIndexReader::installed, this, &CDataIndex::tryGetMappingInfo);
    connect(reader, &CDataIndexReader::networkError, this,
            [this, reader, giveUp](QString const& /*url*/, CNetworkError const& error) {
                const QString cause = error.description();
                // A download refused for its size is told as such, as a refused shape is;
                // any other failure (a busy server, a refusal, a stall) by its cause.
                if (reader->refusal() != CXmlReader::Ok)
                    m_refreshFailure =
                        tr("The downloaded add-on catalogue %0; the stored one is used.").arg(reader->refusalCause());
                else if (!cause.isEmpty())
                    m_refreshFailure = tr("The add-on catalogue could not be refreshed; the stored one is used.") +
                                       QLatin1Char(' ') + cause;
                fallBackToStoredIndex(QStringLiteral("download failed: %0").arg(cause), giveUp);
            });
    connect(reader, &CDataIndexReader::parseFailed, this, [this, reader, giveUp](Exception const& failure) {
        CLogger::Log(failure);
        // A download refused for its shape is worth saying as such.
        if (reader->refreshing() && reader->refusal() != CXmlReader::Ok)
            m_refreshFailure =
                tr("The downloaded add-on catalogue %0; the stored one is used.").arg(reader->refusalCause());
        // The stored file itself failed: there is nothing to fall back on.
        if (reader->refreshing())
            fallBackToStoredIndex(failure.message, giveUp);
        else
            giveUp();
    });
    reader->read(this);
}

void CDataIndex::fallBackToStoredIndex(QString const& why, std::function<void()> const& giveUp) {
    const QString path = CIOUtils::Path::defaultDataIndexPath();
    if (!QFileInfo::exists(path)) {
        giveUp();
        return;
    }
    CV_LOG(LEVEL_WARNING,
           QStringLiteral("The data index could not be refreshed (%0); reading the stored '%1'.").arg(why, path));
    CDataIndexReader* reader = newReader();
    connect(reader, &CDataIndexReader::installed, this, [this, path] {
        // Asked not to refresh, the stored index is what was wanted.
        m_usesStoredIndex = !CDataIndexReader::indexUpdateDisabled();
        // The record of the catalogue in use, not of the one that failed.
        delete m_dataIndex;
        m_dataIndex = parseLocalIndex(path);
        tryGetMappingInfo();
    });
    connect(reader, &CDataIndexReader::parseFailed, this, [giveUp](Exception const& failure) {
        CLogger::Log(failure);
        giveUp();
    });
    reader->readStored(this);
}

void CDataIndex::tryGetMappingInfo() {
    auto* thread = new QThread;
    auto* reader = new CAddonMappingReader(nullptr, CIOUtils::Path::defaultMappingFilePath());
    connect(thread, &QThread::started, reader, &CAddonMappingReader::beginRead);
    connect(reader, &CAddonMappingReader::completed, this, &CDataIndex::onMappingFound, Qt::QueuedConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_mappingThread = thread;
    m_mappingReader = reader;
    emit beginAddonSearch();
    reader->moveToThread(thread);
    thread->start();
    CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Thread dispatched: %0").arg(thread->isRunning() ? 1 : 0));
}

void CDataIndex::onMappingFound(bool succeed) {
    auto* reader = qobject_cast<CAddonMappingReader*>(sender());
    if (!reader) reader = m_mappingReader;
    if (reader) {
        if (reader->fileFound()) {
            // The read's records replace the catalogue here, on the GUI thread.
            clearCatalogue(m_installed);
            *m_installed = reader->takeAddons();
        }
        reader->deleteLater();
    }
    if (m_mappingThread) m_mappingThread->quit();
    m_mappingThread = nullptr;
    m_mappingReader = nullptr;
    m_runReadMapping = true;

    // A run that could not refresh the catalogue has not succeeded, whatever the read.
    emit completed(succeed && !m_usesStoredIndex);
    setCycleInfo();
    emit endAddonSearch();
    finishRun();
}
