/*
 * Runs the commands that are plain table rows. A row's shape picks the HTTP verb and decides
 * whether typed parameters travel as a query, as a body or only in the path. The same request step
 * serves a full run, which prints the reply, and a bare fetch, which hands the reply back
 * unprinted. A failed request prints nothing here and reaches the caller as an error.
 */
#include "commands/resource.h"

#include "render/console.h"
#include "render/output.h"

namespace vorn {

namespace {

std::string paramOr(const ParamMap& params, const std::string& key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

std::string withId(std::string_view pattern, std::string_view id) {
  std::string text(pattern);
  // Only the first marker is replaced: "/api/tickets/{id}/close" with id 7 becomes
  // "/api/tickets/7/close". Text without one, such as the path of a plain list, comes back
  // unchanged.
  if (auto pos = text.find("{id}"); pos != std::string::npos) text.replace(pos, 4, id);
  return text;
}

/// The typed parameters the row declares, but `id`, which goes into the path.
std::map<std::string, std::string> declaredParams(const ResourceRow& row, const ParamMap& params) {
  std::map<std::string, std::string> chosen;
  for (const Param& p : row.Params) {
    if (p.Name == "id") continue;
    std::string name(p.Name);
    if (auto it = params.find(name); it != params.end()) chosen[name] = it->second;
  }
  return chosen;
}

Reply request(const ResourceRow& row, Client& client, const ParamMap& params) {
  // Escaping comes before insertion, so a slash typed in an id cannot add a path segment.
  std::string path = withId(row.Path, EscapePathSegment(paramOr(params, "id")));
  switch (row.Shape) {
    case Shape::List:
      return client.Get(path, declaredParams(row, params));
    case Shape::Get:
      return client.Get(path);
    case Shape::Action:
      return client.Post(path);
    case Shape::Create:
      return client.Post(path, declaredParams(row, params));
    case Shape::Delete:
      return client.Delete(path);
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return Fail("create request: unknown command shape");
}

}  // namespace

Status RunRow(const Command& command, CmdContext& ctx) {
  const ResourceRow& row = *command.Row;
  Reply reply = request(row, ctx.Client, ctx.Params);
  if (!reply) return std::unexpected(std::move(reply.error()));
  const APIResponse& res = **reply;
  if (row.Shape == Shape::List || row.Shape == Shape::Get) {
    OutputResult(ctx.IO.Out, ctx.IO.Term, ctx.Format, res.Data, row.Columns, row.Shape == Shape::List ? res.Meta : std::nullopt);
  } else {
    PrintSuccess(ctx.IO, res.Message.empty() ? withId(row.Success, paramOr(ctx.Params, "id")) : ctx.IO.Term.ServerText(res.Message));
  }
  return {};
}

Reply FetchRow(const Command& command, Client& client, const ParamMap& params) {
  return request(*command.Row, client, params);
}

Body EveryParam(const ParamMap& params) { return Body(params.begin(), params.end()); }

}  // namespace vorn
