// The add-on list's part in adding a mapping by hand: showing, refreshing and hiding
// the window's new-mapping row, and the list's duplicate check. The bodies are built
// by the toolbar work.

#include "ui/caddnewmappingitem.h"
#include "ui/cmainwindow.h"
#include "ui/cnormalview.h"

void CNormalView::updateSupportedAddon() {
    // updateSupportedAddons() on the window's new-mapping row, then updateHeight().
}

void CNormalView::onAddAddonButtonClicked() {
    // The window's new-mapping row shown when hidden, then updateSupportedAddons().
}

void CNormalView::onAddonRevertButtonClicked() {
    // The window's new-mapping row hidden.
}

void CNormalView::onAddonSelected(AddonInsertInfo const& selectedInfo) {
    // A row with the same folder, add-on and simulator: addonAddError with the list's
    // duplicate message; else onAddonAdded, and the new-mapping row hidden and reset.
    Q_UNUSED(selectedInfo);
}
