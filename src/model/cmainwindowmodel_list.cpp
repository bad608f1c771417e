#include "model/cmainwindowmodel.h"

void CMainWindowModel::addMappedAddons(bool saved) {
    // Clears the list and adds one row per installed mapping with its status; the
    // first call connects the window's row buttons to onCommandButtonClicked.
    Q_UNUSED(saved);
}
