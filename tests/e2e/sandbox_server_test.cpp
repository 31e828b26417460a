// vorn-sandbox as its clients see it over HTTP: sign-in and tokens, the reply envelope,
// pagination and filters, and the state that creating, acting on and deleting changes.
#include "sandbox_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/client.h"
#include "commands/command.h"
#include "http_recorder.h"
#include "child_process.h"

namespace vorn::test {
namespace {

using nlohmann::json;

// The account the sandbox accepts from the start. Sign-in sends both values, and the refused cases
// replace or drop them.
constexpr const char* kEmail = "demo@vorn.example";
constexpr const char* kPassword = "demo-password";

// Status 0 stands for no HTTP reply at all; the body is then null. Checking the status first
// therefore tells a lost connection from a wrong answer.
struct Answer {
  int status = 0;
  json body;  ///< discarded when the reply was not JSON
};

/// One HTTP client of a running sandbox, holding the token of its last sign-in.
class Api {
 public:
  // Paths go out just as the tests write them, which matters for the percent-escaped ids in
  // VmLifecycle.
  explicit Api(int port) : http_("127.0.0.1", port) { http_.set_url_encode(false); }

  // The token is a parameter and not read from the member, so a test can send a wrong, revoked or
  // missing one while the kept token stays usable. An empty token leaves the Authorization header
  // out.
  Answer Send(const std::string& method, const std::string& path, const std::string& body, const std::string& token) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.body = body;
    req.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    if (!token.empty()) req.headers.emplace("Authorization", "Bearer " + token);
    auto res = http_.send(req);
    if (!res) return {};
    // The last argument turns parse exceptions off: a reply that is not JSON becomes a discarded
    // value, and the caller still gets its status.
    return {res->status, json::parse(res->body, nullptr, false)};
  }
  Answer Get(const std::string& path) { return Send("GET", path, "", token); }
  // A null `body` means no body and sends zero bytes, where dump() would send the text "null". An
  // empty object is not null and goes out as "{}", which the empty reply case of TicketFlow needs.
  Answer Post(const std::string& path, const json& body = nullptr) {
    return Send("POST", path, body.is_null() ? "" : body.dump(), token);
  }
  Answer Delete(const std::string& path) { return Send("DELETE", path, "", token); }

  /// Signs in as the demo user and keeps the token.
  std::string Login() {
    // Sent without a token, so that signing in never depends on an earlier session.
    Answer a = Send("POST", "/api/auth/login", json{{"email", kEmail}, {"password", kPassword}}.dump(), "");
    // A refused sign-in leaves the former token in place. An empty return value thus shows failure
    // only on an Api that has not signed in before, as in SetUp.
    if (a.status == 200 && a.body["data"]["token"].is_string()) token = a.body["data"]["token"];
    return token;
  }

  /// The id of the first record a list endpoint returns.
  std::string FirstId(const std::string& path) {
    // A failed request or an empty list gives an empty id, before get() could throw on a record
    // that is not there.
    Answer a = Get(path);
    return a.status == 200 && !a.body["data"].empty() ? a.body["data"][0]["id"].get<std::string>() : "";
  }

  // Public because tests hand it to Send for methods and bodies that the short forms do not cover.
  std::string token;

 private:
  httplib::Client http_;
};

// GoogleTest builds a new fixture for each test, so each one has its own sandbox with freshly
// seeded state. The totals below rely on that: 6 machines and 2 SSH keys before a test adds its
// own.
class SandboxServerTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests can take a running
  // server and a live token for granted. TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(server.Started()) << server.Error();
    ASSERT_FALSE(api.Login().empty());
  }
  void TearDown() override { EXPECT_EQ(server.Stop(), 0) << "the sandbox stops cleanly on SIGTERM"; }

  // Must stay above `api`: members are initialised in the order they are declared, and `api` asks
  // the server for its port.
  SandboxServer server;
  Api api{server.Port()};
};

// The defaults are chosen to fail: a reply without "success" reads as true and is reported.
// value() throws on a body that is not an object, so this also demands a JSON object from the
// server.
void ExpectFailure(const Answer& a, int status, const std::string& message, const std::string& context) {
  EXPECT_EQ(a.status, status) << context;
  EXPECT_EQ(a.body.value("success", true), false) << context;
  EXPECT_EQ(a.body.value("message", ""), message) << context;
}

// Two tokens are live here: the one from SetUp in `api.token` and `second`. The test logs out with
// `second` and then needs the other one to show that the logout reached no further.
TEST_F(SandboxServerTest, SignInAndTokens) {
  Answer ok = api.Send("POST", "/api/auth/login", json{{"email", kEmail}, {"password", kPassword}}.dump(), "");
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body["success"], true);
  EXPECT_EQ(ok.body["data"]["user"]["email"], kEmail);
  EXPECT_EQ(ok.body["data"]["user"]["name"], "Demo User");
  const std::string second = ok.body["data"]["token"];
  EXPECT_NE(second, api.token) << "each sign-in gets its own token";

  struct Case {
    // `error_fields` is the complete set of keys expected under "errors", not a selection.
    const char* name;
    json body;
    std::vector<std::string> error_fields;
    std::string message;
  };
  // A wrong password and an unknown address give the same message under the same field, so the
  // reply does not tell which of the two was wrong. With nothing given there are two errors: the
  // message quotes the first, for email, and counts the rest as "(and 1 more error)", in the
  // singular.
  const std::vector<Case> refused = {
      {"wrong password",
       {{"email", kEmail}, {"password", "nope"}},
       {"email"},
       "The provided credentials are incorrect."},
      {"unknown e-mail",
       {{"email", "someone@vorn.example"}, {"password", kPassword}},
       {"email"},
       "The provided credentials are incorrect."},
      {"nothing given", json::object(), {"email", "password"}, "The email field is required. (and 1 more error)"},
      {"password a number",
       {{"email", kEmail}, {"password", 42}},
       {"password"},
       "The password field must be a string."},
  };
  for (const Case& c : refused) {
    Answer a = api.Send("POST", "/api/auth/login", c.body.dump(), "");
    ExpectFailure(a, 422, c.message, c.name);
    ASSERT_TRUE(a.body["errors"].is_object()) << c.name;
    // The size comes before the lookups on purpose: operator[] on a json object that is not const
    // adds a missing key as null, which would change the count. The right size and an array under
    // each expected key together rule out extra fields.
    EXPECT_EQ(a.body["errors"].size(), c.error_fields.size()) << c.name;
    for (const std::string& field : c.error_fields) EXPECT_TRUE(a.body["errors"][field].is_array()) << c.name;
    EXPECT_FALSE(a.body.contains("data")) << c.name;
  }

  // Every endpoint but sign-in wants a live token.
  for (const std::string& token : {std::string(), std::string("not-a-token"), second + "x"})
    ExpectFailure(api.Send("GET", "/api/user", "", token), 401, "Unauthenticated.", "token '" + token + "'");
  ExpectFailure(api.Send("GET", "/api/virtual-machines", "", ""), 401, "Unauthenticated.", "vm list");
  ExpectFailure(api.Send("POST", "/api/auth/logout", "", ""), 401, "Unauthenticated.", "logout");

  // All of these must be strings, so a null phone or company would fail here.
  Answer user = api.Get("/api/user");
  ASSERT_EQ(user.status, 200);
  for (const char* key : {"id", "name", "email", "user_type", "status", "phone", "company", "country", "created_at"})
    EXPECT_TRUE(user.body["data"][key].is_string()) << key;

  // Logging out revokes that token only.
  EXPECT_EQ(api.Send("POST", "/api/auth/logout", "", second).status, 200);
  // The revoked token gets the same answer as the made-up ones above.
  ExpectFailure(api.Send("GET", "/api/user", "", second), 401, "Unauthenticated.", "after logout");
  EXPECT_EQ(api.Get("/api/user").status, 200) << "the other token still works";
}

// Asks for each path once and checks the envelope and the field names, but not the values. A field
// missing here would leave a gap in the output of the command that shows it.
TEST_F(SandboxServerTest, ReadEndpointsCarryTheFieldsCommandsShow) {
  // Ids are looked up from the running sandbox and not written into the table. Each placeholder
  // takes the first record of its list, so the seed needs at least one record of each kind.
  const std::map<std::string, std::string> ids = {
      {"{vm}", api.FirstId("/api/virtual-machines")},
      {"{network}", api.FirstId("/api/networks")},
      {"{volume}", api.FirstId("/api/block-storage")},
      {"{cluster}", api.FirstId("/api/kubernetes-clusters")},
      {"{vps}", api.FirstId("/api/virtualizor/instances")},
      {"{invoice}", api.FirstId("/api/invoices")},
      {"{ticket}", api.FirstId("/api/tickets")},
      {"{plan}", api.FirstId("/api/plans")},
  };
  // `list` selects the expected shape: a list is an array that is not empty and comes with "meta",
  // anything else is a single object without it. `fields` is a minimum, and a reply may hold more.
  struct Case {
    std::string path;
    bool list;
    std::vector<std::string> fields;
  };
  const std::vector<std::string> vm_get = {"id",        "name",       "slug",      "state", "hostname",
                                           "public_ip", "private_ip", "vm_id",     "price", "billing_status",
                                           "is_locked", "created_at", "updated_at"};
  const std::vector<Case> cases = {
      {"/api/virtual-machines",
       true,
       {"id", "name", "state", "public_ip", "private_ip", "slug", "price", "created_at"}},
      {"/api/virtual-machines/{vm}", false, vm_get},
      {"/api/virtual-machines/{vm}/snapshots", true, {"id", "name", "state", "created_at"}},
      {"/api/virtual-machines/{vm}/backups", true, {"id", "name", "state", "created_at"}},
      {"/api/virtual-machines/{vm}/volumes", true, {"id", "name", "state", "size", "created_at"}},
      {"/api/virtual-machines/{vm}/networks", true, {"id", "name", "state", "type", "cidr"}},
      {"/api/virtual-machines/{vm}/console", false, {"url"}},
      {"/api/virtual-machines/{vm}/metrics", false, {"cpu", "memory"}},
      {"/api/virtual-machines/{vm}/billing", false, {"price", "billing_status"}},
      {"/api/regions", true, {"id", "name", "slug", "country", "status"}},
      {"/api/regions/ams1", false, {"id", "name", "slug"}},
      {"/api/plans", true, {"id", "name", "slug", "cpu", "memory", "disk", "price"}},
      {"/api/plans/{plan}", false, {"id", "name", "price"}},
      {"/api/templates", true, {"id", "name", "os_type", "status"}},
      {"/api/networks", true, {"id", "name", "state", "type", "cidr", "region"}},
      {"/api/networks/{network}", false, {"id", "cidr"}},
      {"/api/block-storage", true, {"id", "name", "state", "size", "vm_name", "created_at"}},
      {"/api/block-storage/{volume}", false, {"id", "size"}},
      {"/api/snapshots", true, {"id", "name", "state", "type", "created_at"}},
      {"/api/backups", true, {"id", "name", "state", "size", "created_at"}},
      {"/api/kubernetes-clusters", true, {"id", "name", "state", "version", "node_count", "created_at"}},
      {"/api/kubernetes-clusters/{cluster}", false, {"id", "version"}},
      {"/api/kubernetes-clusters/{cluster}/kubeconfig", false, {"kubeconfig"}},
      {"/api/ssh-keys", true, {"id", "name", "fingerprint", "created_at"}},
      {"/api/ip-addresses", true, {"id", "address", "state", "type", "vm_name"}},
      {"/api/notifications", true, {"id", "type", "message", "read_at", "created_at"}},
      {"/api/virtualizor/instances", true, {"id", "name", "state", "hostname", "ip_address", "created_at"}},
      {"/api/virtualizor/instances/{vps}", false, {"id", "hostname"}},
      {"/api/billing/balance", false, {"balance", "currency"}},
      {"/api/billing/summary", false, {"currency"}},
      {"/api/billing/usage", true, {"amount"}},
      {"/api/billing/active-services", true, {"id", "name", "type", "status", "price", "billing_cycle", "renew_at"}},
      {"/api/invoices", true, {"id", "status", "total", "currency", "due_date", "created_at"}},
      {"/api/invoices/{invoice}", false, {"id", "total", "items"}},
      {"/api/payments", true, {"id", "amount", "status", "method", "created_at"}},
      {"/api/credits", false, {"balance"}},
      {"/api/tickets", true, {"id", "subject", "status", "priority", "department", "created_at"}},
      {"/api/tickets/{ticket}", false, {"id", "subject", "status", "replies"}},
      {"/api/tickets/{ticket}/replies", true, {"id", "message", "user_name", "created_at"}},
  };
  for (const Case& c : cases) {
    // Works on a copy because the table is const. For example, "/api/tickets/{ticket}/replies"
    // gets the first ticket's id in place of the braces and the word between them.
    std::string path = c.path;
    for (const auto& [placeholder, id] : ids)
      if (auto at = path.find(placeholder); at != std::string::npos) path.replace(at, placeholder.size(), id);
    Answer a = api.Get(path);
    ASSERT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.body["success"], true) << path;
    EXPECT_TRUE(a.body["message"].is_string()) << path;
    const json& data = a.body["data"];
    std::vector<json> records;
    if (c.list) {
      ASSERT_TRUE(data.is_array() && !data.empty()) << path;
      for (const char* key : {"current_page", "per_page", "total", "last_page"})
        EXPECT_TRUE(a.body["meta"][key].is_number_integer()) << path << " meta " << key;
      records.assign(data.begin(), data.end());
    } else {
      ASSERT_TRUE(data.is_object()) << path;
      // Uses contains() because looking up "meta" with operator[] would add the very key that must
      // be absent.
      EXPECT_FALSE(a.body.contains("meta")) << path;
      // A single object becomes a list of one, so the loop below serves both shapes.
      records.push_back(data);
    }
    // Looks at each record and not just the first. contains() is also true for a null value, so a
    // field such as read_at may be present and empty.
    for (const json& r : records)
      for (const std::string& field : c.fields) EXPECT_TRUE(r.contains(field)) << path << " lacks " << field;
  }
}

// The rows spell out the paging rules: 15 per page by default, 100 at most, and a value that is no
// number, zero or too large for an integer falls back to the default. last_page rounds up, so 6
// machines at 4 per page give 2. A page past the end keeps its number and has no rows.
TEST_F(SandboxServerTest, PaginationMeta) {
  struct Case {
    // Appended to the path as it stands, so it brings its own question mark.
    const char* query;
    int current_page, per_page, total, last_page;
    // The length of "data" on this page, as opposed to `total`, which counts the matches on all
    // pages. With 4 per page, page 2 has 2 rows of a total of 6.
    std::size_t rows;
  };
  // Six machines are seeded.
  const std::vector<Case> cases = {
      {"", 1, 15, 6, 1, 6},
      {"?per_page=4", 1, 4, 6, 2, 4},
      {"?per_page=4&page=2", 2, 4, 6, 2, 2},
      {"?per_page=4&page=9", 9, 4, 6, 2, 0},
      {"?per_page=1000", 1, 100, 6, 1, 6},
      {"?per_page=abc&page=0", 1, 15, 6, 1, 6},
      {"?page=99999999999999999999", 1, 15, 6, 1, 6},
      {"?state=Stopped&per_page=1", 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    Answer a = api.Get(std::string("/api/virtual-machines") + c.query);
    ASSERT_EQ(a.status, 200) << c.query;
    const json& meta = a.body["meta"];
    EXPECT_EQ(meta["current_page"], c.current_page) << c.query;
    EXPECT_EQ(meta["per_page"], c.per_page) << c.query;
    EXPECT_EQ(meta["total"], c.total) << c.query;
    EXPECT_EQ(meta["last_page"], c.last_page) << c.query;
    EXPECT_EQ(a.body["data"].size(), c.rows) << c.query;
  }
  // Pages do not overlap and together hold every machine once.
  std::vector<std::string> seen;
  for (int page = 1; page <= 2; ++page) {
    const json rows = api.Get("/api/virtual-machines?per_page=4&page=" + std::to_string(page)).body["data"];
    for (const json& vm : rows) seen.push_back(vm["id"]);
  }
  // std::unique finds only neighbours that are equal, hence the sort. It returns end() when there
  // was no duplicate, and the count of 6 (4 + 2) then shows that none is missing.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), 6u);
}

/// A list command of vorn's command table and the path it requests, "{}" standing for its id.
struct ListCommand {
  std::string name;  ///< "ssh-key list"
  std::string path;
  bool paged;                            ///< the command takes page=
  std::optional<ValueSource> idSource;  ///< where its id comes from, when it has one
};

// Finds out the paths by running each list command against a recorder and reading back what it
// asked for, so the sandbox is tested against the commands themselves and not a second table. The
// result of the fetch is dropped.
std::vector<ListCommand> listCommands(const Registry& registry) {
  HttpRecorder recorder;  // answers nothing useful: only the request's path counts
  Client client = NewClient(recorder.URL(), "token");
  std::vector<ListCommand> lists;
  for (const std::string& group : registry.Groups()) {
    for (const Command* command : registry.Commands(group)) {
      // Commands without a Fetch are not counted as lists and are left out.
      if (!command->Fetch) continue;
      ListCommand list{std::string(command->Group) + " " + std::string(command->Name), "", false, std::nullopt};
      // A "page" parameter marks the command as paged. An "id" parameter that names a source of
      // values tells which other list supplies the ids.
      for (const Param& p : command->Params) {
        if (p.Name == "page") list.paged = true;
        if (p.Name == "id" && p.Values) list.idSource = *p.Values;
      }
      (void)command->Fetch(*command, client, {{"id", "ID"}});
      // back() is the request just made, so this needs a Fetch that sends at least one. The path
      // comes without its query.
      std::string path = recorder.Requests().back().Path;
      // The made-up id "ID" becomes the placeholder: "/api/tickets/ID/replies" turns into
      // "/api/tickets/{}/replies". The + 1 keeps the slash, and 2 is the length of "ID".
      if (auto at = path.find("/ID"); at != std::string::npos) path.replace(at + 1, 2, "{}");
      list.path = path;
      lists.push_back(list);
    }
  }
  return lists;
}

// Asks each list for page 2 with one item per page, then compares the reply with what its command
// can do. A list whose command has no page parameter must come whole, or its user could never see
// the rest.
TEST_F(SandboxServerTest, ListsPageOnlyWhereTheirCommandTakesPage) {
  const Registry registry = BuildDefaultRegistry();
  const std::vector<ListCommand> lists = listCommands(registry);
  // Guards against an empty or shortened command table, with which the loop below would pass
  // without checking much.
  ASSERT_GE(lists.size(), 20u);
  // Turns the source of an id, a group and a command name, into the path of that list. An empty
  // string means that no list has that name.
  auto pathOf = [&](const ValueSource& source) {
    for (const ListCommand& list : lists)
      if (list.name == std::string(source.Group) + " " + std::string(source.Name)) return list.path;
    return std::string();
  };

  std::size_t longestWhole = 0;
  std::set<std::string> paged;
  for (const ListCommand& list : lists) {
    // A list of one item looks the same paged or whole: of the ids its id can take, ask with
    // the one whose list is longest.
    std::vector<std::string> paths = {list.path};
    // The owners are the records whose ids fit into this path. Asking for 100 of them, the largest
    // page the sandbox gives, keeps the default of 15 from hiding the owner with the longest list.
    if (list.idSource) {
      paths.clear();
      const json owners = api.Get(pathOf(*list.idSource) + "?per_page=100").body["data"];
      ASSERT_TRUE(owners.is_array() && !owners.empty()) << list.name;
      for (const json& row : owners) {
        std::string path = list.path;
        // replace() changes `path` and returns it, so a fresh copy of the pattern is needed for
        // each owner.
        paths.push_back(path.replace(path.find("{}"), 2, row["id"].get<std::string>()));
      }
    }
    Answer answer;
    for (const std::string& path : paths) {
      Answer a = api.Get(path + "?page=2&per_page=1");
      ASSERT_EQ(a.status, 200) << list.name << ": " << path;
      // Status 0 marks that no answer has been kept yet, so the first one is taken whatever its
      // total. After that only a larger total replaces it.
      if (answer.status == 0 || a.body["meta"]["total"] > answer.body["meta"]["total"]) answer = a;
    }
    const json& meta = answer.body["meta"];
    ASSERT_TRUE(meta["total"].is_number_integer()) << list.name;
    const int total = meta["total"];
    EXPECT_GE(total, 2) << list.name << ": too few seeded items to tell a page from the whole list";
    // With a total of 3, a paged list answers page 2 of 3 with one row. A whole list ignores both
    // parameters and answers page 1 of 1 with per_page 3 and all three rows.
    if (list.paged) {
      // Path and command name joined in the form that the help lines are brought into below, so
      // that the two sets can be compared.
      paged.insert(list.path + " " + list.name);
      EXPECT_EQ(meta, (json{{"current_page", 2}, {"per_page", 1}, {"total", total}, {"last_page", total}}))
          << list.name;
      EXPECT_EQ(answer.body["data"].size(), 1u) << list.name;
    } else {
      EXPECT_EQ(meta, (json{{"current_page", 1}, {"per_page", total}, {"total", total}, {"last_page", 1}}))
          << list.name << ": its command cannot ask for a second page";
      EXPECT_EQ(answer.body["data"].size(), static_cast<std::size_t>(total)) << list.name;
      longestWhole = std::max(longestWhole, answer.body["data"].size());
    }
  }
  // 15 is the default page size. Without a longer list among the whole ones, a sandbox that cut
  // them at the default would go unnoticed.
  EXPECT_GT(longestWhole, 15u) << "some seeded list that comes whole is longer than a page";
  EXPECT_FALSE(paged.empty());

  // --help names the paged lists, with the paths they answer on.
  ProcessOptions options;
  // Runs the sandbox's own program for its help text; the server of the fixture is not involved.
  options.Program = SandboxProgram();
  ProcessResult help = RunProcess({"--help"}, options);
  ASSERT_EQ(help.Status, 0);
  std::set<std::string> helped;
  std::istringstream lines(help.Out);
  for (std::string line; std::getline(lines, line);) {
    // Lines that do not start with "  GET " are other help text. The prefix is 6 characters long,
    // which is what substr(6) drops below.
    if (line.rfind("  GET ", 0) != 0) continue;
    std::istringstream words(line.substr(6));
    std::string path, word, name;
    // The first word is the path and the rest is the command name. Joining the words again with
    // single blanks makes the comparison independent of how the help aligns its columns.
    words >> path;
    while (words >> word) name += (name.empty() ? "" : " ") + word;
    helped.insert(path + " " + name);
  }
  // Equality works both ways: a paged list missing from the help fails, and so does a line for a
  // list that is not paged.
  EXPECT_EQ(helped, paged) << help.Out;
}

// Not a fixture test, because the server needs its own arguments. It therefore signs in and stops
// the server itself.
TEST(SandboxServerBench, GeneratedMachinesComeOnOnePage) {
  SandboxServer server({"--vms", "40"});
  ASSERT_TRUE(server.Started()) << server.Error();
  Api api(server.Port());
  ASSERT_FALSE(api.Login().empty());

  Answer all = api.Get("/api/virtual-machines");
  ASSERT_EQ(all.status, 200);
  // 6 seeded machines and 40 generated ones. No per_page is given, and yet all 46 come at once
  // where the plain sandbox would stop at 15.
  EXPECT_EQ(all.body["data"].size(), 46u);
  EXPECT_EQ(all.body["meta"], (json{{"current_page", 1}, {"per_page", 46}, {"total", 46}, {"last_page", 1}}));
  // A benchmark's megabytes depend on realistic records: about 3.5 KB each.
  for (const json& vm : all.body["data"]) {
    // The size of the record as compact JSON, without the whitespace of indented output.
    const std::size_t size = vm.dump().size();
    EXPECT_GT(size, 3000u) << vm["name"];
    EXPECT_LT(size, 4500u) << vm["name"];
  }
  EXPECT_EQ(api.Get("/api/virtual-machines?per_page=10").body["data"].size(), 10u) << "per_page still applies";
  EXPECT_EQ(server.Stop(), 0);
}

// Works out the expected result from the unfiltered list: `keep` restates the filter in C++, and
// the filtered reply must have as many records as `keep` accepts, all of them accepted too.
// Neither request sets per_page, so on a paged list the seeded records have to fit on the default
// page.
TEST_F(SandboxServerTest, FiltersNarrowLists) {
  using Check = std::function<bool(const json&)>;
  struct Case {
    std::string path;
    Check keep;
  };
  // The id the endpoint reports for lon1. Plans and templates list the regions they are offered in
  // by this id.
  const std::string lon1 = api.Get("/api/regions/lon1").body["data"]["id"];
  auto regionOffered = [&](const json& r) {
    return std::find(r["regions"].begin(), r["regions"].end(), lon1) != r["regions"].end();
  };
  // "running" must find "Running" and "WEB" must find "web", so these filters ignore case. The two
  // region rows show that region_id takes both the word lon1 and the reported id.
  const std::vector<Case> cases = {
      {"/api/virtual-machines?state=running", [](const json& r) { return r["state"] == "Running"; }},
      {"/api/virtual-machines?search=WEB",
       [](const json& r) { return r["name"].get<std::string>().find("web") != std::string::npos; }},
      {"/api/tickets?status=closed", [](const json& r) { return r["status"] == "closed"; }},
      {"/api/invoices?status=paid", [](const json& r) { return r["status"] == "paid"; }},
      {"/api/plans?region_id=lon1", regionOffered},
      {"/api/templates?region_id=" + lon1, regionOffered},
  };
  for (const Case& c : cases) {
    // Cuts the query off: "/api/plans?region_id=lon1" gives "/api/plans".
    const std::string base = c.path.substr(0, c.path.find('?'));
    const json everything = api.Get(base).body["data"];
    const json filtered = api.Get(c.path).body["data"];
    std::size_t expected = 0;
    for (const json& r : everything) expected += c.keep(r) ? 1 : 0;
    // A filter that matched nothing, or everything, would prove little: one that always returns an
    // empty list or ignores its parameter could pass. These two checks keep the seed useful.
    EXPECT_GT(expected, 0u) << c.path << ": the seed should have matches";
    EXPECT_LT(expected, everything.size()) << c.path << ": the seed should have non-matches";
    EXPECT_EQ(filtered.size(), expected) << c.path;
    for (const json& r : filtered) EXPECT_TRUE(c.keep(r)) << c.path << ": " << r.dump();
  }
  // An unknown region is not an error for a filter; it simply matches nothing.
  EXPECT_TRUE(api.Get("/api/plans?region_id=nowhere").body["data"].empty());
  EXPECT_EQ(api.Get("/api/virtual-machines?state=").body["data"].size(), 6u) << "an empty filter is no filter";
}

// Follows one machine from creation to deletion. The steps build on each other: the total goes
// from 6 to 7 and back to 6, and each action starts in the state that the one before it left.
TEST_F(SandboxServerTest, VmLifecycle) {
  const json body = {{"name", "app-1"},
                     {"region_id", "ams1"},
                     {"plan_id", "std-1"},
                     {"template_id", "debian-12"},
                     {"password", "correct horse"}};
  Answer created = api.Post("/api/virtual-machines", body);
  // 202 and not 201: the machine is accepted but not ready, and its state in this reply is still
  // "Creating".
  ASSERT_EQ(created.status, 202);
  EXPECT_EQ(created.body["message"], "VM creation started");
  EXPECT_EQ(created.body["data"]["name"], "app-1");
  EXPECT_EQ(created.body["data"]["state"], "Creating");
  // Searches the whole reply as text, so the password would be found under any key.
  EXPECT_EQ(created.body.dump().find("correct horse"), std::string::npos) << "the root password is never echoed";
  const std::string id = created.body["data"]["id"];
  const std::string path = "/api/virtual-machines/" + id;
  EXPECT_EQ(api.Get("/api/virtual-machines").body["meta"]["total"], 7);
  EXPECT_EQ(api.Get(path).body["data"]["state"], "Running") << "built by the next read";

  struct Action {
    const char* name;
    const char* state;
    const char* message;
  };
  // The order matters: from Running it goes to Stopped, Running, Suspended, Running, Stopped and
  // back to Running. Each action thus has a state to change, and the filter check after the loop
  // relies on the last one being Running.
  const std::vector<Action> actions = {{"stop", "Stopped", "VM stop initiated"},
                                       {"start", "Running", "VM start initiated"},
                                       {"suspend", "Suspended", "VM suspend initiated"},
                                       {"resume", "Running", "VM resume initiated"},
                                       {"force-stop", "Stopped", "VM force stop initiated"},
                                       {"restart", "Running", "VM restart initiated"}};
  for (const Action& action : actions) {
    Answer a = api.Post(path + "/" + action.name);
    EXPECT_EQ(a.status, 200) << action.name;
    EXPECT_EQ(a.body["message"], action.message) << action.name;
    // Reads the machine again, so the check covers the stored state and not what the action's
    // reply says.
    EXPECT_EQ(api.Get(path).body["data"]["state"], action.state) << action.name;
    ExpectFailure(api.Post("/api/virtual-machines/no-such-vm/" + std::string(action.name)), 404, "VM not found.",
                  action.name);
  }
  // Both filters apply together, and only the new machine is named "app-" something.
  EXPECT_EQ(api.Get("/api/virtual-machines?state=running&search=app-").body["meta"]["total"], 1);

  // Ids arrive percent-escaped; each segment is decoded on its own.
  std::string escaped;
  // Escapes each byte of the id, even those that need no escaping: "a" becomes "%61". The loop
  // variable is unsigned so that a byte above 127 would still print as two digits; three
  // characters and the terminator fill `hex`.
  for (unsigned char ch : id) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", ch);
    escaped += hex;
  }
  EXPECT_EQ(api.Get("/api/virtual-machines/" + escaped).body["data"]["id"], id);
  // The escaped slash stays inside its segment, so this is a lookup of the id "a/b" that finds no
  // machine. The plain slash on the next line makes two segments, which match no endpoint, hence
  // the different message.
  ExpectFailure(api.Get("/api/virtual-machines/a%2Fb"), 404, "VM not found.", "escaped slash");
  ExpectFailure(api.Get("/api/virtual-machines/a/b"), 404, "Not found.", "two segments");
  ExpectFailure(api.Send("PUT", path, "{}", api.token), 405, "Method not allowed.", "PUT");

  // Deletion takes effect at once: the next read and a second delete both answer 404, and the
  // total is back at the seeded 6.
  Answer deleted = api.Delete(path);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body["success"], true);
  ExpectFailure(api.Get(path), 404, "VM not found.", "after delete");
  ExpectFailure(api.Delete(path), 404, "VM not found.", "second delete");
  EXPECT_EQ(api.Get("/api/virtual-machines").body["meta"]["total"], 6);
}

TEST_F(SandboxServerTest, VmCreateValidation) {
  // A request with nothing wrong in it. Nearly all cases change a single field of it, so the error
  // can be put down to that field.
  const json good = {{"name", "x"}, {"region_id", "ams1"}, {"plan_id", "std-1"}, {"template_id", "debian-12"}};
  // Copies `good` first, so the cases do not affect each other. It returns text because the table
  // also holds bodies written by hand.
  auto with = [&](const char* key, const json& value) {
    json body = good;
    body[key] = value;
    return body.dump();
  };
  auto without = [&](const char* key) {
    json body = good;
    body.erase(key);
    return body.dump();
  };
  struct Case {
    const char* name;
    std::string body;
    // In the order in which the server reports them: the first one supplies the text of "message".
    std::vector<std::string> fields;
  };
  // The last rows are about combinations and types: cpu-8 is refused under plan_id because the
  // chosen region does not offer it, while sgp1 is refused under region_id itself.
  const std::vector<Case> cases = {
      {"empty", "{}", {"name", "region_id", "plan_id", "template_id"}},
      {"no name", without("name"), {"name"}},
      {"empty name", with("name", ""), {"name"}},
      {"no template", without("template_id"), {"template_id"}},
      {"unknown region", with("region_id", "mars1"), {"region_id"}},
      {"unknown plan", with("plan_id", "huge"), {"plan_id"}},
      {"unknown template", with("template_id", "os2"), {"template_id"}},
      {"plan not offered there", with("plan_id", "cpu-8"), {"plan_id"}},
      {"region in maintenance", with("region_id", "sgp1"), {"region_id"}},
      {"unknown network", with("network_id", "nope"), {"network_id"}},
      {"name not text", with("name", 5), {"name"}},
  };
  for (const Case& c : cases) {
    // Uses Send because `body` is already serialised; Post would take the string as a JSON value
    // and quote it.
    Answer a = api.Send("POST", "/api/virtual-machines", c.body, api.token);
    EXPECT_EQ(a.status, 422) << c.name;
    EXPECT_EQ(a.body["success"], false) << c.name;
    std::vector<std::string> fields;
    for (const auto& [field, messages] : a.body["errors"].items()) {
      fields.push_back(field);
      EXPECT_TRUE(messages.is_array() && !messages.empty()) << c.name;
    }
    // Sorted in a copy, since `c.fields` must keep its order for the message check below.
    std::vector<std::string> expected = c.fields;
    std::sort(expected.begin(), expected.end());  // json objects here keep their keys sorted
    EXPECT_EQ(fields, expected) << c.name;
    // For "empty" four fields fail, so the message is the error for "name" followed by " (and 3
    // more errors)". With one failing field nothing is added.
    const std::string more =
        c.fields.size() > 1 ? " (and " + std::to_string(c.fields.size() - 1) + " more errors)" : "";
    EXPECT_EQ(a.body["message"], a.body["errors"][c.fields.front()][0].get<std::string>() + more) << c.name;
  }
  // The first body is broken JSON, the other two are valid JSON of the wrong kind. All three get
  // 400, apart from the 422 for an object with wrong fields.
  for (const char* bad : {"{", "[1,2]", "\"text\""})
    ExpectFailure(api.Send("POST", "/api/virtual-machines", bad, api.token), 400,
                  "The request body must be a JSON object.", bad);
  EXPECT_EQ(api.Get("/api/virtual-machines").body["meta"]["total"], 6) << "nothing was created";
}

// Takes one ticket through open, closed and open again, and checks that replies are taken only
// while it is open.
TEST_F(SandboxServerTest, TicketFlow) {
  Answer missing = api.Post("/api/tickets", {{"subject", "Hello"}});
  ExpectFailure(missing, 422, "The message field is required.", "no message");
  EXPECT_TRUE(missing.body["errors"]["message"].is_array());
  ExpectFailure(api.Post("/api/tickets", {{"subject", "Hi"}, {"message", "m"}, {"priority", "whenever"}}), 422,
                "The selected priority is invalid.", "priority");

  Answer created = api.Post("/api/tickets", {{"subject", "Disk full"}, {"message", "Help"}, {"priority", "high"}});
  ASSERT_EQ(created.status, 201);
  EXPECT_EQ(created.body["data"]["subject"], "Disk full");
  EXPECT_EQ(created.body["data"]["status"], "open");
  const std::string id = created.body["data"]["id"];
  const std::string path = "/api/tickets/" + id;

  // Asks the server again on each call. The status is returned by value, so it outlives the
  // temporary answer it comes from.
  auto statusOf = [&] { return api.Get(path).body["data"]["status"]; };
  // Looks for the ticket through the status filter, which shows that the lists follow a change of
  // status as well as the ticket itself.
  auto listed = [&](const std::string& status) {
    const json rows = api.Get("/api/tickets?status=" + status).body["data"];
    return std::any_of(rows.begin(), rows.end(), [&](const json& t) { return t["id"] == id; });
  };
  EXPECT_TRUE(listed("open"));

  EXPECT_EQ(api.Post(path + "/replies", {{"message", "Any news?"}}).status, 201);
  // The text given at creation counts as the first reply, and the replies come oldest first.
  const json replies = api.Get(path + "/replies").body["data"];
  ASSERT_EQ(replies.size(), 2u) << "the opening message and the reply";
  EXPECT_EQ(replies[0]["message"], "Help");
  EXPECT_EQ(replies[1]["message"], "Any news?");
  EXPECT_EQ(replies[1]["user_name"], "Demo User");
  ExpectFailure(api.Post(path + "/replies", json::object()), 422, "The message field is required.", "empty reply");

  EXPECT_EQ(api.Post(path + "/close").body["message"], "Ticket closed");
  EXPECT_EQ(statusOf(), "closed");
  EXPECT_TRUE(listed("closed"));
  EXPECT_FALSE(listed("open"));
  // 409 and not 422: the request is well formed, but the state of the ticket forbids it.
  ExpectFailure(api.Post(path + "/replies", {{"message", "late"}}), 409, "This ticket is closed; reopen it to reply.",
                "reply to closed");

  EXPECT_EQ(api.Post(path + "/reopen").body["message"], "Ticket reopened");
  EXPECT_EQ(statusOf(), "open");
  // Still two, so neither the empty reply nor the one sent while the ticket was closed was stored.
  EXPECT_EQ(api.Get(path).body["data"]["replies"].size(), 2u);

  // The ticket itself and its replies are read with GET, closing and reopening are POST. An
  // unknown id gives the same 404 on all four.
  for (std::string sub : {"", "/replies", "/close", "/reopen"}) {
    Answer a =
        sub.empty() || sub == "/replies" ? api.Get("/api/tickets/nope" + sub) : api.Post("/api/tickets/nope" + sub);
    ExpectFailure(a, 404, "Ticket not found.", "unknown ticket" + sub);
  }
}

TEST_F(SandboxServerTest, SshKeysCanBeAddedAndDeleted) {
  // Only has to have the form of a public key, as nothing here signs in with it.
  const std::string key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyForTests me@host";
  Answer added = api.Post("/api/ssh-keys", {{"name", "test"}, {"public_key", key}});
  ASSERT_EQ(added.status, 201);
  const std::string id = added.body["data"]["id"];
  // rfind with position 0 matches only at the start, so this checks for the prefix alone.
  EXPECT_EQ(added.body["data"]["fingerprint"].get<std::string>().rfind("SHA256:", 0), 0u);
  // Two keys are seeded and this is the third.
  EXPECT_EQ(api.Get("/api/ssh-keys").body["meta"]["total"], 3);

  struct Case {
    const char* name;
    json body;
    const char* field;
  };
  // The first row repeats both name and key, and the error is expected under the name. The other
  // two use a new name, so that only the key can be at fault.
  const std::vector<Case> refused = {{"same name", {{"name", "test"}, {"public_key", key}}, "name"},
                                     {"not a key", {{"name", "other"}, {"public_key", "hello"}}, "public_key"},
                                     {"no key", {{"name", "other"}}, "public_key"}};
  for (const Case& c : refused) {
    Answer a = api.Post("/api/ssh-keys", c.body);
    EXPECT_EQ(a.status, 422) << c.name;
    EXPECT_TRUE(a.body["errors"][c.field].is_array()) << c.name;
  }

  EXPECT_EQ(api.Delete("/api/ssh-keys/" + id).status, 200);
  // Back to the seeded two, which also shows that none of the refused requests stored a key.
  EXPECT_EQ(api.Get("/api/ssh-keys").body["meta"]["total"], 2);
  ExpectFailure(api.Delete("/api/ssh-keys/" + id), 404, "SSH key not found.", "second delete");
}

}  // namespace
}  // namespace vorn::test
