#include "cvtool.h"

namespace cvtool {

void registerFoundationCommands() {}

}  // namespace cvtool
