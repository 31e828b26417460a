/*
 * Declares the virtual machine commands and the handler that creates a machine. Work on existing
 * machines is described by table rows, which the generic handler turns into requests and output.
 * Creation stands apart: it posts all its parameters, undeclared ones included, and words its
 * success line from the returned data. The parameter and column tables must come before the rows
 * that refer to them, and the rows are joined with the creation command into one constant array.
 */
#include "base/text.h"
#include "commands/resource.h"
#include "json/json.h"
#include "render/console.h"

namespace vorn {

namespace {

/// The success line of `vm create`, built from the new machine's name and id when present.
std::string createMessage(const APIResponse& res, const Terminal& term) {
  // Built in steps: the general line stands until a name replaces it, then an id is appended. A
  // reply with only the id 42 gives "VM creation initiated (id=42)".
  std::string message = "VM creation initiated";
  // Missing data, or data that is not an object, such as a list, keeps the general line, so the
  // member lookups below work on an object only. An odd reply does not turn a successful creation
  // into an error.
  if (!res.Data || !res.Data->Strict() || res.Data->Top() != '{') return message;
  std::string_view data = res.Data->Span;
  // Only string members count; a name or id of another kind is left out.
  if (auto name = json::StringMember(data, "name")) message = "VM " + Quote(*name) + " creation initiated";
  // This must follow the name's line, which assigns the whole message; in the other order a name
  // would wipe out the id.
  if (auto id = json::StringMember(data, "id")) message += " (id=" + term.ServerText(*id) + ")";
  return message;
}

Status createVM(const Command&, CmdContext& ctx) {
  // Every typed parameter goes into the body, the root password included; it is shown nowhere.
  auto reply = ctx.Client.Post("/api/virtual-machines", EveryParam(ctx.Params));
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Unlike RunRow, this does not use the reply's own message, so the user sees the new machine's
  // id when there is one, which the other commands take.
  PrintSuccess(ctx.IO, createMessage(**reply, ctx.IO.Term));
  return {};
}

// Shared by the rows that work on one machine. The id is required because the path is built from
// it: a missing one reads as empty text, and a delete would then go to "/api/virtual-machines/"
// without naming a machine.
constexpr Param kVMId[] = {{"id", true, "VM UUID", &kVMList}};

constexpr Choice kStates[] = {{"Running"}, {"Stopped"}, {"Suspended"}, {"Creating"}};
// The list request sends only keys declared here: `state=Running per_page=5` puts both into the
// query, while an undeclared key is left out. Removing an entry therefore drops its filter.
constexpr Param kListParams[] = {
    {"state", false, "Filter by state (Running, Stopped, etc.)", nullptr, kStates},
    {"search", false, "Search by name"},
    kPage,
    {"per_page", false, "Items per page"},
};

constexpr std::string_view kListColumns[] = {"id", "name", "state", "public_ip", "private_ip", "slug", "price", "created_at"};
constexpr std::string_view kGetColumns[] = {"id",         "name",      "slug",  "state",          "hostname",
                                            "public_ip",  "private_ip", "vm_id", "price",          "billing_status",
                                            "is_locked",  "created_at", "updated_at"};
// One set serves both the snapshots and the backups rows, so a change here alters both.
constexpr std::string_view kSnapshotAndBackupColumns[] = {"id", "name", "state", "created_at"};
constexpr std::string_view kVolumeColumns[] = {"id", "name", "state", "size", "created_at"};
constexpr std::string_view kNetworkColumns[] = {"id", "name", "state", "type", "cidr"};

// A machine action posts to the VM's path followed by its own name, and says so in its line.
constexpr ResourceRow kRows[] = {
    {Shape::List, "vm", "list", "List virtual machines", kListParams, "/api/virtual-machines", kListColumns},
    {Shape::Get, "vm", "get", "Get VM details", kVMId, "/api/virtual-machines/{id}", kGetColumns},
    {Shape::Action, "vm", "start", "Start a VM", kVMId, "/api/virtual-machines/{id}/start", {}, "VM start: {id}"},
    {Shape::Action, "vm", "stop", "Stop a VM", kVMId, "/api/virtual-machines/{id}/stop", {}, "VM stop: {id}"},
    {Shape::Action, "vm", "restart", "Restart a VM", kVMId, "/api/virtual-machines/{id}/restart", {}, "VM restart: {id}"},
    {Shape::Action, "vm", "force-stop", "Force stop a VM", kVMId, "/api/virtual-machines/{id}/force-stop", {},
     "VM force-stop: {id}"},
    {Shape::Action, "vm", "suspend", "Suspend a VM", kVMId, "/api/virtual-machines/{id}/suspend", {}, "VM suspend: {id}"},
    {Shape::Action, "vm", "resume", "Resume a VM", kVMId, "/api/virtual-machines/{id}/resume", {}, "VM resume: {id}"},
    {Shape::Delete, "vm", "delete", "Delete/destroy a VM", kVMId, "/api/virtual-machines/{id}", {}, "VM deletion initiated"},
    {Shape::List, "vm", "snapshots", "List VM snapshots", kVMId, "/api/virtual-machines/{id}/snapshots", kSnapshotAndBackupColumns},
    {Shape::List, "vm", "backups", "List VM backups", kVMId, "/api/virtual-machines/{id}/backups", kSnapshotAndBackupColumns},
    {Shape::List, "vm", "volumes", "List VM volumes", kVMId, "/api/virtual-machines/{id}/volumes", kVolumeColumns},
    {Shape::Get, "vm", "console", "Get VM console URL", kVMId, "/api/virtual-machines/{id}/console"},
    {Shape::Get, "vm", "metrics", "Get VM metrics/monitoring", kVMId, "/api/virtual-machines/{id}/metrics"},
    {Shape::Get, "vm", "billing", "Get VM billing info", kVMId, "/api/virtual-machines/{id}/billing"},
    {Shape::List, "vm", "networks", "List VM networks", kVMId, "/api/virtual-machines/{id}/networks", kNetworkColumns},
};

// The UUID parameters draw their completion candidates from the list commands of other groups;
// name, hostname and password have no such source.
constexpr Param kCreateParams[] = {
    {"name", true, "VM name"},
    {"region_id", true, "Region UUID", &kRegionList},
    {"plan_id", true, "Plan UUID", &kPlanList},
    {"template_id", true, "Template UUID", &kTemplateList},
    {"network_id", false, "Network UUID", &kNetworkList},
    {"ssh_key_id", false, "SSH Key UUID", &kSSHKeyList},
    {"hostname", false, "Hostname"},
    {"password", false, "Root password"},
};

// Creation sends every parameter it is given, API fields vorn does not list included, and
// builds its line from the reply.
constexpr auto kCommands = GroupCommands(kRows, std::array{Command{.Group = "vm",
                                                                   .Name = "create",
                                                                   .Desc = "Create a new VM",
                                                                   .Params = kCreateParams,
                                                                   .Run = createVM,
                                                                   .PassesOtherKeys = true}});

}  // namespace

std::span<const Command> VMCommands() { return kCommands; }

}  // namespace vorn
