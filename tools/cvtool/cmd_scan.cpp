#include "cvtool.h"

namespace cvtool {

void registerScanCommands() {}

}  // namespace cvtool
