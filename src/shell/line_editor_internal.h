// Pieces of the console line editor that need no console, kept apart so they can be tested.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

/// The prompt as libedit wants it: each run of adjacent colour sequences (ESC "[" ... "m")
/// enclosed in one pair of `mark` characters. libedit drops a marked run at the very end of a
/// prompt, so a run there is moved in front of the last character.
std::string MarkPromptEscapes(std::string_view prompt, char mark);

/// Screen columns the text takes: colour sequences take none, other characters their
/// wcwidth under the current locale (a control character shows as two, "^X").
size_t TerminalColumns(std::string_view text);

/// The rows of a completion listing for a screen `columns` wide: the words (their trailing
/// blank dropped) in columns of equal width, filled row by row so they read in order.
std::vector<std::string> FormatListing(const std::vector<std::string>& words, size_t columns);

}  // namespace vorn
