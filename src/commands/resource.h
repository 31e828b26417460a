// Resource commands as data: one row per command, of a few named shapes, all run by one
// handler. A group file is its table; the few commands that fit no shape register a Command of
// their own.
#pragma once

#include <string>
#include <vector>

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
  std::string Group;
  std::string Name;
  std::string Desc;
  std::vector<Param> Params;
  std::string Path;  ///< "{id}" stands for the `id` parameter, escaped as one path segment
  std::vector<std::string> Columns = {};  ///< List and Get
  /// Action, Create, Delete: printed when the reply has no message; "{id}" as typed.
  std::string Success = {};
};

/// The parameter every paged list shares.
inline const Param kPage{"page", false, "Page number"};

/// Registers one command per row.
void RegisterRows(Registry& registry, const std::vector<ResourceRow>& rows);

/// A request body holding every parameter as a JSON string member, for the commands that send
/// all they are given.
Body EveryParam(const ParamMap& params);

}  // namespace vorn
