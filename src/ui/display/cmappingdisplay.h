#pragma once

#include "ui/display/ccontentdisplaybase.h"

class CAddonListItem;

// The link of the mapping view (mode 2): the add-on list with the mapping look and
// the mapping commands; takes the snapshot that a discard goes back to.
class CMappingDisplay : public CContentDisplayBase {
    Q_OBJECT
public:
    CMappingDisplay(QObject* window, CContentDisplayBase* next, int mode);
    void switchMode(int mode) override;

    // The mapping look of one row: the folder button, the folder, the Manual or
    // Automatic badge.
    static void setMappingListItem(CAddonListItem* item);
};
