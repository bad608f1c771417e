#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>

#include "dataindex/indexinfo.h"
#include "foundation/exception.h"

class CAddonSearchCache;

// Looks on the local disk for the add-ons of the supported catalogue and reports every
// mapping it finds as a new installed mapping (addonFound). One searcher serves one
// scan: it is moved into a thread of its own whose start runs search().
//
// Two methods per supported mapping, in this order: the file rules of the mapping
// (searchTools, with a walk of the X-Plane tree for X-Plane rules whose path does not
// exist), then the "Aircraft.cfg" files directly below the simulator's root folder
// (searchAddons). Nothing is reported as an error: whatever is not found is simply
// not found, and every scan ends with exactly one searchCompleted(true).
class CAddonSearcher : public QObject {
    Q_OBJECT
public:
    explicit CAddonSearcher(QObject* parent = nullptr);
    ~CAddonSearcher() override;

    // Scans this catalogue instead of the data index's supported catalogue (cvtool and
    // tests read "data.index" themselves). The catalogue stays the caller's and must
    // outlive the scan; nothing else may change it while the scan runs. Without it the
    // scan reads CDataIndex::supportedAddons() under the read side of
    // CDataIndex::supportedLock(), held from its first to its last mapping.
    void setSupportedAddons(QMap<QUuid, IndexInfo*>* catalogue);

    // File-rule search of one supported mapping; true when it emitted a find.
    bool searchTools(IndexInfo* addon, IndexPathInfo* mapping);
    // Collapses doubled backslashes, then doubled slashes.
    QString cleanDirectory(const QString& path) const;

    // Aircraft-configuration search of one supported mapping; true when it emitted a find.
    bool searchAddons(IndexInfo* addon, IndexPathInfo* mapping);
    // The folders directly inside folder (hidden ones left out), by name.
    QStringList getSubDirectories(QString folder);
    // Only the add-on named exactly "Eaglesoft" falls back to a plain-text test.
    bool canFallback(IndexInfo* addon);
    // True when the file's text contains both texts (plain, case-sensitive).
    bool searchFallback(const QString& file, const QString& first, const QString& second);

signals:
    void searchStarted(const QString& addonName, const QString& simulator);
    // The receiver owns pathInfo (and its one mapping) from the moment of emission.
    void addonFound(IndexInfo* pathInfo, int simulator);
    void searchCompleted(bool succeed);
    void searchError(Exception ex);

public slots:
    // Runs the whole scan once; a second call on the same searcher does nothing.
    void search();
    // A new add-on record for a find: guid, name and master file of source, no mappings.
    IndexInfo* copyIndexInfo(IndexInfo* source);
    // A new mapping record for a find in directory; not inserted anywhere.
    IndexPathInfo* createIndexPathInfo(IndexInfo* source, int simulator, const QString& directory);

private:
    void scanCatalogue(QMap<QUuid, IndexInfo*>* catalogue);
    void searchMapping(IndexInfo* addon, IndexPathInfo* mapping);
    QString resolveRoot(QString candidate, bool* xplane, QString* xplaneRoot) const;
    bool searchXPlane(IndexInfo* addon, IndexPathInfo* mapping, const QString& candidate, const QString& fileName,
                      const QString& xplaneRoot);
    void emitFind(IndexInfo* addon, IndexPathInfo* mapping, const QString& folder, const QString& pattern = QString());
    QString simValue(const QString& configFile);

    QMap<QUuid, IndexInfo*>* m_catalogue = nullptr;
    std::unique_ptr<CAddonSearchCache> m_cache;
    bool m_searched = false;
};
