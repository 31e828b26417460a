#include "commands/resource.h"

namespace vorn {

namespace {

ResourceRow list(std::string group, std::string desc, std::string path, std::vector<std::string> columns,
                 std::vector<Param> params = {}) {
  std::vector<std::string> query;
  for (const auto& p : params) query.push_back(p.Name);
  return ResourceRow{.group = std::move(group), .name = "list", .desc = std::move(desc),
                     .params = std::move(params), .method = "GET", .path = std::move(path),
                     .query = std::move(query), .columns = std::move(columns), .meta = true};
}

ResourceRow get(std::string group, std::string desc, std::string idDesc, std::string path,
                std::string name = "get") {
  return ResourceRow{.group = std::move(group), .name = std::move(name), .desc = std::move(desc),
                     .params = {{"id", true, std::move(idDesc)}}, .method = "GET", .path = std::move(path)};
}

const Param regionFilter{"region_id", false, "Filter by region"};
const Param pageParam{"page", false, "Page number"};

}  // namespace

void registerInfraCommands(Registry& registry) {
  RegisterRows(registry, {
      list("region", "List available regions", "/api/regions", {"id", "name", "slug", "country", "status"}),
      get("region", "Get region details", "Region slug or UUID", "/api/regions/{id}"),
      list("plan", "List available plans", "/api/plans", {"id", "name", "slug", "cpu", "memory", "disk", "price"},
           {regionFilter}),
      get("plan", "Get plan details", "Plan UUID", "/api/plans/{id}"),
      list("template", "List OS templates", "/api/templates", {"id", "name", "os_type", "status"}, {regionFilter}),
      list("network", "List networks", "/api/networks", {"id", "name", "state", "type", "cidr", "region"},
           {pageParam}),
      get("network", "Get network details", "Network UUID", "/api/networks/{id}"),
      list("volume", "List block storage volumes", "/api/block-storage",
           {"id", "name", "state", "size", "vm_name", "created_at"}, {pageParam}),
      get("volume", "Get volume details", "Volume UUID", "/api/block-storage/{id}"),
      list("snapshot", "List snapshots", "/api/snapshots", {"id", "name", "state", "type", "created_at"},
           {pageParam}),
      list("backup", "List backups", "/api/backups", {"id", "name", "state", "size", "created_at"}),
      list("k8s", "List Kubernetes clusters", "/api/kubernetes-clusters",
           {"id", "name", "state", "version", "node_count", "created_at"}),
      get("k8s", "Get K8s cluster details", "Cluster UUID", "/api/kubernetes-clusters/{id}"),
      get("k8s", "Get cluster kubeconfig", "Cluster UUID", "/api/kubernetes-clusters/{id}/kubeconfig",
          "kubeconfig"),
      list("ssh-key", "List SSH keys", "/api/ssh-keys", {"id", "name", "fingerprint", "created_at"}),
      {.group = "ssh-key", .name = "create", .desc = "Add an SSH key",
       .params = {{"name", true, "Key name"}, {"public_key", true, "Public key content"}},
       .method = "POST", .path = "/api/ssh-keys", .body = BodyRule::Listed,
       .bodyKeys = {"name", "public_key"}, .success = "SSH key added"},
      {.group = "ssh-key", .name = "delete", .desc = "Delete an SSH key",
       .params = {{"id", true, "SSH Key UUID"}}, .method = "DELETE", .path = "/api/ssh-keys/{id}",
       .success = "SSH key deleted"},
      list("ip", "List IP addresses", "/api/ip-addresses", {"id", "address", "state", "type", "vm_name"}),
      list("notification", "List notifications", "/api/notifications",
           {"id", "type", "message", "read_at", "created_at"}),
      list("vps", "List VPS instances", "/api/virtualizor/instances",
           {"id", "name", "state", "hostname", "ip_address", "created_at"}),
      get("vps", "Get VPS instance details", "VPS instance UUID", "/api/virtualizor/instances/{id}"),
  });
}

}  // namespace vorn
