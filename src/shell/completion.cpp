#include "shell/completion.h"

#include <algorithm>

#include "base/text.h"

namespace vorn {

namespace {

struct Candidate {
  const CompletionItem* Item;
  std::string Rest;  ///< what is missing of the item's text after the typed part
};

std::string_view skipBlanks(std::string_view text) {
  while (size_t n = SpaceAt(text)) text.remove_prefix(n);
  return text;
}

/// The longest common beginning of the candidates' rests, cut back to a whole UTF-8 character.
std::string commonBeginning(const std::vector<Candidate>& candidates) {
  std::string_view first = candidates.front().Rest;
  size_t len = first.size();
  for (const auto& c : candidates) {
    auto [a, b] = std::mismatch(first.begin(), first.begin() + static_cast<long>(len),
                                c.Rest.begin(), c.Rest.end());
    len = static_cast<size_t>(a - first.begin());
  }
  while (len > 0 && len < first.size() && (static_cast<unsigned char>(first[len]) & 0xc0) == 0x80) {
    --len;
  }
  return std::string(first.substr(0, len));
}

}  // namespace

Completion Complete(const CompletionItem& root, std::string_view beforeCursor) {
  std::string_view text = skipBlanks(beforeCursor);
  const CompletionItem* node = &root;
  std::vector<Candidate> candidates;
  for (;;) {
    std::vector<Candidate> answers;
    bool complete = false;
    for (const auto& child : node->Children) {
      if (text.starts_with(child.Text)) {
        answers.push_back({&child, ""});
        complete = true;
      } else if (std::string_view(child.Text).starts_with(text)) {
        answers.push_back({&child, child.Text.substr(text.size())});
      }
    }
    if (answers.size() == 1 && complete) {
      const CompletionItem* word = answers.front().Item;
      std::string_view following = skipBlanks(text.substr(word->Text.size()));
      if (!following.empty()) {
        node = word;
        text = following;
        continue;
      }
      for (const auto& child : word->Children) candidates.push_back({&child, child.Text});
    } else {
      candidates = std::move(answers);
    }
    break;
  }

  Completion result;
  if (candidates.empty()) return result;
  if (candidates.size() == 1) {
    result.Insert = candidates.front().Rest;
    return result;
  }
  result.Insert = commonBeginning(candidates);
  if (result.Insert.empty()) {
    for (const auto& c : candidates) result.Listing.push_back(c.Item->Text);
  }
  return result;
}

}  // namespace vorn
