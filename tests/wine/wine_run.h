// Runs vorn.exe, the Windows build, under wine from a Linux test: through a Windows parent
// (cmd), since wine gives a program started from Linux its own USERPROFILE.
#pragma once

#include <string>
#include <vector>

#include "process.h"
#include "pty_session.h"

namespace vorn::test {

/// A Linux path as the Windows program sees it: "/tmp/x" is "Z:\tmp\x".
std::string WindowsPath(const std::string& linuxPath);

/// Runs vorn.exe with the words, USERPROFILE set to `home` (a Linux path), `input` on its
/// standard input and the extra "NAME=value" variables.
ProcessResult RunWindowsVorn(const std::vector<std::string>& args, const std::string& home,
                             const std::string& input = "", const std::vector<std::string>& extraEnv = {});

/// Options that run vorn.exe on a pseudo-terminal, which wine turns into its console, with
/// USERPROFILE set to `home` (a Linux path).
PtyOptions WindowsVornOnTerminal(const std::string& home, const std::vector<std::string>& args = {});

/// The same with the Linux binary and HOME, for comparison.
ProcessResult RunLinuxVorn(const std::vector<std::string>& args, const std::string& home,
                           const std::string& input = "", const std::vector<std::string>& extraEnv = {});

}  // namespace vorn::test
