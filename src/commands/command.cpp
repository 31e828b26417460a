#include "commands/command.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "base/text.h"
#include "config/config.h"

namespace vorn {

namespace {

/// The registry's order: by group, then name (the nameless command first).
using Key = std::pair<std::string_view, std::string_view>;

Key keyOf(const Command* command) { return {command->Group, command->Name}; }

/// The first command not ordered before `key`.
auto lowerBound(const std::vector<const Command*>& commands, Key key) {
  return std::lower_bound(commands.begin(), commands.end(), key,
                          [](const Command* c, const Key& k) { return keyOf(c) < k; });
}

}  // namespace

void Registry::Register(const Command& command) {
  auto at = lowerBound(commands_, keyOf(&command));
  if (at != commands_.end() && keyOf(*at) == keyOf(&command)) {
    commands_[static_cast<size_t>(at - commands_.begin())] = &command;
  } else {
    commands_.insert(at, &command);
  }
}

void Registry::Register(std::span<const Command> commands) {
  for (const Command& command : commands) Register(command);
}

const Command* Registry::Get(std::string_view group, std::string_view name) const {
  auto at = lowerBound(commands_, {group, name});
  return at != commands_.end() && keyOf(*at) == Key{group, name} ? *at : nullptr;
}

std::vector<std::string> Registry::Groups() const {
  std::vector<std::string> groups;
  groups.reserve(commands_.size());
  for (const Command* command : commands_) {
    if (groups.empty() || groups.back() != command->Group) groups.emplace_back(command->Group);
  }
  return groups;
}

std::span<const Command* const> Registry::Commands(std::string_view group) const {
  auto first = std::partition_point(commands_.begin(), commands_.end(),
                                    [&](const Command* c) { return c->Group < group; });
  auto last = std::partition_point(first, commands_.end(), [&](const Command* c) { return c->Group == group; });
  return {first, last};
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
    if (p.Required && !params.contains(std::string(p.Name))) {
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

Registry BuildDefaultRegistry() {
  const std::span<const Command> tables[] = {AuthCommands(),   SettingsCommands(), VMCommands(),  BillingCommands(),
                                             TicketCommands(), InfraCommands(),    HelpCommands()};
  size_t count = 0;
  for (auto table : tables) count += table.size();
  Registry registry;
  registry.Reserve(count);
  for (auto table : tables) registry.Register(table);
  return registry;
}

Status SaveConfigAndTell(const CmdContext& ctx) {
  auto notice = SaveConfig(ctx.Config);
  if (!notice) return std::unexpected(notice.error());
  if (!notice->empty()) PrintWarning(ctx.IO, *notice);
  return {};
}

}  // namespace vorn
