// Every command family against a loopback server that records each request: the request
// the command makes, and what it prints for a typical reply and for a reply without message.
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "http_recorder.h"
#include "process.h"

namespace vorn::test {
namespace {

std::string configFor(const std::string& url, const std::string& token) {
  return R"({"current_profile":"default","profiles":{"default":{"url":")" + url + R"(","token":")" + token +
         R"(","output":"table"}}})";
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  ScriptedReply reply;
  std::string method;
  std::string target;  ///< raw path with "?" and query when one was sent
  std::string body;    ///< exact request body ("" for none)
  std::string out;
  std::string err = "";
  int status = 0;
};

class CommandsTest : public ::testing::Test {
 protected:
  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    HttpRecorder server;
    server.Push(c.reply);
    WriteFile(home.path() + "/.vorn/config", configFor(server.url(), "tok"));
    auto r = RunVorn(c.args, home.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].path + (seen[0].hasQuery ? "?" + seen[0].query : ""), c.target);
    EXPECT_EQ(seen[0].body, c.body);
    EXPECT_EQ(seen[0].Header("Authorization"), "Bearer tok");
    EXPECT_EQ(seen[0].Header("Accept"), "application/json");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  }
  TempDir home;
};

const std::string kOk = R"({"success":true})";
ScriptedReply ok(std::string body) { return ScriptedReply(200, std::move(body)); }
ScriptedReply message(std::string text) { return ok(R"({"success":true,"message":")" + text + R"("})"); }

TEST_F(CommandsTest, VirtualMachines) {
  const std::string list = R"({"success":true,"data":[{"id":1,"name":"web-1","state":"Running"},)"
                           R"({"id":2,"name":"db","state":"Stopped"}],)"
                           R"("meta":{"current_page":1,"per_page":10,"total":25,"last_page":3}})";
  const std::string table =
      "ID    NAME    STATE    PUBLIC IP    PRIVATE IP    SLUG    PRICE    CREATED AT\n"
      "────  ──────  ───────  ───────────  ────────────  ──────  ───────  ────────────\n"
      "1     web-1   Running  —            —             —       —        —\n"
      "2     db      Stopped  —            —             —       —        —\n"
      "\nPage 1/3 • 25 total • 10 per page\n";
  const std::vector<Case> cases = {
      {"list with filters", {"vm", "list", "state=Running", "page=2"}, ok(list), "GET",
       "/api/virtual-machines?page=2&state=Running", "", table},
      {"list without parameters sends no query", {"vm", "list"}, ok(R"({"data":[]})"), "GET",
       "/api/virtual-machines", "", "No results found.\n"},
      {"an empty page is still sent", {"vm", "list", "page="}, ok(R"({"data":[]})"), "GET",
       "/api/virtual-machines?page=", "", "No results found.\n"},
      {"unknown keys are not sent", {"vm", "list", "sort=name"}, ok(R"({"data":[]})"), "GET",
       "/api/virtual-machines", "", "No results found.\n"},
      {"blanks are form-escaped", {"vm", "list", "search=a b&c"}, ok(R"({"data":[]})"), "GET",
       "/api/virtual-machines?search=a+b%26c", "", "No results found.\n"},
      {"format word selects json and is not a query key", {"vm", "list", "format=json"},
       ok(R"({"data":[{"b":1,"a":"<"}]})"), "GET", "/api/virtual-machines", "",
       "[\n  {\n    \"b\": 1,\n    \"a\": \"\\u003c\"\n  }\n]\n"},
      {"get escapes the id as one segment", {"vm", "get", "id=a/b"},
       ok(R"({"data":{"id":"a/b","name":"web","state":"Running","extra":1}})"), "GET",
       "/api/virtual-machines/a%2Fb", "", "ID             a/b\nNAME           web\nSTATE          Running\n"},
      {"action without message", {"vm", "start", "id=abc"}, ok(kOk), "POST", "/api/virtual-machines/abc/start",
       "", "\u2713 VM start: abc\n"},
      {"action with message", {"vm", "force-stop", "id=web-01"}, message("Stopping"), "POST",
       "/api/virtual-machines/web-01/force-stop", "", "\u2713 Stopping\n"},
      {"create sends every parameter, sorted", {"vm", "create", "name=a", "region_id=b", "plan_id=c",
       "template_id=d", "foo=bar"}, ok(R"({"message":"ignored","data":{"name":"web-1","id":"42"}})"), "POST",
       "/api/virtual-machines", R"({"foo":"bar","name":"a","plan_id":"c","region_id":"b","template_id":"d"})",
       "\u2713 VM \"web-1\" creation initiated (id=42)\n"},
      {"create with a numeric id", {"vm", "create", "name=a", "region_id=b", "plan_id=c", "template_id=d"},
       ok(R"({"data":{"id":42}})"), "POST", "/api/virtual-machines",
       R"({"name":"a","plan_id":"c","region_id":"b","template_id":"d"})", "\u2713 VM creation initiated\n"},
      {"create with only a string id", {"vm", "create", "name=a", "region_id=b", "plan_id=c", "template_id=d"},
       ok(R"({"data":{"id":"42"}})"), "POST", "/api/virtual-machines",
       R"({"name":"a","plan_id":"c","region_id":"b","template_id":"d"})", "\u2713 VM creation initiated (id=42)\n"},
      {"create quotes the name", {"vm", "create", "name=a", "region_id=b", "plan_id=c", "template_id=d",
       "password=s3cret<&>"}, ok(R"({"data":{"name":"a\"b\nc"}})"), "POST", "/api/virtual-machines",
       R"({"name":"a","password":"s3cret\u003c\u0026\u003e","plan_id":"c","region_id":"b","template_id":"d"})",
       "\u2713 VM \"a\\\"b\\nc\" creation initiated\n"},
      {"delete with an empty id", {"vm", "delete", "id="}, ok(kOk), "DELETE", "/api/virtual-machines/", "",
       "\u2713 VM deletion initiated\n"},
      {"console shows an object", {"vm", "console", "id=v", "format=text"}, ok(R"({"data":{"url":"wss://x"}})"),
       "GET", "/api/virtual-machines/v/console", "", "url=wss://x\n"},
      {"networks pass the page block", {"vm", "networks", "id=v"},
       ok(R"({"data":[{"id":"n"}],"meta":{"current_page":1,"per_page":1,"total":1,"last_page":1}})"), "GET",
       "/api/virtual-machines/v/networks", "",
       "ID    NAME    STATE    TYPE    CIDR\n────  ──────  ───────  ──────  ──────\n"
       "n     —       —        —       —\n\nPage 1/1 • 1 total • 1 per page\n"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(CommandsTest, InfrastructureAndBilling) {
  const std::string empty = R"({"data":[]})";
  const std::vector<Case> cases = {
      {"region list takes no page", {"region", "list", "page=2"}, ok(empty), "GET", "/api/regions", "",
       "No results found.\n"},
      {"region get with an empty id", {"region", "get", "id="}, ok(R"({"data":{"slug":"fra"}})"), "GET",
       "/api/regions/", "", "SLUG fra\n"},
      {"network list sends only page", {"network", "list", "page=3", "per_page=50"}, ok(empty), "GET",
       "/api/networks?page=3", "", "No results found.\n"},
      {"plan filter", {"plan", "list", "region_id=r 1"}, ok(empty), "GET", "/api/plans?region_id=r+1", "",
       "No results found.\n"},
      {"ssh key body holds exactly its two members", {"ssh-key", "create", "name=work", "public_key=ssh-ed25519",
       "comment=x"}, ok(kOk), "POST", "/api/ssh-keys", R"({"name":"work","public_key":"ssh-ed25519"})",
       "\u2713 SSH key added\n"},
      {"ssh key delete with message", {"ssh-key", "delete", "id=k1"}, message("Key removed"), "DELETE",
       "/api/ssh-keys/k1", "", "\u2713 Key removed\n"},
      {"ssh key delete without message", {"ssh-key", "delete", "id=k1"}, ok(kOk), "DELETE", "/api/ssh-keys/k1",
       "", "\u2713 SSH key deleted\n"},
      {"kubeconfig as json", {"k8s", "kubeconfig", "id=c", "format=json"}, ok(R"({"data":{"kubeconfig":"a: 1"}})"),
       "GET", "/api/kubernetes-clusters/c/kubeconfig", "", "{\n  \"kubeconfig\": \"a: 1\"\n}\n"},
      {"vps get", {"vps", "get", "id=a/b", "format=text"}, ok(R"({"data":{"id":"a/b"}})"), "GET",
       "/api/virtualizor/instances/a%2Fb", "", "id=a/b\n"},
      {"invoices query in byte order", {"billing", "invoices", "status=paid", "page=2"}, ok(empty), "GET",
       "/api/invoices?page=2&status=paid", "", "No results found.\n"},
      {"payments ignore status", {"billing", "payments", "status=x"}, ok(empty), "GET", "/api/payments", "",
       "No results found.\n"},
      {"invoice id escaped", {"billing", "invoice", "id=a/b", "format=json"}, ok(R"({"data":null})"), "GET",
       "/api/invoices/a%2Fb", "", "null\n"},
      {"balance has no page line", {"billing", "balance"},
       ok(R"({"data":{"balance":12.5},"meta":{"current_page":1,"per_page":1,"total":1,"last_page":1}})"), "GET",
       "/api/billing/balance", "", "BALANCE 12.5000\n"},
      {"services path", {"billing", "services", "format=csv"}, ok(R"({"data":[{"id":"s","name":"a,b"}]})"), "GET",
       "/api/billing/active-services", "", "id,name,type,status,price,billing_cycle,renew_at\ns,\"a,b\",—,—,—,—,—\n"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(CommandsTest, Tickets) {
  const std::vector<Case> cases = {
      {"list query", {"ticket", "list", "status=open", "page=3"}, ok(R"({"data":[]})"), "GET",
       "/api/tickets?page=3&status=open", "", "No results found.\n"},
      {"create with message and data", {"ticket", "create", "subject=s", "message=m"},
       ok(R"({"message":"Created","data":{"id":"t1","subject":"s","status":"open","x":1}})"), "POST",
       "/api/tickets", R"({"message":"m","subject":"s"})",
       "\u2713 Created\nID      t1\nSUBJECT s\nSTATUS  open\n"},
      {"create sends extra keys", {"ticket", "create", "subject=s", "message=m", "foo=bar"}, ok(kOk), "POST",
       "/api/tickets", R"({"foo":"bar","message":"m","subject":"s"})", "\u2713 Ticket created\n"},
      {"create with an empty reply body", {"ticket", "create", "subject=s", "message=m"}, ok(""), "POST",
       "/api/tickets", R"({"message":"m","subject":"s"})", "\u2713 Ticket created\nNo results found.\n"},
      {"reply sends only the message", {"ticket", "reply", "id=7", "message=hi", "subject=x"}, ok(kOk), "POST",
       "/api/tickets/7/replies", R"({"message":"hi"})", "\u2713 Reply sent\n"},
      {"close without message", {"ticket", "close", "id=42"}, ok(kOk), "POST", "/api/tickets/42/close", "",
       "\u2713 Ticket 42 closed\n"},
      {"close with message", {"ticket", "close", "id=42"}, message("Closed it"), "POST", "/api/tickets/42/close",
       "", "\u2713 Closed it\n"},
      {"reopen shows the id as typed", {"ticket", "reopen", "id=a/b"}, ok(kOk), "POST", "/api/tickets/a%2Fb/reopen",
       "", "\u2713 Ticket a/b reopened\n"},
      {"get with an empty id", {"ticket", "get", "id=", "format=json"}, ok(R"({"data":{}})"), "GET",
       "/api/tickets/", "", "{}\n"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(CommandsTest, ServerErrorsAreOneLineAndStatusOne) {
  const std::vector<Case> cases = {
      {"envelope message", {"vm", "get", "id=x"}, ScriptedReply(404, R"({"message":"Not found"})"),
       "GET", "/api/virtual-machines/x", "", "", "\u2717 Not found\n", 1},
      {"no message", {"vm", "get", "id=x"}, ScriptedReply(404, R"({"success":false})"), "GET",
       "/api/virtual-machines/x", "", "", "\u2717 HTTP 404\n", 1},
      {"validation errors verbatim", {"ticket", "create", "subject=s", "message=m"},
       ScriptedReply(422, R"({"message":"Validation failed","errors":{"subject": ["taken"]}})"),
       "POST", "/api/tickets", R"({"message":"m","subject":"s"})", "",
       "\u2717 Validation failed \u2014 {\"subject\": [\"taken\"]}\n", 1},
      {"refused token", {"profile"}, ScriptedReply(401, R"({"message":"Unauthenticated."})"), "GET",
       "/api/user", "", "", "\u2717 unauthenticated: please login with 'vorn login'\n", 1},
      {"not an envelope", {"vm", "list"}, ScriptedReply(500, "<html>oops</html>", "text/html"), "GET", "/api/virtual-machines", "", "",
       "\u2717 HTTP 500: <html>oops</html>\n", 1},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(CommandsTest, ProfileShowsNoPageLine) {
  check({"profile", {"profile"},
         ok(R"({"data":{"name":"Ann","email":"a@x","id":7},"meta":{"current_page":1,"per_page":1,"total":1,"last_page":1}})"),
         "GET", "/api/user", "", "ID         7\nNAME       Ann\nEMAIL      a@x\n"});
}

// ---- account commands: the configuration file changes with them ----------------------------

class AccountTest : public ::testing::Test {
 protected:
  std::string configFile() const { return home.path() + "/.vorn/config"; }
  std::string tokenInFile() const {
    auto config = nlohmann::json::parse(ReadFileOrEmpty(configFile()));
    return config["profiles"]["default"]["token"].get<std::string>();
  }
  TempDir home;
};

TEST_F(AccountTest, LoginStoresTheTokenFromTheReply) {
  struct LoginCase {
    std::string name;
    std::string reply;
    std::string out, err;
    std::string token;
  };
  const std::vector<LoginCase> cases = {
      {"full reply", R"({"data":{"user":{"name":"Ann","email":"ann@x"},"TOKEN":"T1"}})",
       "\u2713 Logged in as Ann (ann@x)\nProfile: default\nAPI URL: {URL}\n", "", "T1"},
      {"reply without user", R"({"data":{"token":"T2"}})",
       "\u2713 Logged in as  ()\nProfile: default\nAPI URL: {URL}\n", "", "T2"},
      {"token as a number", R"({"data":{"token":5}})", "",
       "\u2717 parse login response: cannot decode number into string field \"token\"\n", ""},
      {"no data member", R"({"success":true})", "", "\u2717 parse login response: reply holds no data\n", ""},
      {"data of another kind", R"({"data":[1]})", "", "\u2717 parse login response: cannot decode array into the login reply\n", ""},
      {"a body that is not JSON", "welcome", "",
       "\u2717 parse login response: unexpected character 'w' at line 1, column 1\n", ""},
      {"bad bytes in the token", "{\"data\":{\"token\":\"a\xff\"}}", "",
       "\u2717 parse login response: invalid UTF-8 in a string at line 1, column 12\n", ""},
      {"data null", R"({"data":null})", "", "\u2717 no token in response\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRecorder server;
    server.Push(ok(c.reply));
    WriteFile(configFile(), configFor(server.url(), ""));
    auto r = RunVorn({"login", "email=ann@x", "password=pa ss"}, home.path());
    std::string out = c.out;
    if (auto pos = out.find("{URL}"); pos != std::string::npos) out.replace(pos, 5, server.url());
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(tokenInFile(), c.token);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /api/auth/login");
    EXPECT_EQ(seen[0].body, R"({"email":"ann@x","password":"pa ss"})");
    EXPECT_FALSE(seen[0].HasHeader("Authorization"));
    EXPECT_EQ(r.out.find("pa ss"), std::string::npos);
  }
}

TEST_F(AccountTest, LogoutAndWhoami) {
  HttpRecorder server;
  server.Route("POST", "/api/auth/logout", ScriptedReply(500, "down"));
  server.Route("GET", "/api/user", ok(R"({"data":{"name":"Ann","email":"ann@x","user_type":"admin"}})"));
  WriteFile(configFile(), configFor(server.url(), "T"));

  auto r = RunVorn({"whoami"}, home.path());
  EXPECT_EQ(r.out, "Profile:  default\nAPI URL:  " + server.url() + "\nOutput:  table\nUser:  Ann (ann@x)\nRole:  admin\n");

  r = RunVorn({"logout"}, home.path());
  EXPECT_EQ(r.out, "\u2713 Logged out successfully\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tokenInFile(), "");
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method + " " + seen[1].path, "POST /api/auth/logout");
  EXPECT_EQ(seen[1].Header("Authorization"), "Bearer T");
  EXPECT_EQ(seen[1].body, "");
}

TEST_F(AccountTest, RefusedTokenAndUnreachableServer) {
  HttpRecorder server;
  server.Route("GET", "/api/user", ScriptedReply(401, R"({"message":"no"})"));
  WriteFile(configFile(), configFor(server.url(), "T"));
  auto r = RunVorn({"whoami"}, home.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.rfind("Auth:")), "Auth:  Token invalid\n");

  WriteFile(configFile(), configFor("http://127.0.0.1:" + std::to_string(UnusedPort()), "T"));
  r = RunVorn({"logout"}, home.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\u2713 Logged out successfully\n");
  EXPECT_EQ(tokenInFile(), "");
}

}  // namespace
}  // namespace vorn::test
