#include "base/text.h"

namespace vorn {

namespace {

/// The code point of a well-formed UTF-8 sequence of `len` bytes at the start of `s`.
char32_t decode(std::string_view s, size_t len) {
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (len == 2) return ((b(0) & 0x1f) << 6) | (b(1) & 0x3f);
  return ((b(0) & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f);
}

bool isUnicodeSpace(char32_t c) {
  return c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 ||
         c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

/// The length of the character starting `text` when it is one of the multi-byte spaces.
size_t multiByteSpace(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  size_t len = lead == 0xc2 ? 2 : (lead == 0xe1 || lead == 0xe2 || lead == 0xe3) ? 3 : 0;
  if (len == 0 || text.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) return 0;
  }
  return isUnicodeSpace(decode(text, len)) ? len : 0;
}

/// The length of a white-space character that ends `text`, or 0.
size_t spaceBefore(std::string_view text) {
  if (text.empty()) return 0;
  if (SpaceAt(text.substr(text.size() - 1)) == 1) return 1;
  for (size_t len : {2u, 3u}) {
    if (text.size() >= len && multiByteSpace(text.substr(text.size() - len)) == len) return len;
  }
  return 0;
}

}  // namespace

size_t SpaceAt(std::string_view text) {
  if (text.empty()) return 0;
  switch (text[0]) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return 1;
    default:
      return multiByteSpace(text);
  }
}

std::string_view TrimSpace(std::string_view text) {
  while (size_t n = SpaceAt(text)) text.remove_prefix(n);
  while (size_t n = spaceBefore(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string> SplitFields(std::string_view text) {
  std::vector<std::string> words;
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < text.size()) {
    if (size_t n = SpaceAt(text.substr(i))) {
      if (start != std::string_view::npos) words.emplace_back(text.substr(start, i - start));
      start = std::string_view::npos;
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) words.emplace_back(text.substr(start));
  return words;
}

}  // namespace vorn
