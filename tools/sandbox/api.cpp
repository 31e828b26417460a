/*
 * Plays the vorn service's HTTP API against an in-memory World, so that requests can be answered
 * without a real backend. API::Handle matches the request's path and method against kRoutes, then,
 * holding one lock, checks the bearer token, parses the body and runs the route's handler on a Ctx
 * that borrows the World and the Request. Handlers look records up by string id, collect
 * validation failures in Errors, change the World in place and answer through ok, fail or paged. A
 * list reply carries its rows as shared strings between a head and a tail, and Reply::Size, Write
 * and Text treat these pieces as one continuous body. ListRoutes ties the list endpoints to the
 * command registry, which decides whether a list pages.
 */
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

// Used when a paging list gets no usable per_page; larger requests are cut to the maximum below
// rather than refused.
constexpr long long kDefaultPerPage = 15;
constexpr long long kMaxPerPage = 100;

// ---- envelopes -------------------------------------------------------------------------

Reply envelope(int status, std::string body) {
  Reply reply;
  reply.Status = status;
  reply.Body = std::move(body);
  return reply;
}

// Splices `data` into the envelope as it is, so it must already be valid JSON text. That lets a
// machine's stored text be sent without parsing and dumping it again. The message goes through
// Dump to be quoted and escaped.
Reply okText(int status, std::string_view message, const std::string& data) {
  std::string body = R"({"success":true,"message":)";
  body += Dump(JSON(message));
  body += R"(,"data":)";
  body += data;
  body += '}';
  return envelope(status, std::move(body));
}

Reply ok(std::string_view message, const JSON& data, int status = 200) { return okText(status, message, Dump(data)); }

Reply fail(int status, std::string_view message) {
  return envelope(status, Dump(JSON{{"success", false}, {"message", message}}));
}

/// Validation failures, collected per field in the order the fields are checked.
class Errors {
 public:
  void Add(const std::string& field, const std::string& message) {
    // The test must come before j_[field], which creates the member. A field enters order_ once
    // however many messages it collects, so order_.front() stays the first field that failed.
    if (!j_.contains(field)) order_.push_back(field);
    j_[field].push_back(message);
  }
  bool Any() const { return !order_.empty(); }

  /// 422 with the first message, "(and N more errors)" when there are more, and every error.
  Reply ToReply() const {
    // Needs at least one error, since order_.front() on an empty vector is undefined; callers test
    // Any() first. The count is of messages, not fields: one field with two messages gives 2, and
    // the text ends in "(and 1 more error)".
    std::size_t count = 0;
    for (const auto& [field, list] : j_.items()) count += list.size();
    std::string message = j_[order_.front()][0];
    if (count > 1) message += " (and " + std::to_string(count - 1) + (count == 2 ? " more error)" : " more errors)");
    return envelope(422, Dump(JSON{{"success", false}, {"message", message}, {"errors", j_}}));
  }

 private:
  JSON j_ = JSON::object();
  std::vector<std::string> order_;
};

// ---- text helpers ----------------------------------------------------------------------

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, so a char above 0x7F has to pass
  // through unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// An empty needle would match everything, but Ctx::Query already turns an empty parameter into an
// absent one.
bool icontains(std::string_view haystack, std::string_view needle) {
  return lower(haystack).find(lower(needle)) != std::string::npos;
}

// The digit's value, or -1 for any other character, which percentDecode uses to tell a real escape
// from a stray percent sign.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits after the percent sign; "%2F" becomes 2 * 16 + 15 = 47, a
    // slash. A cut-off or malformed one such as "%2" or "%zz" is copied through unchanged, and "+"
    // is not turned into a blank.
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
  // The query and fragment are cut off before splitting, so a slash inside them adds no segment.
  target = target.substr(0, target.find_first_of("?#"));
  std::vector<std::string> segments;
  std::size_t start = 0;
  // Skipping the leading slash makes "/api/user" two segments instead of three with an empty first
  // one. A trailing slash does add an empty last segment, so "/api/user/" has three and does not
  // fit the two-segment route.
  if (!target.empty() && target.front() == '/') start = 1;
  while (true) {
    const std::size_t slash = target.find('/', start);
    // When no slash is left, npos is passed as the length and substr takes the rest of the target.
    segments.push_back(percentDecode(target.substr(start, slash == std::string_view::npos ? slash : slash - start)));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

std::optional<long long> positive(std::string_view s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: from_chars stops at the "x" of "12x", so `end` falls short
  // and the value is refused. Zero, negative numbers, an empty string and values too large for
  // long long give nullopt as well.
  if (ec != std::errc() || end != s.data() + s.size() || v < 1) return std::nullopt;
  return v;
}

// ---- requests --------------------------------------------------------------------------

struct Ctx {
  // Both references are borrowed for the length of one handler call; handlers must not keep the
  // Ctx or pointers into the World beyond it, because the lock is released when Handle returns.
  sandbox::World& World;
  const sandbox::Request& Request;
  std::vector<std::string> Args;  ///< the {} segments of the route, decoded
  JSON Body = JSON::object();
  bool Paged = false;  ///< a list that answers a page at a time; otherwise every item at once

  /// A query parameter; an empty value counts as absent, as filters treat it.
  std::optional<std::string> Query(const std::string& key) const {
    auto it = Request.Query.find(key);
    if (it == Request.Query.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  // The index is not checked, so a handler may ask only for as many arguments as its route has
  // "{}" segments.
  const std::string& Arg(std::size_t i = 0) const { return Args[i]; }
};

/// The rows a list reply holds.
struct Page {
  long long Page = 1;
  long long PerPage = 0;  ///< 0: every row, as one page
};

/// An unpaged list ignores page and per_page: its clients have no way to send them.
Page pageOf(const Ctx& c) {
  // The default Page has PerPage 0, which paged reads as one page holding every row.
  if (!c.Paged) return {};
  Page p{1, kDefaultPerPage};
  // Bad values fall back instead of failing: page=abc gives page 1, per_page=0 keeps 15, and
  // per_page=500 is cut to 100.
  if (auto v = c.Query("page")) p.Page = positive(*v).value_or(1);
  if (auto v = c.Query("per_page"); v && positive(*v)) p.PerPage = std::min(*positive(*v), kMaxPerPage);
  return p;
}

/// A list reply: the page's rows as they are, and the pagination block. Every row at once
/// still gets the block, as page 1 of 1 with as many per page as there are rows.
Reply paged(std::string_view message, const std::vector<std::shared_ptr<const std::string>>& rows, Page p) {
  // With 31 rows and 15 per page, lastPage is (31 + 14) / 15 = 3, and page 3 starts at row 30 and
  // holds one row. Page 9 clamps to min(8, 3) * 15 = 45, which is cut to 31, so it is empty while
  // current_page still says 9. The max with 1 keeps an empty list from dividing by zero and gives
  // it a last page of 1.
  const long long total = static_cast<long long>(rows.size());
  const long long perPage = p.PerPage > 0 ? p.PerPage : std::max<long long>(total, 1);
  const long long lastPage = std::max<long long>(1, (total + perPage - 1) / perPage);
  // Pages far past the end are empty; clamping first keeps the product in range.
  const long long first = std::min(p.Page - 1, lastPage) * perPage;
  const auto from = rows.begin() + std::min(first, total);
  const auto to = rows.begin() + std::min(first + perPage, total);

  // Just the pointers of the chosen slice are copied. The reply shares ownership of the row texts,
  // so they stay alive even if the record is deleted before the reply has been written. The commas
  // between rows are not stored; Reply::Write adds them.
  Reply reply;
  reply.Body = R"({"success":true,"message":)" + Dump(JSON(message)) + R"(,"data":[)";
  reply.Rows.assign(from, to);
  reply.Tail = R"(],"meta":{"current_page":)" + std::to_string(p.Page) + R"(,"per_page":)" + std::to_string(perPage) +
               R"(,"total":)" + std::to_string(total) + R"(,"last_page":)" + std::to_string(lastPage) + "}}";
  return reply;
}

template <class Pred>
Reply pagedJSON(const Ctx& c, std::string_view message, const std::vector<JSON>& records, Pred keep) {
  // Each kept record is dumped even when it falls outside the page, because paged takes the total
  // from the number of rows.
  std::vector<std::shared_ptr<const std::string>> texts;
  for (const JSON& r : records)
    if (keep(r)) texts.push_back(std::make_shared<const std::string>(Dump(r)));
  return paged(message, texts, pageOf(c));
}

Reply pagedJSON(const Ctx& c, std::string_view message, const std::vector<JSON>& records) {
  return pagedJSON(c, message, records, [](const JSON&) { return true; });
}

/// The record whose member `key` (or one of `keys`) equals `value`.
JSON* findBy(std::vector<JSON>& records, const std::string& value, std::initializer_list<const char*> keys = {"id"}) {
  // Members that are missing or not strings are skipped, so a null member such as a detached
  // volume's vm_id cannot match. Records are tried in order and the first hit wins. The pointer
  // goes into the vector and is invalid once that vector grows or loses an element.
  for (JSON& r : records)
    for (const char* k : keys)
      if (r.contains(k) && r[k].is_string() && r[k].get_ref<const std::string&>() == value) return &r;
  return nullptr;
}

std::string fieldLabel(std::string field) {
  // Turns a member name into the words of a message: "ssh_key_id" becomes "ssh key id".
  std::replace(field.begin(), field.end(), '_', ' ');
  return field;
}

/// A text member of the body: none when absent or null (or empty and required, which is an error);
/// any other kind of value is an error too.
std::optional<std::string> textField(const JSON& body, const std::string& field, bool required, Errors& errors) {
  // The body must be a JSON object; Handle sees to that, leaving an empty object when nothing was
  // sent. An empty string counts as absent, so an optional field sent as "" raises no error. Text
  // of blanks alone is not empty and is returned as it is.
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
  // The scheme is seven characters with its blank and is compared without regard to case; "Bearer
  // abc " gives "abc". Any other scheme gives an empty string.
  if (header.size() < 7 || !iequals(header.substr(0, 7), "bearer ")) return "";
  std::string token = header.substr(7);
  // For a token of blanks alone, find_first_not_of gives npos and this erases everything. The next
  // line then computes npos + 1 = 0 and erases nothing more.
  token.erase(0, token.find_first_not_of(' '));
  token.erase(token.find_last_not_of(' ') + 1);
  return token;
}

// The missing-field check must come first, because the comparison dereferences both optionals. A
// wrong email and a wrong password give the same message under "email", so the reply does not tell
// which one failed. The email ignores case, the password does not.
Reply login(Ctx& c) {
  Errors errors;
  auto email = textField(c.Body, "email", true, errors);
  auto password = textField(c.Body, "password", true, errors);
  if (errors.Any()) return errors.ToReply();
  if (!iequals(*email, c.World.Email) || *password != c.World.Password) {
    errors.Add("email", "The provided credentials are incorrect.");
    return errors.ToReply();
  }
  // Each login adds a token and leaves earlier ones valid, so several sessions can be open at
  // once.
  std::string token = c.World.Seq.Token();
  c.World.Tokens.insert(token);
  return ok("Login successful", {{"user", c.World.User}, {"token", token}, {"token_type", "Bearer"}});
}

Reply logout(Ctx& c) {
  // Ends just the session whose token was sent; other tokens stay valid. The route is not Open, so
  // Handle has already found this token in the set.
  c.World.Tokens.erase(bearerOf(c.Request.Authorization));
  return ok("Logged out successfully", nullptr);
}

Reply user(Ctx& c) { return ok("User retrieved", c.World.User); }

// ---- virtual machines ------------------------------------------------------------------

VM* findVM(World& w, const std::string& id) {
  // The pointer goes into World::VMs, so it must not be used after a machine is added or erased.
  for (VM& vm : w.VMs)
    if (vm.ID == id) return &vm;
  return nullptr;
}

// A new machine finishes building by the time anyone looks at it again.
void settle(World& w, VM& vm) {
  // The clock ticks just when the state changes, so looking at a settled machine leaves time
  // alone.
  if (vm.State == "Creating") SetVMState(vm, "Running", w.Clock.Tick());
}

Reply vmList(Ctx& c) {
  const auto state = c.Query("state");
  const auto search = c.Query("search");
  std::vector<std::shared_ptr<const std::string>> rows;
  rows.reserve(c.World.VMs.size());
  for (VM& vm : c.World.VMs) {
    // Settling comes before the filters, so that state=running also finds a machine created a
    // moment ago. Machines that the filters drop are settled too.
    settle(c.World, vm);
    if (state && !iequals(vm.State, *state)) continue;
    if (search && !icontains(vm.Name, *search)) continue;
    rows.push_back(vm.Text);
  }
  Page page = pageOf(c);
  // With this switch on, a missing or unusable per_page gives all rows as one page, while a valid
  // one pages as usual. The page number is kept: page=2 without per_page starts past the single
  // page and holds no rows.
  if (c.World.VMListAllByDefault && !(c.Query("per_page") && positive(*c.Query("per_page")))) page.PerPage = 0;
  return paged("Virtual machines retrieved", rows, page);
}

/// Runs `fn` on the machine named by the first path argument, or answers 404.
template <class F>
Reply withVM(Ctx& c, F fn) {
  // Shared entry of the per-machine endpoints: the machine is settled before `fn` sees it, so `fn`
  // does not meet the Creating state. The reference passed to `fn` is good for this call.
  VM* vm = findVM(c.World, c.Arg());
  if (!vm) return fail(404, "VM not found.");
  settle(c.World, *vm);
  return fn(*vm);
}

Reply vmGet(Ctx& c) {
  return withVM(c, [](VM& vm) { return okText(200, "VM retrieved", *vm.Text); });
}

Reply vmCreate(Ctx& c) {
  World& w = c.World;
  // All checks run before anything is refused, so one reply lists every problem. The lookups leave
  // null pointers behind on failure, and the later checks test for them.
  Errors errors;
  auto name = textField(c.Body, "name", true, errors);
  auto regionID = textField(c.Body, "region_id", true, errors);
  auto planID = textField(c.Body, "plan_id", true, errors);
  auto templateID = textField(c.Body, "template_id", true, errors);
  auto networkID = textField(c.Body, "network_id", false, errors);
  auto sshKeyID = textField(c.Body, "ssh_key_id", false, errors);
  auto hostname = textField(c.Body, "hostname", false, errors);
  auto password = textField(c.Body, "password", false, errors);

  if (name && name->size() > 64) errors.Add("name", "The name field must not be greater than 64 characters.");
  JSON* region = regionID ? findBy(w.Regions, *regionID, {"id", "slug"}) : nullptr;
  if (regionID && !region) errors.Add("region_id", "The selected region id is invalid.");
  if (region && (*region)["status"] != "active")
    errors.Add("region_id", "The selected region is not accepting new machines.");
  // Dereferences `region`, so each use is guarded by `region &&`. With a bad region the plan and
  // template are checked just for existence, which avoids a second error that merely follows from
  // the first.
  auto offeredIn = [&](const JSON& item) {
    const JSON& ids = item["regions"];
    return std::find(ids.begin(), ids.end(), (*region)["id"]) != ids.end();
  };
  JSON* plan = planID ? findBy(w.Plans, *planID, {"id", "slug"}) : nullptr;
  if (planID && !plan) errors.Add("plan_id", "The selected plan id is invalid.");
  if (plan && region && !offeredIn(*plan))
    errors.Add("plan_id", "The selected plan is not available in the selected region.");
  JSON* tmpl = templateID ? findBy(w.Templates, *templateID, {"id", "slug"}) : nullptr;
  if (templateID && !tmpl) errors.Add("template_id", "The selected template id is invalid.");
  if (tmpl && region && !offeredIn(*tmpl))
    errors.Add("template_id", "The selected template is not available in the selected region.");
  JSON* network = networkID ? findBy(w.Networks, *networkID) : nullptr;
  if (networkID && !network) errors.Add("network_id", "The selected network id is invalid.");
  // Compared by the region's id, not by what the client sent, because the client may have named
  // the region by its slug.
  if (network && region && (*network)["region_id"] != (*region)["id"])
    errors.Add("network_id", "The selected network is in another region.");
  JSON* key = sshKeyID ? findBy(w.SSHKeys, *sshKeyID) : nullptr;
  if (sshKeyID && !key) errors.Add("ssh_key_id", "The selected ssh key id is invalid.");
  if (password && password->size() < 8) errors.Add("password", "The password field must be at least 8 characters.");
  if (errors.Any()) return errors.ToReply();

  // The root password goes to the machine only; no record keeps or shows it.
  VMDraft draft;
  // From here region, plan and tmpl are known to be set: a missing or unknown value has added an
  // error and returned above. The optional network and key can still be null.
  draft.Name = *name;
  draft.Hostname = hostname.value_or("");
  draft.State = "Creating";
  // The draft refers to catalogue entries by index, taken as the distance from the start of the
  // vector. With pointers into the same vector, the third region gives 2.
  draft.Region = static_cast<std::size_t>(region - w.Regions.data());
  draft.Plan = static_cast<std::size_t>(plan - w.Plans.data());
  draft.Tmpl = static_cast<std::size_t>(tmpl - w.Templates.data());
  if (network) draft.Network = static_cast<std::size_t>(network - w.Networks.data());
  if (key) draft.SSHKeys = {static_cast<std::size_t>(key - w.SSHKeys.data())};
  draft.CreatedAt = w.Clock.Tick();
  w.VMs.push_back(MakeVM(w, draft));
  // The 202 reply is built from the machine in its Creating state; the next request that reads it
  // through settle turns it to Running.
  return okText(202, "VM creation started", *w.VMs.back().Text);
}

Reply vmDelete(Ctx& c) {
  World& w = c.World;
  auto it = std::find_if(w.VMs.begin(), w.VMs.end(), [&](const VM& vm) { return vm.ID == c.Arg(); });
  if (it == w.VMs.end()) return fail(404, "VM not found.");
  // Volumes outlive their machine: they are detached and become available again. This has to
  // happen before the erase, since it->ID is gone afterwards.
  for (JSON& volume : w.Volumes)
    if (volume["vm_id"] == it->ID) {
      volume["state"] = "available";
      volume["vm_id"] = volume["vm_name"] = volume["mount_point"] = nullptr;
    }
  w.VMs.erase(it);
  return ok("VM deletion started", nullptr);
}

// One power endpoint: the last part of its path, the state it leaves the machine in and the
// message of the reply.
struct VMAction {
  const char* Endpoint;
  const char* State;
  const char* Message;
};
// kRoutes picks entries by position through vmAction<I>, so the order here must match the indices
// there. Moving "stop" from place 1 would make the stop route run another action.
constexpr VMAction kVMActions[] = {
    {"start", "Running", "VM start initiated"},       {"stop", "Stopped", "VM stop initiated"},
    {"restart", "Running", "VM restart initiated"},   {"force-stop", "Stopped", "VM force stop initiated"},
    {"suspend", "Suspended", "VM suspend initiated"}, {"resume", "Running", "VM resume initiated"}};

template <std::size_t I>
Reply vmAction(Ctx& c) {
  return withVM(c, [&](VM& vm) {
    // The new state is set whatever the present one is, so starting a running machine succeeds
    // too. On a machine that was still Creating the clock ticks twice, once in settle and once
    // here.
    SetVMState(vm, kVMActions[I].State, c.World.Clock.Tick());
    return okText(200, kVMActions[I].Message, *vm.Text);
  });
}

Reply vmSnapshots(Ctx& c) {
  // Going through withVM makes an unknown machine answer 404, while a known one without snapshots
  // gives an empty list.
  return withVM(c, [&](VM& vm) {
    return pagedJSON(c, "Snapshots retrieved", c.World.Snapshots, [&](const JSON& s) { return s["vm_id"] == vm.ID; });
  });
}

Reply vmBackups(Ctx& c) {
  return withVM(c, [&](VM& vm) {
    return pagedJSON(c, "Backups retrieved", c.World.Backups, [&](const JSON& b) { return b["vm_id"] == vm.ID; });
  });
}

Reply vmVolumes(Ctx& c) {
  return withVM(c, [&](VM& vm) {
    return pagedJSON(c, "Volumes retrieved", c.World.Volumes, [&](const JSON& v) { return v["vm_id"] == vm.ID; });
  });
}

Reply vmNetworks(Ctx& c) {
  return withVM(c, [&](VM& vm) {
    // The attached networks are found through the machine's own record, so its stored text is
    // parsed back into JSON. An interface whose network no longer exists is left out of the list.
    const JSON record = JSON::parse(*vm.Text, nullptr, false);
    std::vector<JSON> attached;
    for (const JSON& nic : record["network_interfaces"])
      if (JSON* n = findBy(c.World.Networks, nic["network_id"].get<std::string>())) attached.push_back(*n);
    return pagedJSON(c, "Networks retrieved", attached);
  });
}

// Stable per-machine numbers for metrics and console links.
std::uint64_t seedOf(const std::string& id) {
  // Folds the id byte by byte into a 64-bit number; the unsigned overflow wraps by definition. The
  // same id gives the same seed in each run, so the metrics of a machine do not jump between
  // calls.
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char ch : id) h = (h ^ ch) * 1099511628211ULL;
  return Mix(h);
}

Reply vmConsole(Ctx& c) {
  return withVM(c, [&](VM& vm) {
    // Sixteen hex digits and the closing zero need 17 bytes, which fits the 24 of `token`. The
    // link is stated to expire 900 seconds, a quarter of an hour, after the sandbox clock's
    // present time.
    if (vm.State != "Running") return fail(409, "The VM must be running to open a console.");
    char token[24];
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(seedOf(vm.ID)));
    return ok("Console session created", {{"vm_id", vm.ID},
                                          {"type", "novnc"},
                                          {"url", "https://console.vorn.example/novnc/" + vm.ID + "?token=" + token},
                                          {"expires_at", ISOTime(c.World.Clock.Now() + 900)}});
  });
}

Reply vmMetrics(Ctx& c) {
  return withVM(c, [&](VM& vm) {
    // All figures come from this seed, with shifted copies used so that reads, writes and traffic
    // do not move in step. They depend on the id and plan, and drop to zero unless the machine is
    // running; the plan's sizes and the collection time are still reported.
    const std::uint64_t s = seedOf(vm.ID);
    const bool on = vm.State == "Running";
    const JSON& plan = c.World.Plans[vm.Plan];
    const long long memory = plan["memory"].get<long long>();
    // s % 900 gives 0 to 899, so the load lies between 2.5 and 92.4 percent.
    const double cpu = on ? static_cast<double>(s % 900) / 10.0 + 2.5 : 0.0;
    // Between 20 and 79 percent of the plan's memory. With 4096 MB and s % 60 = 30 this is 4096 *
    // 50 / 100 = 2048, and below 2048 * 1000 / 4096 = 500 becomes 50.0 percent. The plan's memory
    // must not be zero, since it is the divisor there.
    const long long used = on ? memory * static_cast<long long>(20 + s % 60) / 100 : 0;
    return ok("Metrics retrieved", {{"vm_id", vm.ID},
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
                                    {"collected_at", ISOTime(c.World.Clock.Now())}});
  });
}

Reply vmBilling(Ctx& c) {
  return withVM(c, [&](VM& vm) {
    const JSON& plan = c.World.Plans[vm.Plan];
    const std::int64_t periodStart = UnixTime(2025, 6, 1);
    const JSON record = JSON::parse(*vm.Text, nullptr, false);
    // Whole hours since the period began; a started hour does not count. After 49 and a half hours
    // at 0.02 an hour, hours is 49 and accrued is "0.98".
    const long long hours = (c.World.Clock.Now() - periodStart) / 3600;
    const double hourly = std::stod(plan["hourly_price"].get<std::string>());
    char accrued[32];
    std::snprintf(accrued, sizeof accrued, "%.2f", hourly * static_cast<double>(hours));
    return ok("Billing retrieved", {{"vm_id", vm.ID},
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

template <std::vector<JSON> World::*Records>
Reply getRecord(Ctx& c, const char* what, std::initializer_list<const char*> keys = {"id"}) {
  // The collection is chosen at compile time by the member pointer, so one function serves each
  // kind of record. Routes that pass "slug" among the keys accept either form in the path.
  JSON* r = findBy(c.World.*Records, c.Arg(), keys);
  if (!r) return fail(404, std::string(what) + " not found.");
  return ok(std::string(what) + " retrieved", *r);
}

/// Catalogue filter: the region given by id or slug; an unknown region matches nothing.
Reply regionFiltered(Ctx& c, std::string_view message, const std::vector<JSON>& records) {
  const auto regionID = c.Query("region_id");
  if (!regionID) return pagedJSON(c, message, records);
  // The parameter may be an id or a slug, but records list region ids, so it is resolved once
  // here. If that fails, `region` is null and the filter keeps nothing, giving an empty list
  // rather than an error.
  const JSON* region = findBy(c.World.Regions, *regionID, {"id", "slug"});
  return pagedJSON(c, message, records, [&](const JSON& r) {
    return region && std::find(r["regions"].begin(), r["regions"].end(), (*region)["id"]) != r["regions"].end();
  });
}

Reply kubeconfig(Ctx& c) {
  JSON* cluster = findBy(c.World.Clusters, c.Arg());
  if (!cluster) return fail(404, "Cluster not found.");
  const std::string name = (*cluster)["name"];
  char secret[24];
  // The token is derived from the cluster's name, so asking again returns the same kubeconfig.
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
  auto name = textField(c.Body, "name", true, errors);
  auto key = textField(c.Body, "public_key", true, errors);
  if (name && findBy(c.World.SSHKeys, *name, {"name"})) errors.Add("name", "The name has already been taken.");
  static const char* const kTypes[] = {"ssh-ed25519 ",         "ssh-rsa ",
                                       "ecdsa-sha2-nistp256 ", "ecdsa-sha2-nistp384 ",
                                       "ecdsa-sha2-nistp521 ", "sk-ssh-ed25519@openssh.com "};
  std::string type;  // the key's algorithm, without the blank that follows it
  for (std::string_view t : kTypes)
    if (key && key->starts_with(t) && key->size() > t.size()) type = t.substr(0, t.size() - 1);
  if (key && type.empty()) errors.Add("public_key", "The public key must be a valid OpenSSH public key.");
  if (errors.Any()) return errors.ToReply();

  // The fingerprint has the familiar look, 43 base64 characters after the prefix, but is drawn
  // from seedOf and is not a SHA-256 of the key. The same key text gives the same fingerprint.
  std::uint64_t h = seedOf(*key);
  std::string fingerprint = "SHA256:";
  static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 43; ++i) {
    // Each character uses 6 bits, so eight use 48 of the 64; mixing again at 0, 8, 16 and so on
    // keeps the number from running out of bits.
    if (i % 8 == 0) h = Mix(h + static_cast<std::uint64_t>(i));
    fingerprint += kB64[h & 63];
    h >>= 6;
  }
  // Shortens "ssh-ed25519" to "ed25519"; the ecdsa and sk- names do not begin with "ssh-" and stay
  // whole.
  const std::string shortType = type.starts_with("ssh-") ? type.substr(4) : type;
  c.World.SSHKeys.push_back({{"id", c.World.Seq.UUID()},
                          {"name", *name},
                          {"fingerprint", fingerprint},
                          {"type", shortType},
                          {"public_key", *key},
                          {"created_at", ISOTime(c.World.Clock.Tick())}});
  return ok("SSH key added successfully", c.World.SSHKeys.back(), 201);
}

Reply sshKeyDelete(Ctx& c) {
  auto& keys = c.World.SSHKeys;
  auto it = std::find_if(keys.begin(), keys.end(), [&](const JSON& k) { return k["id"] == c.Arg(); });
  if (it == keys.end()) return fail(404, "SSH key not found.");
  // Machines are not touched, so deleting a key succeeds even if one was created with it.
  keys.erase(it);
  return ok("SSH key deleted successfully", nullptr);
}

// ---- billing ---------------------------------------------------------------------------

Reply invoices(Ctx& c) {
  const auto status = c.Query("status");
  return pagedJSON(c, "Invoices retrieved", c.World.Invoices,
                   [&](const JSON& i) { return !status || iequals(i["status"].get<std::string>(), *status); });
}

// ---- tickets ---------------------------------------------------------------------------

JSON* findTicket(Ctx& c) { return findBy(c.World.Tickets, c.Arg()); }

// Stores the reply and keeps the ticket's counter and update time in step with it, so replies
// should be added through here. The time is passed in, which lets ticketCreate give the ticket and
// its first message the same stamp.
JSON addReply(World& w, JSON& ticket, const std::string& message, std::int64_t at) {
  JSON reply = {{"id", w.Seq.UUID()},          {"ticket_id", ticket["id"]}, {"message", message},
                {"user_name", w.User["name"]}, {"is_staff", false},         {"created_at", ISOTime(at)}};
  w.Replies.push_back(reply);
  ticket["replies_count"] = ticket["replies_count"].get<long long>() + 1;
  ticket["updated_at"] = ISOTime(at);
  return reply;
}

Reply ticketList(Ctx& c) {
  const auto status = c.Query("status");
  return pagedJSON(c, "Tickets retrieved", c.World.Tickets,
                   [&](const JSON& t) { return !status || iequals(t["status"].get<std::string>(), *status); });
}

Reply ticketGet(Ctx& c) {
  JSON* ticket = findTicket(c);
  if (!ticket) return fail(404, "Ticket not found.");
  // Works on a copy, so that the replies are part of this answer and do not end up stored inside
  // the ticket.
  JSON out = *ticket;
  out["replies"] = JSON::array();
  for (const JSON& r : c.World.Replies)
    if (r["ticket_id"] == (*ticket)["id"]) out["replies"].push_back(r);
  return ok("Ticket retrieved", out);
}

Reply ticketCreate(Ctx& c) {
  World& w = c.World;
  Errors errors;
  auto subject = textField(c.Body, "subject", true, errors);
  auto message = textField(c.Body, "message", true, errors);
  auto departmentID = textField(c.Body, "department_id", false, errors);
  auto priority = textField(c.Body, "priority", false, errors);
  if (subject && subject->size() > 255)
    errors.Add("subject", "The subject field must not be greater than 255 characters.");
  // Without a department the ticket goes to the first one, so the World must hold at least one
  // department.
  JSON* dept = departmentID ? findBy(w.Departments, *departmentID) : &w.Departments.front();
  if (departmentID && !dept) errors.Add("department_id", "The selected department id is invalid.");
  static const char* const kPriorities[] = {"low", "medium", "high", "urgent"};
  if (priority &&
      std::none_of(std::begin(kPriorities), std::end(kPriorities), [&](const char* p) { return *priority == p; }))
    errors.Add("priority", "The selected priority is invalid.");
  if (errors.Any()) return errors.ToReply();

  const std::int64_t now = w.Clock.Tick();
  // The number is worked out from the count before the insert: with 4 tickets stored, the new one
  // gets 100234.
  w.Tickets.push_back({{"id", w.Seq.UUID()},
                       {"number", 100230 + static_cast<long long>(w.Tickets.size())},
                       {"subject", *subject},
                       {"status", "open"},
                       {"priority", priority.value_or("medium")},
                       {"department", (*dept)["name"]},
                       {"department_id", (*dept)["id"]},
                       {"replies_count", 0},
                       {"created_at", ISOTime(now)},
                       {"updated_at", ISOTime(now)}});
  // The opening message is stored as the first reply, which raises replies_count from 0 to 1
  // before the ticket is sent back.
  addReply(w, w.Tickets.back(), *message, now);
  return ok("Ticket created successfully", w.Tickets.back(), 201);
}

Reply ticketReply(Ctx& c) {
  JSON* ticket = findTicket(c);
  if (!ticket) return fail(404, "Ticket not found.");
  Errors errors;
  // The message is validated before the closed check, so an empty reply to a closed ticket answers
  // 422, not 409.
  auto message = textField(c.Body, "message", true, errors);
  if (errors.Any()) return errors.ToReply();
  if ((*ticket)["status"] == "closed") return fail(409, "This ticket is closed; reopen it to reply.");
  // A customer's reply puts the ticket back in the support team's queue.
  (*ticket)["status"] = "open";
  // `ticket` points into Tickets and stays valid here, because addReply grows Replies instead.
  return ok("Reply added successfully", addReply(c.World, *ticket, *message, c.World.Clock.Tick()), 201);
}

template <bool Close>
Reply ticketSetOpen(Ctx& c) {
  // The present status is not checked, so closing a closed ticket succeeds and merely moves
  // updated_at.
  JSON* ticket = findTicket(c);
  if (!ticket) return fail(404, "Ticket not found.");
  (*ticket)["status"] = Close ? "closed" : "open";
  (*ticket)["updated_at"] = ISOTime(c.World.Clock.Tick());
  return ok(Close ? "Ticket closed" : "Ticket reopened", *ticket);
}

Reply ticketReplies(Ctx& c) {
  JSON* ticket = findTicket(c);
  if (!ticket) return fail(404, "Ticket not found.");
  const JSON id = (*ticket)["id"];
  return pagedJSON(c, "Replies retrieved", c.World.Replies, [&](const JSON& r) { return r["ticket_id"] == id; });
}

// ---- routing ---------------------------------------------------------------------------

using Handler = Reply (*)(Ctx&);

// One endpoint. Handle takes the first entry that fits both path and method, so a path may appear
// once per method. Handlers without captures are plain functions or lambdas that turn into
// function pointers.
struct Route {
  const char* Method;
  const char* Path;  ///< "{}" stands for one path segment, handed to the handler decoded
  // Qualified because the member has the same name as the type.
  sandbox::Handler Handler;
  /// A list's reader in vorn, "group name": the list pages only when that command takes
  /// `page` (ListRoutes). None for the other endpoints.
  const char* Lister = nullptr;
  bool Body = false;  ///< reads a JSON object body
  bool Open = false;  ///< needs no token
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

    {"GET",    "/api/regions", [](Ctx& c) { return pagedJSON(c, "Regions retrieved", c.World.Regions); }, "region list"},
    {"GET",    "/api/regions/{}", [](Ctx& c) { return getRecord<&World::Regions>(c, "Region", {"id", "slug"}); }},
    {"GET",    "/api/plans", [](Ctx& c) { return regionFiltered(c, "Plans retrieved", c.World.Plans); }, "plan list"},
    {"GET",    "/api/plans/{}", [](Ctx& c) { return getRecord<&World::Plans>(c, "Plan", {"id", "slug"}); }},
    {"GET",    "/api/templates",
     [](Ctx& c) { return regionFiltered(c, "Templates retrieved", c.World.Templates); }, "template list"},
    {"GET",    "/api/networks",
     [](Ctx& c) { return pagedJSON(c, "Networks retrieved", c.World.Networks); }, "network list"},
    {"GET",    "/api/networks/{}", [](Ctx& c) { return getRecord<&World::Networks>(c, "Network"); }},
    {"GET",    "/api/block-storage",
     [](Ctx& c) { return pagedJSON(c, "Volumes retrieved", c.World.Volumes); }, "volume list"},
    {"GET",    "/api/block-storage/{}", [](Ctx& c) { return getRecord<&World::Volumes>(c, "Volume"); }},
    {"GET",    "/api/snapshots",
     [](Ctx& c) { return pagedJSON(c, "Snapshots retrieved", c.World.Snapshots); }, "snapshot list"},
    {"GET",    "/api/backups", [](Ctx& c) { return pagedJSON(c, "Backups retrieved", c.World.Backups); }, "backup list"},
    {"GET",    "/api/kubernetes-clusters",
     [](Ctx& c) { return pagedJSON(c, "Clusters retrieved", c.World.Clusters); }, "k8s list"},
    {"GET",    "/api/kubernetes-clusters/{}", [](Ctx& c) { return getRecord<&World::Clusters>(c, "Cluster"); }},
    {"GET",    "/api/kubernetes-clusters/{}/kubeconfig", kubeconfig},
    {"GET",    "/api/ssh-keys",
     [](Ctx& c) { return pagedJSON(c, "SSH keys retrieved", c.World.SSHKeys); }, "ssh-key list"},
    {"POST",   "/api/ssh-keys", sshKeyCreate, nullptr, true},
    {"DELETE", "/api/ssh-keys/{}", sshKeyDelete},
    {"GET",    "/api/ip-addresses", [](Ctx& c) { return pagedJSON(c, "IP addresses retrieved", c.World.IPs); }, "ip list"},
    {"GET",    "/api/notifications",
     [](Ctx& c) { return pagedJSON(c, "Notifications retrieved", c.World.Notifications); }, "notification list"},
    {"GET",    "/api/virtualizor/instances",
     [](Ctx& c) { return pagedJSON(c, "VPS instances retrieved", c.World.VPS); }, "vps list"},
    {"GET",    "/api/virtualizor/instances/{}", [](Ctx& c) { return getRecord<&World::VPS>(c, "VPS instance"); }},

    {"GET",    "/api/billing/balance", [](Ctx& c) { return ok("Balance retrieved", c.World.Balance); }},
    {"GET",    "/api/billing/summary", [](Ctx& c) { return ok("Billing summary retrieved", c.World.Summary); }},
    {"GET",    "/api/billing/usage",
     [](Ctx& c) { return pagedJSON(c, "Usage retrieved", c.World.Usage); }, "billing usage"},
    {"GET",    "/api/billing/active-services",
     [](Ctx& c) { return pagedJSON(c, "Active services retrieved", c.World.Services); }, "billing services"},
    {"GET",    "/api/invoices", invoices, "billing invoices"},
    {"GET",    "/api/invoices/{}", [](Ctx& c) { return getRecord<&World::Invoices>(c, "Invoice"); }},
    {"GET",    "/api/payments",
     [](Ctx& c) { return pagedJSON(c, "Payments retrieved", c.World.Payments); }, "billing payments"},
    {"GET",    "/api/credits", [](Ctx& c) { return ok("Credits retrieved", c.World.Credits); }},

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
  // A command that is not in the table, or that the registry does not know, counts as not paging.
  for (const ListRoute& list : ListRoutes())
    if (list.Command == command) return list.Paged;
  return false;
}

/// The route's captures when `segments` fits its path, else none.
std::optional<std::vector<std::string>> match(std::size_t route, const std::vector<std::string>& segments) {
  // The patterns are split once, on first use, and share their index with kRoutes. Literal
  // segments must match exactly and in case; "{}" accepts any segment, so "/api/regions/{}"
  // against "/api/regions/eu" captures "eu".
  static const std::vector<std::vector<std::string>> patterns = [] {
    std::vector<std::vector<std::string>> all;
    for (const Route& r : kRoutes) all.push_back(pathSegments(r.Path));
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
  // Built on first use and kept, since it needs the whole command registry. The initialisation of
  // a function's static is thread-safe, which matters because handlers may be called from several
  // threads.
  static const std::vector<ListRoute> lists = [] {
    const vorn::Registry registry = vorn::BuildDefaultRegistry();
    std::vector<ListRoute> out;
    for (const Route& route : kRoutes) {
      if (!route.Lister) continue;
      ListRoute list{route.Path, route.Lister};
      const std::string_view command = list.Command;
      const std::size_t blank = command.find(' ');
      // "vm list" is split at the blank into group "vm" and name "list". When the registry has no
      // such command, the entry is still listed, with Known and Paged left at their defaults.
      if (const vorn::Command* cmd = registry.Get(command.substr(0, blank), command.substr(blank + 1))) {
        list.Known = true;
        list.Paged = std::any_of(cmd->Params.begin(), cmd->Params.end(),
                                 [](const vorn::Param& p) { return p.Name == "page"; });
      }
      out.push_back(std::move(list));
    }
    return out;
  }();
  return lists;
}

std::size_t Reply::Size() const {
  // The commas that Write puts between rows are counted too: three rows need two, and no rows need
  // none. This must agree with Write, which Text and range offsets rely on.
  std::size_t size = Body.size() + Tail.size() + (Rows.empty() ? 0 : Rows.size() - 1);
  for (const auto& row : Rows) size += row->size();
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
    // Cuts the piece to the wanted range. A row of 4 bytes starting at position 10, with offset 12
    // and size 5, has lo 12 and hi 14, so its last two bytes are taken.
    const std::size_t lo = std::max(start, offset), hi = std::min(pos, end);
    if (lo >= hi) return true;
    buffer.append(text.substr(lo - start, hi - lo));
    // The buffer is flushed after a piece has been added whole, so a single write can be larger
    // than kFlushAt.
    if (buffer.size() < kFlushAt) return true;
    const bool ok = write(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  };
  bool ok = piece(Body);
  for (std::size_t i = 0; ok && i < Rows.size(); ++i) ok = (i == 0 || piece(",")) && piece(*Rows[i]);
  ok = ok && piece(Tail);
  // Whatever is left below the flush size goes out here; a range that holds nothing makes no call
  // to `write`.
  return ok && (buffer.empty() || write(buffer.data(), buffer.size()));
}

std::string Reply::Text() const {
  std::string text;
  // Reserving the exact size first lets the text grow without moving.
  text.reserve(Size());
  Write(0, Size(), [&](const char* data, std::size_t n) {
    text.append(data, n);
    return true;
  });
  return text;
}

Reply API::Handle(const Request& req) {
  const std::vector<std::string> segments = pathSegments(req.Target);
  // HEAD runs the GET handler, so its reply has the same size, and any change the handler makes
  // happens as well.
  const std::string method = req.Method == "HEAD" ? "GET" : req.Method;
  const Route* found = nullptr;
  std::vector<std::string> args;
  bool pathKnown = false;
  // The search goes on after a path that fits with another method, because the same path may be
  // listed again further down. pathKnown then separates 405 from 404. Both are answered before the
  // token is looked at.
  for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
    const Route& route = kRoutes[i];
    auto captured = match(i, segments);
    if (!captured) continue;
    pathKnown = true;
    if (method == route.Method) {
      found = &route;
      args = std::move(*captured);
      break;
    }
  }
  if (!found) return pathKnown ? fail(405, "Method not allowed.") : fail(404, "Not found.");

  // Taken after routing, which reads constant tables alone, and held through the handler. Reading
  // requests need it too, since settle can change a machine during a GET.
  std::lock_guard<std::mutex> lock(mu_);
  Ctx ctx{world_, req, std::move(args)};
  ctx.Paged = found->Lister && pages(found->Lister);
  // Checked before the body is parsed, so a bad token answers 401 even when the body is malformed
  // too.
  if (!found->Open && !world_.Tokens.contains(bearerOf(req.Authorization))) return fail(401, "Unauthenticated.");
  if (found->Body && !req.Body.empty()) {
    // With exceptions turned off, malformed text parses to a discarded value. That is not an
    // object, so it gets the same 400 as an array or a bare number. An empty body keeps the empty
    // object, and the handler reports its required fields as missing.
    ctx.Body = JSON::parse(req.Body, nullptr, false);
    if (!ctx.Body.is_object()) return fail(400, "The request body must be a JSON object.");
  }
  return found->Handler(ctx);
}

}  // namespace sandbox
