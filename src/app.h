// The program's entry logic and the one-shot dispatcher, kept out of main() so tests can
// drive them with their own streams and registry.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "base/version.h"
#include "commands/command.h"

namespace vorn {

struct Streams {
  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
};

/// Runs one command named by `words` (the command line after the program's name) and returns the
/// exit status.
int DispatchOneShot(const Registry& registry, Config& config, Client& client,
                    std::span<const std::string> words, const Streams& io);

/// The whole program once the console switches are set: configuration, client, registry,
/// then the shell, the version line or one command. Returns the exit status.
int RunMain(std::vector<std::string> words, const Streams& io);

}  // namespace vorn
