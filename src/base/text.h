// Text helpers: white space as a typed shell line knows it (trimming, splitting into words),
// the quoted form of a text, and ASCII letter case (for the protocol's names, which ignore it).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorn {

/// The length in bytes of the white-space character that starts `text`, or 0 when `text` does
/// not start with one. White space is the ASCII set (blank, tab, line feed, vertical tab, form
/// feed, carriage return) and the Unicode White_Space characters beyond it (NEL, no-break
/// space, the Zs spaces, line and paragraph separators).
size_t SpaceAt(std::string_view text);

/// `text` without white space at either end.
std::string_view TrimSpace(std::string_view text);

/// The words of `text`: the runs of characters between runs of white space.
std::vector<std::string> SplitFields(std::string_view text);

/// The words of a typed line, quoted as a POSIX shell quotes: white space outside quotes
/// separates words; '…' keeps everything inside as it is; "…" keeps everything but a backslash
/// before one of " \ $ `, which stands for that character; elsewhere a backslash stands for the
/// character after it (a backslash that ends the line stands for itself). Quotes are removed and
/// "" makes an empty word. A line without quotes or backslashes splits as SplitFields does.
/// Fails, naming the quote, when one is left open.
Result<std::vector<std::string>> SplitLine(std::string_view line);

/// The quoted form of a text ("%q"): between double quotes, with backslash escapes for quotes,
/// backslashes, control characters, invalid UTF-8 and non-printable characters.
std::string Quote(std::string_view text);

/// `text` with the ASCII letters A to Z in lower case; every other byte as it is.
std::string LowerASCII(std::string_view text);
/// `text` with the ASCII letters a to z in upper case; every other byte as it is.
std::string UpperASCII(std::string_view text);
/// Whether two texts are equal once their ASCII letters are in one case (header names, hosts,
/// JSON keys); other bytes must match exactly.
bool EqualIgnoringASCIICase(std::string_view a, std::string_view b);

/// The word among `words` that `typed` most likely was meant to be, for a "did you mean"
/// line: the same letters in another case, the same after a leading "-" or "--", or at most
/// two edits away (a letter added, dropped or changed, or two neighbours swapped), letter case
/// and those dashes aside. A word that shares no letter in place with `typed` is never near,
/// so a one- or two-letter slip does not suggest any short word. The fewest edits win, then
/// the earliest word.
std::optional<std::string_view> Nearest(std::string_view typed, std::span<const std::string_view> words);

}  // namespace vorn
