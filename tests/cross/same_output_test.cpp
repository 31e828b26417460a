// A cross build's vorn (vorn.exe under wine, the arm64 binary under qemu-user) against the Linux
// binary: the same command lines against the same loopback server must print the same bytes,
// exit with the same status, send the same requests and leave the same configuration and
// history files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http_recorder.h"
#include "cross_run.h"

namespace vorn::test {
namespace {

/// What a request carried that the program decides: the rest (Host, Connection, ...) is the
/// HTTP library's.
std::string summary(const RecordedRequest& r) {
  std::string s = r.Method + " " + r.Path + (r.HasQuery ? "?" + r.Query : "") + "\n";
  for (const char* name : {"Accept", "Content-Type", "Authorization", "User-Agent", "Cookie"}) {
    if (r.HasHeader(name)) s += std::string(name) + ": " + r.Header(name) + "\n";
  }
  if (r.Method != "GET" || !r.Body.empty()) {
    s += "Content-Length: " + r.Header("Content-Length") + "\n";
  }
  return s + r.Body + "\n";
}

std::vector<std::string> summaries(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(summary(r));
  return out;
}

std::string signedIn(const std::string& url, const std::string& output = "table") {
  return R"({"current_profile":"default","profiles":{"default":{"url":")" + url +
         R"(","token":"tok-cross-1","output":")" + output + R"("}}})";
}

/// The help text's two lines that name the home directory differ by design ("Z:\...\.vorn\config"
/// against "/tmp/.../.vorn/config"); everything else must not.
std::string withoutHomeLines(const std::string& text, const std::string& home, const std::string& crossHome) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    for (const std::string& h : {home, crossHome}) {
      for (const std::string& sep : {std::string("/"), std::string("\\")}) {
        for (size_t at; (at = line.find(h + sep + ".vorn" + sep)) != std::string::npos;) {
          line.replace(at, h.size() + 7, "~/.vorn/");
        }
      }
    }
    out += line;
    start = end;
  }
  return out;
}

class SameOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-ASCII in the home directory's path: every file call must take it whole.
    linuxHome = linuxTemp.Path() + "/h\u00e9\u2713";
    crossHome = crossTemp.Path() + "/h\u00e9\u2713";
    std::filesystem::create_directories(linuxHome);
    std::filesystem::create_directories(crossHome);
  }

  void writeConfig(const std::string& content) {
    for (const std::string& home : {linuxHome, crossHome}) {
      WriteFile(home + "/.vorn/config", content);
      // As vorn makes it: on Linux a save would otherwise take others' read from the token's
      // file and say so, where Windows keeps access lists as they are.
      std::filesystem::permissions(home + "/.vorn/config",
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::replace);
    }
  }

  /// Runs the words with both programs, `server` (when given) recording each program's
  /// requests apart, and expects the same output, status, requests and files.
  void expectSame(const std::vector<std::string>& args, HttpRecorder* server = nullptr,
                  const std::string& input = "") {
    SCOPED_TRACE(::testing::PrintToString(args));
    size_t before = server ? server->Requests().size() : 0;
    auto onLinux = RunLinuxVorn(args, linuxHome, input);
    std::vector<RecordedRequest> linuxRequests, crossRequests;
    if (server) {
      auto all = server->Requests();
      linuxRequests.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
      before = all.size();
    }
    auto onCross = RunCrossVorn(args, crossHome, input);
    if (server) {
      auto all = server->Requests();
      crossRequests.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    EXPECT_EQ(withoutHomeLines(onCross.Out, crossHome, CrossPath(crossHome)),
              withoutHomeLines(onLinux.Out, linuxHome, linuxHome));
    EXPECT_EQ(onCross.Err, onLinux.Err);
    EXPECT_EQ(onCross.Status, onLinux.Status);
    EXPECT_EQ(summaries(crossRequests), summaries(linuxRequests));
    for (const char* file : {"/.vorn/config", "/.vorn/history"}) {
      EXPECT_EQ(ReadFileOrEmpty(crossHome + file), ReadFileOrEmpty(linuxHome + file)) << file;
    }
    lastCross = onCross;
  }

  TempDir linuxTemp, crossTemp;
  std::string linuxHome, crossHome;
  ProcessResult lastCross;
};

TEST_F(SameOutput, VersionHelpAndCommandLineErrors) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"version"}, {"-v"}, {"help"}, {"--help"}, {"vm", "-h"}, {"help", "vm"},
           {"foo", "caf\u00e9", "\u65e5\u672c"}, {"vm", "get"}, {"vm", "list", "-h"}}) {
    expectSame(args);
  }
  expectSame({"help"});
  EXPECT_NE(lastCross.Out.find("  Config: " + CrossPath(crossHome + "/.vorn/config") + "\n"), std::string::npos)
      << lastCross.Out;
}

TEST_F(SameOutput, ConfigurationRoundTripWithNonAsciiProfile) {
  HttpRecorder server;
  // Each step on the configuration the previous one left.
  for (auto args : std::vector<std::vector<std::string>>{
           {"set"},
           {"set", "url=" + server.URL() + "//", "output=json"},
           {"set", "profile=caf\u00e9\u2713"},
           {"set", "output=csv"},
           {"set"},
           {"set", "output=yaml"},
           {"set", "profile=default"},
           {"set"}}) {
    expectSame(args, &server);
  }
  EXPECT_NE(ReadFileOrEmpty(crossHome + "/.vorn/config").find("\"caf\u00e9\u2713\": {"), std::string::npos);
}

TEST_F(SameOutput, SignedInListInEveryFormat) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines",
               {200, R"({"success":true,"data":[)"
                     R"({"id":"a1","name":"caf\u00e9-\u65e5\u672c","state":"Running","price":12.5,"created_at":null},)"
                     R"({"id":"b2","name":"db <&> \"q\"","state":"Stopped","tags":["x","\u2713"]}],)"
                     R"("meta":{"current_page":1,"per_page":2,"total":3,"last_page":2}})"});
  server.Route("GET", "/api/regions", {200, R"({"success":true,"data":{"id":"r1","name":"Z\u00fcrich"}})"});
  writeConfig(signedIn(server.URL()));
  for (auto args : std::vector<std::vector<std::string>>{
           {"vm", "list"},
           {"vm", "list", "format=json"},
           {"vm", "list", "format=text"},
           {"vm", "list", "format=csv"},
           {"vm", "list", "state=Running", "search=caf\u00e9 \u2713", "page=2"},
           {"region", "list", "format=text"}}) {
    expectSame(args, &server);
  }
  EXPECT_TRUE(server.Unexpected().empty());
}

TEST_F(SameOutput, RequestsWithBodiesPathsAndSignIn) {
  HttpRecorder server;
  server.Route("POST", "/api/virtual-machines", {201, R"({"success":true,"message":"VM queued"})"});
  server.Route("DELETE", "/api/virtual-machines/a%2Fb%20%C3%A9", {200, R"({"success":true})"});
  server.Route("POST", "/api/virtual-machines/a1/start", {200, R"({"success":true,"message":"Starting \u2713"})"});
  server.Route("POST", "/api/auth/login",
               {200, R"({"success":true,"data":{"token":"tok-new","user":{"name":"Ren\u00e9e","email":"r@x.example"}}})"});
  server.Route("POST", "/api/auth/logout", {200, R"({"success":true})"});
  writeConfig(signedIn(server.URL()));
  for (auto args : std::vector<std::vector<std::string>>{
           {"vm", "create", "name=web caf\u00e9", "plan=p1", "region=r1", "template=t1", "password=pw"},
           {"vm", "delete", "id=a/b \u00e9"},
           {"vm", "start", "id=a1"},
           {"login", "email=r@x.example", "password=s3cret"},
           {"logout"}}) {
    expectSame(args, &server);
  }
  EXPECT_TRUE(server.Unexpected().empty());
}

TEST_F(SameOutput, ErrorReplies) {
  struct Case {
    const char* name;
    ScriptedReply reply;
  };
  const Case cases[] = {
      {"envelope with errors", {422, R"({"success":false,"message":"Validation failed","errors":{"name":["taken \u2717"]}})"}},
      {"envelope without message", {404, R"({"success":false})"}},
      {"unauthenticated", {401, R"({"success":false,"message":"nope"})"}},
      {"HTML page", {500, "<html><body>Bad gateway \u00e9</body></html>", "text/html"}},
      {"success that is not an envelope", {200, "[1,2]"}},
      {"no content", {204, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRecorder server;
    server.Route("GET", "/api/regions", c.reply);
    writeConfig(signedIn(server.URL()));
    expectSame({"region", "list"}, &server);
    expectSame({"region", "list", "format=json"}, &server);
  }
}

TEST_F(SameOutput, RedirectsFollowTheSameRules) {
  HttpRecorder origin, other;
  const std::string otherHost = "http://localhost:" + std::to_string(origin.Port());
  origin.Route("GET", "/api/regions", ScriptedReply(302).Header("Location", otherHost + "/api/elsewhere"));
  origin.Route("GET", "/api/elsewhere", {200, R"({"success":true,"data":[{"id":"r1"}]})"});
  origin.Route("GET", "/api/plans", ScriptedReply(301).Header("Location", other.URL() + "/api/plans?x=1"));
  other.Route("GET", "/api/plans", {200, R"({"success":true,"data":[]})"});
  // Relative references, resolved against the URL that answered.
  origin.Route("GET", "/api/templates", ScriptedReply(302).Header("Location", "moved/t?y=%41"));
  origin.Route("GET", "/api/moved/t", {200, R"({"success":true,"data":[{"id":"t1"}]})"});
  origin.Route("GET", "/api/networks", ScriptedReply(302).Header("Location", "../api/./moved/n"));
  origin.Route("POST", "/api/virtual-machines/v1/start", ScriptedReply(303).Header("Location", "/api/done"));
  origin.Route("GET", "/api/done", {200, R"({"success":true,"message":"done"})"});
  origin.Route("POST", "/api/virtual-machines/v1/stop", ScriptedReply(307).Header("Location", "/api/stop2"));
  origin.Route("POST", "/api/stop2", {200, R"({"success":true,"message":"stopped"})"});
  origin.Route("POST", "/api/virtual-machines", ScriptedReply(308).Header("Location", "/api/create2"));
  origin.Route("POST", "/api/create2", {200, R"({"success":true,"message":"made"})"});
  origin.Route("DELETE", "/api/virtual-machines/v1", ScriptedReply(302).Header("Location", "/api/gone"));
  origin.Route("DELETE", "/api/gone", {200, R"({"success":true,"message":"gone"})"});
  // A body (the password here) never goes on to another origin: the request fails instead.
  origin.Route("POST", "/api/auth/login", ScriptedReply(307).Header("Location", otherHost + "/api/auth/login"));
  origin.Route("POST", "/api/tickets", ScriptedReply(308).Header("Location", other.URL() + "/api/tickets"));
  writeConfig(signedIn(origin.URL()));

  for (auto args : std::vector<std::vector<std::string>>{{"region", "list"},
                                                         {"template", "list"},
                                                         {"network", "list"},
                                                         {"vm", "start", "id=v1"},
                                                         {"vm", "stop", "id=v1"},
                                                         {"vm", "create", "name=n", "plan=p", "region=r", "template=t"},
                                                         {"vm", "delete", "id=v1"},
                                                         {"login", "email=a@b.example", "password=pw-secret"},
                                                         {"ticket", "create", "subject=s", "message=m"}}) {
    expectSame(args, &origin);
  }
  EXPECT_EQ(lastCross.Err, "\u2717 request failed: 308 redirect to " + other.URL() +
                                 " refused: the request body goes to its own origin only\n");
  expectSame({"plan", "list"}, &origin);
  auto elsewhere = other.Requests();
  ASSERT_EQ(elsewhere.size(), 2u) << "only the two plan lists";
  EXPECT_EQ(summaries({elsewhere[1]}), summaries({elsewhere[0]}));
  EXPECT_FALSE(elsewhere[1].HasHeader("Authorization"));
  for (const auto& r : origin.Requests()) {
    if (r.Path == "/api/elsewhere") {
      EXPECT_FALSE(r.HasHeader("Authorization")) << "the token went to another host name";
    }
    EXPECT_EQ(r.Body.find("pw-secret") != std::string::npos, r.Path == "/api/auth/login" && r.Method == "POST")
        << r.Method << " " << r.Path << ": the password went to another host name";
  }
  for (const auto& r : origin.Unexpected()) {
    EXPECT_EQ(r.Path, "/api/./moved/n") << "leading dot segments resolved, the others sent as they stand";
  }
}

// A server that sends more than the Content-Length it announced: the body is the announced
// bytes, and the rest is none of it.
TEST_F(SameOutput, BytesAfterTheAnnouncedLengthAreNoPartOfTheBody) {
  const std::string body = R"({"success":true,"data":[{"id":"r1","name":"one"}]})";
  RawReplyServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body +
                        R"({"id":"r2","name":"two"}]})");
  writeConfig(signedIn(server.URL()));
  for (auto args : std::vector<std::vector<std::string>>{
           {"region", "list"}, {"region", "list", "format=json"}, {"region", "list", "format=csv"}}) {
    expectSame(args);
    EXPECT_EQ(lastCross.Status, 0) << lastCross.Err;
    EXPECT_EQ(lastCross.Out.find("r2"), std::string::npos) << lastCross.Out;
  }
  EXPECT_NE(lastCross.Out.find("r1"), std::string::npos) << lastCross.Out;
}

// Values with blanks in quotes, a stray word and an open quote: split, refused and nothing
// sent alike, in the shell and on the command line.
TEST_F(SameOutput, QuotedValuesAndStrayWords) {
  HttpRecorder server;
  server.Route("POST", "/api/tickets", {200, R"({"success":true,"message":"Ticket created"})"});
  writeConfig(signedIn(server.URL()));
  expectSame({}, &server,
             "ticket create subject=\"Server down \u00e9\" message='It is \"broken\"' department_id=dept\\ 1\n"
             "ticket create subject=Server down message=m\n"
             "ticket create subject=\"open message=m\n"
             "set output=csv extra\n");
  expectSame({"ticket", "create", "subject=Server", "down", "message=m"}, &server);
  EXPECT_EQ(lastCross.Status, 1);
  ASSERT_EQ(server.Requests().size(), 2u) << "one ticket from each program";
  const std::string body = server.Requests()[1].Body;
  EXPECT_NE(body.find("\"subject\":\"Server down \u00e9\""), std::string::npos) << body;
  EXPECT_NE(body.find(R"("message":"It is \"broken\"")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("department_id":"dept 1")"), std::string::npos) << body;
}

// whoami and logout say what the server answered: an invalid token only on 401, and a
// sign-out the server did not confirm is a failure that still forgets the token here.
TEST_F(SameOutput, AccountCommandsSayWhatTheServerAnswered) {
  struct Case {
    const char* name;
    ScriptedReply reply;
  };
  const Case cases[] = {
      {"confirmed", {200, R"({"success":true,"data":{"name":"A","email":"a@b.example"}})"}},
      {"unauthenticated", {401, R"({"success":false,"message":"nope"})"}},
      {"server error", {500, R"({"success":false,"message":"down"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRecorder server;
    server.Route("GET", "/api/user", c.reply);
    server.Route("POST", "/api/auth/logout", c.reply);
    writeConfig(signedIn(server.URL()));
    expectSame({"whoami"}, &server);
    expectSame({"logout"}, &server);
  }
  // No server at all: the same lines up to the system's own words for the refusal.
  writeConfig(signedIn("http://127.0.0.1:" + std::to_string(UnusedPort())));
  for (const char* command : {"whoami", "logout"}) {
    SCOPED_TRACE(command);
    auto onLinux = RunLinuxVorn({command}, linuxHome);
    auto onCross = RunCrossVorn({command}, crossHome);
    EXPECT_EQ(onLinux.Status, 1);
    EXPECT_EQ(onCross.Status, 1);
    EXPECT_EQ(onCross.Out, onLinux.Out);
    const std::string stage = "request failed: ";
    ASSERT_NE(onLinux.Err.find(stage), std::string::npos) << onLinux.Err;
    auto upToStage = [&](const std::string& err) { return err.substr(0, err.find(stage) + stage.size()); };
    EXPECT_EQ(upToStage(onCross.Err), upToStage(onLinux.Err));
    if (kCrossSameSystemText) {
      EXPECT_EQ(NumbersHidden(onCross.Err), NumbersHidden(onLinux.Err));
    }
    EXPECT_EQ(ReadFileOrEmpty(crossHome + "/.vorn/config"), ReadFileOrEmpty(linuxHome + "/.vorn/config"));
  }
}

// Keys a command does not take, flags of other tools and misspelt commands: refused alike with
// the same suggestion, on the command line and in the shell; API fields of vm create sent alike.
TEST_F(SameOutput, RefusedWordsAndSuggestions) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines", {200, R"({"success":true,"data":[]})"});
  server.Route("POST", "/api/virtual-machines", {200, R"({"success":true,"data":{"name":"w","id":"1"}})"});
  writeConfig(signedIn(server.URL()));
  for (auto args : std::vector<std::vector<std::string>>{
           {"vm", "list", "sttae=Running"},
           {"vm", "list", "--output=json"},
           {"vm", "list", "-o", "json"},
           {"ssh-key", "delete", "id=k1", "--dry-run=true"},
           {"vm", "lst"},
           {"vm"},
           {"set", "url=notaurl"},
           {"vm", "create", "name=w", "region_id=r", "plan_id=p", "template_id=t", "os_version=12"},
           {"vm", "create", "name=w", "region_id=r", "plan_id=p", "template_id=t", "hostnmae=h"}}) {
    expectSame(args, &server);
  }
  expectSame({}, &server, "vm list State=Running\nVM list\nvorn\nvorn vm list state=Running\nset url=https://\n");
}

// A first run, with the built-in URL swapped for a loopback port that refuses connections: the
// error (the HTTP library's words) and then the same line on how to set a URL.
TEST_F(SameOutput, AFirstRunThatReachesNoServerSaysHowToSetTheURL) {
  const std::vector<std::string> env = {"VORN_TEST_DEFAULT_URL=http://127.0.0.1:1"};
  const std::string hint =
      "\nthe API URL is still the built-in default, http://127.0.0.1:1; set yours with: vorn set url=https://\u2026\n";
  auto onLinux = RunLinuxVorn({"region", "list"}, linuxHome, "", env);
  auto onCross = RunCrossVorn({"region", "list"}, crossHome, "", env);
  EXPECT_TRUE(onLinux.Err.ends_with(hint)) << onLinux.Err;
  EXPECT_TRUE(onCross.Err.starts_with("\u2717 request failed: ")) << onCross.Err;
  EXPECT_TRUE(onCross.Err.ends_with(hint)) << onCross.Err;
  EXPECT_EQ(onCross.Status, 1);
  EXPECT_EQ(onCross.Out, "");
}

TEST_F(SameOutput, ShellFedByAPipe) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines", {200, R"({"success":true,"data":[{"id":"a1","name":"\u00e9t\u00e9"}]})"});
  writeConfig(signedIn(server.URL()));
  expectSame({}, &server,
             "vm list\n  set output=csv  \nvm list\nfoo   caf\u00e9\nvm get\n\nlogin email=a@b.c password=x\n"
             "set profile=\u65e5\u672c\nexit\nvm list\n");
  expectSame({}, &server, "");
}

}  // namespace
}  // namespace vorn::test
