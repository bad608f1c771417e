#pragma once

// File fixtures shared by the tests.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace cvtest {

// Writes the bytes, creating missing folders; a failed write fails the current test.
void writeFile(QString const& path, QByteArray const& content);

// The file's bytes, or "<missing>" when it cannot be read (so a missing file never
// compares equal to an empty one).
QByteArray readFile(QString const& path);

// Every file below a folder, hidden ones included: relative path -> content.
QMap<QString, QByteArray> snapshot(QString const& folder);

// Makes the entries below an existing root, with the folders on their way: "a/b/" a
// folder, "a/f" an empty file, "a/l->target" a symbolic link (target as written),
// "a/p|" a named pipe; "\xff" in a name stands for that raw byte. A failure fails the
// current test.
void makeTree(QString const& root, QStringList const& entries);

// The awkward tree for existence tests, and the paths below its root (a folder named
// "tree") to ask about: plain, missing, below a file, through good, broken and looping
// links, with empty, doubled, "." and ".." steps. In this order, so that a cache of
// first steps is put to the test: a step that exists followed by paths below it that
// do not, and the other way.
QStringList existenceTree();
QStringList existenceSubPaths();

}  // namespace cvtest
