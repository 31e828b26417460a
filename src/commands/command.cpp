/*
 * Holds the table of commands and turns the words of a command line into a command and its
 * parameters. Registry keeps pointers sorted by group and name, so lookups are binary searches.
 * Resolve picks the command and the words left for it; CheckParamWords reports words it cannot
 * take, ParseArgs makes a map of the rest and ValidateParams looks for required keys. These steps
 * do not call one another, so the caller has to run each of them.
 */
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

// Stores the address, not a copy, so the command must outlive the registry. A second command with
// the same group and name takes the place of the first; otherwise inserting at the lower bound
// keeps the order that the searches rely on.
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
  // The lower bound may be the next command in order, so its key is compared before it is
  // returned.
  return at != commands_.end() && keyOf(*at) == Key{group, name} ? *at : nullptr;
}

std::vector<std::string> Registry::Groups() const {
  std::vector<std::string> groups;
  groups.reserve(commands_.size());
  for (const Command* command : commands_) {
    // Sorting puts the commands of a group side by side, so comparing with the last name added is
    // enough to avoid duplicates.
    if (groups.empty() || groups.back() != command->Group) groups.emplace_back(command->Group);
  }
  return groups;
}

// Two binary searches find the group's first command and the one after its last. An unknown group
// gives an empty span. The span views the registry's own vector, so a later Register may
// invalidate it.
std::span<const Command* const> Registry::Commands(std::string_view group) const {
  auto first = std::partition_point(commands_.begin(), commands_.end(),
                                    [&](const Command* c) { return c->Group < group; });
  auto last = std::partition_point(first, commands_.end(), [&](const Command* c) { return c->Group == group; });
  return {first, last};
}

// The command's own parameters come first, then the output format that every command accepts. The
// pointers refer into `command`, which must outlive the result.
std::vector<const Param*> AcceptedParams(const Command& command) {
  std::vector<const Param*> params;
  params.reserve(command.Params.size() + 1);
  for (const Param& p : command.Params) params.push_back(&p);
  params.push_back(&kFormatParam);
  return params;
}

namespace {

std::string commandWords(const Command& command) {
  std::string words(command.Group);
  if (!command.Name.empty()) (words += ' ') += command.Name;
  return words;
}

/// The key a user most likely meant by `key`, read with the habits of other tools: leading
/// dashes dropped, "-o" and "output" for the output format when the command has no `output`.
std::string_view habitualKey(const Command& command, std::string_view key) {
  const bool dashed = key.starts_with('-');
  // At most two dashes are dropped: "--email" becomes "email", while "---email" becomes "-email".
  for (int dash = 0; dash < 2 && key.starts_with('-'); ++dash) key.remove_prefix(1);
  if (dashed && key == "o") key = "output";
  const bool hasOutput = std::any_of(command.Params.begin(), command.Params.end(),
                                     [](const Param& p) { return p.Name == "output"; });
  if (key == "output" && !hasOutput) key = kFormatParam.Name;
  return key;
}

/// The names of the keys the command reads, less those `skip` says to leave out.
template <class Skip>
std::vector<std::string_view> acceptedNames(const Command& command, Skip skip) {
  std::vector<std::string_view> names;
  for (const Param* p : AcceptedParams(command)) {
    if (!skip(p->Name)) names.push_back(p->Name);
  }
  return names;
}

/// The line under the error about a word in another tool's flag style.
std::string flagHint(std::optional<std::string_view> key, std::optional<std::string_view> value) {
  std::string hint = "vorn's parameters are key=value words without dashes";
  if (!key) return hint + " (the usage below lists them)";
  return hint + ", as in " + std::string(*key) + "=" + std::string(value.value_or("..."));
}

std::unexpected<Error> failWithHint(std::string text, std::string hint) {
  return std::unexpected<Error>(Error{.Text = std::move(text), .Hint = std::move(hint)});
}

}  // namespace

// Stops at the first word the command cannot take. It has to see the words before ParseArgs does,
// because that function drops words without a key silently.
Status CheckParamWords(const Command& command, std::span<const std::string> words) {
  const std::vector<std::string_view> names = acceptedNames(command, [](std::string_view) { return false; });
  auto nearest = [&](std::string_view key) { return Nearest(habitualKey(command, key), names); };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    auto eq = word.find('=');
    // A word such as "=x" has an empty key and counts as a plain word.
    if (eq == std::string::npos || eq == 0) {
      if (command.TakesWords) continue;
      std::string text = "unexpected word " + Quote(word) +
                         ": parameters are key=value, and a value with blanks needs quotes (key=\"two words\")";
      if (!word.starts_with('-')) return Fail(std::move(text));
      // "-o json": the flag's value is the next word when that is a plain word too.
      std::optional<std::string_view> value;
      if (i + 1 < words.size() && words[i + 1].find('=') == std::string::npos && !words[i + 1].starts_with('-')) {
        value = words[i + 1];
      }
      return failWithHint(std::move(text), flagHint(nearest(word), value));
    }
    const std::string_view key = std::string_view(word).substr(0, eq);
    if (std::find(names.begin(), names.end(), key) != names.end()) continue;
    const bool dashed = key.starts_with('-');
    std::optional<std::string_view> near;
    if (command.PassesOtherKeys && !dashed) {
      // An API field the command does not list goes on, unless it is a slip of a key not given.
      auto given = [&](std::string_view name) {
        // The size test comes before the index, so a word equal to the bare name is not read past
        // its end. With "status=open" given, `status` is no longer a candidate for a misspelt key.
        return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
          return w.starts_with(name) && w.size() > name.size() && w[name.size()] == '=';
        });
      };
      near = Nearest(key, acceptedNames(command, given));
      if (!near) continue;
    } else {
      // Here keys already given stay among the candidates, and the dashes are dropped before
      // comparing.
      near = nearest(key);
    }
    std::string text = "unknown parameter " + Quote(key) + " for " + commandWords(command);
    if (near) text += "; did you mean " + std::string(*near) + "=?";
    if (!dashed) return Fail(std::move(text));
    return failWithHint(std::move(text), flagHint(near, std::string_view(word).substr(eq + 1)));
  }
  return {};
}

// Splits at the first "=", so "q=a=b" gives q the value "a=b" and "q=" gives it an empty one. When
// a key is repeated, the last value wins.
ParamMap ParseArgs(std::span<const std::string> words) {
  ParamMap params;
  for (const auto& word : words) {
    auto eq = word.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    params[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return params;
}

// Tests presence only, so "id=" satisfies a required `id`. All missing names are gathered into one
// error, in declared order.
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
  // A second word with "=" is already a parameter: "login email=x" looks up the nameless command
  // of `login`, while "billing invoices status=paid" looks up `invoices` and leaves one parameter
  // word.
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
  // The order matters only if two tables share a group and name, when the later one wins.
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
  // A save can succeed and still return a text for the user; that is shown as a warning and does
  // not fail the command.
  if (!notice->empty()) PrintWarning(ctx.IO, *notice);
  return {};
}

}  // namespace vorn
