#include "world.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <string_view>

namespace sandbox {

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// Seeded records date from the first months of 2025; records made at run time follow the clock.
const std::int64_t kSeedStart = UnixTime(2025, 1, 6, 9, 0);
const std::int64_t kClockStart = UnixTime(2025, 6, 2, 8, 0);

std::int64_t seedDay(int day, int hour = 9, int minute = 0) {
  return kSeedStart + day * 86400LL + (hour - 9) * 3600LL + minute * 60LL;
}

std::string money(long long cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", cents / 100, cents % 100);
  return buf;
}

std::string slugify(const std::string& name) {
  std::string slug;
  for (unsigned char c : name) slug += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '-';
  return slug;
}

// The n-th host address of an IPv4 network written as "a.b.c.d/len"; the first ten are kept for gateways.
std::string hostAddress(const std::string& cidr, std::uint64_t n) {
  unsigned a = 0, b = 0, c = 0, d = 0, len = 32;
  std::sscanf(cidr.c_str(), "%u.%u.%u.%u/%u", &a, &b, &c, &d, &len);
  const std::uint64_t size = len >= 32 ? 1 : (1ULL << (32 - len));
  const std::uint32_t base = (a << 24) | (b << 16) | (c << 8) | d;
  const std::uint32_t host = base + static_cast<std::uint32_t>((n % (size > 12 ? size - 12 : 1)) + 10);
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", host >> 24, (host >> 16) & 255, (host >> 8) & 255, host & 255);
  return buf;
}

std::string gatewayOf(const std::string& cidr) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(cidr.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d + 1);
}

std::string netmaskOf(const std::string& cidr) {
  unsigned len = 32;
  if (auto slash = cidr.find('/'); slash != std::string::npos)
    len = static_cast<unsigned>(std::stoul(cidr.substr(slash + 1)));
  const std::uint32_t mask = len == 0 ? 0 : ~std::uint32_t{0} << (32 - len);
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", mask >> 24, (mask >> 16) & 255, (mask >> 8) & 255, mask & 255);
  return buf;
}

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
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
  std::string out = "SHA256:";
  for (int i = 0; i < 43; ++i) {
    if (i % 8 == 0) h = Mix(h + static_cast<std::uint64_t>(i));
    out += kB64[h & 63];
    h >>= 6;
  }
  return out;
}

std::size_t networkOf(const World& w, std::size_t region, const char* type) {
  const std::string& region_id = w.regions[region]["id"].get_ref<const std::string&>();
  for (std::size_t i = 0; i < w.networks.size(); ++i) {
    const Json& n = w.networks[i];
    if (n["region_id"] == region_id && n["type"] == type) return i;
  }
  return kNoIndex;
}

Json summaryOf(const Json& record, std::initializer_list<const char*> keys) {
  Json out = Json::object();
  for (const char* k : keys) out[k] = record[k];
  return out;
}

/// Writes compact JSON straight into a string. Seeding tens of thousands of machines this
/// way takes a fraction of the time that building and dumping a tree for each one does.
class Writer {
 public:
  Writer() { out_.reserve(4096); }  // one allocation for a typical machine record
  Writer& Begin(char bracket) {
    value();
    return open(bracket);
  }
  Writer& Begin(std::string_view k, char bracket) {
    key(k);
    return open(bracket);
  }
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
  Writer& StrOrNull(std::string_view k, std::string_view text) { return text.empty() ? Raw(k, "null") : Str(k, text); }
  Writer& Num(std::string_view k, long long number) { return Raw(k, std::to_string(number)); }
  Writer& Bool(std::string_view k, bool b) { return Raw(k, b ? "true" : "false"); }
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
  void key(std::string_view k) {
    value();
    string(k);
    out_ += ':';
  }
  void string(std::string_view text) {
    out_ += '"';
    for (char ch : text) {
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

const std::string& str(const Json& j, const char* key) { return j[key].get_ref<const std::string&>(); }

void writeInterface(Writer& out, const World& w, std::size_t net, const char* nic, const std::string& id,
                    std::uint64_t n, int index) {
  const Json& network = w.networks[net];
  const std::string& cidr = str(network, "cidr");
  const bool is_public = network["type"] == "public";
  out.Begin('{')
      .Str("id", id)
      .Str("name", nic)
      .Str("type", str(network, "type"))
      .Str("mac_address", macAddress(n, index))
      .Str("network_id", str(network, "id"))
      .Str("network_name", str(network, "name"));
  out.Begin("ipv4", '{')
      .Str("address", hostAddress(cidr, n))
      .Str("netmask", netmaskOf(cidr))
      .Str("gateway", gatewayOf(cidr))
      .End();
  if (is_public) {
    const std::string prefix = "2001:db8:" + std::to_string(net) + "::";
    out.Begin("ipv6", '{')
        .Str("address", prefix + std::to_string(n + 16))
        .Num("prefix", 64)
        .Str("gateway", prefix + "1")
        .End();
  } else {
    out.Raw("ipv6", "null");
  }
  out.Num("speed_mbps", is_public ? 1000 : 10000);
  out.Begin("firewall", '{').Bool("enabled", is_public).Str("default_policy", is_public ? "drop" : "accept").End();
  out.End();
}

/// The nested summaries every machine repeats, dumped once per catalogue entry.
const std::string& fragment(World& w, const std::string& name, const std::function<Json()>& make) {
  auto it = w.fragments.find(name);
  if (it == w.fragments.end()) it = w.fragments.emplace(name, Dump(make())).first;
  return it->second;
}

Json firewallRule(const char* protocol, const char* port, const char* note) {
  return {{"direction", "inbound"}, {"protocol", protocol}, {"port", port},
          {"source", "0.0.0.0/0"},  {"action", "accept"},   {"description", note}};
}

Json alertRule(const char* metric, int threshold, const char* duration) {
  return {{"metric", metric}, {"threshold", threshold}, {"duration", duration}, {"notify", "email"}, {"enabled", true}};
}

}  // namespace

Vm MakeVm(World& w, const VmDraft& s) {
  const Json& region = w.regions[s.region];
  const Json& plan = w.plans[s.plan];
  const Json& tmpl = w.templates[s.tmpl];
  const std::uint64_t n = w.next_address++;
  const std::uint64_t vm_number = w.next_vm_number++;
  const std::string id = w.seq.Uuid();
  const std::size_t pub = networkOf(w, s.region, "public");
  const std::size_t priv = s.network != kNoIndex ? s.network : networkOf(w, s.region, "private");
  const std::string public_ip = pub == kNoIndex ? "" : hostAddress(str(w.networks[pub], "cidr"), n);
  const std::string private_ip = priv == kNoIndex ? "" : hostAddress(str(w.networks[priv], "cidr"), n);
  const std::string ipv6 = pub == kNoIndex ? "" : "2001:db8:" + std::to_string(pub) + "::" + std::to_string(n + 16);
  const bool windows = tmpl["os_type"] == "windows";
  const std::string slug = slugify(s.name);
  const std::string created = IsoTime(s.created_at);

  Writer out;
  out.Begin('{')
      .Str("id", id)
      .Str("name", s.name)
      .Str("slug", slug)
      .Str("hostname", s.hostname.empty() ? slug + "." + str(region, "slug") + ".vorn.example" : s.hostname)
      .Str("state", s.state)
      .Num("vm_id", static_cast<long long>(vm_number))
      .StrOrNull("public_ip", public_ip)
      .StrOrNull("private_ip", private_ip)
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
  if (pub != kNoIndex) writeInterface(out, w, pub, "eth0", w.seq.Uuid(), n, 0);
  if (priv != kNoIndex) writeInterface(out, w, priv, pub == kNoIndex ? "eth0" : "eth1", w.seq.Uuid(), n, 1);
  out.End();

  out.Begin("disks", '[')
      .Begin('{')
      .Str("id", w.seq.Uuid())
      .Str("name", "root")
      .Raw("size", Dump(plan["disk"]))
      .Str("type", "nvme")
      .Str("bus", "virtio")
      .Bool("boot", true)
      .Num("iops_limit", 20000)
      .End()
      .End();

  out.Begin("ssh_keys", '[');
  for (std::size_t k : s.ssh_keys)
    out.RawItem(fragment(w, "key " + str(w.ssh_keys[k], "id"), [&] {
      return summaryOf(w.ssh_keys[k], {"id", "name", "fingerprint"});
    }));
  out.End();

  out.Raw("firewall_rules", fragment(w, windows ? "rules windows" : "rules", [&] {
            return Json::array({firewallRule("tcp", windows ? "3389" : "22", windows ? "Remote desktop" : "SSH"),
                                firewallRule("tcp", "80", "HTTP"), firewallRule("tcp", "443", "HTTPS"),
                                firewallRule("icmp", "", "Ping")});
          }));

  out.Begin("tags", '[');
  for (const std::string& tag : s.tags) out.Item(tag);
  out.End();

  out.Begin("features", '{')
      .Bool("ipv6", !ipv6.empty())
      .Bool("private_networking", !private_ip.empty())
      .Bool("backups", true)
      .Bool("monitoring", true)
      .Bool("ddos_protection", true)
      .Bool("rescue_mode", false)
      .End();
  out.Begin("metadata", '{')
      .Str("project", s.tags.empty() ? "default" : s.tags.front())
      .Str("owner", w.email)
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
                      return Json::array({alertRule("cpu_percent", 90, "5m"), alertRule("memory_percent", 85, "10m"),
                                          alertRule("disk_percent", 80, "15m")});
                    }))
      .End();
  out.Begin("backup_schedule", '{')
      .Bool("enabled", true)
      .Str("frequency", "daily")
      .Str("time", "03:00")
      .Num("retention_days", 14)
      .Str("next_backup_at", IsoTime(s.created_at - s.created_at % 86400 + 86400 + 3 * 3600))
      .End();
  const std::string self = "/api/virtual-machines/" + id;
  out.Begin("links", '{')
      .Str("self", self)
      .Str("console", self + "/console")
      .Str("metrics", self + "/metrics")
      .Str("billing", self + "/billing")
      .End();
  out.Str("created_at", created).Str("updated_at", created).End();
  return Vm{id, s.name, s.state, s.region, s.plan, std::make_shared<const std::string>(out.Take())};
}

void SetVmState(Vm& vm, const std::string& state, std::int64_t now) {
  Json record = Json::parse(*vm.text, nullptr, false);
  record["state"] = state;
  record["updated_at"] = IsoTime(now);
  vm.state = state;
  vm.text = std::make_shared<const std::string>(Dump(record));
}

namespace {

/// Each active region's public network; the private ones are 10.<region>.0.0/16.
const char* const kPublicCIDRs[] = {"198.18.0.0/17", "198.18.128.0/17", "198.19.0.0/17", "198.19.128.0/17"};

Json regionIds(const World& w, std::initializer_list<int> which) {
  Json ids = Json::array();
  for (int i : which) ids.push_back(w.regions[static_cast<std::size_t>(i)]["id"]);
  return ids;
}

Json vmField(const World& w, std::size_t i, const char* key) { return Json::parse(*w.vms[i].text)[key]; }

std::pair<Json, Json> vmRef(const World& w, std::size_t i) { return {w.vms[i].id, w.vms[i].name}; }

void seedAccount(World& w) {
  w.email = "demo@vorn.example";
  w.password = "demo-password";
  w.user = {{"id", w.seq.Uuid()},
            {"name", "Demo User"},
            {"email", w.email},
            {"user_type", "customer"},
            {"status", "active"},
            {"phone", "+31 20 555 0142"},
            {"company", "Demo Company B.V."},
            {"country", "NL"},
            {"email_verified_at", IsoTime(seedDay(0, 9, 5))},
            {"two_factor_enabled", false},
            {"created_at", IsoTime(seedDay(0))}};
}

void seedRegions(World& w) {
  struct RegionRow {
    const char *name, *slug, *country, *city, *status;
  };
  const RegionRow regions[] = {{"Amsterdam 1", "ams1", "NL", "Amsterdam", "active"},
                               {"Frankfurt 1", "fra1", "DE", "Frankfurt", "active"},
                               {"London 1", "lon1", "GB", "London", "active"},
                               {"New York 1", "nyc1", "US", "New York", "active"},
                               {"Singapore 1", "sgp1", "SG", "Singapore", "maintenance"}};
  for (const RegionRow& r : regions)
    w.regions.push_back({{"id", w.seq.Uuid()},
                         {"name", r.name},
                         {"slug", r.slug},
                         {"country", r.country},
                         {"city", r.city},
                         {"status", r.status},
                         {"features", Json::array({"ipv6", "private_networking", "block_storage", "kubernetes"})},
                         {"created_at", IsoTime(kSeedStart - 400 * 86400LL)}});
}

void seedPlans(World& w) {
  struct PlanRow {
    const char *name, *slug, *category;
    int cpu, memory, disk, bandwidth;
    long long cents;
    std::initializer_list<int> regions;
  };
  const PlanRow plans[] = {{"Standard 1", "std-1", "standard", 1, 1024, 25, 1000, 500, {0, 1, 2, 3, 4}},
                           {"Standard 2", "std-2", "standard", 2, 2048, 50, 2000, 1000, {0, 1, 2, 3, 4}},
                           {"Standard 4", "std-4", "standard", 4, 8192, 160, 4000, 4000, {0, 1, 2, 3}},
                           {"Memory 8", "mem-8", "memory", 2, 16384, 100, 4000, 6000, {0, 1, 3}},
                           {"CPU-Optimised 4", "cpu-4", "cpu", 4, 8192, 100, 5000, 8000, {0, 1}},
                           {"CPU-Optimised 8", "cpu-8", "cpu", 8, 16384, 200, 6000, 16000, {1}}};
  for (const PlanRow& p : plans) {
    char hourly[32];
    std::snprintf(hourly, sizeof hourly, "%.4f", static_cast<double>(p.cents) / 100.0 / 730.0);
    w.plans.push_back({{"id", w.seq.Uuid()},
                       {"name", p.name},
                       {"slug", p.slug},
                       {"cpu", p.cpu},
                       {"memory", p.memory},
                       {"disk", p.disk},
                       {"bandwidth", p.bandwidth},
                       {"price", money(p.cents)},
                       {"hourly_price", hourly},
                       {"currency", "EUR"},
                       {"category", p.category},
                       {"status", "active"},
                       {"regions", regionIds(w, p.regions)}});
  }
}

void seedTemplates(World& w) {
  struct TemplateRow {
    const char *name, *slug, *os_type, *distribution, *version, *status;
    int min_disk;
    std::initializer_list<int> regions;
  };
  const TemplateRow templates[] = {
      {"Ubuntu 24.04 LTS", "ubuntu-24-04", "linux", "ubuntu", "24.04", "active", 10, {0, 1, 2, 3, 4}},
      {"Ubuntu 22.04 LTS", "ubuntu-22-04", "linux", "ubuntu", "22.04", "active", 10, {0, 1, 2, 3, 4}},
      {"Debian 12", "debian-12", "linux", "debian", "12", "active", 10, {0, 1, 2, 3, 4}},
      {"Rocky Linux 9", "rocky-9", "linux", "rocky", "9", "active", 20, {0, 1, 2, 3}},
      {"Windows Server 2022", "windows-2022", "windows", "windows", "2022", "active", 40, {0, 1}},
      {"CentOS 7", "centos-7", "linux", "centos", "7", "deprecated", 10, {0, 1}}};
  for (const TemplateRow& t : templates)
    w.templates.push_back({{"id", w.seq.Uuid()},
                           {"name", t.name},
                           {"slug", t.slug},
                           {"os_type", t.os_type},
                           {"distribution", t.distribution},
                           {"version", t.version},
                           {"architecture", "x86_64"},
                           {"min_disk", t.min_disk},
                           {"status", t.status},
                           {"regions", regionIds(w, t.regions)}});
}

/// Each active region has a public and a private network; "backend" is the customer's own.
/// Returns the index of "backend".
std::size_t seedNetworks(World& w) {
  for (std::size_t r = 0; r < 4; ++r) {
    const std::string slug = w.regions[r]["slug"];
    const std::string private_cidr = "10." + std::to_string(r + 1) + ".0.0/16";
    for (const auto& [type, cidr] : {std::pair<std::string, std::string>{"public", kPublicCIDRs[r]},
                                     std::pair<std::string, std::string>{"private", private_cidr}})
      w.networks.push_back(
          {{"id", w.seq.Uuid()},
           {"name", type + "-" + slug},
           {"state", "active"},
           {"type", type},
           {"cidr", cidr},
           {"region", slug},
           {"region_id", w.regions[r]["id"]},
           {"gateway", gatewayOf(cidr)},
           {"description", type == "public" ? "Internet-facing network" : "Region-wide private network"},
           {"created_at", IsoTime(kSeedStart - 300 * 86400LL)}});
  }
  w.networks.push_back({{"id", w.seq.Uuid()},
                        {"name", "backend"},
                        {"state", "active"},
                        {"type", "vpc"},
                        {"cidr", "10.10.0.0/24"},
                        {"region", "ams1"},
                        {"region_id", w.regions[0]["id"]},
                        {"gateway", gatewayOf("10.10.0.0/24")},
                        {"description", "Application and database tier"},
                        {"created_at", IsoTime(seedDay(2))}});
  return w.networks.size() - 1;
}

void seedSSHKeys(World& w) {
  struct KeyRow {
    const char *name, *type, *key;
    int day;
  };
  const KeyRow keys[] = {
      {"laptop", "ed25519", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHd3bW9ja2tleWZvcnRoZXNhbmRib3hvbmx5 demo@laptop", 1},
      {"ci-deploy", "rsa", "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQDsandboxkeymaterialnotarealkeyjustdemodata ci@build",
       12}};
  for (const KeyRow& k : keys)
    w.ssh_keys.push_back({{"id", w.seq.Uuid()},
                          {"name", k.name},
                          {"fingerprint", fingerprintOf(k.key)},
                          {"type", k.type},
                          {"public_key", k.key},
                          {"created_at", IsoTime(seedDay(k.day))}});
}

void seedVMs(World& w, std::size_t backend) {
  struct VmRow {
    const char* name;
    const char* state;
    std::size_t region, plan, tmpl, network;
    std::vector<std::size_t> keys;
    std::vector<std::string> tags;
    int day;
  };
  const VmRow vms[] = {{"web-01", "Running", 0, 1, 0, backend, {0, 1}, {"production", "web"}, 3},
                       {"web-02", "Running", 0, 1, 0, backend, {0, 1}, {"production", "web"}, 3},
                       {"db-01", "Running", 0, 3, 2, backend, {0}, {"production", "database"}, 4},
                       {"worker-01", "Stopped", 1, 2, 2, kNoIndex, {0}, {"batch"}, 20},
                       {"staging-01", "Suspended", 2, 0, 3, kNoIndex, {0}, {"staging"}, 35},
                       {"ci-runner", "Running", 1, 4, 1, kNoIndex, {1}, {"ci"}, 41}};
  for (const VmRow& v : vms) {
    VmDraft draft{v.name, "", v.state, v.region, v.plan, v.tmpl, v.network, v.keys, v.tags, seedDay(v.day, 10)};
    w.vms.push_back(MakeVm(w, draft));
  }
}

void seedVolumes(World& w) {
  struct VolumeRow {
    const char* name;
    int size;
    std::size_t vm;  // kNoIndex: not attached
    std::size_t region;
    const char* mount;
    int day;
  };
  const VolumeRow volumes[] = {{"pgdata", 100, 2, 0, "/var/lib/postgresql", 4},
                               {"web-uploads", 50, 0, 0, "/srv/uploads", 6},
                               {"archive", 500, kNoIndex, 1, "", 50},
                               {"scratch", 20, 2, 0, "/mnt/scratch", 88}};
  for (const VolumeRow& v : volumes) {
    const bool attached = v.vm != kNoIndex;
    w.volumes.push_back({{"id", w.seq.Uuid()},
                         {"name", v.name},
                         {"state", attached ? "attached" : "available"},
                         {"size", v.size},
                         {"type", "nvme"},
                         {"region", w.regions[v.region]["slug"]},
                         {"vm_id", attached ? vmRef(w, v.vm).first : Json(nullptr)},
                         {"vm_name", attached ? vmRef(w, v.vm).second : Json(nullptr)},
                         {"mount_point", attached ? Json(v.mount) : Json(nullptr)},
                         {"price", money(v.size * 10LL)},
                         {"created_at", IsoTime(seedDay(v.day, 11))}});
  }
}

void seedSnapshots(World& w) {
  struct SnapshotRow {
    const char *name, *state, *type;
    std::size_t vm;
    int size, day;
  };
  const SnapshotRow snapshots[] = {{"web-01-before-upgrade", "available", "manual", 0, 6, 60},
                                   {"db-01-pre-migration", "available", "manual", 2, 31, 72},
                                   {"db-01-weekly", "available", "automatic", 2, 33, 130},
                                   {"worker-01-golden", "pending", "manual", 3, 9, 140}};
  for (const SnapshotRow& s : snapshots)
    w.snapshots.push_back({{"id", w.seq.Uuid()},
                           {"name", s.name},
                           {"state", s.state},
                           {"type", s.type},
                           {"size", s.size},
                           {"vm_id", vmRef(w, s.vm).first},
                           {"vm_name", vmRef(w, s.vm).second},
                           {"region", w.regions[w.vms[s.vm].region]["slug"]},
                           {"created_at", IsoTime(seedDay(s.day, 2, 15))}});
}

/// A week of nightly backups, newest first, kept for two weeks; web-02 joined the schedule
/// later, its backup of day 143 failed and db-01's newest is still being written.
void seedBackups(World& w) {
  struct BackupRow {
    std::size_t vm;
    const char* state;
    int size, day;
  };
  std::vector<BackupRow> backups;
  for (int day = 144; day >= 138; --day) {
    backups.push_back({2, day == 144 ? "running" : "completed", day == 144 ? 12 : 30 + (day - 138) / 2, day});
    backups.push_back({0, "completed", 7, day});
    if (day >= 140) backups.push_back({1, day == 143 ? "failed" : "completed", day == 143 ? 0 : 7, day});
  }
  for (const BackupRow& b : backups) {
    const std::string date = IsoDate(seedDay(b.day));
    w.backups.push_back({{"id", w.seq.Uuid()},
                         {"name", w.vms[b.vm].name + "-" + date},
                         {"state", b.state},
                         {"size", b.size},
                         {"type", "automatic"},
                         {"vm_id", vmRef(w, b.vm).first},
                         {"vm_name", vmRef(w, b.vm).second},
                         {"expires_at", IsoTime(seedDay(b.day + 14, 3))},
                         {"created_at", IsoTime(seedDay(b.day, 3))}});
  }
}

void seedClusters(World& w) {
  struct ClusterRow {
    const char *name, *state, *version, *plan;
    int nodes, day;
    std::size_t region;
  };
  const ClusterRow clusters[] = {{"prod-k8s", "running", "1.30.4", "std-4", 3, 25, 0},
                                 {"dev-k8s", "provisioning", "1.31.1", "std-2", 1, 145, 1}};
  for (const ClusterRow& c : clusters) {
    const std::string slug = w.regions[c.region]["slug"];
    w.clusters.push_back(
        {{"id", w.seq.Uuid()},
         {"name", c.name},
         {"state", c.state},
         {"version", c.version},
         {"node_count", c.nodes},
         {"region", slug},
         {"endpoint", std::string("https://") + c.name + "." + slug + ".k8s.vorn.example:6443"},
         {"ha_control_plane", c.nodes > 1},
         {"node_pools",
          Json::array({{{"id", w.seq.Uuid()},
                        {"name", "default"},
                        {"plan", c.plan},
                        {"count", c.nodes},
                        {"autoscale", {{"enabled", c.nodes > 1}, {"min", c.nodes}, {"max", c.nodes * 2}}}}})},
         {"created_at", IsoTime(seedDay(c.day, 14))},
         {"updated_at", IsoTime(seedDay(c.day + 1, 14))}});
  }
}

/// The machines' public addresses, web-01's IPv6 one and a floating address.
void seedAddresses(World& w) {
  for (std::size_t i = 0; i < w.vms.size(); ++i) {
    if (vmField(w, i, "public_ip").is_null()) continue;
    w.ips.push_back({{"id", w.seq.Uuid()},
                     {"address", vmField(w, i, "public_ip")},
                     {"state", "assigned"},
                     {"type", "ipv4"},
                     {"vm_id", vmRef(w, i).first},
                     {"vm_name", vmRef(w, i).second},
                     {"reverse_dns", Json::parse(*w.vms[i].text)["hostname"]},
                     {"region", w.regions[w.vms[i].region]["slug"]},
                     {"created_at", vmField(w, i, "created_at")}});
  }
  w.ips.push_back({{"id", w.seq.Uuid()},
                   {"address", vmField(w, 0, "ipv6")},
                   {"state", "assigned"},
                   {"type", "ipv6"},
                   {"vm_id", vmRef(w, 0).first},
                   {"vm_name", vmRef(w, 0).second},
                   {"reverse_dns", nullptr},
                   {"region", "ams1"},
                   {"created_at", vmField(w, 0, "created_at")}});
  w.ips.push_back({{"id", w.seq.Uuid()},
                   {"address", hostAddress(kPublicCIDRs[0], 4000)},
                   {"state", "available"},
                   {"type", "floating"},
                   {"vm_id", nullptr},
                   {"vm_name", nullptr},
                   {"reverse_dns", nullptr},
                   {"region", "ams1"},
                   {"created_at", IsoTime(seedDay(90))}});
}

/// Five months of the account's news, newest first: twenty, more than a page of a paged list.
void seedNotifications(World& w) {
  struct NotificationRow {
    const char *type, *title, *message;
    int day;
    bool read;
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
  for (const NotificationRow& n : notifications)
    w.notifications.push_back({{"id", w.seq.Uuid()},
                               {"type", n.type},
                               {"title", n.title},
                               {"message", n.message},
                               {"read_at", n.read ? Json(IsoTime(seedDay(n.day, 12))) : Json(nullptr)},
                               {"created_at", IsoTime(seedDay(n.day, 7, 30))}});
}

void seedVPS(World& w) {
  struct VpsRow {
    const char *name, *state, *hostname, *ip, *os, *node;
    int cpu, ram, disk, used, day;
  };
  const VpsRow vps[] = {
      {"legacy-mail", "running", "mail.demo-company.example", "192.0.2.25", "CentOS 7", "vz-node-03", 2, 4096, 80, 312,
       2},
      {"old-shop", "stopped", "shop.demo-company.example", "192.0.2.41", "Debian 11", "vz-node-07", 1, 2048, 40, 18, 9},
      {"vpn-gateway", "suspended", "vpn.demo-company.example", "192.0.2.77", "Ubuntu 20.04", "vz-node-03", 1, 1024, 20,
       0, 15}};
  for (const VpsRow& v : vps)
    w.vps.push_back({{"id", w.seq.Uuid()},
                     {"name", v.name},
                     {"state", v.state},
                     {"hostname", v.hostname},
                     {"ip_address", v.ip},
                     {"os", v.os},
                     {"cpu", v.cpu},
                     {"ram", v.ram},
                     {"disk", v.disk},
                     {"bandwidth", {{"used", v.used}, {"limit", 2000}}},
                     {"node", v.node},
                     {"virtualizor_id", 1200 + v.day},
                     {"created_at", IsoTime(seedDay(v.day - 200, 16))}});
}

/// Invoices: one per month, VAT at 21 %. Returns when each was issued.
std::vector<std::int64_t> seedInvoices(World& w) {
  struct InvoiceRow {
    const char* status;
    long long subtotal;
    int month;
  };
  const InvoiceRow invoices[] = {
      {"paid", 5500, 1}, {"paid", 8500, 2}, {"paid", 8500, 3}, {"overdue", 7700, 4}, {"unpaid", 7700, 5}};
  int number = 0;
  std::vector<std::int64_t> issued_at;
  for (const InvoiceRow& inv : invoices) {
    ++number;
    const long long tax = (inv.subtotal * 21 + 50) / 100;
    const std::int64_t issued = UnixTime(2025, inv.month + 1, 1, 6);
    issued_at.push_back(issued);
    char code[24];
    std::snprintf(code, sizeof code, "INV-2025-%04d", number);
    Json items = Json::array();
    items.push_back({{"description", "Virtual machines"}, {"quantity", 1}, {"amount", money(inv.subtotal - 1500)}});
    items.push_back({{"description", "Block storage"}, {"quantity", 2}, {"amount", money(1000)}});
    items.push_back({{"description", "Backups"}, {"quantity", 1}, {"amount", money(500)}});
    const bool paid = std::string(inv.status) == "paid";
    // Invoices fall due two weeks after issue; by the clock's start May's is overdue.
    w.invoices.push_back({{"id", w.seq.Uuid()},
                          {"number", code},
                          {"status", inv.status},
                          {"subtotal", money(inv.subtotal)},
                          {"tax", money(tax)},
                          {"total", money(inv.subtotal + tax)},
                          {"currency", "EUR"},
                          {"due_date", IsoDate(issued + 14 * 86400LL)},
                          {"paid_at", paid ? Json(IsoTime(issued + 3 * 86400LL)) : Json(nullptr)},
                          {"items", items},
                          {"created_at", IsoTime(issued)}});
  }
  return issued_at;
}

void seedPayments(World& w, const std::vector<std::int64_t>& issued_at) {
  struct PaymentRow {
    std::size_t invoice;
    const char *status, *method;
    int day_after;
  };
  const PaymentRow payments[] = {{0, "completed", "card", 3},
                                 {1, "completed", "card", 3},
                                 {2, "completed", "paypal", 3},
                                 {3, "failed", "card", 1},
                                 {4, "pending", "bank_transfer", 1}};
  for (const PaymentRow& p : payments) {
    const Json& inv = w.invoices[p.invoice];
    const std::string ref = w.seq.Uuid();
    w.payments.push_back({{"id", w.seq.Uuid()},
                          {"amount", inv["total"]},
                          {"currency", "EUR"},
                          {"status", p.status},
                          {"method", p.method},
                          {"invoice_id", inv["id"]},
                          {"reference", "pay_" + ref.substr(0, 8) + ref.substr(9, 4)},
                          {"created_at", IsoTime(issued_at[p.invoice] + p.day_after * 86400LL + 3600)}});
  }
}

/// The balance, the credits and the summary of the current period.
void seedBalances(World& w) {
  w.balance = {
      {"balance", "42.50"},   {"currency", "EUR"},   {"credit_limit", "100.00"},          {"pending_charges", "18.75"},
      {"available", "23.75"}, {"auto_topup", false}, {"updated_at", IsoTime(kClockStart)}};
  w.credits = {{"balance", "15.00"},
               {"currency", "EUR"},
               {"promotional", "10.00"},
               {"referral", "5.00"},
               {"expires_at", IsoTime(UnixTime(2025, 12, 31, 23, 59, 59))},
               {"updated_at", IsoTime(seedDay(100))}};
  w.summary = {{"currency", "EUR"},          {"period_start", "2025-06-01"},
               {"period_end", "2025-06-30"}, {"current_charges", "18.75"},
               {"estimated_total", "93.17"}, {"previous_period_total", "93.17"},
               {"outstanding", "186.34"},    {"unpaid_invoices", 2},
               {"active_services", 9},       {"next_invoice_date", "2025-07-01"}};
}

void seedUsage(World& w) {
  struct UsageRow {
    const char *resource, *type, *unit;
    int quantity;
    long long cents;
  };
  const UsageRow usage[] = {
      {"web-01", "virtual_machine", "hours", 36, 49},      {"web-02", "virtual_machine", "hours", 36, 49},
      {"db-01", "virtual_machine", "hours", 36, 296},      {"ci-runner", "virtual_machine", "hours", 36, 395},
      {"pgdata", "block_storage", "GB-months", 100, 40},   {"web-uploads", "block_storage", "GB-months", 50, 20},
      {"prod-k8s", "kubernetes", "node-hours", 108, 1026}, {"backups", "backup", "GB-months", 76, 0}};
  for (const UsageRow& u : usage)
    w.usage.push_back({{"resource", u.resource},
                       {"type", u.type},
                       {"quantity", u.quantity},
                       {"unit", u.unit},
                       {"amount", money(u.cents)},
                       {"currency", "EUR"},
                       {"period", "2025-06"}});
}

void seedServices(World& w) {
  struct ServiceRow {
    const char *name, *type, *status;
    long long cents;
    const char* cycle;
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
    w.services.push_back({{"id", w.seq.Uuid()},
                          {"name", s.name},
                          {"type", s.type},
                          {"status", s.status},
                          {"price", money(s.cents)},
                          {"billing_cycle", s.cycle},
                          {"renew_at", std::string(s.cycle) == "yearly" ? "2025-11-14" : "2025-07-01"}});
}

/// The support departments, and tickets with their replies.
void seedTickets(World& w) {
  for (const char* name : {"Technical Support", "Billing", "Sales"})
    w.departments.push_back({{"id", w.seq.Uuid()}, {"name", name}});

  struct ReplyRow {
    const char* message;
    bool staff;
  };
  struct TicketRow {
    const char *subject, *status, *priority;
    std::size_t department;
    int day;
    std::vector<ReplyRow> replies;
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
    const std::string id = w.seq.Uuid();
    int minute = 0;
    for (const ReplyRow& r : t.replies) {
      w.replies.push_back({{"id", w.seq.Uuid()},
                           {"ticket_id", id},
                           {"message", r.message},
                           {"user_name", r.staff ? "Support Team" : "Demo User"},
                           {"is_staff", r.staff},
                           {"created_at", IsoTime(seedDay(t.day, 10, minute))}});
      minute += 47;
    }
    const Json& dept = w.departments[t.department];
    w.tickets.push_back({{"id", id},
                         {"number", 100230 + static_cast<int>(w.tickets.size())},
                         {"subject", t.subject},
                         {"status", t.status},
                         {"priority", t.priority},
                         {"department", dept["name"]},
                         {"department_id", dept["id"]},
                         {"replies_count", t.replies.size()},
                         {"created_at", IsoTime(seedDay(t.day, 10))},
                         {"updated_at", IsoTime(seedDay(t.day, 10, minute - 47))}});
  }
}

/// Generated machines for benchmarks, after every seeded record so that the demo ids never change.
void seedGeneratedVMs(World& w, std::size_t count) {
  static const char* const kStates[] = {"Running", "Running", "Running", "Running", "Running",
                                        "Running", "Running", "Stopped", "Stopped", "Suspended"};
  static const char* const kRoles[] = {"web", "api", "worker", "cache", "db", "queue", "search", "edge"};
  for (std::size_t i = 0; i < count; ++i) {
    VmDraft draft;
    char name[32];
    std::snprintf(name, sizeof name, "%s-%05zu", kRoles[i % 8], i + 1);
    draft.name = name;
    draft.state = kStates[i % 10];
    draft.region = i % 4;
    // Plans 0-2 are offered everywhere the generated machines live.
    draft.plan = i % 3;
    draft.tmpl = i % 4;
    draft.ssh_keys = {i % 2};
    draft.tags = {i % 3 == 0 ? "production" : "staging", kRoles[i % 8]};
    draft.created_at = seedDay(static_cast<int>(i % 150), 8 + static_cast<int>(i % 10), static_cast<int>(i % 60));
    w.vms.push_back(MakeVm(w, draft));
  }
}

}  // namespace

World Seed(std::size_t extra_vms) {
  World w;
  w.clock = Clock(kClockStart);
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
  seedPayments(w, seedInvoices(w));
  seedBalances(w);
  seedUsage(w);
  seedServices(w);
  seedTickets(w);
  seedGeneratedVMs(w, extra_vms);
  w.vm_list_all_by_default = extra_vms > 0;
  return w;
}

}  // namespace sandbox
