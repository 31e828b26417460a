// Raw JSON sub-documents: one pass over a reply body that checks its syntax and finds the
// exact bytes of each top-level member, without building a tree (bodies can be tens of MB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::json {

/// One member of an object: the key as its string token (quotes included) and the value's
/// exact bytes, both pointing into the scanned text.
struct RawMember {
  std::string_view key;
  std::string_view value;
};

/// Deepest nesting of arrays and objects a scanned document may have.
inline constexpr size_t kMaxDepth = 10000;

/// Checks that `text` is exactly one JSON value, with only JSON white space around it (no
/// byte-order mark). Checks syntax only: string bytes need not be valid UTF-8 and numbers are
/// not range-checked; the decoders below replace or reject such contents where they matter.
/// When the text is valid, is an object and `members` is given, its members are appended in
/// document order (duplicates included).
bool ScanValue(std::string_view text, std::vector<RawMember>* members = nullptr);

/// The contents of a valid string token (quotes included) with escapes resolved. Bytes that
/// are not valid UTF-8 and unpaired surrogate escapes each become U+FFFD.
std::string Unquote(std::string_view token);

/// A number token that is a plain integer (no fraction, no exponent) within 64 bits.
std::optional<int64_t> ParseInt(std::string_view token);

/// Length of the valid UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF) that
/// starts at `s[i]`, or 0 when none does.
size_t Utf8SequenceLength(std::string_view s, size_t i);

/// `s` with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string ToValidUtf8(std::string_view s);

}  // namespace vorn::json
