#include "cvtool.h"

namespace cvtool {

void registerHelperCommands() {}

}  // namespace cvtool
