#include "cvtool.h"

namespace cvtool {

void registerSessionCommands() {}

}  // namespace cvtool
