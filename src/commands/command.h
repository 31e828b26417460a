// The command model: commands as data, the registry, resolution and parameter checks.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/envelope.h"
#include "base/error.h"
#include "render/console.h"

namespace vorn {

class Client;
struct Config;

using ParamMap = std::map<std::string, std::string>;

/// The list command whose rows hold a parameter's possible values: each row's `id`, described
/// by its member `Label`. Shell completion offers them.
struct ValueSource {
  std::string Group;
  std::string Name;
  std::string Label;  ///< "name", "subject", "number"
};

/// One parameter a command knows.
struct Param {
  std::string Name;
  bool Required = false;
  std::string Desc;
  std::optional<ValueSource> Values = std::nullopt;
};

/// What a handler receives; made fresh for each invocation by the dispatcher.
struct CmdContext {
  vorn::Client& Client;
  vorn::Config& Config;
  ParamMap Params;
  std::string Format;  ///< the output format's name, as OutputResult takes it
  const Streams& IO;   ///< prompts are read from IO.In, results written to IO.Out
};

using Handler = std::function<Status(CmdContext&)>;
/// A list command's request alone: the reply, nothing printed. `params` as the handler reads them.
using Fetcher = std::function<Reply(Client&, const ParamMap& params)>;

/// One command, keyed by group word and name (empty for a group's nameless command).
struct Command {
  std::string Group;
  std::string Name;
  std::string Desc;
  std::vector<Param> Params;
  std::vector<std::string> Columns;
  Handler Run;
  Fetcher Fetch = {};  ///< list commands only
  /// Plain words (not key=value) may follow the command and are ignored; any other command
  /// refuses them, since they are most often the rest of a value that needed quotes.
  bool TakesWords = false;
};

class Registry {
 public:
  /// Adds a command; one with the same group and name is replaced.
  void Register(Command command);
  const Command* Get(std::string_view group, std::string_view name) const;
  /// Every group word once, in byte order.
  const std::vector<std::string>& Groups() const { return groups_; }
  /// The group's commands by name in byte order (a nameless command first); empty when the
  /// group is not registered.
  std::vector<const Command*> Commands(std::string_view group) const;

 private:
  std::map<std::string, std::map<std::string, std::unique_ptr<Command>>, std::less<>> commands_;
  std::vector<std::string> groups_;
};

/// Fails on the first word that is not key=value (with a key), unless the command takes words.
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

/// Every command of the program. Heap-held: the help command keeps a reference to it.
std::unique_ptr<Registry> BuildDefaultRegistry();

// Group registrations, run by BuildDefaultRegistry in this order.
void RegisterAuthCommands(Registry& registry);
void RegisterSettingsCommands(Registry& registry);
void RegisterVMCommands(Registry& registry);
void RegisterBillingCommands(Registry& registry);
void RegisterTicketCommands(Registry& registry);
void RegisterInfraCommands(Registry& registry);
void RegisterHelpCommand(Registry& registry);

/// The help text, read from the registry when it runs.
void PrintHelp(std::ostream& out, const Terminal& term, const Registry& registry);

/// A group's section of the help text: its name in capitals, then one line per command.
void PrintGroupSection(std::ostream& out, const Terminal& term, const Registry& registry, std::string_view group);

}  // namespace vorn
