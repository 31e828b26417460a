// Tab completion over a tree of words: groups, then commands, then parameter names, then the
// values a parameter takes (a fixed set, or the account's resources looked up when asked).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

/// One word the completer can offer, and the words that may follow it.
struct CompletionItem {
  std::string Text;  ///< what the item completes to, with its trailing blank or "="
  std::vector<CompletionItem> Children;
  /// Shown beside the word when candidates are listed (a resource's name); may be empty.
  std::string Note = "";
  /// Names the lookup that gives this item's children when Tab reaches it (the ids a "key="
  /// takes); empty when the children are the ones above.
  std::string LiveSource = "";
  /// Completed when typed, never offered: parameters every command takes.
  bool Hidden = false;
};

/// The children of an item with a LiveSource; none when they cannot be had quickly.
using LiveChildren = std::function<std::vector<CompletionItem>(const CompletionItem& item)>;

/// What one Tab does to the line.
struct Completion {
  std::string Insert;                ///< text to insert at the cursor (may be empty)
  std::vector<std::string> Listing;  ///< candidates to show, in tree order, when nothing is inserted
  /// The Note of each listed candidate, in the same order; empty when none has one.
  std::vector<std::string> Notes;
};

/// Matches the text between the line start and the cursor against the children of `root`.
/// Leading blanks are ignored, and so are blanks between words; a value follows its "key="
/// directly. Matching is exact and case-sensitive. One candidate is inserted whole; several
/// insert their longest common beginning, or are listed when there is none. `live` is asked
/// only for the children of an item that the text has reached.
Completion Complete(const CompletionItem& root, std::string_view beforeCursor, const LiveChildren& live = {});

}  // namespace vorn
