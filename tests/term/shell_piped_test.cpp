// The shell with standard input from a pipe: lines run one after another, no prompt, no colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "http_recorder.h"
#include "process.h"

namespace vorn::test {
namespace {

const std::string kGreeting =
    "Vorn Cloud CLI v1.0.0\nType 'help' for commands, Tab for completion, Ctrl-D to exit\n";

class ShellPiped : public ::testing::Test {
 protected:
  void SetUp() override { home.WriteConfig("http://127.0.0.1:1", "tok"); }
  std::string historyPath() const { return home.HistoryPath(); }
  TempHome home;
};

TEST_F(ShellPiped, LinesRunInOrderUntilTheInputEnds) {
  auto r = RunVorn({}, home.path(), "help\nfoo   bar\n\n   \nvm get\nfoo caf\u00e9");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "\u2717 Unknown command: foo   bar\n"
            "\u2717 missing required parameters: id\n"
            "\u2717 Unknown command: foo caf\u00e9\n");
  ASSERT_TRUE(r.out.starts_with(kGreeting + "\nVorn Cloud CLI \u2014 Interactive")) << r.out;
  EXPECT_TRUE(r.out.ends_with(
      "Type 'help' for available commands\n"
      "\nUsage: vm get [params...]\nParameters:\n  id (required)  VM UUID\n\n"
      "Type 'help' for available commands\n"
      "Goodbye!\n"))
      << r.out;
  EXPECT_EQ(r.out.find("vorn>"), std::string::npos);
  EXPECT_EQ(r.out.find('\033'), std::string::npos);
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "help\nfoo   bar\n   \nvm get\nfoo caf\u00e9\n");
}

TEST_F(ShellPiped, ExitEndsBeforeTheRest) {
  for (std::string word : {"exit", "quit", "  exit\t"}) {
    SCOPED_TRACE(word);
    auto r = RunVorn({}, home.path(), word + "\nhelp\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kGreeting + "\nGoodbye!\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ShellPiped, SignedOutGreetingAndEmptyInput) {
  home.WriteConfigText(R"({"current_profile":"gone"})");
  auto r = RunVorn({}, home.path(), "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kGreeting + "! Not logged in. Run 'login' to authenticate.\n\nGoodbye!\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ShellPiped, PasswordLinesAndRepeatsStayOutOfTheHistory) {
  auto r = RunVorn({}, home.path(),
                   "whoami\nwhoami\nlogin email=a@b.example password=secret\n"
                   "vm create name=x password=p region_id=r plan_id=p template_id=t\nset mypassword=x\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "whoami\nset mypassword=x\n");
}

TEST_F(ShellPiped, NoConfigDirectoryMeansNoHistoryFile) {
  TempDir bare;
  auto r = RunVorn({}, bare.path(), "foo\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\u2717 Unknown command: foo\n");
  EXPECT_FALSE(std::filesystem::exists(bare.path() + "/.vorn"));
}

TEST_F(ShellPiped, FormatFollowsTheProfileAndAFormatWord) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines", {200, R"({"success":true,"data":[{"id":"7"}]})"});
  server.Route("POST", "/api/virtual-machines", {200, R"({"success":true,"message":"queued"})"});
  home.WriteConfig(server.url(), "tok", "csv");
  auto r = RunVorn({}, home.path(),
                   "vm list\nvm list format=json\nset output=text\nvm list\n"
                   "vm create name=n region_id=r plan_id=p template_id=t format=json\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // csv from the profile (a record "7,..."), json from the word, then text after the profile
  // changed.
  size_t csv = r.out.find("\n7,");
  size_t json = r.out.find("\"id\": \"7\"");
  size_t text = r.out.find("id=7\n");
  ASSERT_NE(csv, std::string::npos) << r.out;
  ASSERT_NE(json, std::string::npos) << r.out;
  ASSERT_NE(text, std::string::npos) << r.out;
  EXPECT_LT(csv, json);
  EXPECT_LT(json, text);
  // The word stays a parameter: the create request sends it on with the others.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].query, "");
  EXPECT_NE(requests[3].body.find(R"("format":"json")"), std::string::npos) << requests[3].body;
  EXPECT_TRUE(server.Unexpected().empty());
}

}  // namespace
}  // namespace vorn::test
