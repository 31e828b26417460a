// The quoted form of a text ("%q"), used where a message repeats what the user typed.
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <utility>

#include "render/output.h"
#include "base/utf8.h"

namespace vorn {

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
    i += r.size;
    if (r.invalid) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r.cp));
      out += buf;
      continue;
    }
    switch (r.cp) {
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
    if (isPrintable(r.cp)) {
      out.append(text.substr(i - r.size, r.size));
    } else if (r.cp < 0x20 || r.cp == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r.cp));
      out += buf;
    } else if (r.cp <= 0xFFFF) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r.cp));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r.cp));
      out += buf;
    }
  }
  out += '"';
  return out;
}

}  // namespace vorn
