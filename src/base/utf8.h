// Small UTF-8 helpers for the renderers: decoding one character, display width, cutting at a
// character boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::utf8 {

/// One decoded character: its code point and how many bytes it took. A byte that does not
/// start a well-formed sequence (RFC 3629: no overlong forms, surrogates or values beyond
/// U+10FFFF) decodes as `invalid` with size 1.
struct Rune {
  uint32_t cp;
  size_t size;
  bool invalid;
};
Rune Decode(std::string_view s, size_t pos);

/// Appends the UTF-8 encoding of a code point.
void Append(std::string& out, uint32_t cp);

/// Characters a reader sees: each character (or stray byte) counts one, and colour sequences
/// (ESC "[" digits "m") count zero.
size_t DisplayWidth(std::string_view s);

/// The longest prefix of `s` of at most `limit` bytes that does not end inside a character.
std::string_view CutAtBoundary(std::string_view s, size_t limit);

/// Unicode White_Space.
bool IsSpace(uint32_t cp);

/// Screen columns a terminal gives one character: 0 for combining marks and other zero-width
/// characters, 2 for East Asian Wide and Fullwidth characters and emoji, 1 for the rest.
/// Control characters get 1 as well; how to show them is the caller's choice. A table of our
/// own, since the Windows runtime has no wcwidth and no UTF-8 locale; it agrees with glibc's
/// wcwidth in C.UTF-8 on every assigned printable character.
int TerminalWidth(uint32_t cp);

}  // namespace vorn::utf8
