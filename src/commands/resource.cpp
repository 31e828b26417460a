#include "commands/resource.h"

#include "api/client.h"
#include "render/console.h"
#include "render/output.h"

namespace vorn {

namespace {

std::string replaceId(std::string_view text, std::string_view id) {
  std::string out(text);
  if (auto pos = out.find("{id}"); pos != std::string::npos) out.replace(pos, 4, id);
  return out;
}

std::string paramOr(const ParamMap& params, const std::string& key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

Status runRow(const ResourceRow& row, CmdContext& ctx) {
  std::string path = RowPath(row, ctx.Params);
  Query query;
  for (const auto& key : row.query) {
    if (auto it = ctx.Params.find(key); it != ctx.Params.end()) query[key] = it->second;
  }
  std::optional<Body> body;
  if (row.body == BodyRule::Every) {
    body = EveryParam(ctx.Params);
  } else if (row.body == BodyRule::Listed) {
    body.emplace();
    for (const auto& key : row.bodyKeys) (*body)[key] = paramOr(ctx.Params, key);
  }

  Reply reply = row.method == "GET"    ? ctx.client.Get(path, query)
                : row.method == "POST" ? ctx.client.Post(path, body)
                                       : ctx.client.Delete(path);
  if (!reply) return std::unexpected(reply.error());
  const APIResponse& res = **reply;

  if (!row.success.empty()) {
    PrintSuccess(ctx.out, res.Message.empty() ? replaceId(row.success, paramOr(ctx.Params, "id"))
                                              : ServerText(res.Message));
    return {};
  }
  OutputResult(ctx.out, ctx.Format, res.Data, row.columns, row.meta ? res.Meta : std::nullopt);
  return {};
}

}  // namespace

std::string RowPath(const ResourceRow& row, const ParamMap& params) {
  std::string path = row.path;
  if (auto pos = path.find("{id}"); pos != std::string::npos) {
    path.replace(pos, 4, EscapePathSegment(paramOr(params, "id")));
  }
  return path;
}

Body EveryParam(const ParamMap& params) { return Body(params.begin(), params.end()); }

void RegisterRows(Registry& registry, const std::vector<ResourceRow>& rows) {
  for (const auto& row : rows) {
    Handler run = row.custom ? row.custom : [row](CmdContext& ctx) { return runRow(row, ctx); };
    // Only commands that render a list of rows keep their columns on the record.
    registry.Register(Command{row.group, row.name, row.desc, row.params,
                              row.success.empty() ? row.columns : std::vector<std::string>{},
                              std::move(run)});
  }
}

}  // namespace vorn
