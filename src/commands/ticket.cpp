#include "commands/resource.h"
#include "render/console.h"
#include "render/output.h"

namespace vorn {

namespace {

const Param ticketId{"id", true, "Ticket UUID", ValueSource{"ticket", "list", "subject"}};

Status createTicket(CmdContext& ctx) {
  auto reply = ctx.Client.Post("/api/tickets", EveryParam(ctx.Params));
  if (!reply) return std::unexpected(reply.error());
  const APIResponse& res = **reply;
  PrintSuccess(ctx.IO, res.Message.empty() ? "Ticket created" : ctx.IO.Term.ServerText(res.Message));
  if (res.Data) OutputResult(ctx.IO.Out, ctx.IO.Term, ctx.Format, res.Data, {"id", "subject", "status"}, std::nullopt);
  return {};
}

}  // namespace

void RegisterTicketCommands(Registry& registry) {
  RegisterRows(registry, {
      {Shape::List, "ticket", "list", "List support tickets", {kPage, {"status", false, "Filter by status"}},
       "/api/tickets", {"id", "subject", "status", "priority", "department", "created_at"}},
      {Shape::Get, "ticket", "get", "Get ticket details", {ticketId}, "/api/tickets/{id}"},
      {Shape::Create, "ticket", "reply", "Reply to a ticket", {ticketId, {"message", true, "Reply message"}},
       "/api/tickets/{id}/replies", {}, "Reply sent"},
      {Shape::Action, "ticket", "close", "Close a ticket", {ticketId}, "/api/tickets/{id}/close", {}, "Ticket {id} closed"},
      {Shape::Action, "ticket", "reopen", "Reopen a ticket", {ticketId}, "/api/tickets/{id}/reopen", {},
       "Ticket {id} reopened"},
      {Shape::List, "ticket", "replies", "List ticket replies", {ticketId}, "/api/tickets/{id}/replies",
       {"id", "message", "user_name", "created_at"}},
  });
  registry.Register(Command{"ticket", "create", "Create a support ticket",
                            {{"subject", true, "Ticket subject"},
                             {"message", true, "Ticket message"},
                             {"department_id", false, "Department UUID"},
                             {"priority", false, "Priority (low, medium, high, urgent)"}},
                            {},
                            createTicket});
}

}  // namespace vorn
