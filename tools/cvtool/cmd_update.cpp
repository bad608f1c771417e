#include "cvtool.h"

namespace cvtool {

void registerUpdateCommands() {}

}  // namespace cvtool
