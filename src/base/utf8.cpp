/*
 * Walks UTF-8 text and maps single code points between cases. Decode, IsValid and AppendValid all
 * rely on SequenceLength, so they agree on what is malformed and differ only in their response:
 * flag the byte, stop, or put U+FFFD in its place. The character functions use fixed ranges and
 * ignore the locale, and nothing here keeps state between calls.
 */
#include "base/utf8.h"

#include <string_view>

namespace vorn::utf8 {

// `pos` must be below s.size(), because SequenceLength reads the first byte before it compares
// anything with `end`.
Rune Decode(std::string_view s, size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const auto* end = reinterpret_cast<const unsigned char*>(s.data()) + s.size();
  size_t n = SequenceLength(p, end);
  if (n == 0) return {*p, 1, true};
  if (n == 1) return {*p, 1, false};
  // Indexed by sequence length, the mask strips the length bits from the lead byte. E2 82 AC has n
  // = 3: 0xE2 & 0x0F is 2, then 0x82, then 0x20AC.
  static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  uint32_t cp = p[0] & kLeadMask[n];
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return {cp, n, false};
}

// The ranges pick the shortest form, the only one SequenceLength accepts. U+00E9 takes two bytes:
// 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
void Append(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsValid(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    size_t n = SequenceLength(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

void AppendValid(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const auto* plain = p;
    while (p < end && *p < 0x80) ++p;
    out.append(reinterpret_cast<const char*>(plain), static_cast<size_t>(p - plain));
    // Stepping one byte after a failure finds the next good character at once: E2 41 becomes
    // U+FFFD and "A", while a cut-off E2 82 becomes two U+FFFD.
    while (p < end && *p >= 0x80) {
      if (size_t n = SequenceLength(p, end)) {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
      } else {
        out += kReplacement;
        ++p;
      }
    }
  }
}

std::string ToValid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendValid(out, s);
  return out;
}

bool IsSpace(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Not always reversible: 0xB5, 0x131, 0x17F and 0x3C2 map to capitals whose ToLower is a different
// letter.
uint32_t ToUpper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0xB5) return c;
  if (c == 0xB5) return 0x39C;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0x131) return 'I';
  if (c == 0x17F) return 'S';
  // Capitals are even in these blocks, so 0x101 gives 0x100; in the blocks tested next they are
  // odd, so 0x13A gives 0x139.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return c % 2 ? c - 1 : c;
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 ? c : c - 1;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  // Final sigma shares its capital with 0x3C3; the plain offset of 0x20 would give 0x3A2, which is
  // no letter.
  if (c == 0x3C2) return 0x3A3;
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

uint32_t ToLower(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return c % 2 ? c : c + 1;
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 ? c + 1 : c;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

}  // namespace vorn::utf8
