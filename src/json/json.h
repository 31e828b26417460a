// Writing JSON strings the way vorn must, and decoding small records (the configuration, the
// login reply) from scanned text: keys matched regardless of letter case, a later key winning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vorn::json {

/// Appends `s` as a JSON string: standard escapes, with "<", ">", "&" written as \u003c,
/// \u003e, \u0026 and U+2028, U+2029 as \u2028, \u2029. The bytes are assumed valid UTF-8.
void AppendString(std::string& out, std::string_view s);

/// ASCII case-insensitive equality of two keys.
bool KeyEquals(std::string_view a, std::string_view b);

/// The name of the kind of the value spelled by a valid span ("number", "object", ...).
std::string KindName(std::string_view span);

/// Decodes a string field of a record from a valid value span: a JSON string is stored, a null
/// leaves the field as it was, anything else is an error naming the field.
Status DecodeString(std::string_view span, std::string_view field, std::string& dst);

/// The decoded text of the member `key` (matched exactly; of a key given twice the later one
/// counts) of a valid object span, when that member is a JSON string; otherwise nothing.
std::optional<std::string> StringMember(std::string_view object, std::string_view key);

}  // namespace vorn::json
