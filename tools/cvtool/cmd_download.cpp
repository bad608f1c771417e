#include "cvtool.h"

namespace cvtool {

void registerDownloadCommands() {}

}  // namespace cvtool
