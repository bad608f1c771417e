#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class QDirIterator;

// What one disk scan has already read from the disk, so that the scan reads every
// folder listing and every aircraft configuration once, however many supported
// mappings look at them. The walks of a folder tree go on lazily: a search that
// stops at its first hit leaves the rest of the tree unread until a later search
// needs it, and every search sees the entries in the order in which the walk yields
// them. Not thread-safe; it lives for one scan on the scan thread.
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

    // The first folder below root, in walk order, that accept takes. The walk lists
    // every folder except hidden ones, does not descend into hidden folders, and lists
    // symbolic links without descending into them (so a link cannot lead it in a loop).
    bool findFolder(const QString& root, const std::function<bool(const QString&)>& accept, QString* found);

    // The first regular file below root, in walk order, whose name matches the wildcard
    // pattern without regard to case. The walk leaves out hidden files and symbolic
    // links, descends into hidden folders and never into symbolic links.
    bool findFile(const QString& root, const QString& pattern, QString* found);

private:
    struct FolderWalk;
    struct FileWalk;

    QHash<QString, QStringList> m_subDirectories;
    QHash<QString, QString> m_simValues;
    QHash<QString, std::shared_ptr<FolderWalk>> m_folderWalks;
    QHash<QString, std::shared_ptr<FileWalk>> m_fileWalks;
};
