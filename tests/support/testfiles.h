#pragma once

// File fixtures shared by the tests.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace cvtest {

// Writes the bytes, creating missing folders; a failed write fails the current test.
void writeFile(QString const& path, QByteArray const& content);

// The file's bytes, or "<missing>" when it cannot be read (so a missing file never
// compares equal to an empty one).
QByteArray readFile(QString const& path);

// Every file below a folder, hidden ones included: relative path -> content.
QMap<QString, QByteArray> snapshot(QString const& folder);

}  // namespace cvtest
