#include "dataindex/caddonsearchcache.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegExp>

namespace {
bool isDotEntry(const QString& name) {
    return name == QLatin1String(".") || name == QLatin1String("..");
}
}  // namespace

struct CAddonSearchCache::FolderWalk {
    explicit FolderWalk(const QString& root) : iterator(root, QDirIterator::Subdirectories) {}

    // Reads the walk on to its next folder; false when the tree is exhausted.
    bool advance() {
        while (!done && iterator.hasNext()) {
            iterator.next();
            const QFileInfo info = iterator.fileInfo();
            if (isDotEntry(info.fileName()) || !info.isDir()) continue;
            folders.append(iterator.filePath());
            return true;
        }
        done = true;
        return false;
    }

    QDirIterator iterator;
    QStringList folders;
    bool done = false;
};

struct CAddonSearchCache::FileWalk {
    explicit FileWalk(const QString& root)
        : iterator(root, QDir::Files | QDir::AllDirs | QDir::NoSymLinks, QDirIterator::Subdirectories) {}

    bool advance() {
        while (!done && iterator.hasNext()) {
            iterator.next();
            const QFileInfo info = iterator.fileInfo();
            if (isDotEntry(info.fileName()) || !info.isFile() || info.isSymLink()) continue;
            const QString folder = info.path();
            if (folders.isEmpty() || folders.last() != folder) folders.append(folder);
            files.append(File{folders.size() - 1, info.fileName()});
            return true;
        }
        done = true;
        return false;
    }

    struct File {
        int folder;
        QString name;
    };

    QDirIterator iterator;
    QStringList folders;
    QVector<File> files;
    bool done = false;
};

CAddonSearchCache::CAddonSearchCache() = default;
CAddonSearchCache::~CAddonSearchCache() = default;

void CAddonSearchCache::clear() {
    m_subDirectories.clear();
    m_simValues.clear();
    m_folderWalks.clear();
    m_fileWalks.clear();
}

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

bool CAddonSearchCache::findFolder(const QString& root, const std::function<bool(const QString&)>& accept,
                                   QString* found) {
    std::shared_ptr<FolderWalk>& walk = m_folderWalks[root];
    if (!walk) walk = std::make_shared<FolderWalk>(root);
    for (int i = 0;; ++i) {
        if (i >= walk->folders.size() && !walk->advance()) return false;
        const QString folder = walk->folders.at(i);
        if (accept(folder)) {
            *found = folder;
            return true;
        }
    }
}

bool CAddonSearchCache::findFile(const QString& root, const QString& pattern, QString* found) {
    std::shared_ptr<FileWalk>& walk = m_fileWalks[root];
    if (!walk) walk = std::make_shared<FileWalk>(root);
    QRegExp expression(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
    if (!expression.isValid()) return false;
    for (int i = 0;; ++i) {
        if (i >= walk->files.size() && !walk->advance()) return false;
        const FileWalk::File& file = walk->files.at(i);
        if (expression.exactMatch(file.name)) {
            *found = walk->folders.at(file.folder) + QLatin1Char('/') + file.name;
            return true;
        }
    }
}
