// The program's entry logic, kept out of main() so tests can drive it with their own streams.
#pragma once

#include <string>
#include <vector>

#include "render/console.h"

namespace vorn {

/// The whole program once the terminal facts are known: configuration, client, registry, then
/// the shell, the version line, the completion scripts' hidden word or one command. Returns
/// the exit status.
int RunMain(std::vector<std::string> words, const Streams& io);

}  // namespace vorn
