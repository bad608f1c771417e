/*
 * Registers record types under the exact names queued connections look up, so the strings must
 * match signal signatures.
 */
#include "model/windowrecords.h"

#include "commands/cqueueable.h"
#include "dataindex/indexinfo.h"

void registerModelMetaTypes() {
    registerCommandMetaTypes();
    registerDataIndexMetaTypes();
    qRegisterMetaType<CommandButtonClickedInfo>("CommandButtonClickedInfo");
    qRegisterMetaType<AddonInstallationInfo>("AddonInstallationInfo");
}
