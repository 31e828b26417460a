#include "commands/resource.h"

namespace vorn {

void RegisterInfraCommands(Registry& registry) {
  const Param regionFilter{"region_id", false, "Filter by region"};
  // An id is completed from the group's own list, each row described by its name.
  auto id = [](const char* desc, const char* group) { return Param{"id", true, desc, ValueSource{group, "list", "name"}}; };
  RegisterRows(registry, {
      {Shape::List, "region", "list", "List available regions", {}, "/api/regions",
       {"id", "name", "slug", "country", "status"}},
      {Shape::Get, "region", "get", "Get region details", {id("Region slug or UUID", "region")}, "/api/regions/{id}"},
      {Shape::List, "plan", "list", "List available plans", {regionFilter}, "/api/plans",
       {"id", "name", "slug", "cpu", "memory", "disk", "price"}},
      {Shape::Get, "plan", "get", "Get plan details", {id("Plan UUID", "plan")}, "/api/plans/{id}"},
      {Shape::List, "template", "list", "List OS templates", {regionFilter}, "/api/templates",
       {"id", "name", "os_type", "status"}},
      {Shape::List, "network", "list", "List networks", {kPage}, "/api/networks",
       {"id", "name", "state", "type", "cidr", "region"}},
      {Shape::Get, "network", "get", "Get network details", {id("Network UUID", "network")}, "/api/networks/{id}"},
      {Shape::List, "volume", "list", "List block storage volumes", {kPage}, "/api/block-storage",
       {"id", "name", "state", "size", "vm_name", "created_at"}},
      {Shape::Get, "volume", "get", "Get volume details", {id("Volume UUID", "volume")}, "/api/block-storage/{id}"},
      {Shape::List, "snapshot", "list", "List snapshots", {kPage}, "/api/snapshots",
       {"id", "name", "state", "type", "created_at"}},
      {Shape::List, "backup", "list", "List backups", {}, "/api/backups", {"id", "name", "state", "size", "created_at"}},
      {Shape::List, "k8s", "list", "List Kubernetes clusters", {}, "/api/kubernetes-clusters",
       {"id", "name", "state", "version", "node_count", "created_at"}},
      {Shape::Get, "k8s", "get", "Get K8s cluster details", {id("Cluster UUID", "k8s")}, "/api/kubernetes-clusters/{id}"},
      {Shape::Get, "k8s", "kubeconfig", "Get cluster kubeconfig", {id("Cluster UUID", "k8s")},
       "/api/kubernetes-clusters/{id}/kubeconfig"},
      {Shape::List, "ssh-key", "list", "List SSH keys", {}, "/api/ssh-keys", {"id", "name", "fingerprint", "created_at"}},
      {Shape::Create, "ssh-key", "create", "Add an SSH key",
       {{"name", true, "Key name"}, {"public_key", true, "Public key content"}}, "/api/ssh-keys", {}, "SSH key added"},
      {Shape::Delete, "ssh-key", "delete", "Delete an SSH key", {id("SSH Key UUID", "ssh-key")}, "/api/ssh-keys/{id}", {},
       "SSH key deleted"},
      {Shape::List, "ip", "list", "List IP addresses", {}, "/api/ip-addresses", {"id", "address", "state", "type", "vm_name"}},
      {Shape::List, "notification", "list", "List notifications", {}, "/api/notifications",
       {"id", "type", "message", "read_at", "created_at"}},
      {Shape::List, "vps", "list", "List VPS instances", {}, "/api/virtualizor/instances",
       {"id", "name", "state", "hostname", "ip_address", "created_at"}},
      {Shape::Get, "vps", "get", "Get VPS instance details", {id("VPS instance UUID", "vps")},
       "/api/virtualizor/instances/{id}"},
  });
}

}  // namespace vorn
