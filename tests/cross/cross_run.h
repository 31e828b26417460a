// Runs the vorn of a cross build from a Linux test, beside this machine's own binary, for the
// tests that expect the two to agree: vorn.exe under wine (wine_run.cpp) or the arm64 binary
// under qemu-user (qemu_run.cpp). Each test program is linked with one of the two.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

namespace vorn::test {

/// Which cross build runs, for messages: "windows" or "arm64".
extern const char* const kCrossBuild;

/// Whether its error messages come from the libraries the Linux binary's come from (arm64: the
/// same libcurl), so that they must match byte for byte and not only in their stage.
extern const bool kCrossSameSystemText;

/// A Linux path as the cross build sees it: "/tmp/x" is "Z:\tmp\x" for vorn.exe.
std::string CrossPath(const std::string& linuxPath);

/// Why the cross build cannot show a fault of the fault matrix, or "" when it can.
std::string CrossGap(const std::string& fault);

/// Why the cross build cannot show that a request given up at its deadline against a slow
/// fault of the fault matrix lets go of its connection then, or "" when it can.
std::string CrossHeldConnectionGap(const std::string& fault);

/// Runs the cross build's vorn with the words, its home directory at `home` (a Linux path),
/// `input` on its standard input and the extra "NAME=value" variables.
ProcessResult RunCrossVorn(const std::vector<std::string>& args, const std::string& home,
                           const std::string& input = "", const std::vector<std::string>& extraEnv = {});

/// The text with each run of digits as "#": libcurl's messages name the port and the time taken.
inline std::string NumbersHidden(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (!digit) {
      out += text[i];
    } else if (i == 0 || text[i - 1] < '0' || text[i - 1] > '9') {
      out += '#';
    }
  }
  return out;
}

/// The same with the Linux binary and HOME, for comparison.
inline ProcessResult RunLinuxVorn(const std::vector<std::string>& args, const std::string& home,
                                  const std::string& input = "", const std::vector<std::string>& extraEnv = {}) {
  return RunProcess(args, {.Home = home, .Input = input, .ExtraEnv = extraEnv});
}

}  // namespace vorn::test
