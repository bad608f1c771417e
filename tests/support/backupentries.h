#pragma once

// What a backup index file lists, read straight from its XML.

#include <QList>
#include <QString>
#include <QStringList>

namespace cvtest {

// Every archive entry of the backup index at path: add-on, name, fingerprint, cycle,
// revision; in file order.
QList<QStringList> recordedEntries(QString const& path);

}  // namespace cvtest
