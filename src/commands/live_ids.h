// The ids the completion scripts offer after a parameter such as `id=`: a hidden word, never
// registered, that lists the signed-in account's resources in a form a script can read.
//
//   vorn __complete-ids vm get id      ->  one "ID<TAB>DESCRIPTION" line per machine
//
// It answers only when the words name a parameter whose values come from a list command
// (Param::Values); any other use of the word stays an unknown command.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"

namespace vorn {

inline constexpr std::string_view kLiveIdsWord = "__complete-ids";

/// A Tab must never wait long: after this the user gets no candidates.
inline constexpr std::chrono::milliseconds kLiveIdsBudget{2000};
/// Enough for any list a person picks from by eye; more only slows the Tab.
inline constexpr size_t kMaxLiveIds = 300;
inline constexpr size_t kMaxLiveIdPages = 10;
/// Characters of a description, the ellipsis included.
inline constexpr size_t kMaxLiveIdLabel = 60;

/// A parameter whose values the hidden word lists, and the list command that yields them.
struct LiveIdsRequest {
  const vorn::Param* Param;
  const Command* List;
};

/// The request for a parameter's values: when it has a value source whose list command is
/// registered and makes a request of its own. Nothing otherwise.
std::optional<LiveIdsRequest> LiveIdsRequestFor(const Registry& registry, const vorn::Param& param);

/// The request named by `words` when they are exactly the hidden word, a command's group, its
/// name (empty for a nameless command) and a parameter of it with a value source whose list
/// command is registered. Nothing otherwise.
std::optional<LiveIdsRequest> ParseLiveIdsRequest(const Registry& registry, std::span<const std::string> words);

/// One candidate: an id that is a plain word, and its description made safe (LiveIdLabel).
struct LiveId {
  std::string Id;
  std::string Label;
};

/// The candidates of the first pages of the list, at most kMaxLiveIds, each id once. Nothing
/// without a token, or when the first request fails or outlasts `budget`. The client's time-out
/// is shortened for these requests and put back afterwards.
std::optional<std::vector<LiveId>> FetchLiveIds(const LiveIdsRequest& request, Client& client,
                                                std::chrono::milliseconds budget = kLiveIdsBudget);

/// Prints the candidates, one "id\tdescription" line each, and returns 0. When FetchLiveIds
/// gives nothing, prints nothing and returns 1. Nothing is ever written but those lines.
int PrintLiveIds(const LiveIdsRequest& request, Client& client, std::ostream& out,
                 std::chrono::milliseconds budget = kLiveIdsBudget);

/// A resource's name made safe for a completion menu: control characters (tabs and line breaks
/// included), line and paragraph separators and bidirectional controls become one blank,
/// invalid UTF-8 becomes U+FFFD, blanks are collapsed and trimmed, and the text is cut to
/// kMaxLiveIdLabel characters.
std::string LiveIdLabel(std::string_view text);

/// Whether an id can stand as a plain shell word after "key=" (letters, digits, ".", "_", "-").
bool IsPlainId(std::string_view id);

}  // namespace vorn
