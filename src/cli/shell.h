// Placeholder until the interactive shell lands.
#pragma once

#include "cli/commands.h"
#include "cli/error.h"

namespace vorn {

class Shell {
 public:
  Status Run() { return Fail("interactive shell not available yet"); }
};

inline Shell NewShell(const Registry&, Config&, Client&) { return Shell{}; }

}  // namespace vorn
