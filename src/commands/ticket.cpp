#include "api/client.h"
#include "render/console.h"
#include "render/output.h"
#include "commands/resource.h"

namespace vorn {

namespace {

const Param ticketId{"id", true, "Ticket UUID"};

Status createTicket(CmdContext& ctx) {
  auto reply = ctx.client.Post("/api/tickets", EveryParam(ctx.Params));
  if (!reply) return std::unexpected(reply.error());
  const APIResponse& res = **reply;
  PrintSuccess(ctx.out, res.Message.empty() ? "Ticket created" : ServerText(res.Message));
  if (res.Data) OutputResult(ctx.out, ctx.Format, res.Data, {"id", "subject", "status"}, std::nullopt);
  return {};
}

ResourceRow post(std::string name, std::string desc, std::string endpoint, std::string success) {
  return ResourceRow{.group = "ticket", .name = std::move(name), .desc = std::move(desc), .params = {ticketId},
                     .method = "POST", .path = "/api/tickets/{id}/" + endpoint, .success = std::move(success)};
}

}  // namespace

void registerTicketCommands(Registry& registry) {
  RegisterRows(registry, {
      {.group = "ticket", .name = "list", .desc = "List support tickets",
       .params = {{"page", false, "Page number"}, {"status", false, "Filter by status"}}, .method = "GET",
       .path = "/api/tickets", .query = {"page", "status"},
       .columns = {"id", "subject", "status", "priority", "department", "created_at"}, .meta = true},
      {.group = "ticket", .name = "get", .desc = "Get ticket details", .params = {ticketId}, .method = "GET",
       .path = "/api/tickets/{id}"},
      {.group = "ticket", .name = "create", .desc = "Create a support ticket",
       .params = {{"subject", true, "Ticket subject"},
                  {"message", true, "Ticket message"},
                  {"department_id", false, "Department UUID"},
                  {"priority", false, "Priority (low, medium, high, urgent)"}},
       .custom = createTicket},
      {.group = "ticket", .name = "reply", .desc = "Reply to a ticket",
       .params = {ticketId, {"message", true, "Reply message"}}, .method = "POST",
       .path = "/api/tickets/{id}/replies", .body = BodyRule::Listed, .bodyKeys = {"message"},
       .success = "Reply sent"},
      post("close", "Close a ticket", "close", "Ticket {id} closed"),
      post("reopen", "Reopen a ticket", "reopen", "Ticket {id} reopened"),
      {.group = "ticket", .name = "replies", .desc = "List ticket replies", .params = {ticketId}, .method = "GET",
       .path = "/api/tickets/{id}/replies", .columns = {"id", "message", "user_name", "created_at"}, .meta = true},
  });
}

}  // namespace vorn
