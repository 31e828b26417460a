// Commands a test makes at run time. The command table's records only point at their texts,
// parameter lists and handlers, and a registry only points at its commands; a store owns copies
// of all of that for as long as the registries that are given its commands, and lets a handler
// be a lambda that keeps state.
//
//   CommandStore store;                            // declared before the registry it serves
//   const Param params[] = {{"id", true, "VM UUID"}};
//   registry.Register(store.Add({"vm", "get", "desc", params}, [&](CmdContext& ctx) -> Status {
//     seen = ctx.Params;
//     return {};
//   }));
#pragma once

#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"

namespace vorn::test {

class CommandStore {
 public:
  using Run = std::function<Status(CmdContext&)>;

  CommandStore() = default;
  ~CommandStore();
  CommandStore(const CommandStore&) = delete;
  CommandStore& operator=(const CommandStore&) = delete;

  /// A copy of `command` kept by the store, its texts, parameters and their choices and value
  /// sources copied too, so that they may point at the caller's temporaries. With `run`, the
  /// copy's handler calls it; without, the command's own handler stays.
  const Command& Add(const Command& command, Run run = {});

  /// A command of that group and name, described "desc", whose handler does nothing; its
  /// parameters have only names.
  const Command& Plain(std::string_view group, std::string_view name, const std::vector<std::string>& params = {});

  /// A kept copy of `params` (deep, as Add copies them).
  std::span<const Param> Params(std::span<const Param> params);

 private:
  std::string_view text(std::string_view text);

  std::deque<std::string> texts_;
  std::deque<ValueSource> sources_;
  std::deque<std::vector<Choice>> choices_;
  std::deque<std::vector<Param>> params_;
  std::deque<Command> commands_;
};

}  // namespace vorn::test
