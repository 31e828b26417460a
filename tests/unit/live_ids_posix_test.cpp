// The hidden word behind live id completion against loopback servers that answer slowly or
// not at all: the time budget it keeps, and that such failures print nothing.
#include <sstream>

#include <gtest/gtest.h>

#include "api/client.h"
#include "commands/live_ids.h"
#include "http_recorder.h"
#include "live_ids_replies.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

class LiveIdsServerTest : public ::testing::Test {
 protected:
  HttpRecorder server;
  Client client = NewClient(server.URL(), "secret-token");
  const Registry registry = BuildDefaultRegistry();
  std::ostringstream out;
};

TEST_F(LiveIdsServerTest, SlowOrAbsentServersPrintNothing) {
  server.Push(ScriptedReply(200, ListReply(R"({"id":"v1","name":"late"})")).After(3s));
  EXPECT_EQ(RunLiveIds(registry, client, out, "vm", "get", "id", 300ms), 1) << "slower than the budget";
  EXPECT_EQ(out.str(), "") << "slower than the budget";

  client = NewClient("http://127.0.0.1:" + std::to_string(UnusedPort()), "secret-token");
  EXPECT_EQ(RunLiveIds(registry, client, out, "vm", "get", "id"), 1);
  EXPECT_EQ(out.str(), "");
}

// The budget is for the whole Tab: a second page that comes slowly is cut off by what is left
// of it, not given a budget of its own. The first page keeps what it found. The first page
// comes quickly, so that even a slow machine has most of the budget left to ask for the second.
TEST_F(LiveIdsServerTest, AllPagesShareOneBudget) {
  server.Push(ScriptedReply(200, ListReply(R"({"id":"t1","subject":"one"})", PageMeta(1, 2))).After(300ms));
  server.Push(ScriptedReply(200, ListReply(R"({"id":"t2","subject":"two"})", PageMeta(2, 2))).After(3800ms));
  EXPECT_EQ(RunLiveIds(registry, client, out, "ticket", "get", "id", 4000ms), 0);
  EXPECT_EQ(out.str(), "t1\tone\n");
  EXPECT_EQ(server.Requests().size(), 2u);
}

}  // namespace
}  // namespace vorn::test
