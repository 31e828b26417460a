#include "cli/commands.h"

namespace vorn {

void registerBillingCommands(Registry&) {}

}  // namespace vorn
