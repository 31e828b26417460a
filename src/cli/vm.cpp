#include "cli/commands.h"

namespace vorn {

void registerVMCommands(Registry&) {}

}  // namespace vorn
