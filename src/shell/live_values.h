// The account's resources that Tab offers after a parameter such as `id=`: looked up through
// the shell's client the way the completion scripts' hidden word does (commands/live_ids.h),
// and kept for a few seconds, so that Tabs in a row cost one lookup and a slow or failing API
// costs its time once.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "commands/command.h"
#include "shell/completion.h"

namespace vorn {

/// How long a lookup's answer (candidates, or none after a failure) serves further Tabs.
inline constexpr std::chrono::seconds kLiveValuesKept{5};

class LiveValues {
 public:
  using Clock = std::chrono::steady_clock;

  LiveValues(const Registry& registry, Client& client, std::chrono::milliseconds budget);

  /// The LiveSource of a parameter item ("group/name/key"), or "" when the parameter's values
  /// are not looked up.
  static std::string SourceOf(const Registry& registry, const Command& command, const Param& param);

  /// The candidates for an item with a LiveSource: each id followed by a blank, its name as
  /// the note. None when signed out or when the lookup fails or takes too long.
  std::vector<CompletionItem> Children(const CompletionItem& item);

  /// Lookups made so far (answers served from what was kept do not count).
  size_t Lookups() const { return lookups_; }

 private:
  struct Kept {
    Clock::time_point At;
    std::vector<CompletionItem> Items;
  };

  const Registry& registry_;
  Client& client_;
  std::chrono::milliseconds budget_;
  std::map<std::string, Kept> kept_;  ///< by source and account
  size_t lookups_ = 0;
};

}  // namespace vorn
