/*
 * Declares the ticket commands and the handler that opens a ticket. Listing, reading, replying,
 * closing and reopening are table rows run by the generic handler. Creation has its own handler
 * because it sends undeclared parameters too and shows the new ticket after the success line,
 * neither of which a Create row does. Both kinds end up in one constant array, rows first, which
 * the rest of the program sees as a span.
 */
#include "commands/resource.h"
#include "render/console.h"
#include "render/output.h"

namespace vorn {

namespace {

Status createTicket(const Command&, CmdContext& ctx) {
  auto reply = ctx.Client.Post("/api/tickets", EveryParam(ctx.Params));
  if (!reply) return std::unexpected(std::move(reply.error()));
  const APIResponse& res = **reply;
  PrintSuccess(ctx.IO, res.Message.empty() ? "Ticket created" : ctx.IO.Term.ServerText(res.Message));
  static constexpr std::string_view kColumns[] = {"id", "subject", "status"};
  // A reply without data still counts as success; only the success line shows then.
  if (res.Data) OutputResult(ctx.IO.Out, ctx.IO.Term, ctx.Format, res.Data, kColumns, std::nullopt);
  return {};
}

// Id completion describes a ticket by its subject, where the shared lists use a name.
constexpr ValueSource kTicketList{"ticket", "list", "subject"};
constexpr Param kTicketId{"id", true, "Ticket UUID", &kTicketList};
constexpr Param kTicketParams[] = {kTicketId};
// The status is passed on as typed and has no list of choices, whereas the priority of a new
// ticket offers one.
constexpr Param kListParams[] = {kPage, {"status", false, "Filter by status"}};
constexpr Param kReplyParams[] = {kTicketId, {"message", true, "Reply message"}};

constexpr std::string_view kListColumns[] = {"id", "subject", "status", "priority", "department", "created_at"};
constexpr std::string_view kReplyColumns[] = {"id", "message", "user_name", "created_at"};

// Where a row takes an id, it goes into the path only: `reply id=7 message=hi` posts just the
// message to /api/tickets/7/replies.
constexpr ResourceRow kRows[] = {
    {Shape::List, "ticket", "list", "List support tickets", kListParams, "/api/tickets", kListColumns},
    {Shape::Get, "ticket", "get", "Get ticket details", kTicketParams, "/api/tickets/{id}"},
    {Shape::Create, "ticket", "reply", "Reply to a ticket", kReplyParams, "/api/tickets/{id}/replies", {}, "Reply sent"},
    {Shape::Action, "ticket", "close", "Close a ticket", kTicketParams, "/api/tickets/{id}/close", {}, "Ticket {id} closed"},
    {Shape::Action, "ticket", "reopen", "Reopen a ticket", kTicketParams, "/api/tickets/{id}/reopen", {},
     "Ticket {id} reopened"},
    {Shape::List, "ticket", "replies", "List ticket replies", kTicketParams, "/api/tickets/{id}/replies", kReplyColumns},
};

// The description of the priority parameter below repeats these words, so a change to one needs
// the other.
constexpr Choice kPriorities[] = {{"low"}, {"medium"}, {"high"}, {"urgent"}};
constexpr Param kCreateParams[] = {
    {"subject", true, "Ticket subject"},
    {"message", true, "Ticket message"},
    {"department_id", false, "Department UUID"},
    {"priority", false, "Priority (low, medium, high, urgent)", nullptr, kPriorities},
};

// Like `vm create`, creation sends every parameter it is given.
constexpr auto kCommands = GroupCommands(kRows, std::array{Command{.Group = "ticket",
                                                                   .Name = "create",
                                                                   .Desc = "Create a support ticket",
                                                                   .Params = kCreateParams,
                                                                   .Run = createTicket,
                                                                   .PassesOtherKeys = true}});

}  // namespace

std::span<const Command> TicketCommands() { return kCommands; }

}  // namespace vorn
