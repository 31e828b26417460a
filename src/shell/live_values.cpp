#include "shell/live_values.h"

#include "api/client.h"

namespace vorn {

LiveValues::LiveValues(Client& client, std::chrono::milliseconds budget) : client_(client), budget_(budget) {}

std::vector<CompletionWord> LiveValues::Children(const LiveIdsRequest& request) {
  // Another profile is another account: its answers are kept apart.
  std::pair<const Param*, std::string> key{request.Param, client_.BaseURL() + '\n' + client_.Token()};
  const auto now = Clock::now();
  if (auto it = kept_.find(key); it != kept_.end() && now - it->second.At < kLiveValuesKept) return it->second.Items;

  ++lookups_;
  std::vector<CompletionWord> items;
  if (auto found = FetchLiveIds(request, client_, budget_)) {
    for (auto& [id, label] : *found) items.push_back({id + " ", label});
  }
  // Kept from when the answer came, so a slow failure is not asked again at once.
  kept_[key] = {Clock::now(), items};
  return items;
}

}  // namespace vorn
