#include "cli/commands.h"

namespace vorn {

void registerAuthCommands(Registry&) {}

}  // namespace vorn
