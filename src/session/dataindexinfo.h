#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

// The record that locates the server's data index. Travels as "DataIndexInfo*" in a
// QVariant; whoever receives it owns it.
struct DataIndexInfo {
    QUuid Id;
    QString Version;
    QString Url;  // address of the data index file
    QString Comments;
};
Q_DECLARE_METATYPE(DataIndexInfo*)
