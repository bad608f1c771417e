#include "cvtool.h"

namespace cvtool {

void registerDataIndexCommands() {}

}  // namespace cvtool
