#include "shell/live_values.h"

#include <optional>

#include "api/client.h"

namespace vorn {

LiveValues::LiveValues(Client& client, std::chrono::milliseconds budget) : client_(client), budget_(budget) {}

namespace {

/// Passes the watch's answers on and notes whether it ended the lookup.
class Ending : public RequestMonitor {
 public:
  explicit Ending(RequestMonitor& watch) : watch_(watch) {}
  bool Waiting(std::chrono::milliseconds elapsed) override {
    if (watch_.Waiting(elapsed)) return true;
    ended_ = true;
    return false;
  }
  void Done() override { watch_.Done(); }
  bool Ended() const { return ended_; }

 private:
  RequestMonitor& watch_;
  bool ended_ = false;
};

}  // namespace

std::vector<CompletionWord> LiveValues::Children(const LiveIdsRequest& request, RequestMonitor* watch) {
  // Another profile is another account: its answers are kept apart.
  std::pair<const Param*, std::string> key{request.Param, client_.BaseURL() + '\n' + client_.Token()};
  const auto now = Clock::now();
  if (auto it = kept_.find(key); it != kept_.end() && now - it->second.At < kLiveValuesKept) return it->second.Items;

  ++lookups_;
  std::optional<Ending> ending;
  if (watch) ending.emplace(*watch);
  struct Watching {
    Client& Of;
    RequestMonitor* Was;
    ~Watching() { Of.SetMonitor(Was); }
  } watching{client_, client_.Monitor()};
  client_.SetMonitor(ending ? &*ending : nullptr);
  auto found = FetchLiveIds(request, client_, budget_);
  if (ending && ending->Ended()) return {};
  std::vector<CompletionWord> items;
  if (found) {
    for (auto& [id, label] : *found) items.push_back({id + " ", label});
  }
  // Kept from when the answer came, so a slow failure is not asked again at once.
  kept_[key] = {Clock::now(), items};
  return items;
}

}  // namespace vorn
