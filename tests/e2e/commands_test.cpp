// The real binary running one command of each family against a loopback recorder, with its
// configuration read from and saved to a temporary HOME. The full tables of each family run in
// process (tests/unit: vm_test, infra_test, billing_test, ticket_test, auth_test,
// settings_test); these runs keep start-up, configuration loading and the exit status covered.
#include <gtest/gtest.h>

#include <filesystem>

#include "child_process.h"
#include "http_recorder.h"
#include "request_case.h"

namespace vorn::test {
namespace {

TEST(CommandsSmoke, OneRequestOfEachFamily) {
  const std::string table =
      "ID    NAME    STATE    PUBLIC IP    PRIVATE IP    SLUG    PRICE    CREATED AT\n"
      "────  ──────  ───────  ───────────  ────────────  ──────  ───────  ────────────\n"
      "1     web-1   Running  —            —             —       —        —\n"
      "\nPage 1/3 • 25 total • 10 per page\n";
  const std::vector<RequestCase> cases = {
      {"vm list with filters", {"vm", "list", "state=Running", "page=2"},
       Ok(R"({"success":true,"data":[{"id":1,"name":"web-1","state":"Running"}],)"
          R"("meta":{"current_page":1,"per_page":10,"total":25,"last_page":3}})"),
       "GET", "/api/virtual-machines?page=2&state=Running", "", table},
      {"plan filter", {"plan", "list", "region_id=r 1"}, Ok(R"({"data":[]})"), "GET", "/api/plans?region_id=r+1", "",
       "No results found.\n"},
      {"invoice id escaped", {"billing", "invoice", "id=a/b", "format=json"}, Ok(R"({"data":null})"), "GET",
       "/api/invoices/a%2Fb", "", "null\n"},
      {"ticket create with message and data", {"ticket", "create", "subject=s", "message=m"},
       Ok(R"({"message":"Created","data":{"id":"t1","subject":"s","status":"open","x":1}})"), "POST",
       "/api/tickets", R"({"message":"m","subject":"s"})", "\u2713 Created\nID      t1\nSUBJECT s\nSTATUS  open\n"},
      {"an error reply ends the process with status 1", {"vm", "get", "id=x"},
       ScriptedReply(404, R"({"message":"Not found"})"), "GET", "/api/virtual-machines/x", "", "", "\u2717 Not found\n", 1},
  };
  for (const auto& c : cases) CheckRequestCaseByBinary(c);
}

TEST(CommandsSmoke, LoginSetAndLogoutSaveTheConfiguration) {
  HttpRecorder server;
  server.Route("POST", "/api/auth/login", Ok(R"({"data":{"user":{"name":"Ann","email":"ann@x"},"token":"T1"}})"));
  server.Route("POST", "/api/auth/logout", Ok(kOk));
  TempHome home;
  home.WriteConfig(server.URL(), "");

  auto r = RunVorn({"login", "email=ann@x", "password=pa ss"}, home.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "\u2713 Logged in as Ann (ann@x)\nProfile: default\nAPI URL: " + server.URL() + "\n");
  EXPECT_EQ(home.SavedToken(), "T1");

  r = RunVorn({"set", "output=json", "url=" + server.URL() + "/", "profile=work"}, home.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "\u2713 Created new profile work\n\u2713 Switched to profile work\n\u2713 API URL set to " +
                       server.URL() + "\n\u2713 Output format set to json\n");
  EXPECT_EQ(home.ReadConfig(), SavedConfigText("work", {{"default", server.URL(), "T1", "table"},
                                                        {"work", server.URL(), "", "json"}}));

  r = RunVorn({"set", "profile=default"}, home.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;
  r = RunVorn({"logout"}, home.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "\u2713 Logged out successfully\n");
  EXPECT_EQ(home.SavedToken(), "");

  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Method + " " + seen[0].Path, "POST /api/auth/login");
  EXPECT_EQ(seen[0].Body, R"({"email":"ann@x","password":"pa ss"})");
  EXPECT_EQ(seen[1].Method + " " + seen[1].Path, "POST /api/auth/logout");
  EXPECT_EQ(seen[1].Header("Authorization"), "Bearer T1");
}

// Prompts read the process's real standard input, and the password only from a terminal: these
// stay runs of the binary with its input from a pipe.
TEST(CommandsSmoke, LoginPromptsWithoutATerminal) {
  // Not the system's words ("Inappropriate ioctl for device"), but what to do instead.
  const std::string kNoTerminal =
      "\u2717 read password: standard input is not a terminal; type the password at a terminal, or in scripts "
      "give it as password=... (other local users can see it while vorn runs)\n";
  struct Case {
    std::vector<std::string> args;
    std::string input, out, errPrefix;
  };
  const Case cases[] = {
      {{"login", "email=a@b"}, "", "Password: \n", kNoTerminal},
      {{"login", "email=a@b"}, "pw\n", "Password: \n", kNoTerminal},  // echo pw | vorn login
      {{"login"}, "  a@b  \n", "Email: Password: \n", kNoTerminal},
      {{"login", "password=pw"}, "\n", "Email: ", "\u2717 email and password are required\n"},
      // The input ends at the prompt: cancelled, as Ctrl-D at a terminal cancels.
      {{"login", "password=pw", "email="}, "", "Email: \n", "\u2717 login cancelled\n"},
  };
  TempHome home;
  for (const auto& c : cases) {
    auto r = RunVorn(c.args, home.Path(), c.input);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, c.out);
    EXPECT_EQ(r.Err.rfind(c.errPrefix, 0), 0u) << r.Err;
    EXPECT_EQ(r.Err.find("pw"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.ConfigPath()));
  }
}

}  // namespace
}  // namespace vorn::test
