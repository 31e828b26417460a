#include "platform/process.h"

#include "platform/platform.h"

namespace vorn::platform {

ConsoleEscapes StartProcess() { return {StdoutIsConsole(), StderrIsConsole()}; }

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

}  // namespace vorn::platform
