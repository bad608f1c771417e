#include "cvtool.h"

namespace cvtool {

void registerCommandCommands() {}

}  // namespace cvtool
