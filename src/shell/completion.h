// Tab completion over a tree of words: groups, then commands, then parameter names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

/// One word the completer can offer, and the words that may follow it.
struct CompletionItem {
  std::string Text;  ///< what the item completes to, with its trailing blank or "="
  std::vector<CompletionItem> Children;
};

/// What one Tab does to the line.
struct Completion {
  std::string Insert;                ///< text to insert at the cursor (may be empty)
  std::vector<std::string> Listing;  ///< candidates to show, in tree order, when nothing is inserted
};

/// Matches the text between the line start and the cursor against the children of `root`.
/// Leading blanks are ignored; matching is exact and case-sensitive. One candidate is inserted
/// whole; several insert their longest common beginning, or are listed when there is none.
Completion Complete(const CompletionItem& root, std::string_view beforeCursor);

}  // namespace vorn
