// Tab completion of a command line over the registry: groups, then commands, then parameter
// names, then the values a parameter takes (its choices, or the account's resources looked up
// when Tab reaches it), and the shell's own words after the groups. The registry is read where
// it stands at every Tab; nothing of it is copied.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"
#include "commands/live_ids.h"
#include "shell/line_editor.h"

namespace vorn {

/// What the words typed so far lead to: the words that may follow come from here.
struct CompletionPlace {
  enum class Kind : unsigned char { LineStart, Group, Command, Value, Nothing };
  Kind At = Kind::Nothing;
  std::span<const vorn::Command* const> Commands = {};  ///< Group: the group's commands
  const vorn::Command* Command = nullptr;               ///< Command and Value
  const vorn::Param* Param = nullptr;                   ///< Value
  /// Value: the lookup of its values in the account, when they are looked up.
  std::optional<LiveIdsRequest> Live = std::nullopt;
};

/// One word Tab can offer.
struct CompletionWord {
  std::string Text;  ///< what the word completes to, with its trailing blank or "="
  /// Shown beside the word when candidates are listed (a resource's name); may be empty.
  std::string Note = "";
  /// Completed when typed, never offered: parameters every command takes.
  bool Hidden = false;
  CompletionPlace Next = {};
};

/// The values of a parameter that the account holds (the ids an `id=` takes), each followed by
/// a blank; none when they cannot be had quickly.
using LiveLookup = std::function<std::vector<CompletionWord>(const LiveIdsRequest& request)>;

class CommandCompleter {
 public:
  /// `ownWords` (without their trailing blank) follow the groups at the start of a line. The
  /// registry and the words' text must outlive the completer.
  CommandCompleter(const Registry& registry, std::vector<std::string_view> ownWords);

  /// Matches the text between the line start and the cursor against the words of the command
  /// line. Leading blanks are ignored, and so are blanks between words; a value follows its
  /// "key=" directly. After the command, each word is a parameter: its name among those no
  /// earlier word gives, or after its "=" its value (quoted words are read as the shell splits
  /// the line, and a value inside quotes is left as typed). Matching is exact and
  /// case-sensitive. One candidate is inserted whole; several insert their longest common
  /// beginning, or are listed when there is none. `live` is asked only for the values of a
  /// parameter that the text has reached; without it, such a parameter offers its choices.
  Completion Complete(std::string_view beforeCursor, const LiveLookup& live = {}) const;

  /// The words that may follow at `place`, in the order they are offered: the groups (in byte
  /// order) and then the own words at the line's start; a group's nameless command's parameters
  /// and then its commands; a command's parameters (AcceptedParams, the output format hidden);
  /// a parameter's choices (their descriptions as notes) or its looked-up values.
  std::vector<CompletionWord> Words(const CompletionPlace& place, const LiveLookup& live = {}) const;

 private:
  void addParams(const vorn::Command& command, std::vector<CompletionWord>& words) const;

  const Registry& registry_;
  std::vector<std::string_view> ownWords_;
};

}  // namespace vorn
