#include "cli/commands.h"

namespace vorn {

void registerTicketCommands(Registry&) {}

}  // namespace vorn
