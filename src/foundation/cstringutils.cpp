#include "foundation/cstringutils.h"

CStringUtils::~CStringUtils() = default;
