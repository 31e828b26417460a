#include "api.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/command.h"

namespace sandbox {

namespace {

constexpr long long kDefaultPerPage = 15;
constexpr long long kMaxPerPage = 100;

// ---- envelopes -------------------------------------------------------------------------

Reply envelope(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

Reply okText(int status, std::string_view message, const std::string& data) {
  std::string body = R"({"success":true,"message":)";
  body += Dump(Json(message));
  body += R"(,"data":)";
  body += data;
  body += '}';
  return envelope(status, std::move(body));
}

Reply ok(std::string_view message, const Json& data, int status = 200) { return okText(status, message, Dump(data)); }

Reply fail(int status, std::string_view message) {
  return envelope(status, Dump(Json{{"success", false}, {"message", message}}));
}

/// Validation failures, collected per field in the order the fields are checked.
class Errors {
 public:
  void Add(const std::string& field, const std::string& message) {
    if (!j_.contains(field)) order_.push_back(field);
    j_[field].push_back(message);
  }
  bool Any() const { return !order_.empty(); }

  /// 422 with the first message, "(and N more errors)" when there are more, and every error.
  Reply ToReply() const {
    std::size_t count = 0;
    for (const auto& [field, list] : j_.items()) count += list.size();
    std::string message = j_[order_.front()][0];
    if (count > 1) message += " (and " + std::to_string(count - 1) + (count == 2 ? " more error)" : " more errors)");
    return envelope(422, Dump(Json{{"success", false}, {"message", message}, {"errors", j_}}));
  }

 private:
  Json j_ = Json::object();
  std::vector<std::string> order_;
};

// ---- text helpers ----------------------------------------------------------------------

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

bool icontains(std::string_view haystack, std::string_view needle) {
  return lower(haystack).find(lower(needle)) != std::string::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Path segments, each decoded on its own so that an escaped "/" stays inside its segment.
std::vector<std::string> pathSegments(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  std::vector<std::string> segments;
  std::size_t start = 0;
  if (!target.empty() && target.front() == '/') start = 1;
  while (true) {
    const std::size_t slash = target.find('/', start);
    segments.push_back(percentDecode(target.substr(start, slash == std::string_view::npos ? slash : slash - start)));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

std::optional<long long> positive(std::string_view s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 1) return std::nullopt;
  return v;
}

// ---- requests --------------------------------------------------------------------------

struct Ctx {
  World& w;
  const Request& req;
  std::vector<std::string> args;  ///< the {} segments of the route, decoded
  Json body = Json::object();
  bool paged = false;  ///< a list that answers a page at a time; otherwise every item at once

  /// A query parameter; an empty value counts as absent, as filters treat it.
  std::optional<std::string> Query(const std::string& key) const {
    auto it = req.query.find(key);
    if (it == req.query.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  const std::string& Arg(std::size_t i = 0) const { return args[i]; }
};

/// The rows a list reply holds.
struct Page {
  long long page = 1;
  long long per_page = 0;  ///< 0: every row, as one page
};

/// An unpaged list ignores page and per_page: its clients have no way to send them.
Page pageOf(const Ctx& c) {
  if (!c.paged) return {};
  Page p{1, kDefaultPerPage};
  if (auto v = c.Query("page")) p.page = positive(*v).value_or(1);
  if (auto v = c.Query("per_page"); v && positive(*v)) p.per_page = std::min(*positive(*v), kMaxPerPage);
  return p;
}

/// A list reply: the page's rows as they are, and the pagination block. Every row at once
/// still gets the block, as page 1 of 1 with as many per page as there are rows.
Reply paged(std::string_view message, const std::vector<std::shared_ptr<const std::string>>& rows, Page p) {
  const long long total = static_cast<long long>(rows.size());
  const long long per_page = p.per_page > 0 ? p.per_page : std::max<long long>(total, 1);
  const long long last_page = std::max<long long>(1, (total + per_page - 1) / per_page);
  // Pages far past the end are empty; clamping first keeps the product in range.
  const long long first = std::min(p.page - 1, last_page) * per_page;
  const auto from = rows.begin() + std::min(first, total);
  const auto to = rows.begin() + std::min(first + per_page, total);

  Reply reply;
  reply.body = R"({"success":true,"message":)" + Dump(Json(message)) + R"(,"data":[)";
  reply.rows.assign(from, to);
  reply.tail = R"(],"meta":{"current_page":)" + std::to_string(p.page) + R"(,"per_page":)" + std::to_string(per_page) +
               R"(,"total":)" + std::to_string(total) + R"(,"last_page":)" + std::to_string(last_page) + "}}";
  return reply;
}

template <class Pred>
Reply pagedJson(const Ctx& c, std::string_view message, const std::vector<Json>& records, Pred keep) {
  std::vector<std::shared_ptr<const std::string>> texts;
  for (const Json& r : records)
    if (keep(r)) texts.push_back(std::make_shared<const std::string>(Dump(r)));
  return paged(message, texts, pageOf(c));
}

Reply pagedJson(const Ctx& c, std::string_view message, const std::vector<Json>& records) {
  return pagedJson(c, message, records, [](const Json&) { return true; });
}

/// The record whose member `key` (or one of `keys`) equals `value`.
Json* findBy(std::vector<Json>& records, const std::string& value, std::initializer_list<const char*> keys = {"id"}) {
  for (Json& r : records)
    for (const char* k : keys)
      if (r.contains(k) && r[k].is_string() && r[k].get_ref<const std::string&>() == value) return &r;
  return nullptr;
}

std::string fieldLabel(std::string field) {
  std::replace(field.begin(), field.end(), '_', ' ');
  return field;
}

/// A text member of the body: none when absent or null (or empty and required, which is an error);
/// any other kind of value is an error too.
std::optional<std::string> textField(const Json& body, const std::string& field, bool required, Errors& errors) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
    if (required) errors.Add(field, "The " + fieldLabel(field) + " field is required.");
    return std::nullopt;
  }
  if (!it->is_string()) {
    errors.Add(field, "The " + fieldLabel(field) + " field must be a string.");
    return std::nullopt;
  }
  return it->get<std::string>();
}

// ---- account ---------------------------------------------------------------------------

std::string bearerOf(const std::string& header) {
  if (header.size() < 7 || !iequals(header.substr(0, 7), "bearer ")) return "";
  std::string token = header.substr(7);
  token.erase(0, token.find_first_not_of(' '));
  token.erase(token.find_last_not_of(' ') + 1);
  return token;
}

Reply login(Ctx& c) {
  Errors errors;
  auto email = textField(c.body, "email", true, errors);
  auto password = textField(c.body, "password", true, errors);
  if (errors.Any()) return errors.ToReply();
  if (!iequals(*email, c.w.email) || *password != c.w.password) {
    errors.Add("email", "The provided credentials are incorrect.");
    return errors.ToReply();
  }
  std::string token = c.w.seq.Token();
  c.w.tokens.insert(token);
  return ok("Login successful", {{"user", c.w.user}, {"token", token}, {"token_type", "Bearer"}});
}

Reply logout(Ctx& c) {
  c.w.tokens.erase(bearerOf(c.req.authorization));
  return ok("Logged out successfully", nullptr);
}

Reply user(Ctx& c) { return ok("User retrieved", c.w.user); }

// ---- virtual machines ------------------------------------------------------------------

Vm* findVm(World& w, const std::string& id) {
  for (Vm& vm : w.vms)
    if (vm.id == id) return &vm;
  return nullptr;
}

// A new machine finishes building by the time anyone looks at it again.
void settle(World& w, Vm& vm) {
  if (vm.state == "Creating") SetVmState(vm, "Running", w.clock.Tick());
}

Reply vmList(Ctx& c) {
  const auto state = c.Query("state");
  const auto search = c.Query("search");
  std::vector<std::shared_ptr<const std::string>> rows;
  rows.reserve(c.w.vms.size());
  for (Vm& vm : c.w.vms) {
    settle(c.w, vm);
    if (state && !iequals(vm.state, *state)) continue;
    if (search && !icontains(vm.name, *search)) continue;
    rows.push_back(vm.text);
  }
  Page page = pageOf(c);
  if (c.w.vm_list_all_by_default && !(c.Query("per_page") && positive(*c.Query("per_page")))) page.per_page = 0;
  return paged("Virtual machines retrieved", rows, page);
}

/// Runs `fn` on the machine named by the first path argument, or answers 404.
template <class F>
Reply withVm(Ctx& c, F fn) {
  Vm* vm = findVm(c.w, c.Arg());
  if (!vm) return fail(404, "VM not found.");
  settle(c.w, *vm);
  return fn(*vm);
}

Reply vmGet(Ctx& c) {
  return withVm(c, [](Vm& vm) { return okText(200, "VM retrieved", *vm.text); });
}

Reply vmCreate(Ctx& c) {
  World& w = c.w;
  Errors errors;
  auto name = textField(c.body, "name", true, errors);
  auto region_id = textField(c.body, "region_id", true, errors);
  auto plan_id = textField(c.body, "plan_id", true, errors);
  auto template_id = textField(c.body, "template_id", true, errors);
  auto network_id = textField(c.body, "network_id", false, errors);
  auto ssh_key_id = textField(c.body, "ssh_key_id", false, errors);
  auto hostname = textField(c.body, "hostname", false, errors);
  auto password = textField(c.body, "password", false, errors);

  if (name && name->size() > 64) errors.Add("name", "The name field must not be greater than 64 characters.");
  Json* region = region_id ? findBy(w.regions, *region_id, {"id", "slug"}) : nullptr;
  if (region_id && !region) errors.Add("region_id", "The selected region id is invalid.");
  if (region && (*region)["status"] != "active")
    errors.Add("region_id", "The selected region is not accepting new machines.");
  auto offeredIn = [&](const Json& item) {
    const Json& ids = item["regions"];
    return std::find(ids.begin(), ids.end(), (*region)["id"]) != ids.end();
  };
  Json* plan = plan_id ? findBy(w.plans, *plan_id, {"id", "slug"}) : nullptr;
  if (plan_id && !plan) errors.Add("plan_id", "The selected plan id is invalid.");
  if (plan && region && !offeredIn(*plan))
    errors.Add("plan_id", "The selected plan is not available in the selected region.");
  Json* tmpl = template_id ? findBy(w.templates, *template_id, {"id", "slug"}) : nullptr;
  if (template_id && !tmpl) errors.Add("template_id", "The selected template id is invalid.");
  if (tmpl && region && !offeredIn(*tmpl))
    errors.Add("template_id", "The selected template is not available in the selected region.");
  Json* network = network_id ? findBy(w.networks, *network_id) : nullptr;
  if (network_id && !network) errors.Add("network_id", "The selected network id is invalid.");
  if (network && region && (*network)["region_id"] != (*region)["id"])
    errors.Add("network_id", "The selected network is in another region.");
  Json* key = ssh_key_id ? findBy(w.ssh_keys, *ssh_key_id) : nullptr;
  if (ssh_key_id && !key) errors.Add("ssh_key_id", "The selected ssh key id is invalid.");
  if (password && password->size() < 8) errors.Add("password", "The password field must be at least 8 characters.");
  if (errors.Any()) return errors.ToReply();

  // The root password goes to the machine only; no record keeps or shows it.
  VmDraft draft;
  draft.name = *name;
  draft.hostname = hostname.value_or("");
  draft.state = "Creating";
  draft.region = static_cast<std::size_t>(region - w.regions.data());
  draft.plan = static_cast<std::size_t>(plan - w.plans.data());
  draft.tmpl = static_cast<std::size_t>(tmpl - w.templates.data());
  if (network) draft.network = static_cast<std::size_t>(network - w.networks.data());
  if (key) draft.ssh_keys = {static_cast<std::size_t>(key - w.ssh_keys.data())};
  draft.created_at = w.clock.Tick();
  w.vms.push_back(MakeVm(w, draft));
  return okText(202, "VM creation started", *w.vms.back().text);
}

Reply vmDelete(Ctx& c) {
  World& w = c.w;
  auto it = std::find_if(w.vms.begin(), w.vms.end(), [&](const Vm& vm) { return vm.id == c.Arg(); });
  if (it == w.vms.end()) return fail(404, "VM not found.");
  for (Json& volume : w.volumes)
    if (volume["vm_id"] == it->id) {
      volume["state"] = "available";
      volume["vm_id"] = volume["vm_name"] = volume["mount_point"] = nullptr;
    }
  w.vms.erase(it);
  return ok("VM deletion started", nullptr);
}

struct VmAction {
  const char* endpoint;
  const char* state;
  const char* message;
};
constexpr VmAction kVmActions[] = {
    {"start", "Running", "VM start initiated"},       {"stop", "Stopped", "VM stop initiated"},
    {"restart", "Running", "VM restart initiated"},   {"force-stop", "Stopped", "VM force stop initiated"},
    {"suspend", "Suspended", "VM suspend initiated"}, {"resume", "Running", "VM resume initiated"}};

template <std::size_t I>
Reply vmAction(Ctx& c) {
  return withVm(c, [&](Vm& vm) {
    SetVmState(vm, kVmActions[I].state, c.w.clock.Tick());
    return okText(200, kVmActions[I].message, *vm.text);
  });
}

Reply vmSnapshots(Ctx& c) {
  return withVm(c, [&](Vm& vm) {
    return pagedJson(c, "Snapshots retrieved", c.w.snapshots, [&](const Json& s) { return s["vm_id"] == vm.id; });
  });
}

Reply vmBackups(Ctx& c) {
  return withVm(c, [&](Vm& vm) {
    return pagedJson(c, "Backups retrieved", c.w.backups, [&](const Json& b) { return b["vm_id"] == vm.id; });
  });
}

Reply vmVolumes(Ctx& c) {
  return withVm(c, [&](Vm& vm) {
    return pagedJson(c, "Volumes retrieved", c.w.volumes, [&](const Json& v) { return v["vm_id"] == vm.id; });
  });
}

Reply vmNetworks(Ctx& c) {
  return withVm(c, [&](Vm& vm) {
    const Json record = Json::parse(*vm.text, nullptr, false);
    std::vector<Json> attached;
    for (const Json& nic : record["network_interfaces"])
      if (Json* n = findBy(c.w.networks, nic["network_id"].get<std::string>())) attached.push_back(*n);
    return pagedJson(c, "Networks retrieved", attached);
  });
}

// Stable per-machine numbers for metrics and console links.
std::uint64_t seedOf(const std::string& id) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char ch : id) h = (h ^ ch) * 1099511628211ULL;
  return Mix(h);
}

Reply vmConsole(Ctx& c) {
  return withVm(c, [&](Vm& vm) {
    if (vm.state != "Running") return fail(409, "The VM must be running to open a console.");
    char token[24];
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(seedOf(vm.id)));
    return ok("Console session created", {{"vm_id", vm.id},
                                          {"type", "novnc"},
                                          {"url", "https://console.vorn.example/novnc/" + vm.id + "?token=" + token},
                                          {"expires_at", IsoTime(c.w.clock.Now() + 900)}});
  });
}

Reply vmMetrics(Ctx& c) {
  return withVm(c, [&](Vm& vm) {
    const std::uint64_t s = seedOf(vm.id);
    const bool on = vm.state == "Running";
    const Json& plan = c.w.plans[vm.plan];
    const long long memory = plan["memory"].get<long long>();
    const double cpu = on ? static_cast<double>(s % 900) / 10.0 + 2.5 : 0.0;
    const long long used = on ? memory * static_cast<long long>(20 + s % 60) / 100 : 0;
    return ok("Metrics retrieved", {{"vm_id", vm.id},
                                    {"period", "1h"},
                                    {"interval_seconds", 300},
                                    {"cpu", {{"cores", plan["cpu"]}, {"usage_percent", cpu}}},
                                    {"memory",
                                     {{"total_mb", memory},
                                      {"used_mb", used},
                                      {"usage_percent", static_cast<double>(used * 1000 / memory) / 10.0}}},
                                    {"disk",
                                     {{"read_iops", on ? static_cast<long long>(s % 400) : 0},
                                      {"write_iops", on ? static_cast<long long>((s >> 9) % 300) : 0}}},
                                    {"network",
                                     {{"in_mbps", on ? static_cast<double>((s >> 18) % 5000) / 100.0 : 0.0},
                                      {"out_mbps", on ? static_cast<double>((s >> 30) % 2000) / 100.0 : 0.0}}},
                                    {"uptime_seconds", on ? static_cast<long long>(86400 + s % 2000000) : 0},
                                    {"collected_at", IsoTime(c.w.clock.Now())}});
  });
}

Reply vmBilling(Ctx& c) {
  return withVm(c, [&](Vm& vm) {
    const Json& plan = c.w.plans[vm.plan];
    const std::int64_t period_start = UnixTime(2025, 6, 1);
    const Json record = Json::parse(*vm.text, nullptr, false);
    const long long hours = (c.w.clock.Now() - period_start) / 3600;
    const double hourly = std::stod(plan["hourly_price"].get<std::string>());
    char accrued[32];
    std::snprintf(accrued, sizeof accrued, "%.2f", hourly * static_cast<double>(hours));
    return ok("Billing retrieved", {{"vm_id", vm.id},
                                    {"plan", plan["slug"]},
                                    {"price", plan["price"]},
                                    {"hourly_price", plan["hourly_price"]},
                                    {"currency", "EUR"},
                                    {"billing_cycle", "monthly"},
                                    {"billing_status", record["billing_status"]},
                                    {"period_start", "2025-06-01"},
                                    {"period_end", "2025-06-30"},
                                    {"hours_this_period", hours},
                                    {"accrued", accrued},
                                    {"next_invoice_date", "2025-07-01"}});
  });
}

// ---- infrastructure --------------------------------------------------------------------

template <std::vector<Json> World::*Records>
Reply getRecord(Ctx& c, const char* what, std::initializer_list<const char*> keys = {"id"}) {
  Json* r = findBy(c.w.*Records, c.Arg(), keys);
  if (!r) return fail(404, std::string(what) + " not found.");
  return ok(std::string(what) + " retrieved", *r);
}

/// Catalogue filter: the region given by id or slug; an unknown region matches nothing.
Reply regionFiltered(Ctx& c, std::string_view message, const std::vector<Json>& records) {
  const auto region_id = c.Query("region_id");
  if (!region_id) return pagedJson(c, message, records);
  const Json* region = findBy(c.w.regions, *region_id, {"id", "slug"});
  return pagedJson(c, message, records, [&](const Json& r) {
    return region && std::find(r["regions"].begin(), r["regions"].end(), (*region)["id"]) != r["regions"].end();
  });
}

Reply kubeconfig(Ctx& c) {
  Json* cluster = findBy(c.w.clusters, c.Arg());
  if (!cluster) return fail(404, "Cluster not found.");
  const std::string name = (*cluster)["name"];
  char secret[24];
  std::snprintf(secret, sizeof secret, "%016llx", static_cast<unsigned long long>(seedOf(name)));
  const std::string yaml =
      "apiVersion: v1\nkind: Config\nclusters:\n- cluster:\n    server: " + (*cluster)["endpoint"].get<std::string>() +
      "\n    certificate-authority-data: U0FOREJPWC1DQS1OT1QtQS1SRUFMLUNFUlQ=\n  name: " + name +
      "\ncontexts:\n- context:\n    cluster: " + name + "\n    user: " + name + "-admin\n  name: " + name +
      "\ncurrent-context: " + name + "\nusers:\n- name: " + name + "-admin\n  user:\n    token: sandbox-" + secret +
      "\n";
  return ok("Kubeconfig retrieved", {{"cluster_id", (*cluster)["id"]}, {"name", name}, {"kubeconfig", yaml}});
}

Reply sshKeyCreate(Ctx& c) {
  Errors errors;
  auto name = textField(c.body, "name", true, errors);
  auto key = textField(c.body, "public_key", true, errors);
  if (name && findBy(c.w.ssh_keys, *name, {"name"})) errors.Add("name", "The name has already been taken.");
  static const char* const kTypes[] = {"ssh-ed25519 ",         "ssh-rsa ",
                                       "ecdsa-sha2-nistp256 ", "ecdsa-sha2-nistp384 ",
                                       "ecdsa-sha2-nistp521 ", "sk-ssh-ed25519@openssh.com "};
  std::string type;  // the key's algorithm, without the blank that follows it
  for (std::string_view t : kTypes)
    if (key && key->starts_with(t) && key->size() > t.size()) type = t.substr(0, t.size() - 1);
  if (key && type.empty()) errors.Add("public_key", "The public key must be a valid OpenSSH public key.");
  if (errors.Any()) return errors.ToReply();

  std::uint64_t h = seedOf(*key);
  std::string fingerprint = "SHA256:";
  static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 43; ++i) {
    if (i % 8 == 0) h = Mix(h + static_cast<std::uint64_t>(i));
    fingerprint += kB64[h & 63];
    h >>= 6;
  }
  const std::string short_type = type.starts_with("ssh-") ? type.substr(4) : type;
  c.w.ssh_keys.push_back({{"id", c.w.seq.Uuid()},
                          {"name", *name},
                          {"fingerprint", fingerprint},
                          {"type", short_type},
                          {"public_key", *key},
                          {"created_at", IsoTime(c.w.clock.Tick())}});
  return ok("SSH key added successfully", c.w.ssh_keys.back(), 201);
}

Reply sshKeyDelete(Ctx& c) {
  auto& keys = c.w.ssh_keys;
  auto it = std::find_if(keys.begin(), keys.end(), [&](const Json& k) { return k["id"] == c.Arg(); });
  if (it == keys.end()) return fail(404, "SSH key not found.");
  keys.erase(it);
  return ok("SSH key deleted successfully", nullptr);
}

// ---- billing ---------------------------------------------------------------------------

Reply invoices(Ctx& c) {
  const auto status = c.Query("status");
  return pagedJson(c, "Invoices retrieved", c.w.invoices,
                   [&](const Json& i) { return !status || iequals(i["status"].get<std::string>(), *status); });
}

// ---- tickets ---------------------------------------------------------------------------

Json* findTicket(Ctx& c) { return findBy(c.w.tickets, c.Arg()); }

Json addReply(World& w, Json& ticket, const std::string& message, std::int64_t at) {
  Json reply = {{"id", w.seq.Uuid()},          {"ticket_id", ticket["id"]}, {"message", message},
                {"user_name", w.user["name"]}, {"is_staff", false},         {"created_at", IsoTime(at)}};
  w.replies.push_back(reply);
  ticket["replies_count"] = ticket["replies_count"].get<long long>() + 1;
  ticket["updated_at"] = IsoTime(at);
  return reply;
}

Reply ticketList(Ctx& c) {
  const auto status = c.Query("status");
  return pagedJson(c, "Tickets retrieved", c.w.tickets,
                   [&](const Json& t) { return !status || iequals(t["status"].get<std::string>(), *status); });
}

Reply ticketGet(Ctx& c) {
  Json* ticket = findTicket(c);
  if (!ticket) return fail(404, "Ticket not found.");
  Json out = *ticket;
  out["replies"] = Json::array();
  for (const Json& r : c.w.replies)
    if (r["ticket_id"] == (*ticket)["id"]) out["replies"].push_back(r);
  return ok("Ticket retrieved", out);
}

Reply ticketCreate(Ctx& c) {
  World& w = c.w;
  Errors errors;
  auto subject = textField(c.body, "subject", true, errors);
  auto message = textField(c.body, "message", true, errors);
  auto department_id = textField(c.body, "department_id", false, errors);
  auto priority = textField(c.body, "priority", false, errors);
  if (subject && subject->size() > 255)
    errors.Add("subject", "The subject field must not be greater than 255 characters.");
  Json* dept = department_id ? findBy(w.departments, *department_id) : &w.departments.front();
  if (department_id && !dept) errors.Add("department_id", "The selected department id is invalid.");
  static const char* const kPriorities[] = {"low", "medium", "high", "urgent"};
  if (priority &&
      std::none_of(std::begin(kPriorities), std::end(kPriorities), [&](const char* p) { return *priority == p; }))
    errors.Add("priority", "The selected priority is invalid.");
  if (errors.Any()) return errors.ToReply();

  const std::int64_t now = w.clock.Tick();
  w.tickets.push_back({{"id", w.seq.Uuid()},
                       {"number", 100230 + static_cast<long long>(w.tickets.size())},
                       {"subject", *subject},
                       {"status", "open"},
                       {"priority", priority.value_or("medium")},
                       {"department", (*dept)["name"]},
                       {"department_id", (*dept)["id"]},
                       {"replies_count", 0},
                       {"created_at", IsoTime(now)},
                       {"updated_at", IsoTime(now)}});
  addReply(w, w.tickets.back(), *message, now);
  return ok("Ticket created successfully", w.tickets.back(), 201);
}

Reply ticketReply(Ctx& c) {
  Json* ticket = findTicket(c);
  if (!ticket) return fail(404, "Ticket not found.");
  Errors errors;
  auto message = textField(c.body, "message", true, errors);
  if (errors.Any()) return errors.ToReply();
  if ((*ticket)["status"] == "closed") return fail(409, "This ticket is closed; reopen it to reply.");
  // A customer's reply puts the ticket back in the support team's queue.
  (*ticket)["status"] = "open";
  return ok("Reply added successfully", addReply(c.w, *ticket, *message, c.w.clock.Tick()), 201);
}

template <bool Close>
Reply ticketSetOpen(Ctx& c) {
  Json* ticket = findTicket(c);
  if (!ticket) return fail(404, "Ticket not found.");
  (*ticket)["status"] = Close ? "closed" : "open";
  (*ticket)["updated_at"] = IsoTime(c.w.clock.Tick());
  return ok(Close ? "Ticket closed" : "Ticket reopened", *ticket);
}

Reply ticketReplies(Ctx& c) {
  Json* ticket = findTicket(c);
  if (!ticket) return fail(404, "Ticket not found.");
  const Json id = (*ticket)["id"];
  return pagedJson(c, "Replies retrieved", c.w.replies, [&](const Json& r) { return r["ticket_id"] == id; });
}

// ---- routing ---------------------------------------------------------------------------

using Handler = Reply (*)(Ctx&);

struct Route {
  const char* method;
  const char* path;  ///< "{}" stands for one path segment, handed to the handler decoded
  Handler handler;
  /// A list's reader in vorn, "group name": the list pages only when that command takes
  /// `page` (ListRoutes). None for the other endpoints.
  const char* lister = nullptr;
  bool body = false;  ///< reads a JSON object body
  bool open = false;  ///< needs no token
};

// clang-format off
const Route kRoutes[] = {
    {"POST",   "/api/auth/login", login, nullptr, true, true},
    {"POST",   "/api/auth/logout", logout},
    {"GET",    "/api/user", user},

    {"GET",    "/api/virtual-machines", vmList, "vm list"},
    {"POST",   "/api/virtual-machines", vmCreate, nullptr, true},
    {"GET",    "/api/virtual-machines/{}", vmGet},
    {"DELETE", "/api/virtual-machines/{}", vmDelete},
    {"POST",   "/api/virtual-machines/{}/start", vmAction<0>},
    {"POST",   "/api/virtual-machines/{}/stop", vmAction<1>},
    {"POST",   "/api/virtual-machines/{}/restart", vmAction<2>},
    {"POST",   "/api/virtual-machines/{}/force-stop", vmAction<3>},
    {"POST",   "/api/virtual-machines/{}/suspend", vmAction<4>},
    {"POST",   "/api/virtual-machines/{}/resume", vmAction<5>},
    {"GET",    "/api/virtual-machines/{}/snapshots", vmSnapshots, "vm snapshots"},
    {"GET",    "/api/virtual-machines/{}/backups", vmBackups, "vm backups"},
    {"GET",    "/api/virtual-machines/{}/volumes", vmVolumes, "vm volumes"},
    {"GET",    "/api/virtual-machines/{}/console", vmConsole},
    {"GET",    "/api/virtual-machines/{}/metrics", vmMetrics},
    {"GET",    "/api/virtual-machines/{}/billing", vmBilling},
    {"GET",    "/api/virtual-machines/{}/networks", vmNetworks, "vm networks"},

    {"GET",    "/api/regions", [](Ctx& c) { return pagedJson(c, "Regions retrieved", c.w.regions); }, "region list"},
    {"GET",    "/api/regions/{}", [](Ctx& c) { return getRecord<&World::regions>(c, "Region", {"id", "slug"}); }},
    {"GET",    "/api/plans", [](Ctx& c) { return regionFiltered(c, "Plans retrieved", c.w.plans); }, "plan list"},
    {"GET",    "/api/plans/{}", [](Ctx& c) { return getRecord<&World::plans>(c, "Plan", {"id", "slug"}); }},
    {"GET",    "/api/templates",
     [](Ctx& c) { return regionFiltered(c, "Templates retrieved", c.w.templates); }, "template list"},
    {"GET",    "/api/networks",
     [](Ctx& c) { return pagedJson(c, "Networks retrieved", c.w.networks); }, "network list"},
    {"GET",    "/api/networks/{}", [](Ctx& c) { return getRecord<&World::networks>(c, "Network"); }},
    {"GET",    "/api/block-storage",
     [](Ctx& c) { return pagedJson(c, "Volumes retrieved", c.w.volumes); }, "volume list"},
    {"GET",    "/api/block-storage/{}", [](Ctx& c) { return getRecord<&World::volumes>(c, "Volume"); }},
    {"GET",    "/api/snapshots",
     [](Ctx& c) { return pagedJson(c, "Snapshots retrieved", c.w.snapshots); }, "snapshot list"},
    {"GET",    "/api/backups", [](Ctx& c) { return pagedJson(c, "Backups retrieved", c.w.backups); }, "backup list"},
    {"GET",    "/api/kubernetes-clusters",
     [](Ctx& c) { return pagedJson(c, "Clusters retrieved", c.w.clusters); }, "k8s list"},
    {"GET",    "/api/kubernetes-clusters/{}", [](Ctx& c) { return getRecord<&World::clusters>(c, "Cluster"); }},
    {"GET",    "/api/kubernetes-clusters/{}/kubeconfig", kubeconfig},
    {"GET",    "/api/ssh-keys",
     [](Ctx& c) { return pagedJson(c, "SSH keys retrieved", c.w.ssh_keys); }, "ssh-key list"},
    {"POST",   "/api/ssh-keys", sshKeyCreate, nullptr, true},
    {"DELETE", "/api/ssh-keys/{}", sshKeyDelete},
    {"GET",    "/api/ip-addresses", [](Ctx& c) { return pagedJson(c, "IP addresses retrieved", c.w.ips); }, "ip list"},
    {"GET",    "/api/notifications",
     [](Ctx& c) { return pagedJson(c, "Notifications retrieved", c.w.notifications); }, "notification list"},
    {"GET",    "/api/virtualizor/instances",
     [](Ctx& c) { return pagedJson(c, "VPS instances retrieved", c.w.vps); }, "vps list"},
    {"GET",    "/api/virtualizor/instances/{}", [](Ctx& c) { return getRecord<&World::vps>(c, "VPS instance"); }},

    {"GET",    "/api/billing/balance", [](Ctx& c) { return ok("Balance retrieved", c.w.balance); }},
    {"GET",    "/api/billing/summary", [](Ctx& c) { return ok("Billing summary retrieved", c.w.summary); }},
    {"GET",    "/api/billing/usage",
     [](Ctx& c) { return pagedJson(c, "Usage retrieved", c.w.usage); }, "billing usage"},
    {"GET",    "/api/billing/active-services",
     [](Ctx& c) { return pagedJson(c, "Active services retrieved", c.w.services); }, "billing services"},
    {"GET",    "/api/invoices", invoices, "billing invoices"},
    {"GET",    "/api/invoices/{}", [](Ctx& c) { return getRecord<&World::invoices>(c, "Invoice"); }},
    {"GET",    "/api/payments",
     [](Ctx& c) { return pagedJson(c, "Payments retrieved", c.w.payments); }, "billing payments"},
    {"GET",    "/api/credits", [](Ctx& c) { return ok("Credits retrieved", c.w.credits); }},

    {"GET",    "/api/tickets", ticketList, "ticket list"},
    {"POST",   "/api/tickets", ticketCreate, nullptr, true},
    {"GET",    "/api/tickets/{}", ticketGet},
    {"POST",   "/api/tickets/{}/replies", ticketReply, nullptr, true},
    {"GET",    "/api/tickets/{}/replies", ticketReplies, "ticket replies"},
    {"POST",   "/api/tickets/{}/close", ticketSetOpen<true>},
    {"POST",   "/api/tickets/{}/reopen", ticketSetOpen<false>},
};
// clang-format on

/// Whether the list that `command` reads pages.
bool pages(std::string_view command) {
  for (const ListRoute& list : ListRoutes())
    if (list.command == command) return list.paged;
  return false;
}

/// The route's captures when `segments` fits its path, else none.
std::optional<std::vector<std::string>> match(std::size_t route, const std::vector<std::string>& segments) {
  static const std::vector<std::vector<std::string>> patterns = [] {
    std::vector<std::vector<std::string>> all;
    for (const Route& r : kRoutes) all.push_back(pathSegments(r.path));
    return all;
  }();
  const std::vector<std::string>& pattern = patterns[route];
  if (pattern.size() != segments.size()) return std::nullopt;
  std::vector<std::string> args;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == "{}")
      args.push_back(segments[i]);
    else if (pattern[i] != segments[i])
      return std::nullopt;
  }
  return args;
}

}  // namespace

const std::vector<ListRoute>& ListRoutes() {
  static const std::vector<ListRoute> lists = [] {
    const vorn::Registry registry = vorn::BuildDefaultRegistry();
    std::vector<ListRoute> out;
    for (const Route& route : kRoutes) {
      if (!route.lister) continue;
      ListRoute list{route.path, route.lister};
      const std::string_view command = list.command;
      const std::size_t blank = command.find(' ');
      if (const vorn::Command* cmd = registry.Get(command.substr(0, blank), command.substr(blank + 1))) {
        list.known = true;
        list.paged = std::any_of(cmd->Params.begin(), cmd->Params.end(),
                                 [](const vorn::Param& p) { return p.Name == "page"; });
      }
      out.push_back(std::move(list));
    }
    return out;
  }();
  return lists;
}

std::size_t Reply::Size() const {
  std::size_t size = body.size() + tail.size() + (rows.empty() ? 0 : rows.size() - 1);
  for (const auto& row : rows) size += row->size();
  return size;
}

bool Reply::Write(std::size_t offset, std::size_t size,
                  const std::function<bool(const char*, std::size_t)>& write) const {
  // Small pieces are gathered so that the socket sees large writes.
  std::string buffer;
  constexpr std::size_t kFlushAt = 1 << 16;
  std::size_t pos = 0;  // offset of the current piece within the envelope
  const std::size_t end = offset + size;
  auto piece = [&](std::string_view text) {
    const std::size_t start = pos;
    pos += text.size();
    const std::size_t lo = std::max(start, offset), hi = std::min(pos, end);
    if (lo >= hi) return true;
    buffer.append(text.substr(lo - start, hi - lo));
    if (buffer.size() < kFlushAt) return true;
    const bool ok = write(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  };
  bool ok = piece(body);
  for (std::size_t i = 0; ok && i < rows.size(); ++i) ok = (i == 0 || piece(",")) && piece(*rows[i]);
  ok = ok && piece(tail);
  return ok && (buffer.empty() || write(buffer.data(), buffer.size()));
}

std::string Reply::Text() const {
  std::string text;
  text.reserve(Size());
  Write(0, Size(), [&](const char* data, std::size_t n) {
    text.append(data, n);
    return true;
  });
  return text;
}

Reply Api::Handle(const Request& req) {
  const std::vector<std::string> segments = pathSegments(req.target);
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  const Route* found = nullptr;
  std::vector<std::string> args;
  bool path_known = false;
  for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
    const Route& route = kRoutes[i];
    auto captured = match(i, segments);
    if (!captured) continue;
    path_known = true;
    if (method == route.method) {
      found = &route;
      args = std::move(*captured);
      break;
    }
  }
  if (!found) return path_known ? fail(405, "Method not allowed.") : fail(404, "Not found.");

  std::lock_guard<std::mutex> lock(mu_);
  Ctx ctx{world_, req, std::move(args)};
  ctx.paged = found->lister && pages(found->lister);
  if (!found->open && !world_.tokens.contains(bearerOf(req.authorization))) return fail(401, "Unauthenticated.");
  if (found->body && !req.body.empty()) {
    ctx.body = Json::parse(req.body, nullptr, false);
    if (!ctx.body.is_object()) return fail(400, "The request body must be a JSON object.");
  }
  return found->handler(ctx);
}

}  // namespace sandbox
