// What the renderers are built from: the rows of a reply's data, the keys of a row, the columns
// chosen when a command names none, the text of one cell and the colour of a state word. All
// work on spans of the scanned reply; nothing decodes a whole document.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/scan.h"

namespace vorn {

/// The rows of a list reply: the spans of the elements of an array whose elements are all
/// objects or nulls (a null is a row without keys). Anything else, or data with a number beyond
/// the double range, gives no rows. Bytes of a string that are not UTF-8, and lone surrogate
/// escapes, read as U+FFFD when shown.
std::optional<std::vector<std::string_view>> extractRows(const json::Value& data);

/// The keys of a row (an object span, or null), decoded, in byte order; of a key given twice,
/// once.
std::vector<std::string> sortedKeys(std::string_view row);

/// The columns for rows when a command names none: the preferred keys the first row has, then
/// its other keys whose values are not arrays or objects, in byte order; at most twelve.
std::vector<std::string> inferColumns(std::span<const std::string_view> rows);

/// The cell text of the value spelled by `span` (valid JSON text); an empty span means no value
/// (a missing key). On a console, strings and the compact JSON of arrays and objects go through
/// ServerText and are then shortened (strings beyond 60 bytes to 57 and "...", JSON beyond 40 to
/// 37 and "..."), the cut falling at a character boundary. `ends`, when given, covers the span.
std::string formatValue(std::string_view span, const json::ContainerEnds* ends = nullptr);

/// The text coloured when it is a state word ("running", "paid", "failed", ...; any letter case)
/// and the colour switch is set.
std::string colorState(std::string_view text);

/// A key as a table header or label: "_" becomes a blank, letters upper case ("created_at" →
/// "CREATED AT"), made safe for the terminal.
std::string keyLabel(std::string_view key);

}  // namespace vorn
