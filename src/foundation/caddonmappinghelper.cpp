/*
 * Hands the parent to QObject and adds no state or behaviour.
 */
#include "foundation/caddonmappinghelper.h"

CAddonMappingHelper::CAddonMappingHelper(QObject* parent) : QObject(parent) {}
CAddonMappingHelper::~CAddonMappingHelper() = default;
