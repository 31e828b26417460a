#include "shell/completion.h"

#include <algorithm>
#include <deque>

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

/// Whether a value typed after "key=" is still open to completion: a blank ends it, and a
/// quoted or escaped value is left as typed.
bool openValue(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (SpaceAt(value.substr(i)) > 0 || value[i] == '"' || value[i] == '\'' || value[i] == '\\') return false;
  }
  return true;
}

/// The word the text ends with: what follows its last blank ("" after a trailing blank).
std::string_view lastWord(std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = SpaceAt(text.substr(i));
    i += n > 0 ? n : 1;
    if (n > 0) start = i;
  }
  return text.substr(start);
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

Completion Complete(const CompletionItem& root, std::string_view beforeCursor, const LiveChildren& live) {
  // Looked-up children stay where they are while candidates point at them.
  std::deque<std::vector<CompletionItem>> looked;
  auto childrenOf = [&](const CompletionItem& item) -> const std::vector<CompletionItem>& {
    if (item.LiveSource.empty() || !live) return item.Children;
    looked.push_back(live(item));
    return looked.back();
  };
  auto offerAll = [&](const CompletionItem& item, std::vector<Candidate>& out) {
    for (const auto& child : childrenOf(item)) {
      if (!child.Hidden) out.push_back({&child, child.Text});
    }
  };

  std::string_view text = skipBlanks(beforeCursor);
  const CompletionItem* node = &root;
  std::vector<Candidate> candidates;
  for (;;) {
    std::vector<Candidate> answers;
    bool complete = false;
    for (const auto& child : childrenOf(*node)) {
      if (text.starts_with(child.Text)) {
        answers.push_back({&child, ""});
        complete = true;
      } else if (!child.Hidden && std::string_view(child.Text).starts_with(text)) {
        answers.push_back({&child, child.Text.substr(text.size())});
      }
    }
    if (answers.size() == 1 && complete) {
      const CompletionItem* word = answers.front().Item;
      std::string_view rest = text.substr(word->Text.size());
      if (word->Text.ends_with('=')) {
        // The value stands right behind the "=". Once a blank has ended it, only the value of
        // a further parameter of the same command is completed.
        if (!openValue(rest)) {
          std::string_view last = lastWord(rest);
          if (last.find('=') == std::string_view::npos) break;
          text = last;
          continue;
        }
        if (rest.empty()) {
          offerAll(*word, candidates);
          break;
        }
        node = word;
        text = rest;
        continue;
      }
      std::string_view following = skipBlanks(rest);
      if (!following.empty()) {
        node = word;
        text = following;
        continue;
      }
      offerAll(*word, candidates);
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
    bool noted = std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return !c.Item->Note.empty(); });
    for (const auto& c : candidates) {
      result.Listing.push_back(c.Item->Text);
      if (noted) result.Notes.push_back(c.Item->Note);
    }
  }
  return result;
}

}  // namespace vorn
