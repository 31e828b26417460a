// The live ids Tab offers are kept for a few seconds, and kept apart per account: another
// token on the same URL (a login as someone else, a profile of another account) is another
// account, whose ids must not be offered from the first one's answer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "api/client.h"
#include "commands/command.h"
#include "commands/live_ids.h"
#include "fake_api.h"
#include "shell/live_values.h"

namespace vorn::test {
namespace {

std::string vmList(const std::string& id, const std::string& name) {
  return R"({"success":true,"data":[{"id":")" + id + R"(","name":")" + name + R"(","state":"Running"}]})";
}

std::vector<std::string> texts(const std::vector<CompletionWord>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.Text);
  return out;
}

TEST(LiveValues, EachAccountKeepsItsOwnAnswers) {
  FakeApi api;
  api.Push({200, vmList("7", "alice-web")});
  api.Push({200, vmList("8", "bob-web")});
  api.Push({200, vmList("9", "other-web")});
  const Registry registry = BuildDefaultRegistry();
  Client client = NewClient(FakeApi::kURL, "token-a", api.NewTransport());
  LiveValues live(client, std::chrono::seconds(5));
  auto id = ParseLiveIdsRequest(registry, std::vector<std::string>{std::string(kLiveIdsWord), "vm", "get", "id"});
  ASSERT_TRUE(id);

  EXPECT_EQ(texts(live.Children(*id)), std::vector<std::string>{"7 "});
  // Logged in as another user of the same API: that account's ids, looked up anew.
  client.SetToken("token-b");
  EXPECT_EQ(texts(live.Children(*id)), std::vector<std::string>{"8 "});
  // Back to the first account within the few seconds: its kept answer, no lookup.
  client.SetToken("token-a");
  EXPECT_EQ(texts(live.Children(*id)), std::vector<std::string>{"7 "});
  // The same token at another URL is another account too.
  client.Retarget(std::string(FakeApi::kURL) + "/other", "token-a");
  EXPECT_EQ(texts(live.Children(*id)), std::vector<std::string>{"9 "});

  EXPECT_EQ(live.Lookups(), 3u);
  ASSERT_EQ(api.Requests().size(), 3u);
  EXPECT_EQ(api.Requests()[0].Header("Authorization"), "Bearer token-a");
  EXPECT_EQ(api.Requests()[1].Header("Authorization"), "Bearer token-b");
  EXPECT_TRUE(api.Unexpected().empty());
}

}  // namespace
}  // namespace vorn::test
