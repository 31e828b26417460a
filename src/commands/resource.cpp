#include "commands/resource.h"

#include "render/console.h"
#include "render/output.h"

namespace vorn {

namespace {

std::string paramOr(const ParamMap& params, const std::string& key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

std::string withId(std::string text, std::string_view id) {
  if (auto pos = text.find("{id}"); pos != std::string::npos) text.replace(pos, 4, id);
  return text;
}

/// The typed parameters the row declares, but `id`, which goes into the path.
std::map<std::string, std::string> declaredParams(const ResourceRow& row, const ParamMap& params) {
  std::map<std::string, std::string> chosen;
  for (const Param& p : row.Params) {
    if (p.Name == "id") continue;
    if (auto it = params.find(p.Name); it != params.end()) chosen[p.Name] = it->second;
  }
  return chosen;
}

Reply request(const ResourceRow& row, Client& client, const ParamMap& params) {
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
  return Fail("create request: unknown command shape");
}

Status runRow(const ResourceRow& row, CmdContext& ctx) {
  Reply reply = request(row, ctx.Client, ctx.Params);
  if (!reply) return std::unexpected(reply.error());
  const APIResponse& res = **reply;
  if (row.Shape == Shape::List || row.Shape == Shape::Get) {
    OutputResult(ctx.IO.Out, ctx.IO.Term, ctx.Format, res.Data, row.Columns, row.Shape == Shape::List ? res.Meta : std::nullopt);
  } else {
    PrintSuccess(ctx.IO, res.Message.empty() ? withId(row.Success, paramOr(ctx.Params, "id")) : ctx.IO.Term.ServerText(res.Message));
  }
  return {};
}

}  // namespace

Body EveryParam(const ParamMap& params) { return Body(params.begin(), params.end()); }

void RegisterRows(Registry& registry, const std::vector<ResourceRow>& rows) {
  for (const auto& row : rows) {
    Fetcher fetch;
    if (row.Shape == Shape::List) {
      fetch = [row](Client& client, const ParamMap& params) { return request(row, client, params); };
    }
    registry.Register(Command{row.Group, row.Name, row.Desc, row.Params, row.Columns,
                              [row](CmdContext& ctx) { return runRow(row, ctx); }, std::move(fetch)});
  }
}

}  // namespace vorn
