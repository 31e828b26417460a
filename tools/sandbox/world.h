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
using JSON = nlohmann::ordered_json;

/// Compact JSON text; bytes that are not UTF-8 become U+FFFD instead of throwing.
std::string Dump(const JSON& j);

/// A virtual machine. Its record is kept as finished JSON text so that a list of tens of
/// thousands is served by concatenation; the few fields that lists filter on sit beside it.
struct VM {
  std::string ID;
  std::string Name;
  std::string State;
  std::size_t Region = 0;  ///< index into World::Regions
  std::size_t Plan = 0;    ///< index into World::Plans
  /// The whole record as compact JSON. Replaced, never changed, so a reply being sent
  /// keeps the text it started with.
  std::shared_ptr<const std::string> Text;
};

inline constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

/// What a new machine is made of; indices point into the World's catalogue.
struct VMDraft {
  std::string Name;
  std::string Hostname;
  std::string State;
  std::size_t Region = 0;
  std::size_t Plan = 0;
  std::size_t Tmpl = 0;
  std::size_t Network = kNoIndex;     ///< second interface's network; the region's private one if none
  std::vector<std::size_t> SSHKeys;   ///< indices into World::SSHKeys
  std::vector<std::string> Tags;
  std::int64_t CreatedAt = 0;
};

struct World {
  std::string Email;
  std::string Password;
  JSON User;
  std::set<std::string> Tokens;  ///< bearer tokens issued by login and not yet logged out

  std::vector<JSON> Regions, Plans, Templates, Networks, Volumes, Snapshots, Backups, Clusters, SSHKeys, IPs,
      Notifications, VPS, Invoices, Payments, Services, Usage, Tickets, Replies, Departments;
  JSON Balance, Summary, Credits;
  std::vector<VM> VMs;

  /// With --vms, GET /api/virtual-machines without per_page answers with every machine.
  bool VMListAllByDefault = false;

  /// Dumped JSON of nested summaries that many machine records repeat, by name.
  std::map<std::string, std::string> Fragments;

  Sequence Seq;
  sandbox::Clock Clock{0};
  std::uint64_t NextVMNumber = 10400;  ///< the hypervisor's numeric id of the next machine
  std::uint64_t NextAddress = 0;       ///< counter behind generated IP and MAC addresses
};

/// The seeded demo world, plus `extraVMs` generated machines for benchmarks.
World Seed(std::size_t extraVMs);

/// Builds a machine (record and text) from its parts, taking a fresh id and addresses.
VM MakeVM(World& world, const VMDraft& draft);

/// Changes a machine's state and its updated_at, rebuilding its text.
void SetVMState(VM& vm, const std::string& state, std::int64_t now);

}  // namespace sandbox
