#include "shell/completion.h"

#include <algorithm>

#include "base/text.h"

namespace vorn {

namespace {

struct Candidate {
  const CompletionItem* item;
  std::string rest;  ///< what is missing of the item's text after the typed part
};

std::string_view skipBlanks(std::string_view text) {
  while (size_t n = SpaceAt(text)) text.remove_prefix(n);
  return text;
}

/// The longest common beginning of the candidates' rests, cut back to a whole UTF-8 character.
std::string commonBeginning(const std::vector<Candidate>& candidates) {
  std::string_view first = candidates.front().rest;
  size_t len = first.size();
  for (const auto& c : candidates) {
    auto [a, b] = std::mismatch(first.begin(), first.begin() + static_cast<long>(len),
                                c.rest.begin(), c.rest.end());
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
    for (const auto& child : node->children) {
      if (text.starts_with(child.text)) {
        answers.push_back({&child, ""});
        complete = true;
      } else if (std::string_view(child.text).starts_with(text)) {
        answers.push_back({&child, child.text.substr(text.size())});
      }
    }
    if (answers.size() == 1 && complete) {
      const CompletionItem* word = answers.front().item;
      std::string_view following = skipBlanks(text.substr(word->text.size()));
      if (!following.empty()) {
        node = word;
        text = following;
        continue;
      }
      for (const auto& child : word->children) candidates.push_back({&child, child.text});
    } else {
      candidates = std::move(answers);
    }
    break;
  }

  Completion result;
  if (candidates.empty()) return result;
  if (candidates.size() == 1) {
    result.insert = candidates.front().rest;
    return result;
  }
  result.insert = commonBeginning(candidates);
  if (result.insert.empty()) {
    for (const auto& c : candidates) result.listing.push_back(c.item->text);
  }
  return result;
}

}  // namespace vorn
