/*
 * Remembers the answers to disk lookups in hash tables keyed by path text. Folder lists and
 * configuration values are stored by the caller after a miss, while tree walks and first-step
 * checks are filled here on demand. Everything stays until clear, so a change on disk in between
 * may go unnoticed.
 */
#include "dataindex/caddonsearchcache.h"

#include "foundation/cdirectorywalk.h"
#include "foundation/cioutils.h"

CAddonSearchCache::CAddonSearchCache() = default;
CAddonSearchCache::~CAddonSearchCache() = default;

void CAddonSearchCache::clear() {
    m_subDirectories.clear();
    m_simValues.clear();
    m_walks.clear();
    m_stepExists.clear();
}

// A stored empty list still counts as a hit, so a folder without sub folders need not be listed
// again; on a miss the output stays untouched.
bool CAddonSearchCache::subDirectories(const QString& folder, QStringList* folders) const {
    auto it = m_subDirectories.constFind(folder);
    if (it == m_subDirectories.constEnd()) return false;
    *folders = it.value();
    return true;
}

void CAddonSearchCache::setSubDirectories(const QString& folder, const QStringList& folders) {
    m_subDirectories.insert(folder, folders);
}

bool CAddonSearchCache::simValue(const QString& configFile, QString* value) const {
    auto it = m_simValues.constFind(configFile);
    if (it == m_simValues.constEnd()) return false;
    *value = it.value();
    return true;
}

void CAddonSearchCache::setSimValue(const QString& configFile, const QString& value) {
    m_simValues.insert(configFile, value);
}

CDirectoryWalk& CAddonSearchCache::walk(const QString& root) {
    // A new root gets a null pointer here, which the next line fills; the walk lives outside the
    // hash, so the returned reference survives its growth.
    std::shared_ptr<CDirectoryWalk>& walk = m_walks[root];
    if (!walk) walk = std::make_shared<CDirectoryWalk>(root);
    return *walk;
}

int CAddonSearchCache::foldersRead() const {
    int read = 0;
    for (auto const& walk : m_walks) read += walk->foldersRead();
    return read;
}

bool CAddonSearchCache::findFolder(const QString& root, const std::function<bool(const QString&)>& accept,
                                   QString* found) {
    return walk(root).findFolder(accept, found);
}

bool CAddonSearchCache::findFile(const QString& root, const QString& pattern, QString* found) {
    return walk(root).findFile(pattern, found);
}

bool CAddonSearchCache::existsBelow(const QString& folder, const QString& subPath) {
    const QString path = CIOUtils::Path::appendPath(folder, subPath);
    // The path is clean (no "." or ".." steps), so where its first step below the folder
    // does not exist, neither does the path.
    const int start = folder.size() + 1;
    // With folder /sim/a and path /sim/a/plugins/x/y.xpl, start is 7, slash is 14 and the step
    // tested is /sim/a/plugins. A folder ending in a slash fails this check and gets only the full
    // test below.
    if (path.size() > start && path.at(start - 1) == QLatin1Char('/') && path.startsWith(folder)) {
        const int slash = path.indexOf(QLatin1Char('/'), start);
        if (slash > start) {
            const QString step = path.left(slash);
            auto it = m_stepExists.constFind(step);
            if (it == m_stepExists.constEnd()) it = m_stepExists.insert(step, CDirectoryWalk::pathExists(step));
            if (!it.value()) return false;
        }
    }
    return CDirectoryWalk::pathExists(path);
}
