#pragma once

#include <QDate>
#include <QMetaType>
#include <QString>

// The current AIRAC cycle as the server reports it; carried by value in a QVariant.
struct CycleInfo {
    int Cycle = 0;
    QString Description;
    QDate Effective;
    QDate End;
    QString CycleInternalId;
};
Q_DECLARE_METATYPE(CycleInfo)
