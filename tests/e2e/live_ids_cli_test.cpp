// The hidden word of live id completion in the real binary: it answers with the profile the next
// command would use, stays silent on every failure, and leaves every other use of the word an
// unknown command.
#include <gtest/gtest.h>

#include "commands/live_ids.h"
#include "http_recorder.h"
#include "child_process.h"

namespace vorn::test {
namespace {

const std::string kWord(kLiveIdsWord);

class LiveIdsCliTest : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& args) { return RunVorn(args, home.Path()); }
  void writeConfig(const std::string& text) { WriteFile(home.Path() + "/.vorn/config", text); }
  TempDir home;
  HttpRecorder server;
};

TEST_F(LiveIdsCliTest, ListsWithTheProfileInUse) {
  server.Route("GET", "/api/virtual-machines",
               {200, R"({"success":true,"data":[{"id":"v-1","name":"web\t01"},{"id":"v 2","name":"skipped"}],)"
                     R"("meta":{"current_page":1,"per_page":100,"total":2,"last_page":1}})"});
  // The default profile points nowhere; the one in use is "work".
  writeConfig(R"({"current_profile":"work","profiles":{)"
              R"("default":{"url":"http://127.0.0.1:1","token":"other","output":"table"},)"
              R"("work":{"url":")" + server.URL() + R"(/","token":"work-token","output":"json"}}})");
  auto r = run({kWord, "vm", "get", "id"});
  EXPECT_EQ(r.Out, "v-1\tweb 01\n");
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Status, 0);
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer work-token");
  EXPECT_EQ(seen[0].Query, "page=1&per_page=100");
}

TEST_F(LiveIdsCliTest, FailuresAreSilent) {
  struct Case {
    std::string what;
    std::string config;  ///< empty: no configuration file
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(UnusedPort());
  const std::vector<Case> cases = {
      {"no configuration, so no token", ""},
      {"signed out", R"({"profiles":{"default":{"url":")" + server.URL() + R"(","token":"","output":"table"}}})"},
      {"refused connection", R"({"profiles":{"default":{"url":")" + refused + R"(","token":"t","output":"table"}}})"},
      {"refused token", R"({"profiles":{"default":{"url":")" + server.URL() + R"(","token":"t","output":"table"}}})"},
      {"broken configuration", "{not json"},
  };
  server.Route("GET", "/api/tickets", {401, R"({"success":false,"message":"Unauthenticated."})"});
  for (const auto& c : cases) {
    if (!c.config.empty()) writeConfig(c.config);
    auto r = run({kWord, "ticket", "reply", "id"});
    EXPECT_EQ(r.Out, "") << c.what;
    EXPECT_EQ(r.Err, "") << c.what;
    EXPECT_EQ(r.Status, 1) << c.what;
  }
  // Only the refused token reached the server.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(LiveIdsCliTest, OtherUsesOfTheWordStayUnknownCommands) {
  for (const auto& args : std::vector<std::vector<std::string>>{{kWord},
                                                                {kWord, "vm", "get"},
                                                                {kWord, "vm", "list", "state"},
                                                                {kWord, "vm", "get", "id", "extra"},
                                                                {kWord, "nosuch", "get", "id"}}) {
    std::string joined;
    for (const auto& w : args) joined += (joined.empty() ? "" : " ") + w;
    auto r = run(args);
    EXPECT_EQ(r.Err, "\u2717 Unknown command: " + joined + "\n");
    EXPECT_EQ(r.Out, "Run 'vorn help' for available commands\n");
    EXPECT_EQ(r.Status, 1);
  }
  // A broken configuration is reported for them as for any command.
  writeConfig("{not json");
  auto r = run({kWord, "vm", "list", "state"});
  EXPECT_EQ(r.Err.rfind("\u2717 Load config: ", 0), 0u) << r.Err;
  EXPECT_EQ(r.Status, 1);
}

TEST_F(LiveIdsCliTest, HelpDoesNotShowTheWord) {
  auto r = run({"help"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out.find("__complete"), std::string::npos);
}

}  // namespace
}  // namespace vorn::test
