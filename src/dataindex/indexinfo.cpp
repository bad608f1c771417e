/*
 * Handles the lifetime of add-on records, whose mappings are raw pointers owned by the record, and
 * registers the payload types for QVariant and queued signals.
 */
#include "dataindex/indexinfo.h"

#include <mutex>

#include "dataindex/serializertypes.h"

IndexInfo::~IndexInfo() {
    qDeleteAll(paths);
    paths.clear();
}

// The caller owns the returned record. Each mapping is duplicated, so both records can be deleted
// independently.
IndexInfo* copyIndexInfo(IndexInfo const& source) {
    auto* copy = new IndexInfo;
    copy->guid = source.guid;
    copy->name = source.name;
    copy->cycle = source.cycle;
    copy->revision = source.revision;
    copy->masterFile = source.masterFile;
    copy->internalId = source.internalId;
    for (auto it = source.paths.constBegin(); it != source.paths.constEnd(); ++it) {
        // A key with a null mapping is left out, so the copy may hold fewer keys than the source.
        if (it.value()) copy->paths.insert(it.key(), new IndexPathInfo(*it.value()));
    }
    return copy;
}

void registerDataIndexMetaTypes() {
    static std::once_flag once;
    // A thread arriving during the first registration waits for it to finish, so the types are
    // ready whenever this function returns.
    std::call_once(once, [] {
        qRegisterMetaType<IndexInfo*>("IndexInfo*");
        qRegisterMetaType<IndexPathInfo*>("IndexPathInfo*");
        qRegisterMetaType<MappingGuid*>("MappingGuid*");
        qRegisterMetaType<DataIndexReaderInfo*>("DataIndexReaderInfo*");
        qRegisterMetaType<FileMappingSerializeInfo*>("FileMappingSerializeInfo*");
        qRegisterMetaType<CopyFileInfo>("CopyFileInfo");
        qRegisterMetaType<QList<CopyFileInfo>>("QList<CopyFileInfo>");
        qRegisterMetaType<FileMappingVersion>("FileMappingVersion");
        qRegisterMetaType<AddonBackupInfo*>("AddonBackupInfo*");
        qRegisterMetaType<QList<AddonBackupInfo*>>("QList<AddonBackupInfo*>");
    });
}
