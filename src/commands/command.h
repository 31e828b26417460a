// The command model: commands as data, the registry, resolution and parameter checks. The
// command table is constant data: its records hold views, spans and function pointers only, so
// each group's table is built by the compiler and the registry merely points at it.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/envelope.h"
#include "base/error.h"
#include "render/console.h"
#include "render/output.h"

namespace vorn {

class Client;
struct Config;

using ParamMap = std::map<std::string, std::string>;

/// The list command whose rows hold a parameter's possible values: each row's `id`, described
/// by its member `Label`. Shell completion offers them.
struct ValueSource {
  std::string_view Group;
  std::string_view Name;
  std::string_view Label;  ///< "name", "subject", "number"
};

/// One value of a parameter's fixed set, and what it means (empty when it speaks for itself).
struct Choice {
  std::string_view Value;
  std::string_view Desc = "";
};

/// One parameter a command knows.
struct Param {
  std::string_view Name;
  bool Required = false;
  std::string_view Desc;
  const ValueSource* Values = nullptr;
  /// The values it takes from a fixed set, in the order they are offered: Tab completes them
  /// in the shell and in the completion scripts, and the manual lists them. Empty: free text.
  std::span<const Choice> Choices = {};
};

/// The output formats as a parameter's choices, with their descriptions.
inline constexpr auto kFormatChoices = [] {
  std::array<Choice, std::size(kOutputFormats)> choices;
  for (size_t i = 0; i < choices.size(); ++i) choices[i] = {kOutputFormats[i].Name, kOutputFormats[i].Description};
  return choices;
}();

/// The parameter every command takes besides its own: the output format, which the dispatcher
/// reads. Its choices are the output formats.
inline constexpr Param kFormatParam{"format", false, "Output format", nullptr, kFormatChoices};

class Registry;
struct Command;
struct ResourceRow;

/// What a handler receives; made fresh for each invocation by the dispatcher.
struct CmdContext {
  vorn::Client& Client;
  vorn::Config& Config;
  ParamMap Params;
  std::string Format;  ///< the output format's name, as OutputResult takes it
  const Streams& IO;   ///< prompts are read from IO.In, results written to IO.Out
  const vorn::Registry& Registry;  ///< every command, for the commands that list them
};

/// Saves the configuration (SaveConfig) and shows its notice, when it has one, as a warning.
Status SaveConfigAndTell(const CmdContext& ctx);

/// Runs a command; it receives its own record, so that one handler can serve many commands.
using Handler = Status (*)(const Command& command, CmdContext& ctx);
/// A list command's request alone: the reply, nothing printed. `params` as the handler reads them.
using Fetcher = Reply (*)(const Command& command, Client& client, const ParamMap& params);

/// One command, keyed by group word and name (empty for a group's nameless command).
struct Command {
  std::string_view Group;
  std::string_view Name;
  std::string_view Desc;
  std::span<const Param> Params = {};
  Handler Run = nullptr;
  Fetcher Fetch = nullptr;  ///< list commands only
  /// Plain words (not key=value) may follow the command and are ignored; any other command
  /// refuses them, since they are most often the rest of a value that needed quotes.
  bool TakesWords = false;
  /// The resource row the command was made from (commands/resource.h); null for the others.
  const ResourceRow* Row = nullptr;
  /// Keys it does not declare are fields of the API that it sends on in its request body, so
  /// they are taken; but not a key that starts with "-", nor one near a declared key that was
  /// not given, which is a slip of that key.
  bool PassesOtherKeys = false;
};

/// Points at commands kept elsewhere (the group tables, or a test's own storage), which must
/// outlive it.
class Registry {
 public:
  /// Room for `count` commands, so that registering them allocates once.
  void Reserve(size_t count) { commands_.reserve(count); }
  /// Adds a command; one with the same group and name is replaced.
  void Register(const Command& command);
  void Register(const Command&&) = delete;  // a temporary would be gone before it is looked up
  void Register(std::span<const Command> commands);
  const Command* Get(std::string_view group, std::string_view name) const;
  /// Every group word once, in byte order.
  std::vector<std::string> Groups() const;
  /// The group's commands by name in byte order (a nameless command first); empty when the
  /// group is not registered.
  std::span<const Command* const> Commands(std::string_view group) const;

 private:
  /// Ordered by group, then name.
  std::vector<const Command*> commands_;
};

/// The keys a command reads: its own parameters in declared order, then the output format,
/// which every command takes. Tab completion offers these, and the dispatcher refuses others.
std::vector<const Param*> AcceptedParams(const Command& command);

/// Fails on the first word, in typed order, that the command cannot take: a word that is not
/// key=value (with a key), unless the command takes words; a key it does not read (see
/// AcceptedParams and Command::PassesOtherKeys), naming the nearest key it reads. A word in
/// another tool's flag style ("-o", "--state=x") gets a hint in vorn's own words.
Status CheckParamWords(const Command& command, std::span<const std::string> words);
ParamMap ParseArgs(std::span<const std::string> words);
Status ValidateParams(const Command& command, const ParamMap& params);

/// A command named by a list of words, and the words that hold its parameters.
struct Resolution {
  const vorn::Command* Command;
  std::span<const std::string> ParamWords;
};

/// Command resolution, shared by the command line and the shell.
std::optional<Resolution> Resolve(const Registry& registry, std::span<const std::string> words);

/// Every command of the program.
Registry BuildDefaultRegistry();

// The groups' tables, registered by BuildDefaultRegistry in this order.
std::span<const Command> AuthCommands();
std::span<const Command> SettingsCommands();
std::span<const Command> VMCommands();
std::span<const Command> BillingCommands();
std::span<const Command> TicketCommands();
std::span<const Command> InfraCommands();
std::span<const Command> HelpCommands();

}  // namespace vorn
