// The live ids Tab offers are kept for a few seconds, and kept apart per account: another
// token on the same URL (a login as someone else, a profile of another account) is another
// account, whose ids must not be offered from the first one's answer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/transport.h"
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

/// Asks the request's monitor before sending, as a backend does while a request waits.
class WatchedTransport : public Transport {
 public:
  explicit WatchedTransport(std::unique_ptr<Transport> inner) : inner_(std::move(inner)) {}
  Result<HTTPReply> Send(const HTTPRequest& request) override {
    if (request.Monitor && !request.Monitor->Waiting(std::chrono::milliseconds(0))) {
      return Fail(std::string(kRequestCancelled));
    }
    return inner_->Send(request);
  }

 private:
  std::unique_ptr<Transport> inner_;
};

/// Lets a lookup wait through `questions` questions; the next one finds a key typed.
class KeyAfter : public RequestMonitor {
 public:
  explicit KeyAfter(int questions) : left_(questions) {}
  bool Waiting(std::chrono::milliseconds) override {
    ++Asked;
    return left_-- > 0;
  }
  void Done() override {}
  int Asked = 0;

 private:
  int left_;
};

// A lookup that a key ended gave no answer: nothing of it is offered (not even the pages that
// came before the key), nothing is kept, and the next Tab asks again. Only an answer is kept.
TEST(LiveValues, ALookupEndedByAKeyIsNotKept) {
  const std::string firstPage = R"({"success":true,"data":[{"id":"7","name":"web"}],)"
                                R"("meta":{"current_page":1,"last_page":2,"per_page":1,"total":2}})";
  const std::string secondPage = R"({"success":true,"data":[{"id":"8","name":"db"}],)"
                                 R"("meta":{"current_page":2,"last_page":2,"per_page":1,"total":2}})";
  FakeApi api;
  api.Push({200, firstPage});
  api.Push({200, firstPage});
  api.Push({200, secondPage});
  const Registry registry = BuildDefaultRegistry();
  Client client = NewClient(FakeApi::kURL, "token", std::make_unique<WatchedTransport>(api.NewTransport()));
  KeyAfter outer(1000);  // the shell's own monitor, if it had one: not asked during a lookup
  client.SetMonitor(&outer);
  LiveValues live(client, std::chrono::seconds(5));
  auto id = ParseLiveIdsRequest(registry, std::vector<std::string>{std::string(kLiveIdsWord), "vm", "get", "id"});
  ASSERT_TRUE(id);

  KeyAfter keyOnSecondPage(1);
  EXPECT_EQ(texts(live.Children(*id, &keyOnSecondPage)), std::vector<std::string>{});
  EXPECT_EQ(keyOnSecondPage.Asked, 2);
  EXPECT_EQ(client.Monitor(), &outer);
  KeyAfter noKey(1000);
  EXPECT_EQ(texts(live.Children(*id, &noKey)), (std::vector<std::string>{"7 ", "8 "}));
  EXPECT_EQ(texts(live.Children(*id)), (std::vector<std::string>{"7 ", "8 "}));

  EXPECT_EQ(live.Lookups(), 2u);
  EXPECT_EQ(api.Requests().size(), 3u);
  EXPECT_EQ(outer.Asked, 0);
  EXPECT_TRUE(api.Unexpected().empty());
}

}  // namespace
}  // namespace vorn::test
