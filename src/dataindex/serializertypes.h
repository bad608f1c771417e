#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include "dataindex/indexinfo.h"

// Payloads and results of the XML serializers. They travel inside a QVariant under
// their registered meta-type names (registerDataIndexMetaTypes()): the payloads as
// pointers, the file list of a file mapping as a list of values.

// Key of one mapping's backups; the backup index selects by addonGuid alone.
struct MappingGuid {
    QUuid addonGuid;
    QUuid mappingGuid;
};

// Payload of a mapping-file write: the catalogue to write (not owned).
struct DataIndexReaderInfo {
    QMap<QUuid, IndexInfo*>* addons = nullptr;
};

// Request for the file list of one simulator in a file mapping.
struct FileMappingSerializeInfo {
    QString file;       // path of the file mapping
    QString simulator;  // simulator code text; "USER" takes the first simulator element
};

// One entry of a file mapping.
struct CopyFileInfo {
    QString source;       // name inside the package
    QString destination;  // name when installed
    QString relativeDir;  // folder below the add-on's folder ("" or "/a/b")
    QUuid guid;           // always null
    QString simulator;    // the requested simulator text, as given
    int isDirectory = 0;  // 1 for a directory entry
};

// The data version recorded in a file mapping.
struct FileMappingVersion {
    int cycle = 0;
    int revision = 0;
    bool backup = false;  // the folder's data was restored from a backup archive
    QDateTime backupDate;
};

// One backup archive.
struct AddonBackupInfo {
    QUuid addonGuid;
    QUuid mappingGuid;
    QString name;  // archive base name: mapping GUID text, "_", time text
    QString path;  // full path of the archive
    QString hash;  // fingerprint (CIOUtils::hashFile)
    QDateTime date;
    int cycle = 0;
    int revision = 0;
};

Q_DECLARE_METATYPE(MappingGuid*)
Q_DECLARE_METATYPE(DataIndexReaderInfo*)
Q_DECLARE_METATYPE(FileMappingSerializeInfo*)
Q_DECLARE_METATYPE(CopyFileInfo)
Q_DECLARE_METATYPE(FileMappingVersion)
Q_DECLARE_METATYPE(AddonBackupInfo*)
Q_DECLARE_METATYPE(QList<AddonBackupInfo*>)
