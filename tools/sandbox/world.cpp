/*
 * Builds the sandbox's demo account in memory and makes or changes machine records. Seed runs one
 * seeding step per kind of record; most steps hold a table of rows and turn each row into a JSON
 * record appended to a World list. Rows refer to other records by list index, so a table's order
 * is part of its meaning. Machines are kept as finished JSON text, which MakeVM writes through
 * Writer and SetVMState parses and replaces. Ids come from the World's one sequence and addresses
 * from its counter, so the order of calls decides both.
 */
#include "world.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <string_view>

namespace sandbox {

// Compact output. The replace handler puts U+FFFD in place of invalid UTF-8, where the library's
// default handler would throw in the middle of building a record.
std::string Dump(const JSON& j) { return j.dump(-1, ' ', false, JSON::error_handler_t::replace); }

namespace {

// Seeded records date from the first months of 2025; records made at run time follow the clock.
const std::int64_t kSeedStart = UnixTime(2025, 1, 6, 9, 0);
// This is day 147 of the seed calendar. The first tick gives 08:01, later than the last invoice,
// issued on 1 June at 06:00, and the last notification, from 07:30 that day.
const std::int64_t kClockStart = UnixTime(2025, 6, 2, 8, 0);

// Day 0 is 6 January 2025, and the hour is absolute, which is why the 9 already in kSeedStart is
// taken off: seedDay(3, 10) is 9 January, 10:00 UTC. Negative days reach back before the start,
// and minutes past 59 simply carry into the hour.
std::int64_t seedDay(int day, int hour = 9, int minute = 0) {
  return kSeedStart + day * 86400LL + (hour - 9) * 3600LL + minute * 60LL;
}

// Works in whole cents, so no binary fraction can round an amount: 9317 becomes "93.17" and 500
// becomes "5.00". Expects an amount of zero or more, since the remainder of a negative one would
// carry its own minus sign.
std::string money(long long cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", cents / 100, cents % 100);
  return buf;
}

// Works byte by byte and keeps the length: "Web  01" with two spaces becomes "web--01", as runs of
// dashes are not merged. The unsigned char matters, because std::isalnum and std::tolower are
// undefined for negative values.
std::string slugify(const std::string& name) {
  std::string slug;
  for (unsigned char c : name) slug += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '-';
  return slug;
}

// The n-th host address of an IPv4 network written as "a.b.c.d/len"; the first ten are kept for gateways.
std::string hostAddress(const std::string& cidr, std::uint64_t n) {
  // Defaults to a single-address network when the text has no prefix length, because sscanf leaves
  // the fields it does not reach untouched.
  unsigned a = 0, b = 0, c = 0, d = 0, len = 32;
  std::sscanf(cidr.c_str(), "%u.%u.%u.%u/%u", &a, &b, &c, &d, &len);
  const std::uint64_t size = len >= 32 ? 1 : (1ULL << (32 - len));
  const std::uint32_t base = (a << 24) | (b << 16) | (c << 8) | d;
  // Skips offsets 0 to 9 and stops short of the top two. A /24 has 256 - 12 = 244 usable offsets,
  // so final octets run from 10 to 253 and n = 244 starts again at 10. The counter is shared by
  // all networks, so hosts within one network need not be consecutive.
  const std::uint32_t host = base + static_cast<std::uint32_t>((n % (size > 12 ? size - 12 : 1)) + 10);
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", host >> 24, (host >> 16) & 255, (host >> 8) & 255, host & 255);
  return buf;
}

// The gateway is the network address plus one, so the last octet 0 gives 1. The prefix length is
// ignored, and nothing carries into the third octet, so the network address must end below 255.
std::string gatewayOf(const std::string& cidr) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(cidr.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d + 1);
}

// Without a slash the text counts as one host, /32. A prefix length beyond 32 must not be passed,
// as the shift count would go below zero and wrap.
std::string netmaskOf(const std::string& cidr) {
  unsigned len = 32;
  if (auto slash = cidr.find('/'); slash != std::string::npos)
    len = static_cast<unsigned>(std::stoul(cidr.substr(slash + 1)));
  // Length 0 is taken apart because shifting a 32-bit value by 32 is undefined. For /17 the shift
  // is 15 and the mask reads 255.255.128.0.
  const std::uint32_t mask = len == 0 ? 0 : ~std::uint32_t{0} << (32 - len);
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", mask >> 24, (mask >> 16) & 255, (mask >> 8) & 255, mask & 255);
  return buf;
}

// 52:54:00 is the prefix commonly seen on QEMU and KVM guests; the other three bytes are the low
// 24 bits of the mix. Multiplying n by 4 leaves room for interface numbers 0 to 3, so a machine's
// two interfaces and those of its neighbours start from different inputs.
std::string macAddress(std::uint64_t n, int nic) {
  const std::uint64_t bits = Mix(n * 4 + static_cast<std::uint64_t>(nic));
  char buf[20];
  std::snprintf(buf, sizeof buf, "52:54:00:%02x:%02x:%02x", static_cast<unsigned>(bits & 255),
                static_cast<unsigned>((bits >> 8) & 255), static_cast<unsigned>((bits >> 16) & 255));
  return buf;
}

// An OpenSSH-style fingerprint; only its look matters here.
std::string fingerprintOf(const std::string& key) {
  static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Each byte of the key is folded in by xor and multiply, so equal keys get equal fingerprints on
  // every start. No SHA-256 is computed.
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
  std::string out = "SHA256:";
  // 43 characters is the length of a 32-byte digest in unpadded base64. Each takes 6 bits, so
  // eight use up 48 of the 64, and the rest is mixed again before the next eight.
  for (int i = 0; i < 43; ++i) {
    if (i % 8 == 0) h = Mix(h + static_cast<std::uint64_t>(i));
    out += kB64[h & 63];
    h >>= 6;
  }
  return out;
}

// Returns the first match in list order, or kNoIndex when the region has no network of that type,
// as with the fifth region, for which seedNetworks adds none. "backend" has type "vpc", so a
// search for "private" passes over it and a machine joins it only when its draft names it.
std::size_t networkOf(const World& w, std::size_t region, const char* type) {
  const std::string& regionID = w.Regions[region]["id"].get_ref<const std::string&>();
  for (std::size_t i = 0; i < w.Networks.size(); ++i) {
    const JSON& n = w.Networks[i];
    if (n["region_id"] == regionID && n["type"] == type) return i;
  }
  return kNoIndex;
}

// Copies the named fields into a new object. Each key must exist in the record: reading a missing
// key of a constant JSON object is undefined in this library, not null.
JSON summaryOf(const JSON& record, std::initializer_list<const char*> keys) {
  JSON out = JSON::object();
  for (const char* k : keys) out[k] = record[k];
  return out;
}

/// Writes compact JSON straight into a string. Seeding tens of thousands of machines this
/// way takes a fraction of the time that building and dumping a tree for each one does.
class Writer {
 public:
  // The comma logic rests on first_: it is true just after a bracket opens, and each value or key
  // that follows writes a comma unless it is still set. closers_ holds the brackets still owed,
  // innermost last.
  Writer() { out_.reserve(4096); }  // one allocation for a typical machine record
  Writer& Begin(char bracket) {
    value();
    return open(bracket);
  }
  Writer& Begin(std::string_view k, char bracket) {
    key(k);
    return open(bracket);
  }
  // Needs an open bracket, since it takes the last entry of closers_. The closed container is
  // itself an element of its parent, so first_ becomes false and the next sibling gets its comma,
  // even after an empty "[]".
  Writer& End() {
    out_ += closers_.back();
    closers_.pop_back();
    first_ = false;
    return *this;
  }
  Writer& Str(std::string_view k, std::string_view text) {
    key(k);
    string(text);
    return *this;
  }
  // Empty text stands for "no such value" here; MakeVM uses it for addresses of a network the
  // machine does not have, and seedAddresses later tests the record for that null.
  Writer& StrOrNull(std::string_view k, std::string_view text) { return text.empty() ? Raw(k, "null") : Str(k, text); }
  Writer& Num(std::string_view k, long long number) { return Raw(k, std::to_string(number)); }
  Writer& Bool(std::string_view k, bool b) { return Raw(k, b ? "true" : "false"); }
  // The text goes in unchecked and unescaped, so it must already be one complete JSON value, such
  // as the result of Dump or a fragment. Anything else breaks the whole record.
  Writer& Raw(std::string_view k, std::string_view json) {
    key(k);
    out_ += json;
    return *this;
  }
  Writer& Item(std::string_view text) {
    value();
    string(text);
    return *this;
  }
  Writer& RawItem(std::string_view json) {
    value();
    out_ += json;
    return *this;
  }
  // Moves the text out, so call it once and last, after an End for each Begin; it does not close
  // open brackets itself.
  std::string Take() { return std::move(out_); }

 private:
  Writer& open(char bracket) {
    out_ += bracket;
    closers_.push_back(bracket == '{' ? '}' : ']');
    first_ = true;
    return *this;
  }
  void value() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  // Writes the comma, the name and the colon. The caller must then append the value directly:
  // going through value() again would put a comma after the colon.
  void key(std::string_view k) {
    value();
    string(k);
    out_ += ':';
  }
  void string(std::string_view text) {
    out_ += '"';
    for (char ch : text) {
      // Where char is signed, bytes of multi-byte characters are negative and would count as below
      // 0x20, so the comparison needs the unsigned value.
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += ch;
      } else if (c < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        out_ += esc;
      } else {
        out_ += ch;
      }
    }
    out_ += '"';
  }

  std::string out_;
  std::vector<char> closers_;
  bool first_ = true;
};

// Gives a reference into the record instead of a copy, so it holds only as long as that value
// does. The library throws if the field is not a string.
const std::string& str(const JSON& j, const char* key) { return j[key].get_ref<const std::string&>(); }

// Writes one element of "network_interfaces" and must be called while that array is open. n is the
// machine's address number and net an index into w.Networks; index only varies the MAC address.
void writeInterface(Writer& out, const World& w, std::size_t net, const char* nic, const std::string& id,
                    std::uint64_t n, int index) {
  const JSON& network = w.Networks[net];
  const std::string& cidr = str(network, "cidr");
  const bool isPublic = network["type"] == "public";
  out.Begin('{')
      .Str("id", id)
      .Str("name", nic)
      .Str("type", str(network, "type"))
      .Str("mac_address", macAddress(n, index))
      .Str("network_id", str(network, "id"))
      .Str("network_name", str(network, "name"));
  // Derived from the same network and n as MakeVM's "public_ip" and "private_ip", so the two
  // places agree. A change to one calculation has to be made in the other.
  out.Begin("ipv4", '{')
      .Str("address", hostAddress(cidr, n))
      .Str("netmask", netmaskOf(cidr))
      .Str("gateway", gatewayOf(cidr))
      .End();
  if (isPublic) {
    // The IPv6 prefix carries the network's list index, and the host part is n + 16 in decimal
    // digits: n = 5 ends in "::21". MakeVM repeats this formula for the record's own "ipv6" field.
    const std::string prefix = "2001:db8:" + std::to_string(net) + "::";
    out.Begin("ipv6", '{')
        .Str("address", prefix + std::to_string(n + 16))
        .Num("prefix", 64)
        .Str("gateway", prefix + "1")
        .End();
  } else {
    out.Raw("ipv6", "null");
  }
  // The network's type decides the rest: public interfaces get 1000 Mbps and a firewall that drops
  // by default, while private and vpc ones get 10000 Mbps and no firewall.
  out.Num("speed_mbps", isPublic ? 1000 : 10000);
  out.Begin("firewall", '{').Bool("enabled", isPublic).Str("default_policy", isPublic ? "drop" : "accept").End();
  out.End();
}

/// The nested summaries every machine repeats, dumped once per catalogue entry.
const std::string& fragment(World& w, const std::string& name, const std::function<JSON()>& make) {
  // make runs only on the first request for a name; later calls return the stored text whatever
  // they pass. A name must therefore identify its content fully, and a catalogue record changed
  // after its first use keeps showing the old summary in new machines.
  auto it = w.Fragments.find(name);
  if (it == w.Fragments.end()) it = w.Fragments.emplace(name, Dump(make())).first;
  return it->second;
}

JSON firewallRule(const char* protocol, const char* port, const char* note) {
  return {{"direction", "inbound"}, {"protocol", protocol}, {"port", port},
          {"source", "0.0.0.0/0"},  {"action", "accept"},   {"description", note}};
}

JSON alertRule(const char* metric, int threshold, const char* duration) {
  return {{"metric", metric}, {"threshold", threshold}, {"duration", duration}, {"notify", "email"}, {"enabled", true}};
}

}  // namespace

// Writes the full record of a new machine and returns it without adding it to w.VMs; that is the
// caller's step. Each call uses up an address number, a machine number and several ids, and may
// add fragments. The draft's region, plan, template and key indexes are used unchecked, so they
// must be within their lists.
VM MakeVM(World& w, const VMDraft& s) {
  const JSON& region = w.Regions[s.Region];
  const JSON& plan = w.Plans[s.Plan];
  const JSON& tmpl = w.Templates[s.Tmpl];
  // One number serves all of the machine's addresses, its MACs and its hypervisor name, so they
  // can all be traced back to it.
  const std::uint64_t n = w.NextAddress++;
  const std::uint64_t vmNumber = w.NextVMNumber++;
  // The machine's id is drawn first, then one for each interface, then the disk's. Moving any of
  // these calls would shift ids here and in every record made afterwards.
  const std::string id = w.Seq.UUID();
  const std::size_t pub = networkOf(w, s.Region, "public");
  // A network named in the draft takes the place of the region's private one, so web-01 sits on
  // "backend" and not on the Amsterdam private network as well.
  const std::size_t priv = s.Network != kNoIndex ? s.Network : networkOf(w, s.Region, "private");
  const std::string publicIP = pub == kNoIndex ? "" : hostAddress(str(w.Networks[pub], "cidr"), n);
  const std::string privateIP = priv == kNoIndex ? "" : hostAddress(str(w.Networks[priv], "cidr"), n);
  const std::string ipv6 = pub == kNoIndex ? "" : "2001:db8:" + std::to_string(pub) + "::" + std::to_string(n + 16);
  const bool windows = tmpl["os_type"] == "windows";
  const std::string slug = slugify(s.Name);
  const std::string created = ISOTime(s.CreatedAt);

  Writer out;
  // The comma and bracket state lives in the Writer, so the record can be built in several
  // statements. The outer object stays open until the last one.
  out.Begin('{')
      .Str("id", id)
      .Str("name", s.Name)
      .Str("slug", slug)
      .Str("hostname", s.Hostname.empty() ? slug + "." + str(region, "slug") + ".vorn.example" : s.Hostname)
      .Str("state", s.State)
      .Num("vm_id", static_cast<long long>(vmNumber))
      .StrOrNull("public_ip", publicIP)
      .StrOrNull("private_ip", privateIP)
      .StrOrNull("ipv6", ipv6)
      .Str("price", str(plan, "price"))
      .Str("hourly_price", str(plan, "hourly_price"))
      .Str("currency", "EUR")
      .Str("billing_status", "active")
      .Str("billing_cycle", "monthly")
      .Bool("is_locked", false)
      .Raw("cpu", Dump(plan["cpu"]))
      .Raw("memory", Dump(plan["memory"]))
      .Raw("disk", Dump(plan["disk"]))
      .Raw("bandwidth", Dump(plan["bandwidth"]))
      .Raw("region", fragment(w, "region " + str(region, "id"),
                              [&] {
                                return summaryOf(region, {"id", "name", "slug", "country", "city"});
                              }))
      .Raw("plan",
           fragment(w, "plan " + str(plan, "id"),
                    [&] {
                      return summaryOf(plan, {"id", "name", "slug", "cpu", "memory", "disk", "bandwidth", "price"});
                    }))
      .Raw("template", fragment(w, "template " + str(tmpl, "id"), [&] {
             return summaryOf(tmpl, {"id", "name", "slug", "os_type", "distribution", "version", "architecture"});
           }));

  out.Begin("network_interfaces", '[');
  if (pub != kNoIndex) writeInterface(out, w, pub, "eth0", w.Seq.UUID(), n, 0);
  // A machine in a region without a public network still gets an "eth0", which is then its private
  // interface. The interface number passed for the MAC stays 1 in both cases.
  if (priv != kNoIndex) writeInterface(out, w, priv, pub == kNoIndex ? "eth0" : "eth1", w.Seq.UUID(), n, 1);
  out.End();

  // The root disk takes its size from the plan, so the top-level "disk" field and this entry
  // agree.
  out.Begin("disks", '[')
      .Begin('{')
      .Str("id", w.Seq.UUID())
      .Str("name", "root")
      .Raw("size", Dump(plan["disk"]))
      .Str("type", "nvme")
      .Str("bus", "virtio")
      .Bool("boot", true)
      .Num("iops_limit", 20000)
      .End()
      .End();

  out.Begin("ssh_keys", '[');
  // Only the first machine using a key builds its summary; the public key itself is left out of
  // it.
  for (std::size_t k : s.SSHKeys)
    out.RawItem(fragment(w, "key " + str(w.SSHKeys[k], "id"), [&] {
      return summaryOf(w.SSHKeys[k], {"id", "name", "fingerprint"});
    }));
  out.End();

  // The rule sets differ in the first port, 3389 for Windows and 22 otherwise, so each has a
  // fragment name of its own. Sharing one name would give every later machine the rules of the
  // first.
  out.Raw("firewall_rules", fragment(w, windows ? "rules windows" : "rules", [&] {
            return JSON::array({firewallRule("tcp", windows ? "3389" : "22", windows ? "Remote desktop" : "SSH"),
                                firewallRule("tcp", "80", "HTTP"), firewallRule("tcp", "443", "HTTPS"),
                                firewallRule("icmp", "", "Ping")});
          }));

  out.Begin("tags", '[');
  for (const std::string& tag : s.Tags) out.Item(tag);
  out.End();

  out.Begin("features", '{')
      .Bool("ipv6", !ipv6.empty())
      .Bool("private_networking", !privateIP.empty())
      .Bool("backups", true)
      .Bool("monitoring", true)
      .Bool("ddos_protection", true)
      .Bool("rescue_mode", false)
      .End();
  // The first tag doubles as the project, so the order of a draft's tags matters: web-01, tagged
  // "production" and "web", belongs to "production". Without tags the project is "default". The
  // hypervisor number runs from 1 to 24: n = 24 gives 1 again.
  out.Begin("metadata", '{')
      .Str("project", s.Tags.empty() ? "default" : s.Tags.front())
      .Str("owner", w.Email)
      .Str("boot_mode", windows ? "uefi" : "bios")
      .Bool("cloud_init", !windows)
      .Bool("qemu_guest_agent", true)
      .Str("hypervisor", "kvm-" + str(region, "slug") + "-" + std::to_string(n % 24 + 1))
      .End();
  out.Begin("monitoring", '{')
      .Bool("agent_installed", !windows)
      .Raw("alerts",
           fragment(w, "alerts",
                    [] {
                      return JSON::array({alertRule("cpu_percent", 90, "5m"), alertRule("memory_percent", 85, "10m"),
                                          alertRule("disk_percent", 80, "15m")});
                    }))
      .End();
  // The next backup is at 03:00 UTC on the day after creation: the remainder cuts the time back to
  // midnight, then a day and three hours are added. A machine made on 9 January at 10:00 gets 10
  // January, 03:00.
  out.Begin("backup_schedule", '{')
      .Bool("enabled", true)
      .Str("frequency", "daily")
      .Str("time", "03:00")
      .Num("retention_days", 14)
      .Str("next_backup_at", ISOTime(s.CreatedAt - s.CreatedAt % 86400 + 86400 + 3 * 3600))
      .End();
  const std::string self = "/api/virtual-machines/" + id;
  out.Begin("links", '{')
      .Str("self", self)
      .Str("console", self + "/console")
      .Str("metrics", self + "/metrics")
      .Str("billing", self + "/billing")
      .End();
  out.Str("created_at", created).Str("updated_at", created).End();
  // Name, state, region and plan are handed over beside the text, so they can be read without
  // parsing it. The state is then held twice, and SetVMState updates both.
  return VM{id, s.Name, s.State, s.Region, s.Plan, std::make_shared<const std::string>(out.Take())};
}

// Changes the state both in the field and in the JSON text; setting only one would make them
// disagree. The text is parsed and dumped whole, so this costs far more than a field write, and it
// must hold a valid JSON object, as MakeVM's does.
void SetVMState(VM& vm, const std::string& state, std::int64_t now) {
  JSON record = JSON::parse(*vm.Text, nullptr, false);
  record["state"] = state;
  record["updated_at"] = ISOTime(now);
  vm.State = state;
  // A new string replaces the shared one instead of editing it. A reply still sending the old text
  // keeps its own pointer, so its content and length stay what they were.
  vm.Text = std::make_shared<const std::string>(Dump(record));
}

namespace {

/// Each active region's public network; the private ones are 10.<region>.0.0/16.
const char* const kPublicCIDRs[] = {"198.18.0.0/17", "198.18.128.0/17", "198.19.0.0/17", "198.19.128.0/17"};

// Turns the region positions of a plan or template row into ids, which is why regions must be
// seeded first. Positions are not checked.
JSON regionIds(const World& w, std::initializer_list<int> which) {
  JSON ids = JSON::array();
  for (int i : which) ids.push_back(w.Regions[static_cast<std::size_t>(i)]["id"]);
  return ids;
}

// Parses the whole machine text on each call and returns a copy of one field, or null if it is
// absent. That is fine for the few seeded machines, but costly in a loop over thousands.
JSON vmField(const World& w, std::size_t i, const char* key) { return JSON::parse(*w.VMs[i].Text)[key]; }

// Both halves are JSON values so that a caller can choose between one of them and JSON(nullptr) in
// a conditional expression, whose two sides need a common type.
std::pair<JSON, JSON> vmRef(const World& w, std::size_t i) { return {w.VMs[i].ID, w.VMs[i].Name}; }

// Must run before any machine is made, since MakeVM writes w.Email into each record as its owner.
// The user's id is the first one of the sequence.
void seedAccount(World& w) {
  w.Email = "demo@vorn.example";
  w.Password = "demo-password";
  w.User = {{"id", w.Seq.UUID()},
            {"name", "Demo User"},
            {"email", w.Email},
            {"user_type", "customer"},
            {"status", "active"},
            {"phone", "+31 20 555 0142"},
            {"company", "Demo Company B.V."},
            {"country", "NL"},
            {"email_verified_at", ISOTime(seedDay(0, 9, 5))},
            {"two_factor_enabled", false},
            {"created_at", ISOTime(seedDay(0))}};
}

// Positions 0 to 4 are used by the plan, template, machine, volume and cluster rows. The four
// active regions come first, so loops over 0 to 3 leave out Singapore 1, which is under
// maintenance. A new region belongs at the end, or those numbers change meaning.
void seedRegions(World& w) {
  struct RegionRow {
    const char *Name, *Slug, *Country, *City, *Status;
  };
  const RegionRow regions[] = {{"Amsterdam 1", "ams1", "NL", "Amsterdam", "active"},
                               {"Frankfurt 1", "fra1", "DE", "Frankfurt", "active"},
                               {"London 1", "lon1", "GB", "London", "active"},
                               {"New York 1", "nyc1", "US", "New York", "active"},
                               {"Singapore 1", "sgp1", "SG", "Singapore", "maintenance"}};
  for (const RegionRow& r : regions)
    w.Regions.push_back({{"id", w.Seq.UUID()},
                         {"name", r.Name},
                         {"slug", r.Slug},
                         {"country", r.Country},
                         {"city", r.City},
                         {"status", r.Status},
                         {"features", JSON::array({"ipv6", "private_networking", "block_storage", "kubernetes"})},
                         {"created_at", ISOTime(kSeedStart - 400 * 86400LL)}});
}

// The last column lists region positions. Prices are in cents, disk and memory are plain numbers,
// and machine rows refer to a plan by its position in this table.
void seedPlans(World& w) {
  struct PlanRow {
    const char *Name, *Slug, *Category;
    int CPU, Memory, Disk, Bandwidth;
    long long Cents;
    std::initializer_list<int> Regions;
  };
  const PlanRow plans[] = {{"Standard 1", "std-1", "standard", 1, 1024, 25, 1000, 500, {0, 1, 2, 3, 4}},
                           {"Standard 2", "std-2", "standard", 2, 2048, 50, 2000, 1000, {0, 1, 2, 3, 4}},
                           {"Standard 4", "std-4", "standard", 4, 8192, 160, 4000, 4000, {0, 1, 2, 3}},
                           {"Memory 8", "mem-8", "memory", 2, 16384, 100, 4000, 6000, {0, 1, 3}},
                           {"CPU-Optimised 4", "cpu-4", "cpu", 4, 8192, 100, 5000, 8000, {0, 1}},
                           {"CPU-Optimised 8", "cpu-8", "cpu", 8, 16384, 200, 6000, 16000, {1}}};
  for (const PlanRow& p : plans) {
    char hourly[32];
    // The hourly price is the monthly one divided by 730 hours and shown to four decimals: 500
    // cents give 5.00 / 730 = "0.0068". It is for display; the usage amounts are written out
    // separately.
    std::snprintf(hourly, sizeof hourly, "%.4f", static_cast<double>(p.Cents) / 100.0 / 730.0);
    w.Plans.push_back({{"id", w.Seq.UUID()},
                       {"name", p.Name},
                       {"slug", p.Slug},
                       {"cpu", p.CPU},
                       {"memory", p.Memory},
                       {"disk", p.Disk},
                       {"bandwidth", p.Bandwidth},
                       {"price", money(p.Cents)},
                       {"hourly_price", hourly},
                       {"currency", "EUR"},
                       {"category", p.Category},
                       {"status", "active"},
                       {"regions", regionIds(w, p.Regions)}});
  }
}

// The first four rows are Linux systems offered in regions 0 to 3 with a minimum disk of at most
// 20, below the smallest plan's 25. The generated machines rely on this when they cycle through
// positions 0 to 3.
void seedTemplates(World& w) {
  struct TemplateRow {
    const char *Name, *Slug, *OSType, *Distribution, *Version, *Status;
    int MinDisk;
    std::initializer_list<int> Regions;
  };
  const TemplateRow templates[] = {
      {"Ubuntu 24.04 LTS", "ubuntu-24-04", "linux", "ubuntu", "24.04", "active", 10, {0, 1, 2, 3, 4}},
      {"Ubuntu 22.04 LTS", "ubuntu-22-04", "linux", "ubuntu", "22.04", "active", 10, {0, 1, 2, 3, 4}},
      {"Debian 12", "debian-12", "linux", "debian", "12", "active", 10, {0, 1, 2, 3, 4}},
      {"Rocky Linux 9", "rocky-9", "linux", "rocky", "9", "active", 20, {0, 1, 2, 3}},
      {"Windows Server 2022", "windows-2022", "windows", "windows", "2022", "active", 40, {0, 1}},
      {"CentOS 7", "centos-7", "linux", "centos", "7", "deprecated", 10, {0, 1}}};
  for (const TemplateRow& t : templates)
    w.Templates.push_back({{"id", w.Seq.UUID()},
                           {"name", t.Name},
                           {"slug", t.Slug},
                           {"os_type", t.OSType},
                           {"distribution", t.Distribution},
                           {"version", t.Version},
                           {"architecture", "x86_64"},
                           {"min_disk", t.MinDisk},
                           {"status", t.Status},
                           {"regions", regionIds(w, t.Regions)}});
}

/// Each active region has a public and a private network; "backend" is the customer's own.
/// Returns the index of "backend".
std::size_t seedNetworks(World& w) {
  // Stops at 4 because kPublicCIDRs has four entries and the fifth region is not active. Raising
  // the limit needs another entry there first.
  for (std::size_t r = 0; r < 4; ++r) {
    const std::string slug = w.Regions[r]["slug"];
    // The second octet is the region's position plus one, so these networks use 1 to 4 and stay
    // apart from "backend", which uses 10.
    const std::string privateCIDR = "10." + std::to_string(r + 1) + ".0.0/16";
    // Public comes before private, so region r has them at positions 2r and 2r + 1. The position
    // shows up in the machines' IPv6 prefixes, and reordering would change those addresses.
    for (const auto& [type, cidr] : {std::pair<std::string, std::string>{"public", kPublicCIDRs[r]},
                                     std::pair<std::string, std::string>{"private", privateCIDR}})
      w.Networks.push_back(
          {{"id", w.Seq.UUID()},
           {"name", type + "-" + slug},
           {"state", "active"},
           {"type", type},
           {"cidr", cidr},
           {"region", slug},
           {"region_id", w.Regions[r]["id"]},
           {"gateway", gatewayOf(cidr)},
           {"description", type == "public" ? "Internet-facing network" : "Region-wide private network"},
           {"created_at", ISOTime(kSeedStart - 300 * 86400LL)}});
  }
  w.Networks.push_back({{"id", w.Seq.UUID()},
                        {"name", "backend"},
                        {"state", "active"},
                        {"type", "vpc"},
                        {"cidr", "10.10.0.0/24"},
                        {"region", "ams1"},
                        {"region_id", w.Regions[0]["id"]},
                        {"gateway", gatewayOf("10.10.0.0/24")},
                        {"description", "Application and database tier"},
                        {"created_at", ISOTime(seedDay(2))}});
  // With eight region networks ahead of it, this is 8. The machine rows take the returned value
  // rather than a fixed number.
  return w.Networks.size() - 1;
}

// Machine rows refer to these by position: 0 is "laptop", 1 is "ci-deploy". Generated machines
// alternate between the two, so at least two keys must remain.
void seedSSHKeys(World& w) {
  struct KeyRow {
    const char *Name, *Type, *Key;
    int Day;
  };
  const KeyRow keys[] = {
      {"laptop", "ed25519", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHd3bW9ja2tleWZvcnRoZXNhbmRib3hvbmx5 demo@laptop", 1},
      {"ci-deploy", "rsa", "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQDsandboxkeymaterialnotarealkeyjustdemodata ci@build",
       12}};
  for (const KeyRow& k : keys)
    w.SSHKeys.push_back({{"id", w.Seq.UUID()},
                         {"name", k.Name},
                         {"fingerprint", fingerprintOf(k.Key)},
                         {"type", k.Type},
                         {"public_key", k.Key},
                         {"created_at", ISOTime(seedDay(k.Day))}});
}

// The numbers in each row are region, plan, template and network; kNoIndex as network means the
// region's own private one. Volumes, snapshots and backups refer to these machines by position, so
// web-01 must stay at 0, web-02 at 1, db-01 at 2 and worker-01 at 3.
void seedVMs(World& w, std::size_t backend) {
  struct VMRow {
    const char* Name;
    const char* State;
    std::size_t Region, Plan, Tmpl, Network;
    std::vector<std::size_t> Keys;
    std::vector<std::string> Tags;
    int Day;
  };
  const VMRow vms[] = {{"web-01", "Running", 0, 1, 0, backend, {0, 1}, {"production", "web"}, 3},
                       {"web-02", "Running", 0, 1, 0, backend, {0, 1}, {"production", "web"}, 3},
                       {"db-01", "Running", 0, 3, 2, backend, {0}, {"production", "database"}, 4},
                       {"worker-01", "Stopped", 1, 2, 2, kNoIndex, {0}, {"batch"}, 20},
                       {"staging-01", "Suspended", 2, 0, 3, kNoIndex, {0}, {"staging"}, 35},
                       {"ci-runner", "Running", 1, 4, 1, kNoIndex, {1}, {"ci"}, 41}};
  for (const VMRow& v : vms) {
    VMDraft draft{v.Name, "", v.State, v.Region, v.Plan, v.Tmpl, v.Network, v.Keys, v.Tags, seedDay(v.Day, 10)};
    w.VMs.push_back(MakeVM(w, draft));
  }
}

// Whether a volume is attached follows from its VM column alone, which sets the state and makes
// the machine and mount fields null together. The region is given separately, so for an attached
// volume it has to match the machine's. Ten cents per unit of size make "pgdata" cost 100 * 10 =
// 1000 cents, "10.00".
void seedVolumes(World& w) {
  struct VolumeRow {
    const char* Name;
    int Size;
    std::size_t VM;  // kNoIndex: not attached
    std::size_t Region;
    const char* Mount;
    int Day;
  };
  const VolumeRow volumes[] = {{"pgdata", 100, 2, 0, "/var/lib/postgresql", 4},
                               {"web-uploads", 50, 0, 0, "/srv/uploads", 6},
                               {"archive", 500, kNoIndex, 1, "", 50},
                               {"scratch", 20, 2, 0, "/mnt/scratch", 88}};
  for (const VolumeRow& v : volumes) {
    const bool attached = v.VM != kNoIndex;
    w.Volumes.push_back({{"id", w.Seq.UUID()},
                         {"name", v.Name},
                         {"state", attached ? "attached" : "available"},
                         {"size", v.Size},
                         {"type", "nvme"},
                         {"region", w.Regions[v.Region]["slug"]},
                         {"vm_id", attached ? vmRef(w, v.VM).first : JSON(nullptr)},
                         {"vm_name", attached ? vmRef(w, v.VM).second : JSON(nullptr)},
                         {"mount_point", attached ? JSON(v.Mount) : JSON(nullptr)},
                         {"price", money(v.Size * 10LL)},
                         {"created_at", ISOTime(seedDay(v.Day, 11))}});
  }
}

// The region is read through the machine, so a snapshot cannot name a different one. Machines must
// therefore exist already, and their list order must match the VM column.
void seedSnapshots(World& w) {
  struct SnapshotRow {
    const char *Name, *State, *Type;
    std::size_t VM;
    int Size, Day;
  };
  const SnapshotRow snapshots[] = {{"web-01-before-upgrade", "available", "manual", 0, 6, 60},
                                   {"db-01-pre-migration", "available", "manual", 2, 31, 72},
                                   {"db-01-weekly", "available", "automatic", 2, 33, 130},
                                   {"worker-01-golden", "pending", "manual", 3, 9, 140}};
  for (const SnapshotRow& s : snapshots)
    w.Snapshots.push_back({{"id", w.Seq.UUID()},
                           {"name", s.Name},
                           {"state", s.State},
                           {"type", s.Type},
                           {"size", s.Size},
                           {"vm_id", vmRef(w, s.VM).first},
                           {"vm_name", vmRef(w, s.VM).second},
                           {"region", w.Regions[w.VMs[s.VM].Region]["slug"]},
                           {"created_at", ISOTime(seedDay(s.Day, 2, 15))}});
}

/// A week of nightly backups, newest first, kept for two weeks; web-02 joined the schedule
/// later, its backup of day 143 failed and db-01's newest is still being written.
void seedBackups(World& w) {
  struct BackupRow {
    std::size_t VM;
    const char* State;
    int Size, Day;
  };
  std::vector<BackupRow> backups;
  // Counts down so that the newest comes first. Days 144 to 138 give seven backups each for db-01
  // and web-01, while web-02 starts at day 140 and has five, 19 in all.
  for (int day = 144; day >= 138; --day) {
    // The size of db-01's backups grows by one every second day: (138 - 138) / 2 adds 0 and (143 -
    // 138) / 2 adds 2, so it goes from 30 to 32. The unfinished one of day 144 has reached 12.
    backups.push_back({2, day == 144 ? "running" : "completed", day == 144 ? 12 : 30 + (day - 138) / 2, day});
    backups.push_back({0, "completed", 7, day});
    if (day >= 140) backups.push_back({1, day == 143 ? "failed" : "completed", day == 143 ? 0 : 7, day});
  }
  for (const BackupRow& b : backups) {
    // The name carries the backup's own date: day 144 is 30 May, so the first one is
    // db-01-2025-05-30.
    const std::string date = ISODate(seedDay(b.Day));
    w.Backups.push_back({{"id", w.Seq.UUID()},
                         {"name", w.VMs[b.VM].Name + "-" + date},
                         {"state", b.State},
                         {"size", b.Size},
                         {"type", "automatic"},
                         {"vm_id", vmRef(w, b.VM).first},
                         {"vm_name", vmRef(w, b.VM).second},
                         {"expires_at", ISOTime(seedDay(b.Day + 14, 3))},
                         {"created_at", ISOTime(seedDay(b.Day, 3))}});
  }
}

// High availability and autoscaling follow from the node count: three nodes turn both on with a
// range of 3 to 6, one node leaves both off with a range of 1 to 2. The plan is named by slug, not
// by position. The cluster's id is drawn before its pool's, as braced lists are evaluated left to
// right.
void seedClusters(World& w) {
  struct ClusterRow {
    const char *Name, *State, *Version, *Plan;
    int Nodes, Day;
    std::size_t Region;
  };
  const ClusterRow clusters[] = {{"prod-k8s", "running", "1.30.4", "std-4", 3, 25, 0},
                                 {"dev-k8s", "provisioning", "1.31.1", "std-2", 1, 145, 1}};
  for (const ClusterRow& c : clusters) {
    const std::string slug = w.Regions[c.Region]["slug"];
    w.Clusters.push_back(
        {{"id", w.Seq.UUID()},
         {"name", c.Name},
         {"state", c.State},
         {"version", c.Version},
         {"node_count", c.Nodes},
         {"region", slug},
         {"endpoint", std::string("https://") + c.Name + "." + slug + ".k8s.vorn.example:6443"},
         {"ha_control_plane", c.Nodes > 1},
         {"node_pools",
          JSON::array({{{"id", w.Seq.UUID()},
                        {"name", "default"},
                        {"plan", c.Plan},
                        {"count", c.Nodes},
                        {"autoscale", {{"enabled", c.Nodes > 1}, {"min", c.Nodes}, {"max", c.Nodes * 2}}}}})},
         {"created_at", ISOTime(seedDay(c.Day, 14))},
         {"updated_at", ISOTime(seedDay(c.Day + 1, 14))}});
  }
}

/// The machines' public addresses, web-01's IPv6 one and a floating address.
void seedAddresses(World& w) {
  // Covers the machines present at this moment, which are the six seeded ones. Generated machines
  // are added later and get no entries in this list.
  for (std::size_t i = 0; i < w.VMs.size(); ++i) {
    // MakeVM writes null when the region has no public network; such a machine has no address to
    // list.
    if (vmField(w, i, "public_ip").is_null()) continue;
    w.IPs.push_back({{"id", w.Seq.UUID()},
                     {"address", vmField(w, i, "public_ip")},
                     {"state", "assigned"},
                     {"type", "ipv4"},
                     {"vm_id", vmRef(w, i).first},
                     {"vm_name", vmRef(w, i).second},
                     {"reverse_dns", JSON::parse(*w.VMs[i].Text)["hostname"]},
                     {"region", w.Regions[w.VMs[i].Region]["slug"]},
                     {"created_at", vmField(w, i, "created_at")}});
  }
  // Position 0 is web-01, in Amsterdam, which is why the region is written out as "ams1" here.
  w.IPs.push_back({{"id", w.Seq.UUID()},
                   {"address", vmField(w, 0, "ipv6")},
                   {"state", "assigned"},
                   {"type", "ipv6"},
                   {"vm_id", vmRef(w, 0).first},
                   {"vm_name", vmRef(w, 0).second},
                   {"reverse_dns", nullptr},
                   {"region", "ams1"},
                   {"created_at", vmField(w, 0, "created_at")}});
  // The address is calculated, not drawn from the counter: 4000 + 10 is offset 4010, or 15.170 in
  // the last two octets of the first public network. It has no machine, so the related fields are
  // null.
  w.IPs.push_back({{"id", w.Seq.UUID()},
                   {"address", hostAddress(kPublicCIDRs[0], 4000)},
                   {"state", "available"},
                   {"type", "floating"},
                   {"vm_id", nullptr},
                   {"vm_name", nullptr},
                   {"reverse_dns", nullptr},
                   {"region", "ams1"},
                   {"created_at", ISOTime(seedDay(90))}});
}

/// Five months of the account's news, newest first: twenty, more than a page of a paged list.
void seedNotifications(World& w) {
  struct NotificationRow {
    const char *Type, *Title, *Message;
    int Day;
    bool Read;
  };
  const NotificationRow notifications[] = {
      {"billing", "Invoice available", "Invoice INV-2025-0005 for EUR 93.17 is available.", 146, false},
      {"vm", "Backup failed", "The automatic backup of web-02 failed; it will be retried tonight.", 143, true},
      {"maintenance", "Planned maintenance in Singapore 1",
       "Singapore 1 takes no new machines during network upgrades.", 140, false},
      {"ticket", "Support replied", "Support replied to your ticket \"Cannot reach web-01 over IPv6\".", 138, false},
      {"security", "New sign-in", "New sign-in to your account from a new device.", 120, true},
      {"ticket", "Support replied", "Support replied to your ticket \"VAT on invoice INV-2025-0004\".", 120, true},
      {"billing", "Payment failed", "The card payment of invoice INV-2025-0004 failed; please check your card.",
       116, true},
      {"billing", "Invoice available", "Invoice INV-2025-0004 for EUR 93.17 is available.", 115, true},
      {"kubernetes", "Upgrade available", "Kubernetes 1.31 is available for prod-k8s.", 110, true},
      {"vm", "Machine stopped", "worker-01 was stopped.", 100, true},
      {"security", "Two-factor authentication", "Two-factor authentication is off; turn it on to protect the account.",
       90, true},
      {"billing", "Invoice available", "Invoice INV-2025-0003 for EUR 102.85 is available.", 85, true},
      {"maintenance", "Maintenance completed", "The network upgrade of Frankfurt 1 is complete.", 75, true},
      {"ticket", "Ticket closed", "Your ticket \"Higher vCPU quota\" was closed.", 61, true},
      {"account", "Quota raised", "Your account can now run up to 64 vCPUs.", 60, true},
      {"vm", "Snapshot ready", "The snapshot web-01-before-upgrade is ready.", 60, true},
      {"billing", "Invoice available", "Invoice INV-2025-0002 for EUR 102.85 is available.", 54, true},
      {"billing", "Invoice available", "Invoice INV-2025-0001 for EUR 66.55 is available.", 26, true},
      {"kubernetes", "Cluster ready", "The cluster prod-k8s is ready with 3 nodes.", 25, true},
      {"account", "Welcome", "Your account is ready: create a machine with vorn vm create.", 0, true}};
  // Notices arrive at 07:30 and read ones are marked at 12:00 the same day, so reading comes after
  // arrival. An unread one has a null "read_at".
  for (const NotificationRow& n : notifications)
    w.Notifications.push_back({{"id", w.Seq.UUID()},
                               {"type", n.Type},
                               {"title", n.Title},
                               {"message", n.Message},
                               {"read_at", n.Read ? JSON(ISOTime(seedDay(n.Day, 12))) : JSON(nullptr)},
                               {"created_at", ISOTime(seedDay(n.Day, 7, 30))}});
}

// The creation day is shifted back by 200, so these servers predate the account's other services:
// day 2 becomes -198, which is 22 June 2024. The "virtualizor_id" also comes from the day, 1202
// for that row, so days must differ for the numbers to differ.
void seedVPS(World& w) {
  struct VPSRow {
    const char *Name, *State, *Hostname, *IP, *OS, *Node;
    int CPU, RAM, Disk, Used, Day;
  };
  const VPSRow vps[] = {
      {"legacy-mail", "running", "mail.demo-company.example", "192.0.2.25", "CentOS 7", "vz-node-03", 2, 4096, 80, 312,
       2},
      {"old-shop", "stopped", "shop.demo-company.example", "192.0.2.41", "Debian 11", "vz-node-07", 1, 2048, 40, 18, 9},
      {"vpn-gateway", "suspended", "vpn.demo-company.example", "192.0.2.77", "Ubuntu 20.04", "vz-node-03", 1, 1024, 20,
       0, 15}};
  for (const VPSRow& v : vps)
    w.VPS.push_back({{"id", w.Seq.UUID()},
                     {"name", v.Name},
                     {"state", v.State},
                     {"hostname", v.Hostname},
                     {"ip_address", v.IP},
                     {"os", v.OS},
                     {"cpu", v.CPU},
                     {"ram", v.RAM},
                     {"disk", v.Disk},
                     {"bandwidth", {{"used", v.Used}, {"limit", 2000}}},
                     {"node", v.Node},
                     {"virtualizor_id", 1200 + v.Day},
                     {"created_at", ISOTime(seedDay(v.Day - 200, 16))}});
}

/// Invoices: one per month, VAT at 21 %. Returns when each was issued.
std::vector<std::int64_t> seedInvoices(World& w) {
  struct InvoiceRow {
    const char* Status;
    long long Subtotal;
    int Month;
  };
  const InvoiceRow invoices[] = {
      {"paid", 5500, 1}, {"paid", 8500, 2}, {"paid", 8500, 3}, {"overdue", 7700, 4}, {"unpaid", 7700, 5}};
  int number = 0;
  std::vector<std::int64_t> issuedAt;
  for (const InvoiceRow& inv : invoices) {
    ++number;
    // Adding 50 before dividing rounds half a cent up. 7700 * 21 = 161700, plus 50 and divided by
    // 100 gives 1617, so the total is 9317 cents, the 93.17 quoted in the notifications.
    const long long tax = (inv.Subtotal * 21 + 50) / 100;
    // An invoice for a month is issued on the first of the next at 06:00 UTC. The row for month 4
    // is thus dated 1 May and falls due on 15 May.
    const std::int64_t issued = UnixTime(2025, inv.Month + 1, 1, 6);
    issuedAt.push_back(issued);
    char code[24];
    std::snprintf(code, sizeof code, "INV-2025-%04d", number);
    JSON items = JSON::array();
    // The first line takes what the two fixed ones leave, so the items add up to the subtotal:
    // 5500 is 4000 + 1000 + 500. A subtotal below 1500 would make it negative.
    items.push_back({{"description", "Virtual machines"}, {"quantity", 1}, {"amount", money(inv.Subtotal - 1500)}});
    items.push_back({{"description", "Block storage"}, {"quantity", 2}, {"amount", money(1000)}});
    items.push_back({{"description", "Backups"}, {"quantity", 1}, {"amount", money(500)}});
    // Made a std::string first because comparing two const char pointers with == compares
    // addresses, not text.
    const bool paid = std::string(inv.Status) == "paid";
    // Invoices fall due two weeks after issue; by the clock's start May's is overdue.
    w.Invoices.push_back({{"id", w.Seq.UUID()},
                          {"number", code},
                          {"status", inv.Status},
                          {"subtotal", money(inv.Subtotal)},
                          {"tax", money(tax)},
                          {"total", money(inv.Subtotal + tax)},
                          {"currency", "EUR"},
                          {"due_date", ISODate(issued + 14 * 86400LL)},
                          {"paid_at", paid ? JSON(ISOTime(issued + 3 * 86400LL)) : JSON(nullptr)},
                          {"items", items},
                          {"created_at", ISOTime(issued)}});
  }
  return issuedAt;
}

// The Invoice column is a position in both w.Invoices and issuedAt, so the two must have the same
// order and length. The amount is copied from the invoice's total, which keeps them equal.
void seedPayments(World& w, const std::vector<std::int64_t>& issuedAt) {
  struct PaymentRow {
    std::size_t Invoice;
    const char *Status, *Method;
    int DayAfter;
  };
  const PaymentRow payments[] = {{0, "completed", "card", 3},
                                 {1, "completed", "card", 3},
                                 {2, "completed", "paypal", 3},
                                 {3, "failed", "card", 1},
                                 {4, "pending", "bank_transfer", 1}};
  for (const PaymentRow& p : payments) {
    const JSON& inv = w.Invoices[p.Invoice];
    // Drawn before the payment's own id, so each payment uses two ids. The reference takes 12 hex
    // digits from it, the first group of 8 and the second of 4, stepping over the dash at position
    // 8.
    const std::string ref = w.Seq.UUID();
    w.Payments.push_back({{"id", w.Seq.UUID()},
                          {"amount", inv["total"]},
                          {"currency", "EUR"},
                          {"status", p.Status},
                          {"method", p.Method},
                          {"invoice_id", inv["id"]},
                          {"reference", "pay_" + ref.substr(0, 8) + ref.substr(9, 4)},
                          {"created_at", ISOTime(issuedAt[p.Invoice] + p.DayAfter * 86400LL + 3600)}});
  }
}

/// The balance, the credits and the summary of the current period.
void seedBalances(World& w) {
  w.Balance = {
      {"balance", "42.50"},   {"currency", "EUR"},   {"credit_limit", "100.00"},          {"pending_charges", "18.75"},
      {"available", "23.75"}, {"auto_topup", false}, {"updated_at", ISOTime(kClockStart)}};
  w.Credits = {{"balance", "15.00"},
               {"currency", "EUR"},
               {"promotional", "10.00"},
               {"referral", "5.00"},
               {"expires_at", ISOTime(UnixTime(2025, 12, 31, 23, 59, 59))},
               {"updated_at", ISOTime(seedDay(100))}};
  w.Summary = {{"currency", "EUR"},          {"period_start", "2025-06-01"},
               {"period_end", "2025-06-30"}, {"current_charges", "18.75"},
               {"estimated_total", "93.17"}, {"previous_period_total", "93.17"},
               {"outstanding", "186.34"},    {"unpaid_invoices", 2},
               {"active_services", 9},       {"next_invoice_date", "2025-07-01"}};
}

// Machine amounts are the monthly plan price for 36 hours, rounded to a cent: 1000 / 730 * 36 is
// 49 for web-01 and 8000 / 730 * 36 is 395 for ci-runner. The 108 node-hours of prod-k8s are its
// three nodes over the same 36 hours.
void seedUsage(World& w) {
  struct UsageRow {
    const char *Resource, *Type, *Unit;
    int Quantity;
    long long Cents;
  };
  const UsageRow usage[] = {
      {"web-01", "virtual_machine", "hours", 36, 49},      {"web-02", "virtual_machine", "hours", 36, 49},
      {"db-01", "virtual_machine", "hours", 36, 296},      {"ci-runner", "virtual_machine", "hours", 36, 395},
      {"pgdata", "block_storage", "GB-months", 100, 40},   {"web-uploads", "block_storage", "GB-months", 50, 20},
      {"prod-k8s", "kubernetes", "node-hours", 108, 1026}, {"backups", "backup", "GB-months", 76, 0}};
  for (const UsageRow& u : usage)
    w.Usage.push_back({{"resource", u.Resource},
                       {"type", u.Type},
                       {"quantity", u.Quantity},
                       {"unit", u.Unit},
                       {"amount", money(u.Cents)},
                       {"currency", "EUR"},
                       {"period", "2025-06"}});
}

// Prices repeat those of the records behind them: a machine costs its plan's price, "pgdata" 100
// times 10 cents, and "prod-k8s" three std-4 nodes at 4000 each, 12000. They are not looked up, so
// a changed plan price must be entered here too.
void seedServices(World& w) {
  struct ServiceRow {
    const char *Name, *Type, *Status;
    long long Cents;
    const char* Cycle;
  };
  const ServiceRow services[] = {{"web-01", "virtual_machine", "active", 1000, "monthly"},
                                 {"web-02", "virtual_machine", "active", 1000, "monthly"},
                                 {"db-01", "virtual_machine", "active", 6000, "monthly"},
                                 {"worker-01", "virtual_machine", "active", 4000, "monthly"},
                                 {"staging-01", "virtual_machine", "suspended", 500, "monthly"},
                                 {"ci-runner", "virtual_machine", "active", 8000, "monthly"},
                                 {"pgdata", "block_storage", "active", 1000, "monthly"},
                                 {"prod-k8s", "kubernetes", "active", 12000, "monthly"},
                                 {"legacy-mail", "vps", "active", 9900, "yearly"}};
  for (const ServiceRow& s : services)
    w.Services.push_back({{"id", w.Seq.UUID()},
                          {"name", s.Name},
                          {"type", s.Type},
                          {"status", s.Status},
                          {"price", money(s.Cents)},
                          {"billing_cycle", s.Cycle},
                          {"renew_at", std::string(s.Cycle) == "yearly" ? "2025-11-14" : "2025-07-01"}});
}

/// The support departments, and tickets with their replies.
void seedTickets(World& w) {
  // Tickets refer to these by position: 0 is technical support, 1 billing and 2 sales.
  for (const char* name : {"Technical Support", "Billing", "Sales"})
    w.Departments.push_back({{"id", w.Seq.UUID()}, {"name", name}});

  struct ReplyRow {
    const char* Message;
    bool Staff;
  };
  struct TicketRow {
    const char *Subject, *Status, *Priority;
    std::size_t Department;
    int Day;
    std::vector<ReplyRow> Replies;
  };
  const TicketRow tickets[] = {
      {"Cannot reach web-01 over IPv6",
       "open",
       "high",
       0,
       138,
       {{"Since this morning web-01 does not answer on its IPv6 address; IPv4 works.", false},
        {"Thank you, we are looking into a routing issue in Amsterdam 1 and will update you shortly.", true}}},
      {"VAT on invoice INV-2025-0004",
       "answered",
       "medium",
       1,
       120,
       {{"Our VAT number is on file but invoice INV-2025-0004 still charges 21 % VAT.", false},
        {"The VAT number was added after the invoice was issued; the next invoice applies it.", true}}},
      {"Higher vCPU quota",
       "closed",
       "low",
       2,
       60,
       {{"Could the vCPU quota of our account be raised to 64?", false},
        {"Done: your account can now run up to 64 vCPUs.", true},
        {"Thanks, that works.", false}}}};
  for (const TicketRow& t : tickets) {
    // Drawn before the replies because they carry it as their "ticket_id". The replies are stored
    // first, in a list shared by all tickets, and the ticket after them.
    const std::string id = w.Seq.UUID();
    int minute = 0;
    for (const ReplyRow& r : t.Replies) {
      w.Replies.push_back({{"id", w.Seq.UUID()},
                           {"ticket_id", id},
                           {"message", r.Message},
                           {"user_name", r.Staff ? "Support Team" : "Demo User"},
                           {"is_staff", r.Staff},
                           {"created_at", ISOTime(seedDay(t.Day, 10, minute))}});
      // Replies are 47 minutes apart: 10:00, 10:47 and, as minute 94 carries over, 11:34.
      minute += 47;
    }
    const JSON& dept = w.Departments[t.Department];
    // The number comes from the list's size before this ticket is added, so the three get 100230,
    // 100231 and 100232. The last step of 47 is taken back for "updated_at", which then equals the
    // time of the last reply; every ticket therefore needs at least one.
    w.Tickets.push_back({{"id", id},
                         {"number", 100230 + static_cast<int>(w.Tickets.size())},
                         {"subject", t.Subject},
                         {"status", t.Status},
                         {"priority", t.Priority},
                         {"department", dept["name"]},
                         {"department_id", dept["id"]},
                         {"replies_count", t.Replies.size()},
                         {"created_at", ISOTime(seedDay(t.Day, 10))},
                         {"updated_at", ISOTime(seedDay(t.Day, 10, minute - 47))}});
  }
}

/// Generated machines for benchmarks, after every seeded record so that the demo ids never change.
void seedGeneratedVMs(World& w, std::size_t count) {
  // Ten entries set the mix: of every ten machines in a row, seven run, two are stopped and one is
  // suspended.
  static const char* const kStates[] = {"Running", "Running", "Running", "Running", "Running",
                                        "Running", "Running", "Stopped", "Stopped", "Suspended"};
  static const char* const kRoles[] = {"web", "api", "worker", "cache", "db", "queue", "search", "edge"};
  for (std::size_t i = 0; i < count; ++i) {
    VMDraft draft;
    char name[32];
    std::snprintf(name, sizeof name, "%s-%05zu", kRoles[i % 8], i + 1);
    draft.Name = name;
    draft.State = kStates[i % 10];
    // Regions 0 to 3 are the active ones, which have networks.
    draft.Region = i % 4;
    // Plans 0-2 are offered everywhere the generated machines live.
    draft.Plan = i % 3;
    draft.Tmpl = i % 4;
    draft.SSHKeys = {i % 2};
    draft.Tags = {i % 3 == 0 ? "production" : "staging", kRoles[i % 8]};
    draft.CreatedAt = seedDay(static_cast<int>(i % 150), 8 + static_cast<int>(i % 10), static_cast<int>(i % 60));
    w.VMs.push_back(MakeVM(w, draft));
  }
}

}  // namespace

// The steps also depend on each other's data: plans, templates and networks need the regions,
// machines need plans, templates, networks and SSH keys, and volumes, snapshots, backups and
// addresses need the machines. A new step belongs after what it reads, and drawing ids in the
// middle would shift all later ones.
World Seed(std::size_t extraVMs) {
  World w;
  w.Clock = Clock(kClockStart);
  // In the order the sequence hands out ids: kept, so that the demo ids never change.
  seedAccount(w);
  seedRegions(w);
  seedPlans(w);
  seedTemplates(w);
  const std::size_t backend = seedNetworks(w);
  seedSSHKeys(w);
  seedVMs(w, backend);
  seedVolumes(w);
  seedSnapshots(w);
  seedBackups(w);
  seedClusters(w);
  seedAddresses(w);
  seedNotifications(w);
  seedVPS(w);
  // The inner call runs first, so the invoices are in w before seedPayments looks them up.
  seedPayments(w, seedInvoices(w));
  seedBalances(w);
  seedUsage(w);
  seedServices(w);
  seedTickets(w);
  seedGeneratedVMs(w, extraVMs);
  // Generated machines switch the machine list to answering with everything on one page when no
  // page size is asked for; without them it pages as usual.
  w.VMListAllByDefault = extraVMs > 0;
  return w;
}

}  // namespace sandbox
