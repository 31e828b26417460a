#include "base/text.h"
#include "commands/resource.h"
#include "json/json.h"
#include "render/console.h"

namespace vorn {

namespace {

const std::vector<std::string> vmListColumns = {"id",         "name", "state", "public_ip",
                                                "private_ip", "slug", "price", "created_at"};
const std::vector<std::string> vmGetColumns = {
    "id",    "name",  "slug",           "state",     "hostname",   "public_ip", "private_ip",
    "vm_id", "price", "billing_status", "is_locked", "created_at", "updated_at"};

const ValueSource vmList{"vm", "list", "name"};
const Param vmId{"id", true, "VM UUID", vmList};

/// A machine action: it posts to the VM's path followed by its own name.
ResourceRow action(const std::string& name, const std::string& desc) {
  return {Shape::Action, "vm", name, desc, {vmId}, "/api/virtual-machines/{id}/" + name, {}, "VM " + name + ": {id}"};
}

/// The success line of `vm create`, built from the new machine's name and id when present.
std::string createMessage(const APIResponse& res, const Terminal& term) {
  std::string message = "VM creation initiated";
  if (!res.Data || !res.Data->Strict() || res.Data->Top() != '{') return message;
  std::string_view data = res.Data->Span;
  // Only string members count; a name or id of another kind is left out.
  if (auto name = json::StringMember(data, "name")) message = "VM " + Quote(*name) + " creation initiated";
  if (auto id = json::StringMember(data, "id")) message += " (id=" + term.ServerText(*id) + ")";
  return message;
}

Status createVM(CmdContext& ctx) {
  // Every typed parameter goes into the body, the root password included; it is shown nowhere.
  auto reply = ctx.Client.Post("/api/virtual-machines", EveryParam(ctx.Params));
  if (!reply) return std::unexpected(reply.error());
  PrintSuccess(ctx.IO, createMessage(**reply, ctx.IO.Term));
  return {};
}

}  // namespace

void RegisterVMCommands(Registry& registry) {
  RegisterRows(registry, {
      {Shape::List, "vm", "list", "List virtual machines",
       {{"state", false, "Filter by state (Running, Stopped, etc.)"},
        {"search", false, "Search by name"},
        kPage,
        {"per_page", false, "Items per page"}},
       "/api/virtual-machines", vmListColumns},
      {Shape::Get, "vm", "get", "Get VM details", {vmId}, "/api/virtual-machines/{id}", vmGetColumns},
      action("start", "Start a VM"),
      action("stop", "Stop a VM"),
      action("restart", "Restart a VM"),
      action("force-stop", "Force stop a VM"),
      action("suspend", "Suspend a VM"),
      action("resume", "Resume a VM"),
      {Shape::Delete, "vm", "delete", "Delete/destroy a VM", {vmId}, "/api/virtual-machines/{id}", {},
       "VM deletion initiated"},
      {Shape::List, "vm", "snapshots", "List VM snapshots", {vmId}, "/api/virtual-machines/{id}/snapshots",
       {"id", "name", "state", "created_at"}},
      {Shape::List, "vm", "backups", "List VM backups", {vmId}, "/api/virtual-machines/{id}/backups",
       {"id", "name", "state", "created_at"}},
      {Shape::List, "vm", "volumes", "List VM volumes", {vmId}, "/api/virtual-machines/{id}/volumes",
       {"id", "name", "state", "size", "created_at"}},
      {Shape::Get, "vm", "console", "Get VM console URL", {vmId}, "/api/virtual-machines/{id}/console"},
      {Shape::Get, "vm", "metrics", "Get VM metrics/monitoring", {vmId}, "/api/virtual-machines/{id}/metrics"},
      {Shape::Get, "vm", "billing", "Get VM billing info", {vmId}, "/api/virtual-machines/{id}/billing"},
      {Shape::List, "vm", "networks", "List VM networks", {vmId}, "/api/virtual-machines/{id}/networks",
       {"id", "name", "state", "type", "cidr"}},
  });
  // Creation sends every parameter it is given and builds its line from the reply.
  registry.Register(Command{"vm", "create", "Create a new VM",
                            {{"name", true, "VM name"},
                             {"region_id", true, "Region UUID", ValueSource{"region", "list", "name"}},
                             {"plan_id", true, "Plan UUID", ValueSource{"plan", "list", "name"}},
                             {"template_id", true, "Template UUID", ValueSource{"template", "list", "name"}},
                             {"network_id", false, "Network UUID", ValueSource{"network", "list", "name"}},
                             {"ssh_key_id", false, "SSH Key UUID", ValueSource{"ssh-key", "list", "name"}},
                             {"hostname", false, "Hostname"},
                             {"password", false, "Root password"}},
                            {},
                            createVM});
}

}  // namespace vorn
