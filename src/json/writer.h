// The JSON vorn writes itself: compact text with object keys in byte order, "<", ">", "&",
// U+2028 and U+2029 escaped and numbers in JavaScript's text; and a streaming re-indenter
// that keeps the received tokens.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn::json {

/// Appends the compact text of a decoded value. Integers are shown as the double they
/// round to, like every number vorn shows.
void AppendCompact(std::string& out, const nlohmann::json& value);

/// Appends the compact text of the value spelled by `value` (valid JSON text, one value
/// without surrounding white space): the same text AppendCompact gives for the decoded value,
/// made without decoding the whole value into a tree.
void AppendCompactText(std::string& out, std::string_view value);

/// Writes valid JSON text indented by two blanks per level, with ": " after keys and "{}" or
/// "[]" for empty containers. Numbers, key order and escapes stay as received, except that
/// "<", ">", "&" in strings become \u003c, \u003e, \u0026 and U+2028, U+2029 become \u2028,
/// \u2029. One pass; no line feed at the end. With `escapeControls` (output to a terminal),
/// DEL and the C1 controls U+0080..U+009F in strings are written as \u escapes too: the same
/// text to a JSON reader, but unable to drive the terminal.
void WriteIndented(std::ostream& out, std::string_view validText, bool escapeControls = false);

}  // namespace vorn::json
