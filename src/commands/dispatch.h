// From words to a command: the one dispatcher that the command line and the shell share. It
// resolves the words, answers help requests, parses and checks the parameters, picks the output
// format, runs the handler and prints every error, once.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/command.h"
#include "render/console.h"

namespace vorn {

/// Where the words come from, and what that changes. Everything else is done the same way.
struct DispatchMode {
  /// "--help" and "-h" become the word "help" before the words are resolved.
  bool HelpFlagsAsWord;
  /// A `format` parameter picks the output format either way; when kept it also reaches the
  /// handler as a parameter, otherwise it is taken out of the map.
  bool KeepFormatParam;
  /// The line printed after an unknown command.
  std::string_view UnknownHint;
  /// Whether that hint and the usage block after a missing parameter carry the terminal's
  /// colours (the usage block of a help request is always plain).
  bool Styled;
  /// Put before the command's words in its usage line ("vorn " for the command line).
  std::string_view UsagePrefix;
};

/// The words after the program's name; the caller turns a failure into exit status 1.
inline constexpr DispatchMode kCommandLine{
    .HelpFlagsAsWord = true,
    .KeepFormatParam = false,
    .UnknownHint = "Run 'vorn help' for available commands",
    .Styled = false,
    .UsagePrefix = "vorn ",
};

/// A line typed in the shell, split into words; after a failure the shell reads the next line.
inline constexpr DispatchMode kShellLine{
    .HelpFlagsAsWord = false,
    .KeepFormatParam = true,
    .UnknownHint = "Type 'help' for available commands",
    .Styled = true,
    .UsagePrefix = "",
};

/// What commands run against: the entry owns these for the whole run and lends them out.
struct Program {
  const vorn::Registry& Registry;
  vorn::Config& Config;
  vorn::Client& Client;
  const Streams& IO;
};

/// Runs the command that `words` name and prints its errors. `typed` is the text the unknown-
/// command line shows (the shell's line as typed); empty, the words joined by single blanks.
/// False when no command ran or the command failed.
bool Dispatch(const Program& program, std::span<const std::string> words, const DispatchMode& mode,
              std::string_view typed = {});

}  // namespace vorn
