// The JSON vorn writes itself: compact text with object keys in byte order, "<", ">", "&",
// U+2028 and U+2029 escaped and numbers in JavaScript's text; and a streaming re-indenter
// that keeps the received tokens.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "json/scan.h"

namespace vorn::json {

/// Appends the compact text of the value spelled by `value` (valid JSON text, one value
/// without surrounding white space): no white space, object keys in byte order (of a key given
/// twice the later one), numbers as the double they read as in JavaScript's text, strings
/// escaped as AppendString does. Made without decoding the value into a tree; `ends`, when
/// given, must cover the value (a caller walking a larger value indexes it once).
void AppendCompactText(std::string& out, std::string_view value, const ContainerEnds* ends = nullptr);

/// Writes valid JSON text indented by two blanks per level, with ": " after keys and "{}" or
/// "[]" for empty containers. Numbers, key order and escapes stay as received, except that
/// "<", ">", "&" in strings become \u003c, \u003e, \u0026 and U+2028, U+2029 become \u2028,
/// \u2029. One pass; no line feed at the end. With `escapeControls` (output to a terminal),
/// DEL and the C1 controls U+0080..U+009F in strings are written as \u escapes too: the same
/// text to a JSON reader, but unable to drive the terminal.
void WriteIndented(std::ostream& out, std::string_view validText, bool escapeControls = false);

}  // namespace vorn::json
