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

Reply request(const ResourceRow& row, CmdContext& ctx) {
  std::string path = withId(row.path, EscapePathSegment(paramOr(ctx.Params, "id")));
  switch (row.shape) {
    case Shape::List: {
      Query query;
      for (const Param& p : row.params) {
        if (p.Name == "id") continue;
        if (auto it = ctx.Params.find(p.Name); it != ctx.Params.end()) query[p.Name] = it->second;
      }
      return ctx.client.Get(path, query);
    }
    case Shape::Get:
      return ctx.client.Get(path);
    case Shape::Action:
      return ctx.client.Post(path);
    case Shape::Create: {
      Body body;
      for (const Param& p : row.params) {
        if (p.Name == "id") continue;
        if (auto it = ctx.Params.find(p.Name); it != ctx.Params.end()) body[p.Name] = it->second;
      }
      return ctx.client.Post(path, body);
    }
    case Shape::Delete:
      return ctx.client.Delete(path);
  }
  return Fail("create request: unknown command shape");
}

Status runRow(const ResourceRow& row, CmdContext& ctx) {
  Reply reply = request(row, ctx);
  if (!reply) return std::unexpected(reply.error());
  const APIResponse& res = **reply;
  if (row.shape == Shape::List || row.shape == Shape::Get) {
    OutputResult(ctx.out, ctx.Format, res.Data, row.columns, row.shape == Shape::List ? res.Meta : std::nullopt);
  } else {
    PrintSuccess(ctx.out, res.Message.empty() ? withId(row.success, paramOr(ctx.Params, "id")) : ServerText(res.Message));
  }
  return {};
}

}  // namespace

Body EveryParam(const ParamMap& params) { return Body(params.begin(), params.end()); }

void RegisterRows(Registry& registry, const std::vector<ResourceRow>& rows) {
  for (const auto& row : rows) {
    registry.Register(Command{row.group, row.name, row.desc, row.params, row.columns,
                              [row](CmdContext& ctx) { return runRow(row, ctx); }});
  }
}

}  // namespace vorn
