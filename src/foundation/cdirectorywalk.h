#pragma once

#include <QString>
#include <functional>
#include <memory>

// One depth-first walk of a folder tree that serves two searches at once: a search for
// a folder and a search for a file by name. The walk goes on lazily: a search that
// stops at its first hit leaves the rest of the tree unread until a later search needs
// it, and every search sees the entries from the start, in the order in which the walk
// yields them, however many searches came before. Every folder is read once.
//
// The folders are what Qt's recursive directory walk without filters gives: every
// folder below the root except hidden ones and those inside hidden folders, plus the
// symbolic links to folders, which are listed but not entered (so a link cannot lead
// the walk in a loop). The files are the regular files of Qt's recursive walk over
// files and all folders without links: hidden files and symbolic links left out, those
// inside hidden folders included, none behind a symbolic link. Both come in Qt's order.
// Paths come as the root, "/" and their path below it.
//
// Not thread-safe; a walk belongs to one thread at a time.
class CDirectoryWalk {
public:
    explicit CDirectoryWalk(const QString& root);
    ~CDirectoryWalk();
    CDirectoryWalk(CDirectoryWalk const&) = delete;
    CDirectoryWalk& operator=(CDirectoryWalk const&) = delete;

    // The first folder of the walk that accept takes.
    bool findFolder(const std::function<bool(const QString&)>& accept, QString* found);

    // The first file of the walk whose name matches the wildcard pattern without
    // regard to case.
    bool findFile(const QString& pattern, QString* found);

    // How many folder listings the walk has read so far.
    int foldersRead() const;

    // Whether a file or folder exists at path, as QFileInfo::exists tells it, with one
    // system call.
    static bool pathExists(const QString& path);

private:
    struct Tree;
    std::unique_ptr<Tree> m_tree;
};
