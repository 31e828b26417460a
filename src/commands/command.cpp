#include "commands/command.h"

#include <algorithm>
#include <ostream>

#include "config/config.h"
#include "render/console.h"
#include "render/output.h"

namespace vorn {

void Registry::Register(Command command) {
  auto it = commands_.find(command.Group);
  if (it == commands_.end()) {
    it = commands_.emplace(command.Group, std::map<std::string, std::unique_ptr<Command>>{}).first;
    groups_.push_back(command.Group);
    std::sort(groups_.begin(), groups_.end());
  }
  std::string name = command.Name;
  it->second[name] = std::make_unique<Command>(std::move(command));
}

const Command* Registry::Get(std::string_view group, std::string_view name) const {
  auto it = commands_.find(group);
  if (it == commands_.end()) return nullptr;
  auto cmd = it->second.find(std::string(name));
  return cmd == it->second.end() ? nullptr : cmd->second.get();
}

std::vector<const Command*> Registry::Commands(std::string_view group) const {
  std::vector<const Command*> list;
  if (auto it = commands_.find(group); it != commands_.end()) {
    // The inner map is ordered by name bytes, the nameless command first.
    for (const auto& [name, cmd] : it->second) list.push_back(cmd.get());
  }
  return list;
}

ParamMap ParseArgs(std::span<const std::string> words) {
  ParamMap params;
  for (const auto& word : words) {
    auto eq = word.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    params[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return params;
}

Status ValidateParams(const Command& command, const ParamMap& params) {
  std::string missing;
  for (const auto& p : command.Params) {
    if (p.Required && !params.contains(p.Name)) {
      if (!missing.empty()) missing += ", ";
      missing += p.Name;
    }
  }
  if (missing.empty()) return {};
  return Fail("missing required parameters: " + missing);
}

std::optional<Resolution> Resolve(const Registry& registry, std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  const std::string& group = words[0];
  std::string_view name;
  auto paramWords = words.subspan(1);
  if (words.size() >= 2 && words[1].find('=') == std::string::npos) {
    name = words[1];
    paramWords = words.subspan(2);
  }
  if (const Command* cmd = registry.Get(group, name)) return Resolution{cmd, paramWords};
  if (!name.empty()) {
    // The would-be name goes back to the parameter words, where ParseArgs skips it.
    if (const Command* cmd = registry.Get(group, "")) return Resolution{cmd, words.subspan(1)};
  }
  return std::nullopt;
}

std::unique_ptr<Registry> BuildDefaultRegistry() {
  auto registry = std::make_unique<Registry>();
  RegisterAuthCommands(*registry);
  RegisterSettingsCommands(*registry);
  RegisterVMCommands(*registry);
  RegisterBillingCommands(*registry);
  RegisterTicketCommands(*registry);
  RegisterInfraCommands(*registry);
  RegisterHelpCommand(*registry);
  return registry;
}

// ---- help ---------------------------------------------------------------------------------

namespace {

size_t codePoints(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

/// Pads to a width counted in characters, never cutting (like "%-28s").
std::string padRight(std::string_view s, size_t width) {
  std::string out(s);
  for (size_t n = codePoints(s); n < width; ++n) out += ' ';
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

/// A group's section of the help text: its name in capitals, then one line per command.
void printGroupSection(std::ostream& out, const Registry& registry, std::string_view group) {
  out << colorBold("  " + upper(group)) << '\n';
  for (const Command* cmd : registry.Commands(group)) {
    std::string text = cmd->Name.empty() ? cmd->Group : cmd->Group + " " + cmd->Name;
    out << "  " << padRight(colorCyan(text), 28) << colorDim(cmd->Desc) << '\n';
  }
}

bool isHelpFlag(std::string_view word) { return word == "--help" || word == "-h"; }

}  // namespace

void PrintHelp(std::ostream& out, const Registry& registry) {
  out << colorBold("Vorn Cloud CLI") << " \u2014 Interactive cloud management tool\n\n";
  out << colorBold("USAGE") << '\n';
  out << "  vorn [command] [subcommand] [key=value ...]\n";
  out << padRight("  vorn", 26) << colorDim("Enter interactive shell") << '\n';
  out << padRight("  vorn vm list", 26) << colorDim("One-shot command") << '\n';
  out << "  vorn vm list state=Running  " << colorDim("With parameters") << '\n';
  out << '\n' << colorBold("COMMANDS") << '\n';
  for (const auto& group : registry.Groups()) {
    if (group == "help") continue;
    if (registry.Commands(group).empty()) continue;
    out << '\n';
    printGroupSection(out, registry, group);
  }
  out << '\n' << colorBold("OUTPUT FORMATS") << '\n';
  for (const auto& format : kOutputFormats) {
    out << padRight("  vorn set output=" + std::string(format.Name), 26) << colorDim(format.Description) << '\n';
  }
  out << '\n' << colorBold("CONFIG") << '\n';
  out << "  Config: " << ConfigPath() << '\n';
  out << "  History: " << HistoryPath() << '\n';
  out << '\n';
}

std::vector<std::string> FilterFlags(std::vector<std::string> words) {
  for (auto& word : words) {
    if (isHelpFlag(word)) word = "help";
  }
  return words;
}

void PrintUsage(std::ostream& out, const Command& command) {
  std::string usage = command.Group;
  if (!command.Name.empty()) usage += " " + command.Name;
  out << "\nUsage: vorn " << usage << " [params...]\n";
  if (!command.Params.empty()) {
    out << "Parameters:\n";
    for (const auto& p : command.Params) {
      out << "  " << p.Name << (p.Required ? " (required)" : "") << "  " << p.Desc << '\n';
    }
  }
  out << '\n';
}

bool PrintRequestedHelp(std::ostream& out, const Registry& registry, std::span<const std::string> words) {
  if (std::none_of(words.begin(), words.end(), [](const std::string& w) { return isHelpFlag(w); })) return false;
  if (auto resolved = Resolve(registry, words)) {
    const Command& command = *resolved->Command;
    if (command.Group == "help") return false;  // help about help is the help text
    out << command.Desc << '\n';
    PrintUsage(out, command);
    return true;
  }
  if (registry.Commands(words[0]).empty() ||
      !std::all_of(words.begin() + 1, words.end(), [](const std::string& w) { return isHelpFlag(w); })) {
    return false;
  }
  printGroupSection(out, registry, words[0]);
  return true;
}

void RegisterHelpCommand(Registry& registry) {
  registry.Register(Command{
      .Group = "help",
      .Name = "",
      .Desc = "Show help information",
      .Params = {},
      .Columns = {},
      .Run = [&registry](CmdContext& ctx) -> Status {
        PrintHelp(ctx.Out, registry);
        return {};
      },
  });
}

}  // namespace vorn
