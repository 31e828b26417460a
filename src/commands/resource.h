// Resource commands as data: one row per command, of a few named shapes, all run by one
// handler. A group file is its table; the few commands that fit no shape are Commands of their
// own.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "api/client.h"
#include "commands/command.h"

namespace vorn {

/// What a row's command does with the API, and how it shows the reply.
enum class Shape {
  /// GET; every parameter but `id` that was typed goes into the query; the reply's data shows
  /// with the row's columns and its pagination block.
  List,
  /// GET; the data shows with the row's columns (none: all keys), without pagination.
  Get,
  /// POST without a body; a success line.
  Action,
  /// POST with a JSON body of the typed parameters other than `id`; a success line.
  Create,
  /// DELETE; a success line.
  Delete,
};

/// One resource command.
struct ResourceRow {
  vorn::Shape Shape;
  std::string_view Group;
  std::string_view Name;
  std::string_view Desc;
  std::span<const Param> Params;
  std::string_view Path;  ///< "{id}" stands for the `id` parameter, escaped as one path segment
  std::span<const std::string_view> Columns = {};  ///< List and Get
  /// Action, Create, Delete: printed when the reply has no message; "{id}" as typed.
  std::string_view Success = {};
};

/// The parameter every paged list shares.
inline constexpr Param kPage{"page", false, "Page number"};
/// The parameters of a paged list that takes no others.
inline constexpr Param kPageOnly[] = {kPage};

// The lists that ids are completed from, each row described by its name.
inline constexpr ValueSource kRegionList{"region", "list", "name"};
inline constexpr ValueSource kPlanList{"plan", "list", "name"};
inline constexpr ValueSource kTemplateList{"template", "list", "name"};
inline constexpr ValueSource kNetworkList{"network", "list", "name"};
inline constexpr ValueSource kVolumeList{"volume", "list", "name"};
inline constexpr ValueSource kClusterList{"k8s", "list", "name"};
inline constexpr ValueSource kSSHKeyList{"ssh-key", "list", "name"};
inline constexpr ValueSource kVPSList{"vps", "list", "name"};
inline constexpr ValueSource kVMList{"vm", "list", "name"};

/// The handler of every row's command, and the request alone of a list row.
Status RunRow(const Command& command, CmdContext& ctx);
Reply FetchRow(const Command& command, Client& client, const ParamMap& params);

/// The command of a row with static storage (a group's table), which it points at.
constexpr Command RowCommand(const ResourceRow& row) {
  return Command{.Group = row.Group,
                 .Name = row.Name,
                 .Desc = row.Desc,
                 .Params = row.Params,
                 .Run = RunRow,
                 .Fetch = row.Shape == Shape::List ? FetchRow : nullptr,
                 .TakesWords = false,
                 .Row = &row};
}

/// A group's commands: one per row, then `others`, the commands that fit no shape.
template <size_t Rows, size_t Others = 0>
constexpr std::array<Command, Rows + Others> GroupCommands(const ResourceRow (&rows)[Rows],
                                                           const std::array<Command, Others>& others = {}) {
  std::array<Command, Rows + Others> commands;
  for (size_t i = 0; i < Rows; ++i) commands[i] = RowCommand(rows[i]);
  for (size_t i = 0; i < Others; ++i) commands[Rows + i] = others[i];
  return commands;
}

/// A request body holding every parameter as a JSON string member, for the commands that send
/// all they are given.
Body EveryParam(const ParamMap& params);

}  // namespace vorn
