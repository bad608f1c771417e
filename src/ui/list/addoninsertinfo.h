#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

// One mapping chosen in the new-mapping row: the add-on and where it is installed.
// Built by the row, checked by the add-on list, turned into a row by the window.
struct AddonInsertInfo {
    int simulator = 0;       // ESimulator bit of the install target; 0x100000 a folder of the user's choice
    QString path;            // the add-on's folder; empty until resolved
    QUuid addonGuid;         // the chosen supported add-on
    bool specified = false;  // made by hand (always true from the new-mapping row)
};

Q_DECLARE_METATYPE(AddonInsertInfo)
