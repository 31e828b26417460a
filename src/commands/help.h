// Help as the user asks for it: the help text, a group's section of it, a command's usage
// block, and the answer to words with a help flag. The dispatcher calls these; nothing else
// prints help.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"
#include "render/console.h"

namespace vorn {

/// The help text, read from the registry when it runs.
void PrintHelp(std::ostream& out, const Terminal& term, const Registry& registry);

/// A group's section of the help text: its name in capitals, then one line per command.
void PrintGroupSection(std::ostream& out, const Terminal& term, const Registry& registry, std::string_view group);

/// A command's usage block: an empty line, "Usage: " with `prefix`, the command's words and
/// "[params...]", its parameters one per line, and an empty line, in the colours of `style`.
void PrintUsage(std::ostream& out, const Terminal& style, const Command& command, std::string_view prefix);

/// Answers words that ask for help with "--help" or "-h": when they name a command (other than
/// help itself), its description and plain usage; when they are a group word followed only by
/// such words, the group's commands as the help text lists them. Nothing runs. False, with
/// nothing printed, when the words ask for neither.
bool PrintRequestedHelp(std::ostream& out, const Terminal& term, const Registry& registry,
                        std::span<const std::string> words);

/// "--help" and "-h" become "help"; everything else stays in order.
std::vector<std::string> FilterFlags(std::vector<std::string> words);

}  // namespace vorn
