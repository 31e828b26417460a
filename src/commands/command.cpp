#include "commands/command.h"

#include <algorithm>
#include <ostream>

#include "base/text.h"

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

Status CheckParamWords(const Command& command, std::span<const std::string> words) {
  if (command.TakesWords) return {};
  for (const auto& word : words) {
    auto eq = word.find('=');
    if (eq == std::string::npos || eq == 0) {
      return Fail("unexpected word " + Quote(word) +
                  ": parameters are key=value, and a value with blanks needs quotes (key=\"two words\")");
    }
  }
  return {};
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

}  // namespace vorn
