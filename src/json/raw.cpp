/*
 * Checks JSON syntax in one forward pass and converts single tokens afterwards. ScanValue drives a
 * Scanner, whose two pointers only move forward while an explicit stack of open brackets replaces
 * recursion; the members it reports are views, so the scanned text must outlive them. Unquote and
 * ParseInt work on the tokens found that way, and Unquote relies on the escapes having been
 * checked. Invalid UTF-8 passes the scan and is replaced only when a string is decoded.
 */
#include "json/raw.h"

#include <charconv>

namespace vorn::json {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Iterative, so that deep nesting costs heap, not stack.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Alternates between reading a value and closing what ends with it, and succeeds only when the
  // whole text is used up. Only members of the outermost object are recorded; on failure the list
  // may hold entries half filled, which ScanValue removes.
  bool run(std::vector<RawMember>* members) {
    skipSpace();
    std::vector<char> open;  // '{' or '[' for each container we are inside
    const char* valueStart = nullptr;
    while (true) {
      // A value is expected at p_.
      if (open.size() == 1 && open[0] == '{') valueStart = p_;
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
        case '[': {
          char closer = *p_ == '{' ? '}' : ']';
          // Tested before the push, so kMaxDepth open containers are accepted and one more is
          // refused.
          if (open.size() == kMaxDepth) return false;
          open.push_back(*p_);
          ++p_;
          skipSpace();
          // Only here may a closer directly follow the opening bracket. After a comma a key or
          // value is required, so [1,] fails when number() meets the ']'.
          if (p_ != end_ && *p_ == closer) {
            ++p_;
            open.pop_back();
            break;  // an empty container is a complete value
          }
          if (open.back() == '{' && !key(open.size() == 1 ? members : nullptr)) return false;
          continue;
        }
        case '"':
          if (!string()) return false;
          break;
        case 't':
          if (!literal("true")) return false;
          break;
        case 'f':
          if (!literal("false")) return false;
          break;
        case 'n':
          if (!literal("null")) return false;
          break;
        default:
          if (!number()) return false;
          break;
      }
      // A value just ended; close every container that ends with it.
      while (true) {
        // At depth 1 the value that just ended belongs to the outermost object. In {"a":[1]} the 1
        // ends at depth 2 and is passed over; once ']' is popped, the span is taken from the '['
        // that valueStart still marks. This comes before skipSpace() so that trailing white space
        // stays out of the span.
        if (members && open.size() == 1 && open[0] == '{') {
          members->back().value = std::string_view(valueStart, static_cast<size_t>(p_ - valueStart));
        }
        skipSpace();
        if (open.empty()) return p_ == end_;
        if (p_ == end_) return false;
        char c = *p_;
        if (c == ',') {
          ++p_;
          skipSpace();
          if (open.back() == '{' && !key(open.size() == 1 ? members : nullptr)) return false;
          break;
        }
        if ((c == '}' && open.back() == '{') || (c == ']' && open.back() == '[')) {
          ++p_;
          open.pop_back();
          continue;
        }
        return false;
      }
    }
  }

 private:
  void skipSpace() {
    while (p_ != end_ && isSpace(*p_)) ++p_;
  }

  // A member's key and its colon; leaves p_ at the value.
  bool key(std::vector<RawMember>* members) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = p_;
    if (!string()) return false;
    // The value stays empty until run() sees it end and fills in the last entry.
    if (members) members->push_back({std::string_view(start, static_cast<size_t>(p_ - start)), {}});
    skipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skipSpace();
    return true;
  }

  bool string() {
    ++p_;  // opening quote
    while (p_ != end_) {
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++p_;
        continue;
      }
      if (++p_ == end_) return false;
      switch (*p_) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          ++p_;
          break;
        case 'u':
          // p_ stands on the 'u', so five bytes are needed: the letter and its four digits.
          if (end_ - p_ < 5) return false;
          for (int i = 1; i <= 4; ++i) {
            if (hexValue(p_[i]) < 0) return false;
          }
          p_ += 5;
          break;
        default:
          return false;
      }
    }
    return false;
  }

  // Does not look at the byte after the word: in truex the x is refused by run(), which accepts
  // only a comma, a closer or the end there.
  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool digits() {
    if (p_ == end_ || !isDigit(*p_)) return false;
    while (p_ != end_ && isDigit(*p_)) ++p_;
    return true;
  }

  bool number() {
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    // A leading zero stands alone, so in 01 the number ends after the 0 and run() refuses the 1.
    if (*p_ == '0') {
      ++p_;
    } else {
      digits();
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  const char* p_;
  const char* end_;
};

// Expects a code point that is no surrogate, which Unquote ensures by substituting U+FFFD first.
// U+20AC, for example, takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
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

// The four hex digits after "\u" at s[i] (the backslash), or -1.
int32_t escapeAt(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int32_t v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

bool ScanValue(std::string_view text, std::vector<RawMember>* members) {
  Scanner scanner(text);
  size_t before = members ? members->size() : 0;
  bool ok = scanner.run(members);
  // Cuts back to the earlier size, so entries the caller already had survive a failed scan.
  if (!ok && members) members->resize(before);
  return ok;
}

std::string Unquote(std::string_view token) {
  std::string_view s = token.substr(1, token.size() - 2);
  std::string out;
  // Only a first estimate, since one invalid byte grows into the three bytes of U+FFFD.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c != '\\') {
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++i;
      } else if (size_t n = Utf8SequenceLength(s, i)) {
        out.append(s.substr(i, n));
        i += n;
      } else {
        out += kReplacement;
        ++i;
      }
      continue;
    }
    // Needs no bounds check in a valid token, where a backslash is always followed by another
    // byte.
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto cp = static_cast<uint32_t>(escapeAt(s, i - 2));
        i += 4;
        if (cp >= 0xD800 && cp < 0xE000) {
          // Only a high surrogate directly followed by a low one makes a character.
          int32_t low = escapeAt(s, i);
          if (cp < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
            i += 6;
          } else {
            // The escape that follows, if there is one, is not consumed and gets decoded on its
            // own in the next round.
            cp = 0xFFFD;
          }
        }
        appendUtf8(out, cp);
        break;
      }
      default: out += e; break;  // '"', '\\', '/'
    }
  }
  return out;
}

std::optional<int64_t> ParseInt(std::string_view token) {
  size_t digitsAt = !token.empty() && token[0] == '-' ? 1 : 0;
  if (digitsAt == token.size()) return std::nullopt;
  for (size_t i = digitsAt; i < token.size(); ++i) {
    if (!isDigit(token[i])) return std::nullopt;
  }
  // Refuses leading zeros such as 007 but lets 0 and -0 through, both read as 0.
  if (token[digitsAt] == '0' && token.size() > digitsAt + 1) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // Digits alone may still exceed the range: 9223372036854775808 is reported as out of range and
  // gives nothing.
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

size_t Utf8SequenceLength(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  unsigned c = at(i);
  if (i >= s.size()) return 0;
  if (c < 0x80) return 1;
  auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    unsigned b = at(k);
    return k < s.size() && b >= lo && b <= hi;
  };
  // Starts at 0xC2 because 0xC0 and 0xC1 could only lead overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    unsigned hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After 0xF0 a second byte below 0x90 would spell a code point under U+10000, which fits in
    // three bytes.
    unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

std::string ToValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (size_t n = Utf8SequenceLength(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += kReplacement;
      // Moves one byte only, so each byte of a broken sequence is judged anew: E2 82 41 becomes
      // two U+FFFD and then A.
      ++i;
    }
  }
  return out;
}

}  // namespace vorn::json
