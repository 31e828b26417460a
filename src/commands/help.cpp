// The help command and every other help the user asks for: one fixed overview, its command
// list read from the registry as it runs, a group's section, a command's usage block.
#include "commands/help.h"

#include <algorithm>
#include <ostream>

#include "base/text.h"
#include "config/config.h"
#include "render/console.h"
#include "render/output.h"

namespace vorn {

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so an em dash, three
// bytes long, counts as one. Colour codes already in the text are counted like any other
// characters.
size_t codePoints(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

/// Pads to a width counted in characters, never cutting (like "%-28s").
std::string padRight(std::string_view s, size_t width) {
  std::string out(s);
  // The width is measured once, and the loop never starts when the text is already that wide, so
  // nothing is subtracted and nothing can wrap below zero. "  vorn" has 6 characters and gets 20
  // blanks to reach 26.
  for (size_t n = codePoints(s); n < width; ++n) out += ' ';
  return out;
}

bool isHelpFlag(std::string_view word) { return word == "--help" || word == "-h"; }

}  // namespace

// An unregistered group would get its heading and no lines, so callers first check that the group
// has commands.
void PrintGroupSection(std::ostream& out, const Terminal& term, const Registry& registry, std::string_view group) {
  out << term.Bold("  " + UpperASCII(group)) << '\n';
  for (const Command* cmd : registry.Commands(group)) {
    std::string text(cmd->Group);
    if (!cmd->Name.empty()) (text += ' ') += cmd->Name;
    // The padding is measured after Cyan has been applied, so any colour codes it adds use up part
    // of the 28. A longer name pushes its description to the right.
    out << "  " << padRight(term.Cyan(text), 28) << term.Dim(cmd->Desc) << '\n';
  }
}

void PrintHelp(std::ostream& out, const Terminal& term, const Registry& registry) {
  out << term.Bold("Vorn Cloud CLI") << " \u2014 Interactive cloud management tool\n\n";
  out << term.Bold("USAGE") << '\n';
  out << "  vorn [command] [subcommand] [key=value ...]\n";
  out << padRight("  vorn", 26) << term.Dim("Enter interactive shell") << '\n';
  out << padRight("  vorn vm list", 26) << term.Dim("One-shot command") << '\n';
  // This example is 28 characters long, past the 26 that padRight fills, so it carries its own two
  // blanks before the description.
  out << "  vorn vm list state=Running  " << term.Dim("With parameters") << '\n';
  out << '\n' << term.Bold("PARAMETERS") << '\n';
  out << "  Parameters are key=value words without dashes: format=json, not -o json. A key\n";
  out << "  the command does not take is refused before anything is sent; 'vorn vm list -h'\n";
  out << "  lists the keys of vm list. Every command takes format=.\n";
  out << '\n' << term.Bold("QUOTING") << '\n';
  out << "  In the shell, a value with blanks goes in quotes: subject=\"Server down\" or\n";
  out << "  subject='Server down'. A backslash keeps the next character as it is (inside\n";
  out << "  \"...\" only before \" \\ $ `). On the command line your own shell does this.\n";
  out << '\n' << term.Bold("COMMANDS") << '\n';
  for (const auto& group : registry.Groups()) {
    if (group == "help") continue;
    if (registry.Commands(group).empty()) continue;
    out << '\n';
    PrintGroupSection(out, term, registry, group);
  }
  out << '\n' << term.Bold("OUTPUT FORMATS") << '\n';
  for (const OutputFormat& format : OutputFormats()) {
    // The fixed part takes 18 of the 26 characters, so a format name of up to seven leaves at
    // least one blank before its description.
    out << padRight("  vorn set output=" + std::string(format.Name), 26) << term.Dim(format.Description) << '\n';
  }
  out << '\n' << term.Bold("CONFIG") << '\n';
  out << "  Config: " << ConfigPath() << '\n';
  out << "  History: " << HistoryPath() << '\n';
  out << '\n';
}

// The dispatcher calls this only after PrintRequestedHelp has declined the words, because no flag
// is left to find afterwards. A lone "--help" then goes on as the word "help".
std::vector<std::string> FilterFlags(std::vector<std::string> words) {
  for (auto& word : words) {
    if (isHelpFlag(word)) word = "help";
  }
  return words;
}

void PrintUsage(std::ostream& out, const Terminal& style, const Command& command, std::string_view prefix) {
  std::string usage(prefix);
  usage += command.Group;
  if (!command.Name.empty()) (usage += ' ') += command.Name;
  out << '\n' << style.Dim("Usage") << ": " << style.Cyan(usage) << ' ' << style.Dim("[params...]") << '\n';
  if (!command.Params.empty()) {
    out << style.Dim("Parameters:") << '\n';
    // Only the command's own parameters are listed; the format parameter, which AcceptedParams
    // adds for every command, does not appear here.
    for (const auto& p : command.Params) {
      out << "  " << style.Cyan(p.Name) << (p.Required ? style.Red(" (required)") : "") << "  " << style.Dim(p.Desc)
          << '\n';
    }
  }
  out << '\n';
  out.flush();
}

bool PrintRequestedHelp(std::ostream& out, const Terminal& term, const Registry& registry,
                        std::span<const std::string> words) {
  // Empty input also returns here, which is what makes words[0] and words.begin() + 1 valid
  // further down.
  if (std::none_of(words.begin(), words.end(), [](const std::string& w) { return isHelpFlag(w); })) return false;
  if (auto resolved = Resolve(registry, words)) {
    const Command& command = *resolved->Command;
    // Returning false lets the dispatcher go on and run the help command itself.
    if (command.Group == "help") return false;  // help about help is the help text
    out << command.Desc << '\n';
    PrintUsage(out, Terminal(), command, "vorn ");
    return true;
  }
  // "vm -h" prints the section of vm, while "vm lst -h" returns false and ends as an unknown
  // command in the dispatcher.
  if (registry.Commands(words[0]).empty() ||
      !std::all_of(words.begin() + 1, words.end(), [](const std::string& w) { return isHelpFlag(w); })) {
    return false;
  }
  PrintGroupSection(out, term, registry, words[0]);
  return true;
}

namespace {

Status help(const Command&, CmdContext& ctx) {
  PrintHelp(ctx.IO.Out, ctx.IO.Term, ctx.Registry);
  return {};
}

constexpr Command kCommands[] = {{
    .Group = "help",
    .Name = "",
    .Desc = "Show help information",
    .Params = {},
    .Run = help,
    .TakesWords = true,  // "help vm" shows the whole text too
}};

}  // namespace

// The registry keeps pointers to these records, so the table has to have static storage.
std::span<const Command> HelpCommands() { return kCommands; }

}  // namespace vorn
