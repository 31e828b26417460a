// The arm64 binary under qemu-user, with the loader and the libraries (libcurl at the first
// request) of Debian's arm64 multiarch.
#include "cross_run.h"

namespace vorn::test {

const char* const kCrossBuild = "arm64";
const bool kCrossSameSystemText = true;

std::string CrossPath(const std::string& linuxPath) { return linuxPath; }

std::string CrossGap(const std::string&) { return ""; }

std::string CrossHeldConnectionGap(const std::string&) { return ""; }

ProcessResult RunCrossVorn(const std::vector<std::string>& args, const std::string& home,
                           const std::string& input, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> words = {VORN_ARM64_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return RunProcess(words, {.Home = home, .Input = input, .ExtraEnv = extraEnv, .Program = VORN_QEMU});
}

}  // namespace vorn::test
