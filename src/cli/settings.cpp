#include "cli/commands.h"

namespace vorn {

void registerSettingsCommands(Registry&) {}

}  // namespace vorn
