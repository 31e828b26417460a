// The account's resources that Tab offers after a parameter such as `id=`: looked up through
// the shell's client the way the completion scripts' hidden word does (commands/live_ids.h),
// and kept for a few seconds, so that Tabs in a row cost one lookup and a slow or failing API
// costs its time once.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/live_ids.h"
#include "shell/completion.h"

namespace vorn {

/// How long a lookup's answer (candidates, or none after a failure) serves further Tabs. A
/// lookup that the user ended gave no answer: the next Tab asks again.
inline constexpr std::chrono::seconds kLiveValuesKept{5};

class LiveValues {
 public:
  using Clock = std::chrono::steady_clock;

  LiveValues(Client& client, std::chrono::milliseconds budget);

  /// The candidates for a parameter's values: each id followed by a blank, its name as the
  /// note. None when signed out or when the lookup fails, takes too long, or is ended by
  /// `watch` (asked while the lookup waits, when given).
  std::vector<CompletionWord> Children(const LiveIdsRequest& request, RequestMonitor* watch = nullptr);

  /// Lookups made so far (answers served from what was kept do not count).
  size_t Lookups() const { return lookups_; }

 private:
  struct Kept {
    Clock::time_point At;
    std::vector<CompletionWord> Items;
  };

  Client& client_;
  std::chrono::milliseconds budget_;
  /// By parameter and account (the API's URL and the token).
  std::map<std::pair<const Param*, std::string>, Kept> kept_;
  size_t lookups_ = 0;
};

}  // namespace vorn
