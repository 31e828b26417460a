#include "api/client.h"
#include "render/console.h"
#include "base/text.h"
#include "commands/resource.h"
#include "json/json.h"
#include "json/scan.h"

namespace vorn {

namespace {

const std::vector<std::string> vmListColumns = {"id",         "name",  "state",     "public_ip",
                                                "private_ip", "slug",  "price",     "created_at"};
const std::vector<std::string> vmGetColumns = {
    "id",    "name",           "slug",      "state",      "hostname",  "public_ip", "private_ip",
    "vm_id", "price",          "billing_status", "is_locked", "created_at", "updated_at"};

/// The machine actions: each posts to the VM's path followed by its own name.
struct VMAction {
  const char* name;
  const char* desc;
  const char* endpoint;
};
constexpr VMAction vmActions[] = {
    {"start", "Start a VM", "start"},         {"stop", "Stop a VM", "stop"},
    {"restart", "Restart a VM", "restart"},   {"force-stop", "Force stop a VM", "force-stop"},
    {"suspend", "Suspend a VM", "suspend"},   {"resume", "Resume a VM", "resume"},
};

const Param vmId{"id", true, "VM UUID"};

/// The success line of `vm create`, built from the new machine's name and id when present.
std::string createMessage(const APIResponse& res) {
  std::string message = "VM creation initiated";
  if (!res.Data || !res.Data->strict() || res.Data->top() != '{') return message;
  std::string_view data = res.Data->span;
  // Only string members count; a name or id of another kind is left out.
  if (auto name = json::StringMember(data, "name")) message = "VM " + Quote(*name) + " creation initiated";
  if (auto id = json::StringMember(data, "id")) message += " (id=" + ServerText(*id) + ")";
  return message;
}

Status createVM(CmdContext& ctx) {
  // Every typed parameter goes into the body, the root password included; it is shown nowhere.
  auto reply = ctx.client.Post("/api/virtual-machines", EveryParam(ctx.Params));
  if (!reply) return std::unexpected(reply.error());
  PrintSuccess(ctx.out, createMessage(**reply));
  return {};
}

ResourceRow vmShow(std::string name, std::string desc, std::string endpoint,
                   std::vector<std::string> columns, bool meta) {
  return ResourceRow{.group = "vm", .name = std::move(name), .desc = std::move(desc), .params = {vmId},
                     .method = "GET", .path = "/api/virtual-machines/{id}/" + endpoint,
                     .columns = std::move(columns), .meta = meta};
}

}  // namespace

void registerVMCommands(Registry& registry) {
  std::vector<ResourceRow> rows = {
      {.group = "vm", .name = "list", .desc = "List virtual machines",
       .params = {{"state", false, "Filter by state (Running, Stopped, etc.)"},
                  {"search", false, "Search by name"},
                  {"page", false, "Page number"},
                  {"per_page", false, "Items per page"}},
       .method = "GET", .path = "/api/virtual-machines", .query = {"state", "search", "page", "per_page"},
       .columns = vmListColumns, .meta = true},
      {.group = "vm", .name = "get", .desc = "Get VM details", .params = {vmId}, .method = "GET",
       .path = "/api/virtual-machines/{id}", .columns = vmGetColumns},
  };
  for (const auto& action : vmActions) {
    rows.push_back({.group = "vm", .name = action.name, .desc = action.desc, .params = {vmId},
                    .method = "POST", .path = std::string("/api/virtual-machines/{id}/") + action.endpoint,
                    .success = std::string("VM ") + action.name + ": {id}"});
  }
  rows.push_back({.group = "vm", .name = "create", .desc = "Create a new VM",
                  .params = {{"name", true, "VM name"},
                             {"region_id", true, "Region UUID"},
                             {"plan_id", true, "Plan UUID"},
                             {"template_id", true, "Template UUID"},
                             {"network_id", false, "Network UUID"},
                             {"ssh_key_id", false, "SSH Key UUID"},
                             {"hostname", false, "Hostname"},
                             {"password", false, "Root password"}},
                  .custom = createVM});
  rows.push_back({.group = "vm", .name = "delete", .desc = "Delete/destroy a VM", .params = {vmId},
                  .method = "DELETE", .path = "/api/virtual-machines/{id}",
                  .success = "VM deletion initiated"});
  rows.push_back(vmShow("snapshots", "List VM snapshots", "snapshots", {"id", "name", "state", "created_at"}, true));
  rows.push_back(vmShow("backups", "List VM backups", "backups", {"id", "name", "state", "created_at"}, true));
  rows.push_back(vmShow("volumes", "List VM volumes", "volumes", {"id", "name", "state", "size", "created_at"}, true));
  rows.push_back(vmShow("console", "Get VM console URL", "console", {}, false));
  rows.push_back(vmShow("metrics", "Get VM metrics/monitoring", "metrics", {}, false));
  rows.push_back(vmShow("billing", "Get VM billing info", "billing", {}, false));
  rows.push_back(vmShow("networks", "List VM networks", "networks", {"id", "name", "state", "type", "cidr"}, true));
  RegisterRows(registry, rows);
}

}  // namespace vorn
