/*
 * Loads the index of installed add-ons from disk into a map that the reader owns until the caller
 * takes it. beginRead checks that the file exists and passes it to parseIndex, where the
 * serializer's signals add records to the map and report success or failure through completed. The
 * records are plain pointers, so the reader deletes those not taken, both before a new parse and
 * on destruction.
 */
#include "dataindex/caddonmappingreader.h"

#include <QFileInfo>

#include "dataindex/cdataindex.h"
#include "dataindex/cdataindexserializer.h"
#include "foundation/clogger.h"
#include "foundation/cpathlock.h"

CAddonMappingReader::CAddonMappingReader(QObject* parent, QString const& filename)
    : QObject(parent), m_filename(filename) {}

CAddonMappingReader::~CAddonMappingReader() {
    qDeleteAll(m_addons);
}

void CAddonMappingReader::setFilename(QString const& filename) {
    m_filename = filename;
}

QMap<QUuid, IndexInfo*> CAddonMappingReader::takeAddons() {
    QMap<QUuid, IndexInfo*> addons;
    // The swap leaves the member empty, so the destructor does not delete records the caller now
    // owns, and a second call returns an empty map.
    addons.swap(m_addons);
    return addons;
}

void CAddonMappingReader::beginRead() {
    CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Reading mapping information. File: %0").arg(m_filename));
    if (!QFileInfo::exists(m_filename)) {
        m_fileFound = false;
        CV_LOG_CODE(LEVEL_TRACE, 5, QStringLiteral("File not found, emit finish message."));
        emit completed(false);
        return;
    }
    CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("File %0 found. Parsing.").arg(m_filename));
    parseIndex(m_filename);
}

void CAddonMappingReader::parseIndex(QString const& path) {
    m_fileFound = true;
    qDeleteAll(m_addons);
    m_addons.clear();
    CDataIndexSerializer serializer;
    connect(&serializer, &CDataIndexSerializer::addonFound, this,
            [this](IndexInfo* addon) { CDataIndex::mergeInstalledAddon(m_addons, addon); });
    connect(&serializer, &CSerializerBase::taskCompleted, this, [this] {
        CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Index parsed. Task completed."));
        emit completed(true);
    });
    connect(&serializer, &CSerializerBase::taskError, this, [this](Exception const& failure) {
        CLogger::Log(failure);
        // Records merged before the error are dropped too, so after a failed parse takeAddons
        // gives an empty map while fileFound stays true.
        qDeleteAll(m_addons);
        m_addons.clear();
        emit completed(false);
    });
    CV_LOG_CODE(LEVEL_TRACE, 0, QStringLiteral("Deserialize data."));
    // The program and cvtool both write the file: read it under its lock. The file is
    // replaced in one step, so a read whose wait runs out still sees a whole file.
    CPathLock lock;
    if (!lock.lock(path, CDataIndexSerializer::kMappingLockTimeoutMs))
        CV_LOG(LEVEL_WARNING, QStringLiteral("Reading '%0' without its lock: another process holds it.").arg(path));
    serializer.deserialize(path);
}
