// A whole session of the real binary against the sandbox API: sign in, machines through their
// life, tickets, sign out, and the refusal that follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "commands/live_ids.h"
#include "child_process.h"
#include "sandbox_server.h"

namespace vorn::test {
namespace {

// Runs the vorn command line as separate processes against a local sandbox server and compares
// what they print with exact text. Each test gets a new fixture, so the server and the home
// directory are its own. Between commands, state lives only on that server and in files under the
// home: the URL and the sign-in saved by one run are what the next run uses. Commands that must
// succeed go through ok(), while runs expected to fail call RunVorn directly. Later steps use ids
// cut from earlier output, so the order of steps matters.
class SandboxSession : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no command runs against a server
  // that did not start.
  void SetUp() override { ASSERT_TRUE(sandbox.Started()) << sandbox.Error(); }

  /// Runs one command and expects it to succeed with nothing on standard error.
  std::string ok(const std::vector<std::string>& args) {
    auto r = RunVorn(args, home.Path());
    // EXPECT is used because ASSERT cannot appear in a function that returns a value; the output
    // is returned even after a failure. The message reads args[0], so args must not be empty.
    EXPECT_EQ(r.Status, 0) << args[0] << ": " << r.Err;
    EXPECT_EQ(r.Err, "");
    return r.Out;
  }

  // The URL has to be set first, because login sends its request there.
  void signIn() {
    ok({"set", "url=" + sandbox.URL()});
    ok({"login", "email=demo@vorn.example", "password=demo-password"});
  }

  SandboxServer sandbox;
  TempDir home;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(SandboxSession, MachinesAndTicketsFromLoginToLogout) {
  // The URL is given with a trailing slash and must be reported without it.
  EXPECT_EQ(ok({"set", "url=" + sandbox.URL() + "/"}), "\u2713 API URL set to " + sandbox.URL() + "\n");
  EXPECT_EQ(ok({"login", "email=demo@vorn.example", "password=demo-password"}),
            "\u2713 Logged in as Demo User (demo@vorn.example)\nProfile: default\nAPI URL: " + sandbox.URL() + "\n");

  std::string list = ok({"vm", "list"});
  // rfind with position 0 can only match at the start, so this is a "begins with" test.
  EXPECT_EQ(list.rfind("ID ", 0), 0u);
  EXPECT_NE(list.find(" web-01 "), std::string::npos);
  EXPECT_NE(list.find("\nPage 1/1 \u2022 6 total \u2022 15 per page\n"), std::string::npos) << list;

  std::string created = ok({"vm", "create", "name=e2e-web", "region_id=fra1", "plan_id=std-1",
                            "template_id=debian-12", "password=Sup3r-secret"});
  std::smatch m;
  // regex_match must cover the whole output, including the final newline. The match points into
  // created, so that string has to stay alive while m is read.
  ASSERT_TRUE(std::regex_match(created, m, std::regex("\u2713 VM \"e2e-web\" creation initiated \\(id=([-0-9a-f]+)\\)\n")))
      << created;
  const std::string id = "id=" + m[1].str();

  std::string shown = ok({"vm", "get", id, "format=text"});
  EXPECT_NE(shown.find("name=e2e-web\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("state=Running\n"), std::string::npos) << "a new machine runs from the next read on";
  EXPECT_EQ(shown.find("Sup3r-secret"), std::string::npos);

  EXPECT_EQ(ok({"vm", "stop", id}), "\u2713 VM stop initiated\n");
  // The id, name and state are neighbouring CSV columns, so one search checks that the filter
  // returned this machine in its new state.
  EXPECT_NE(ok({"vm", "list", "state=Stopped", "format=csv"}).find(m[1].str() + ",e2e-web,Stopped,"),
            std::string::npos);
  EXPECT_EQ(ok({"vm", "start", id}), "\u2713 VM start initiated\n");
  ok({"vm", "delete", id});
  auto gone = RunVorn({"vm", "get", id}, home.Path());
  EXPECT_EQ(gone.Status, 1);
  EXPECT_EQ(gone.Err, "\u2717 VM not found.\n");

  auto invalid = RunVorn({"vm", "create", "name=x", "region_id=nowhere", "plan_id=std-1", "template_id=debian-12"},
                         home.Path());
  EXPECT_EQ(invalid.Status, 1);
  EXPECT_NE(invalid.Err.find(" \u2014 {"), std::string::npos) << "the validation details follow the message: "
                                                               << invalid.Err;

  std::string ticket = ok({"ticket", "create", "subject=Disk slow", "message=Since today"});
  EXPECT_EQ(ticket.rfind("\u2713 ", 0), 0u);
  // From here m[1] is the ticket's id and no longer the machine's; id above is a separate copy.
  ASSERT_TRUE(std::regex_search(ticket, m, std::regex("\nID +([-0-9a-f]+)\n"))) << ticket;
  const std::string ticketId = "id=" + m[1].str();
  EXPECT_NE(ticket.find("\nSTATUS  open\n"), std::string::npos) << ticket;
  ok({"ticket", "reply", ticketId, "message=More detail"});
  EXPECT_NE(ok({"ticket", "replies", ticketId, "format=text"}).find("message=More detail\n"), std::string::npos);
  ok({"ticket", "close", ticketId});
  EXPECT_NE(ok({"ticket", "get", ticketId, "format=json"}).find("\"status\": \"closed\""), std::string::npos);

  const std::string configFile = home.Path() + "/.vorn/config";
  // Taken before logout, while the file still describes a signed-in user, so that it can be put
  // back below.
  const std::string signedIn = ReadFileOrEmpty(configFile);
  EXPECT_EQ(ok({"logout"}), "\u2713 Logged out successfully\n");
  auto after = RunVorn({"whoami"}, home.Path());
  // The text from the last "Auth:" to the end is compared, so this must also be the final line. If
  // "Auth:" were absent, substr would throw and fail the test.
  EXPECT_EQ(after.Out.substr(after.Out.rfind("Auth:")), "Auth:  Not logged in\n");
  // The old token no longer works on the server, even when it is put back.
  WriteFile(configFile, signedIn);
  after = RunVorn({"whoami"}, home.Path());
  // "Token invalid" differs from "Not logged in" above: a token is present again, but the server
  // refuses it.
  EXPECT_EQ(after.Out.substr(after.Out.rfind("Auth:")), "Auth:  Token invalid\n");
  auto refused = RunVorn({"billing", "balance"}, home.Path());
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err, "\u2717 unauthenticated: please login with 'vorn login'\n");
}

// SSH keys have no page= in vorn, so a list longer than one page must still come whole.
TEST_F(SandboxSession, TwentyNewSshKeysShowInEveryFormatAndInCompletion) {
  signIn();
  std::set<std::string> names = {"laptop", "ci-deploy"};  // seeded
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "key-%02d", i);
    // The name is also part of the key text, so all twenty public keys differ.
    ok({"ssh-key", "create", std::string("name=") + name,
        std::string("public_key=ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI") + name + " me@host"});
    names.insert(name);
  }

  using Rows = std::function<std::vector<std::string>(const std::string&)>;
  // Each format's rows, as the key names they show.
  auto column = [](const std::vector<std::string>& rows, std::size_t skip, const std::regex& name) {
    std::vector<std::string> found;
    std::smatch m;
    // Skips the leading header rows and keeps capture group 1 of each match. Rows that do not
    // match, such as the blank line and the page line of a table, are dropped.
    for (std::size_t i = skip; i < rows.size(); ++i)
      if (std::regex_search(rows[i], m, name)) found.push_back(m[1]);
    return found;
  };
  // Pairs a format= value with the function that reads key names back from that output, so one
  // loop can hold all formats to the same expectation.
  struct Case {
    const char* format;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"table",
       [&](const std::string& out) {
         const auto all = lines(out);
         // 2 seeded keys and 20 new ones make 22, and the page size equals the total because the
         // whole list is shown as one page.
         EXPECT_EQ(all.back(), "Page 1/1 \u2022 22 total \u2022 22 per page");
         return column(all, 2, std::regex("^[-0-9a-f]{36}  ([^ ]+) "));
       }},
      {"json",
       [](const std::string& out) {
         std::vector<std::string> found;
         for (const auto& key : nlohmann::json::parse(out)) found.push_back(key["name"]);
         return found;
       }},
      {"text", [&](const std::string& out) { return column(lines(out), 0, std::regex("^name=(.*)$")); }},
      {"csv",
       [&](const std::string& out) {
         const auto all = lines(out);
         EXPECT_EQ(all.front(), "id,name,fingerprint,created_at");
         return column(all, 1, std::regex("^[^,]+,([^,]+),"));
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shown = c.rows(ok({"ssh-key", "list", std::string("format=") + c.format}));
    // The set comparison alone would hide repeats: 23 rows with one key shown twice would still
    // give the right set.
    EXPECT_EQ(shown.size(), names.size()) << c.format;
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), names) << c.format;
  }

  // The completion scripts' word offers every key as a value of id=.
  auto r = RunVorn({std::string(kLiveIdsWord), "ssh-key", "delete", "id"}, home.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> offered;
  // The name follows the tab. Without a tab, npos + 1 wraps to 0 and the whole line is kept, which
  // then fails the comparison.
  for (const std::string& line : lines(r.Out)) offered.push_back(line.substr(line.find('\t') + 1));
  EXPECT_EQ(offered.size(), names.size());
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), names);
}

TEST_F(SandboxSession, PagedListsStillPage) {
  signIn();
  const auto page = lines(ok({"vm", "list", "page=2", "per_page=4"}));
  ASSERT_EQ(page.size(), 6u) << "header, separator, two machines, a blank line and the page line";
  // Six machines at four per page need two pages, and the second holds the remaining two.
  EXPECT_EQ(page.back(), "Page 2/2 \u2022 6 total \u2022 4 per page");
  EXPECT_EQ(lines(ok({"network", "list", "page=1"})).back(), "Page 1/1 \u2022 9 total \u2022 15 per page");
}

}  // namespace
}  // namespace vorn::test
