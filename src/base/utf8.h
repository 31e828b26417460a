// The one UTF-8 module: decoding and encoding characters, checking and repairing text. How much
// room text takes on a screen is display_width.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::utf8 {

/// Length of the well-formed sequence (RFC 3629: shortest form, no surrogates, nothing beyond
/// U+10FFFF) that starts at `p`: 1 for ASCII, 2 to 4 otherwise, 0 when none starts there.
inline size_t SequenceLength(const unsigned char* p, const unsigned char* end) {
  unsigned char c = *p;
  if (c < 0x80) return 1;
  unsigned char lo = 0x80, hi = 0xBF;
  size_t more;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) <= more) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i <= more; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return more + 1;
}

/// One decoded character: its code point and how many bytes it took. A byte that does not
/// start a well-formed sequence decodes as `invalid` with size 1 (and its own value as cp).
struct Rune {
  uint32_t CodePoint;
  size_t Size;
  bool Invalid;
};
Rune Decode(std::string_view s, size_t pos);

/// U+FFFD, which stands for what is no character: a stray byte, a lone surrogate.
inline constexpr char32_t kReplacementChar = 0xFFFD;

/// Appends the UTF-8 encoding of a code point.
void Append(std::string& out, uint32_t cp);

/// Whether the bytes are well-formed UTF-8.
bool IsValid(std::string_view s);

/// `s` with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string ToValid(std::string_view s);
/// Appends `s` as ToValid gives it.
void AppendValid(std::string& out, std::string_view s);

/// Unicode White_Space.
bool IsSpace(uint32_t cp);

/// Simple upper-case mapping of Latin, Greek and Cyrillic letters; other characters stay.
uint32_t ToUpper(uint32_t cp);
/// Simple lower-case mapping of the same letters; other characters stay.
uint32_t ToLower(uint32_t cp);

}  // namespace vorn::utf8
