// JSON rules vorn must honour on top of nlohmann/json: string escaping, case-insensitive
// record decoding.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/error.h"

namespace vorn::json {

/// Keeps the members in document order, so that of two keys differing only in letter case
/// the later one wins when a record is decoded.
using Ordered = nlohmann::ordered_json;

/// Appends `s` as a JSON string: standard escapes, with "<", ">", "&" written as \u003c,
/// \u003e, \u0026 and U+2028, U+2029 as \u2028, \u2029. The bytes are assumed valid UTF-8.
void AppendString(std::string& out, std::string_view s);

/// Parses one JSON value (nothing but white space around it).
Result<Ordered> ParseOrdered(std::string_view text);

/// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool IsValidUTF8(std::string_view s);

/// ASCII case-insensitive equality of two keys.
bool KeyEquals(std::string_view a, std::string_view b);

/// The name of a value's kind, for error texts ("number", "object", ...).
std::string KindName(const Ordered& value);

/// Decodes a string field of a record: a JSON string is stored, a null leaves the field as
/// it was, anything else is an error naming the field.
Status DecodeString(const Ordered& value, std::string_view field, std::string& dst);

}  // namespace vorn::json
