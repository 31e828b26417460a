// What only vorn.exe under wine offers beside cross_run.h: its shell on a pseudo-terminal,
// which wine turns into its console.
#pragma once

#include <string>
#include <vector>

#include "cross_run.h"
#include "pty_session.h"

namespace vorn::test {

/// Options that run vorn.exe on a pseudo-terminal with USERPROFILE set to `home` (a Linux path).
PtyOptions WindowsVornOnTerminal(const std::string& home, const std::vector<std::string>& args = {});

}  // namespace vorn::test
