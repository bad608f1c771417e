#pragma once

#include "ui/display/ccontentdisplaybase.h"

class CAddonListItem;

// The last link: the add-on list (mode 1), which also takes every mode that no other
// link owns.
class CNormalDisplay : public CContentDisplayBase {
    Q_OBJECT
public:
    CNormalDisplay(QObject* window, CContentDisplayBase* next, int mode);
    void switchMode(int mode) override;

    // The list look of one row: the Update, Backup and Restore buttons and the
    // status badge.
    static void setMappingListItem(CAddonListItem* item);
};
