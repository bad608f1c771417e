#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QUuid>

// Records of the add-on catalogues. The same records serve the supported catalogue
// (what the server's data index offers) and the installed catalogue (what the user
// has mapped). Plain structures; only IndexInfo owns something (its mappings).

// One file-system search rule of a supported mapping.
struct SearchFileInfo {
    QString path;      // folder, possibly starting with a root token of the disk scan
    QString filename;  // file-name pattern; "*" when the data index gives none
};

// One Windows registry search rule (kept, not used on this platform).
struct SearchRegistryInfo {
    QString path;   // registry key
    QString value;  // value name
};

// One Windows uninstall-entry search rule (kept, not used on this platform).
struct SearchUninstallInfo {
    bool guidIsUuid = false;  // the uninstall key is given as a GUID
    QString guidText;         // the key when it is not a GUID, else ""
    QString key;              // value holding the folder ("InstallLocation" by default); "" for a GUID key
    QUuid guid;               // the key when it is a GUID, else null
};

// The search rules of one supported mapping; copied by value.
struct SearchInfo {
    QList<QString> patterns;  // regular expressions matched against aircraft titles
    QList<SearchFileInfo> files;
    QList<SearchRegistryInfo> registries;
    QList<SearchUninstallInfo> uninstalls;
};

// One mapping of an add-on to a folder for one simulator and platform.
struct IndexPathInfo {
    int platform = 0;   // EPlatform
    int simulator = 0;  // ESimulator bit
    QString path;       // folder; as read from an index file, every separator is doubled
    int cycle = 0;      // supported: offered cycle; installed: cycle found in the folder
    int revision = 0;   // supported: offered revision; installed: revision found in the folder
    bool manual = false;
    bool backup = false;  // installed data was restored from a backup archive
    QDateTime date;       // installed: restore time recorded in the folder; else time of making
    QUuid mappingGuid;
    SearchInfo search;
};

// One add-on. Owns every IndexPathInfo in its paths and deletes them with itself, so
// a mapping belongs to exactly one record; copies are made field by field on purpose
// (see copyIndexInfo), never implicitly.
struct IndexInfo {
    IndexInfo() = default;
    ~IndexInfo();
    IndexInfo(IndexInfo const&) = delete;
    IndexInfo& operator=(IndexInfo const&) = delete;

    QUuid guid;
    QString name;
    int cycle = 0;
    int revision = 0;
    QString masterFile;
    QString internalId;
    QMap<QUuid, IndexPathInfo*> paths;  // keyed by mapping GUID, owned
};

// A new record with the same fields and its own copies of every mapping.
IndexInfo* copyIndexInfo(IndexInfo const& source);

Q_DECLARE_METATYPE(IndexInfo*)
Q_DECLARE_METATYPE(IndexPathInfo*)

// Registers the queued-signal and QVariant payload types of the add-on data index
// ("IndexInfo*", "MappingGuid*", "AddonBackupInfo*", ...). Safe to call more than
// once, from any thread.
void registerDataIndexMetaTypes();
