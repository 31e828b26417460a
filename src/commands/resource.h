// Resource commands as data: one row per command, run by a few handler shapes.
#pragma once

#include <string>
#include <vector>

#include "api/client.h"
#include "commands/command.h"

namespace vorn {

/// What a command's request body holds.
enum class BodyRule {
  None,      ///< no body
  Listed,    ///< exactly the keys in `bodyKeys` (required parameters, so all present)
  Every,     ///< every parameter typed, declared or not
};

/// One resource command: the request it makes and how it shows the reply.
struct ResourceRow {
  std::string group = {};
  std::string name = {};
  std::string desc = {};
  std::vector<Param> params = {};
  std::string method = {};  ///< "GET", "POST" or "DELETE"
  std::string path = {};   ///< "{id}" stands for the escaped `id` parameter
  std::vector<std::string> query = {};  ///< keys copied into the query when typed
  BodyRule body = BodyRule::None;
  std::vector<std::string> bodyKeys = {};
  /// Shows the reply's data with these columns when `success` is empty.
  std::vector<std::string> columns = {};
  bool meta = false;  ///< pass the reply's pagination block
  /// Otherwise prints the reply's message, or this text with "{id}" as typed.
  std::string success = {};
  /// A handler of its own for the few commands that fit no shape.
  Handler custom = {};
};

/// Registers one command per row.
void RegisterRows(Registry& registry, const std::vector<ResourceRow>& rows);

/// The request path of a row for the given parameters.
std::string RowPath(const ResourceRow& row, const ParamMap& params);

/// A request body holding every parameter as a JSON string member.
Body EveryParam(const ParamMap& params);

}  // namespace vorn
