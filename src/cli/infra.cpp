#include "cli/commands.h"

namespace vorn {

void registerInfraCommands(Registry&) {}

}  // namespace vorn
