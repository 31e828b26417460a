// The man page and the shell completion scripts, written from the command registry so that
// they can never list a command the program lacks or miss one it has.
#pragma once

#include <string>
#include <string_view>

#include "commands/command.h"
#include "base/error.h"

namespace vorn::docgen {

/// Text made safe inside a roff line: backslashes, hyphens (as \-, so that command and
/// parameter names copy back as typed), control and non-ASCII characters. It does not guard a
/// line start: RoffLine does.
std::string RoffEscape(std::string_view text);

/// One output line of roff text, guarded so that a leading "." or "'" is not read as a request
/// and a leading blank does not force a break.
std::string RoffLine(std::string_view escaped);

/// Fails when a group, command or parameter name, or a parameter's fixed value, could not stand
/// as one plain shell word (the completion scripts embed them unquoted).
Status CheckNames(const Registry& registry);

Result<std::string> ManPage(const Registry& registry);
Result<std::string> BashCompletion(const Registry& registry);
Result<std::string> ZshCompletion(const Registry& registry);
Result<std::string> FishCompletion(const Registry& registry);

}  // namespace vorn::docgen
