#include "base/text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "base/utf8.h"

namespace vorn {

namespace {

/// The length of a white-space character that ends `text`, or 0.
size_t spaceBefore(std::string_view text) {
  if (text.empty()) return 0;
  // White space is one to three bytes long; look for a character that ends exactly at the end.
  for (size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    if (SpaceAt(text.substr(text.size() - len)) == len) return len;
  }
  return 0;
}

}  // namespace

size_t SpaceAt(std::string_view text) {
  if (text.empty()) return 0;
  utf8::Rune r = utf8::Decode(text, 0);
  return !r.Invalid && utf8::IsSpace(r.CodePoint) ? r.Size : 0;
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

// ---- quoted form ----

namespace {

// Characters shown escaped although they are valid: controls (Cc), format characters (Cf),
// separators other than the ASCII space (Zs, Zl, Zp), surrogates and private use (Co), and the
// noncharacters U+FFFE and U+FFFF. Letters, marks, numbers, punctuation and symbols print as
// they are; code points not yet assigned are treated as printable too, which keeps the table
// short and errs towards showing text.
constexpr std::pair<uint32_t, uint32_t> kNonPrintable[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xD800, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool isPrintable(uint32_t cp) {
  auto it = std::upper_bound(std::begin(kNonPrintable), std::end(kNonPrintable), cp,
                             [](uint32_t v, const std::pair<uint32_t, uint32_t>& r) { return v < r.first; });
  if (it == std::begin(kNonPrintable)) return true;
  --it;
  return cp > it->second;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < text.size();) {
    utf8::Rune r = utf8::Decode(text, i);
    i += r.Size;
    if (r.Invalid) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r.CodePoint));
      out += buf;
      continue;
    }
    switch (r.CodePoint) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (isPrintable(r.CodePoint)) {
      out.append(text.substr(i - r.Size, r.Size));
    } else if (r.CodePoint < 0x20 || r.CodePoint == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r.CodePoint));
      out += buf;
    } else if (r.CodePoint <= 0xFFFF) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r.CodePoint));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r.CodePoint));
      out += buf;
    }
  }
  out += '"';
  return out;
}

}  // namespace vorn
