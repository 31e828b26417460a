/*
 * Describes the infrastructure commands as constant data, from regions and plans to SSH keys and
 * VPS instances. Each row joins a request shape and its command words to parameters, an API path
 * and, for lists, the columns. GroupCommands turns the rows into Command records at compile time,
 * and InfraCommands hands out a view of them for the registry to point at. No handler is written
 * here, so a new command of a known shape needs only a row and its arrays.
 */
#include "commands/resource.h"

namespace vorn {

namespace {

// Shared by the plan and template lists. It names no value source, so LiveIdsRequestFor finds no
// ids to offer for region_id.
constexpr Param kRegionFiltered[] = {{"region_id", false, "Filter by region"}};
// An id is completed from the group's own list.
constexpr Param kRegionId[] = {{"id", true, "Region slug or UUID", &kRegionList}};
// The last field names the list command that supplies the ids. That command must stay registered
// and keep its fetcher, or LiveIdsRequestFor returns nothing for this parameter.
constexpr Param kPlanId[] = {{"id", true, "Plan UUID", &kPlanList}};
constexpr Param kNetworkId[] = {{"id", true, "Network UUID", &kNetworkList}};
constexpr Param kVolumeId[] = {{"id", true, "Volume UUID", &kVolumeList}};
constexpr Param kClusterId[] = {{"id", true, "Cluster UUID", &kClusterList}};
constexpr Param kSSHKeyId[] = {{"id", true, "SSH Key UUID", &kSSHKeyList}};
constexpr Param kVPSId[] = {{"id", true, "VPS instance UUID", &kVPSList}};
// A public key usually contains blanks, so its value needs quotes: CheckParamWords refuses loose
// words unless the command takes them.
constexpr Param kSSHKeyCreateParams[] = {{"name", true, "Key name"}, {"public_key", true, "Public key content"}};

// Every column list here starts with id, the value that the get and delete commands of the same
// group ask for.
constexpr std::string_view kRegionColumns[] = {"id", "name", "slug", "country", "status"};
constexpr std::string_view kPlanColumns[] = {"id", "name", "slug", "cpu", "memory", "disk", "price"};
constexpr std::string_view kTemplateColumns[] = {"id", "name", "os_type", "status"};
constexpr std::string_view kNetworkColumns[] = {"id", "name", "state", "type", "cidr", "region"};
constexpr std::string_view kVolumeColumns[] = {"id", "name", "state", "size", "vm_name", "created_at"};
constexpr std::string_view kSnapshotColumns[] = {"id", "name", "state", "type", "created_at"};
constexpr std::string_view kBackupColumns[] = {"id", "name", "state", "size", "created_at"};
constexpr std::string_view kClusterColumns[] = {"id", "name", "state", "version", "node_count", "created_at"};
constexpr std::string_view kSSHKeyColumns[] = {"id", "name", "fingerprint", "created_at"};
constexpr std::string_view kIPColumns[] = {"id", "address", "state", "type", "vm_name"};
constexpr std::string_view kNotificationColumns[] = {"id", "type", "message", "read_at", "created_at"};
constexpr std::string_view kVPSColumns[] = {"id", "name", "state", "hostname", "ip_address", "created_at"};

// A path containing {id} must go with a parameter array that declares id. Paths are spelled out
// because they often differ from the group word, as with volume and /api/block-storage. Empty
// braces in the parameter position declare no parameters, though format= is still accepted. Each
// pair of group and name must be unique, since registering a pair again replaces the earlier
// command.
constexpr ResourceRow kRows[] = {
    {Shape::List, "region", "list", "List available regions", {}, "/api/regions", kRegionColumns},
    {Shape::Get, "region", "get", "Get region details", kRegionId, "/api/regions/{id}"},
    {Shape::List, "plan", "list", "List available plans", kRegionFiltered, "/api/plans", kPlanColumns},
    {Shape::Get, "plan", "get", "Get plan details", kPlanId, "/api/plans/{id}"},
    {Shape::List, "template", "list", "List OS templates", kRegionFiltered, "/api/templates", kTemplateColumns},
    {Shape::List, "network", "list", "List networks", kPageOnly, "/api/networks", kNetworkColumns},
    {Shape::Get, "network", "get", "Get network details", kNetworkId, "/api/networks/{id}"},
    {Shape::List, "volume", "list", "List block storage volumes", kPageOnly, "/api/block-storage", kVolumeColumns},
    {Shape::Get, "volume", "get", "Get volume details", kVolumeId, "/api/block-storage/{id}"},
    {Shape::List, "snapshot", "list", "List snapshots", kPageOnly, "/api/snapshots", kSnapshotColumns},
    {Shape::List, "backup", "list", "List backups", {}, "/api/backups", kBackupColumns},
    {Shape::List, "k8s", "list", "List Kubernetes clusters", {}, "/api/kubernetes-clusters", kClusterColumns},
    {Shape::Get, "k8s", "get", "Get K8s cluster details", kClusterId, "/api/kubernetes-clusters/{id}"},
    {Shape::Get, "k8s", "kubeconfig", "Get cluster kubeconfig", kClusterId, "/api/kubernetes-clusters/{id}/kubeconfig"},
    {Shape::List, "ssh-key", "list", "List SSH keys", {}, "/api/ssh-keys", kSSHKeyColumns},
    {Shape::Create, "ssh-key", "create", "Add an SSH key", kSSHKeyCreateParams, "/api/ssh-keys", {}, "SSH key added"},
    {Shape::Delete, "ssh-key", "delete", "Delete an SSH key", kSSHKeyId, "/api/ssh-keys/{id}", {}, "SSH key deleted"},
    {Shape::List, "ip", "list", "List IP addresses", {}, "/api/ip-addresses", kIPColumns},
    {Shape::List, "notification", "list", "List notifications", {}, "/api/notifications", kNotificationColumns},
    {Shape::List, "vps", "list", "List VPS instances", {}, "/api/virtualizor/instances", kVPSColumns},
    {Shape::Get, "vps", "get", "Get VPS instance details", kVPSId, "/api/virtualizor/instances/{id}"},
};

constexpr auto kCommands = GroupCommands(kRows);

}  // namespace

std::span<const Command> InfraCommands() { return kCommands; }

}  // namespace vorn
