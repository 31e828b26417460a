// The sandbox's whole state: the demo account and every resource it can see, held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "gen.h"

namespace sandbox {

/// Keeps members in the order they were set, so raw replies read naturally.
using Json = nlohmann::ordered_json;

/// Compact JSON text; bytes that are not UTF-8 become U+FFFD instead of throwing.
std::string Dump(const Json& j);

/// A virtual machine. Its record is kept as finished JSON text so that a list of tens of
/// thousands is served by concatenation; the few fields that lists filter on sit beside it.
struct Vm {
  std::string id;
  std::string name;
  std::string state;
  std::size_t region = 0;  ///< index into World::regions
  std::size_t plan = 0;    ///< index into World::plans
  /// The whole record as compact JSON. Replaced, never changed, so a reply being sent
  /// keeps the text it started with.
  std::shared_ptr<const std::string> text;
};

inline constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

/// What a new machine is made of; indices point into the World's catalogue.
struct VmDraft {
  std::string name;
  std::string hostname;
  std::string state;
  std::size_t region = 0;
  std::size_t plan = 0;
  std::size_t tmpl = 0;
  std::size_t network = kNoIndex;     ///< second interface's network; the region's private one if none
  std::vector<std::size_t> ssh_keys;  ///< indices into World::ssh_keys
  std::vector<std::string> tags;
  std::int64_t created_at = 0;
};

struct World {
  std::string email;
  std::string password;
  Json user;
  std::set<std::string> tokens;  ///< bearer tokens issued by login and not yet logged out

  std::vector<Json> regions, plans, templates, networks, volumes, snapshots, backups, clusters, ssh_keys, ips,
      notifications, vps, invoices, payments, services, usage, tickets, replies, departments;
  Json balance, summary, credits;
  std::vector<Vm> vms;

  /// With --vms, GET /api/virtual-machines without per_page answers with every machine.
  bool vm_list_all_by_default = false;

  /// Dumped JSON of nested summaries that many machine records repeat, by name.
  std::map<std::string, std::string> fragments;

  Sequence seq;
  Clock clock{0};
  std::uint64_t next_vm_number = 10400;  ///< the hypervisor's numeric id of the next machine
  std::uint64_t next_address = 0;        ///< counter behind generated IP and MAC addresses
};

/// The seeded demo world, plus `extra_vms` generated machines for benchmarks.
World Seed(std::size_t extra_vms);

/// Builds a machine (record and text) from its parts, taking a fresh id and addresses.
Vm MakeVm(World& world, const VmDraft& draft);

/// Changes a machine's state and its updated_at, rebuilding its text.
void SetVmState(Vm& vm, const std::string& state, std::int64_t now);

}  // namespace sandbox
