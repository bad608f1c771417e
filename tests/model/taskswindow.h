#pragma once

// The recording fake window, keeping also what its call lines leave out: the text of
// every ring it is asked to show, and the folder of every row it is asked to build.

#include <QString>
#include <QStringList>

#include "fakewindow.h"

namespace modeltest {

class TasksWindow : public FakeWindow {
public:
    // "key|taskType|text" of every ring shown, in call order.
    QStringList shownRings;
    // "key|folder" of every row asked for, in call order.
    QStringList rowFolders;

    void setLoadingIconVisible(AddonUIUpdateInfo* info) override {
        if (info->visible)
            shownRings << rowKey(info->addonGuid, info->mappingGuid) + QLatin1Char('|') +
                              QString::number(info->taskType) + QLatin1Char('|') + info->text;
        FakeWindow::setLoadingIconVisible(info);
    }

    void addMappedAddons(ListItemMappingInfo* info, bool saved) override {
        rowFolders << rowKey(info->addonGuid, info->mappingGuid) + QLatin1Char('|') + info->installedPath;
        FakeWindow::addMappedAddons(info, saved);
    }

    // The rings shown on one row, as "taskType|text".
    QStringList ringsOf(QString const& key) const {
        QStringList result;
        for (QString const& ring : shownRings)
            if (ring.startsWith(key + QLatin1Char('|'))) result << ring.mid(key.size() + 1);
        return result;
    }

    // The recorded calls that name the row, in order.
    QStringList callsFor(QString const& key) const {
        QStringList result;
        for (QString const& line : calls)
            if (line.contains(key)) result << line;
        return result;
    }
};

}  // namespace modeltest
