/*
 * Holds only the destructor, defaulted because the class owns nothing.
 */
#include "foundation/cnavdatamanager.h"

CNavdataManager::~CNavdataManager() = default;
