#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CDirectoryWalk;

// What one disk scan has already read from the disk, so that the scan reads every
// folder listing and every aircraft configuration once, however many supported
// mappings look at them. A folder tree is read by one walk (CDirectoryWalk) that
// serves both the folder searches and the file searches below that root. Not
// thread-safe; it lives for one scan on the scan thread.
class CAddonSearchCache {
public:
    CAddonSearchCache();
    ~CAddonSearchCache();
    CAddonSearchCache(CAddonSearchCache const&) = delete;
    CAddonSearchCache& operator=(CAddonSearchCache const&) = delete;

    // Forgets everything (the start and the end of a scan).
    void clear();

    bool subDirectories(const QString& folder, QStringList* folders) const;
    void setSubDirectories(const QString& folder, const QStringList& folders);

    bool simValue(const QString& configFile, QString* value) const;
    void setSimValue(const QString& configFile, const QString& value);

    // The first folder below root, in walk order, that accept takes, and the first file
    // whose name matches the wildcard pattern: CDirectoryWalk's searches, on the one
    // walk of that root.
    bool findFolder(const QString& root, const std::function<bool(const QString&)>& accept, QString* found);
    bool findFile(const QString& root, const QString& pattern, QString* found);

    // Whether a file or folder exists at CIOUtils::Path::appendPath(folder, subPath),
    // following symbolic links, as QFileInfo::exists tells it. A folder search asks this
    // for every folder of a tree; whether the first step below the folder exists is
    // remembered, so the searches after the first that start alike (as "plugins/...")
    // test only where that step exists.
    bool existsBelow(const QString& folder, const QString& subPath);

    // How many folder listings the walks have read since the last clear (one per
    // folder of a tree, however many searches looked at it).
    int foldersRead() const;

private:
    CDirectoryWalk& walk(const QString& root);

    QHash<QString, QStringList> m_subDirectories;
    QHash<QString, QString> m_simValues;
    QHash<QString, std::shared_ptr<CDirectoryWalk>> m_walks;
    QHash<QString, bool> m_stepExists;
};
