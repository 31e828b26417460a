#include "shell/live_values.h"

#include "api/client.h"
#include "commands/live_ids.h"

namespace vorn {

namespace {

std::vector<std::string> requestWords(std::string_view source) {
  std::vector<std::string> words{std::string(kLiveIdsWord)};
  size_t start = 0;
  for (size_t slash; (slash = source.find('/', start)) != std::string_view::npos; start = slash + 1) {
    words.emplace_back(source.substr(start, slash - start));
  }
  words.emplace_back(source.substr(start));
  return words;
}

}  // namespace

LiveValues::LiveValues(const Registry& registry, Client& client, std::chrono::milliseconds budget)
    : registry_(registry), client_(client), budget_(budget) {}

std::string LiveValues::SourceOf(const Registry& registry, const Command& command, const Param& param) {
  std::string source(command.Group);
  ((((source += '/') += command.Name) += '/') += param.Name);
  return ParseLiveIdsRequest(registry, requestWords(source)) ? source : "";
}

std::vector<CompletionItem> LiveValues::Children(const CompletionItem& item) {
  auto request = ParseLiveIdsRequest(registry_, requestWords(item.LiveSource));
  if (!request) return {};
  // Another profile is another account: its answers are kept apart.
  std::string key = item.LiveSource + '\n' + client_.BaseURL() + '\n' + client_.Token();
  const auto now = Clock::now();
  if (auto it = kept_.find(key); it != kept_.end() && now - it->second.At < kLiveValuesKept) return it->second.Items;

  ++lookups_;
  std::vector<CompletionItem> items;
  if (auto found = FetchLiveIds(*request, client_, budget_)) {
    for (auto& [id, label] : *found) items.push_back({id + " ", {}, label});
  }
  // Kept from when the answer came, so a slow failure is not asked again at once.
  kept_[key] = {Clock::now(), items};
  return items;
}

}  // namespace vorn
