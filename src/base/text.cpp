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

Result<std::vector<std::string>> SplitLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a word has begun, possibly with an empty quoted part
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (size_t n = SpaceAt(line.substr(i))) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      i += n;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (i + 1 == line.size()) {
        word += c;
        ++i;
      } else {
        // The next character whole, so an escaped multi-byte character stays intact.
        size_t n = std::max<size_t>(1, utf8::Decode(line, i + 1).Size);
        word.append(line.substr(i + 1, n));
        i += 1 + n;
      }
    } else if (c == '\'') {
      size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return Fail("unclosed single quote (') in the line");
      word.append(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      size_t j = i + 1;
      for (;; ++j) {
        if (j == line.size()) return Fail("unclosed double quote (\") in the line");
        if (line[j] == '"') break;
        if (line[j] == '\\' && j + 1 < line.size() && std::string_view("\"\\$`").find(line[j + 1]) != std::string_view::npos) {
          ++j;
        }
        word += line[j];
      }
      i = j + 1;
    } else {
      word += c;
      ++i;
    }
  }
  if (inWord) words.push_back(std::move(word));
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

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string LowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerASCII(c);
  return out;
}

std::string UpperASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualIgnoringASCIICase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerASCII(x) == lowerASCII(y); });
}

namespace {

/// Edits between two texts, a swap of neighbours counting as one (optimal string alignment).
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string_view> Nearest(std::string_view typed, std::span<const std::string_view> words) {
  for (int dash = 0; dash < 2 && typed.starts_with('-'); ++dash) typed.remove_prefix(1);
  const std::string folded = LowerASCII(typed);
  std::optional<std::string_view> best;
  size_t bestDistance = 3;
  for (std::string_view word : words) {
    size_t distance = editDistance(folded, LowerASCII(word));
    // As many edits as the longer text has letters: nothing of it is left.
    if (distance >= std::max(folded.size(), word.size())) continue;
    if (distance < bestDistance) {
      best = word;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace vorn
