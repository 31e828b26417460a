#include "json/scan.h"

#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace vorn::json {

namespace {

using Byte = unsigned char;

constexpr bool isSpace(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(Byte c) { return c >= '0' && c <= '9'; }

// Bytes that end a run of plain characters inside a string.
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

// Eight bytes at a time, for the runs of plain text that make up most of a reply's strings.
// Each helper marks bytes in their high bit; a mark can be wrong only in a byte after a right
// one (a borrow runs towards the more significant bytes), so the lowest mark is always right.
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = kOnes * 0x80;

uint64_t load8(const Byte* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint64_t zeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

uint64_t quotesOrEscapes(uint64_t v) { return zeroBytes(v ^ (kOnes * '"')) | zeroBytes(v ^ (kOnes * '\\')); }

/// The bytes kStringStop names: quotes, backslashes, control characters and non-ASCII.
uint64_t stringStops(uint64_t v) {
  uint64_t controlsOrHigh = (((v - kOnes * 0x20) & ~v) | v) & kHighs;
  return quotesOrEscapes(v) | controlsOrHigh;
}

/// The first byte at or after p that `marks` flags, or `end`.
template <uint64_t (*marks)(uint64_t), const std::array<bool, 256>& table>
const Byte* skipUnmarked(const Byte* p, const Byte* end) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      if (uint64_t m = marks(load8(p))) return p + std::countr_zero(m) / 8;
    }
  }
  while (p < end && !table[*p]) ++p;
  return p;
}

int hexValue(Byte c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (bounds checked by the caller); -1 when one is not a hex digit.
long hex4(const Byte* p) {
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// True when the number token, whose grammar is already checked, lies beyond the double range.
// Only then does from_chars report out of range with a positive decimal exponent.
bool overflows(const Byte* begin, const Byte* end) {
  double ignored;
  auto res = std::from_chars(reinterpret_cast<const char*>(begin), reinterpret_cast<const char*>(end), ignored);
  if (res.ec != std::errc::result_out_of_range) return false;
  const Byte* p = begin;
  if (*p == '-') ++p;
  long long intDigits = 0, index = 0, firstNonZero = -1;
  bool inFraction = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      inFraction = true;
      continue;
    }
    if (!inFraction) ++intDigits;
    if (*p != '0' && firstNonZero < 0) firstNonZero = index;
    ++index;
  }
  if (firstNonZero < 0) return false;
  long long exponent = 0;
  if (p < end) {
    ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p < end; ++p) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return intDigits - 1 - firstNonZero + exponent > 0;
}

// One pass over the text with an explicit stack, so that deep nesting costs heap, not stack.
class Scanner {
 public:
  Scanner(std::string_view text, const ScanOptions& options, std::vector<Member>* members)
      : begin_(reinterpret_cast<const Byte*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()),
        options_(options),
        members_(members) {}

  void Run(Scan& scan) {
    scan.Value.Text = std::string_view(reinterpret_cast<const char*>(begin_), static_cast<size_t>(end_ - begin_));
    if (!document()) {
      scan.ErrorOffset = static_cast<size_t>(errorAt_ - begin_);
      scan.ErrorReason = std::move(reason_);
      if (members_) members_->clear();
      return;
    }
    Value& v = scan.Value;
    v.Span = std::string_view(reinterpret_cast<const char*>(top_), static_cast<size_t>(topEnd_ - top_));
    v.Valid = true;
    v.StrictStrings = facts_.StrictStrings;
    v.NumbersInRange = facts_.NumbersInRange;
    v.RowsOnly = *top_ == '[' && facts_.RowsOnly;
    if (v.RowsOnly && rowsIndexed_) {
      v.RowEnds = std::move(rowEnds_);
      v.RowsIndexed = true;
    }
  }

 private:
  // What the lenient options let through, gathered for the whole text and for the member of a
  // top-level object the scan is inside (`member_`).
  struct Facts {
    bool StrictStrings = true;
    bool NumbersInRange = true;
    bool RowsOnly = true;
  };

  bool document() {
    skipSpace();
    if (p_ == end_) return fail(p_, "unexpected end of input");
    top_ = p_;
    enum class Want { Value, Key, After } want = Want::Value;
    for (;;) {
      skipSpace();
      if (p_ == end_) {
        if (!stack_.empty() || want != Want::After) return fail(p_, "unexpected end of input");
        topEnd_ = lastEnd_;
        return true;
      }
      if (want == Want::Value) {
        if (!stack_.empty()) element();
        switch (*p_) {
          case '{':
          case '[': {
            if (stack_.size() >= options_.MaxDepth) {
              return fail(p_, "nesting deeper than " + std::to_string(options_.MaxDepth) + " levels");
            }
            Byte open = *p_++;
            skipSpace();
            Byte close = open == '{' ? '}' : ']';
            if (p_ < end_ && *p_ == close) {
              ++p_;
              valueEnded();
              want = Want::After;
            } else {
              stack_.push_back(open);
              want = open == '{' ? Want::Key : Want::Value;
            }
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
        valueEnded();
        want = Want::After;
      } else if (want == Want::Key) {
        if (*p_ != '"') return fail(p_, "expected an object key in double quotes");
        const Byte* key = p_;
        if (!string()) return false;
        const Byte* keyEnd = p_;
        skipSpace();
        if (p_ == end_) return fail(p_, "unexpected end of input");
        if (*p_ != ':') return fail(p_, "expected ':' after an object key");
        ++p_;
        if (members_ && stack_.size() == 1) {
          members_->push_back({std::string_view(reinterpret_cast<const char*>(key), static_cast<size_t>(keyEnd - key)), {}});
        }
        want = Want::Value;
      } else {
        if (stack_.empty()) return fail(p_, "unexpected text after the value");
        Byte c = *p_;
        Byte open = stack_.back();
        if (c == ',') {
          ++p_;
          want = open == '{' ? Want::Key : Want::Value;
        } else if ((c == ']' && open == '[') || (c == '}' && open == '{')) {
          ++p_;
          stack_.pop_back();
          valueEnded();
        } else {
          return fail(p_, open == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
        }
      }
    }
  }

  // A value is about to start at p_ inside a container.
  void element() {
    bool row = *p_ == '{' || *p_ == 'n';
    if (stack_.size() == 1) {
      if (stack_[0] == '[') {
        if (!row && facts_.RowsOnly) {
          facts_.RowsOnly = false;
          rowEnds_ = {};
        }
      } else if (members_) {
        member_ = &members_->back().Value;
        member_->Text = {reinterpret_cast<const char*>(p_), 0};
        member_->Valid = member_->StrictStrings = member_->NumbersInRange = true;
        member_->RowsOnly = member_->RowsIndexed = *p_ == '[';
      }
    } else if (member_ && stack_.size() == 2 && stack_[1] == '[' && !row && member_->RowsOnly) {
      member_->RowsOnly = member_->RowsIndexed = false;
      member_->RowEnds = {};
    }
  }

  // A value ended just before p_; when it was a member of the top-level object, its span is
  // complete.
  void valueEnded() {
    lastEnd_ = p_;
    if (stack_.size() == 1 && stack_[0] == '[' && facts_.RowsOnly) {
      noteRowEnd(rowEnds_, rowsIndexed_, top_);
    } else if (member_ && stack_.size() == 2 && stack_[1] == '[' && member_->RowsIndexed) {
      noteRowEnd(member_->RowEnds, member_->RowsIndexed, reinterpret_cast<const Byte*>(member_->Text.data()));
    }
    if (member_ && stack_.size() == 1) {
      member_->Text = std::string_view(member_->Text.data(),
                                       static_cast<size_t>(reinterpret_cast<const char*>(p_) - member_->Text.data()));
      member_->Span = member_->Text;
      member_ = nullptr;
    }
  }

  // Where a row of an array starting at `array` ends, so that the renderers can step from row to
  // row without reading each one again to find its end.
  void noteRowEnd(std::vector<uint32_t>& ends, bool& indexed, const Byte* array) {
    auto offset = static_cast<uint64_t>(p_ - array);
    if (offset > UINT32_MAX) {
      indexed = false;
      ends = {};
      return;
    }
    ends.push_back(static_cast<uint32_t>(offset));
  }

  bool fail(const Byte* at, std::string reason) {
    errorAt_ = at;
    reason_ = std::move(reason);
    return false;
  }

  // A string that only the lenient check lets through; false when the strict one applies.
  bool looseString(const Byte* at, const char* reason) {
    if (options_.Strings == Strings::Strict) return fail(at, reason);
    facts_.StrictStrings = false;
    if (member_) member_->StrictStrings = false;
    return true;
  }

  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  bool literal(std::string_view word) {
    const Byte* start = p_;
    for (char c : word) {
      if (p_ == end_) return fail(p_, "unexpected end of input");
      if (*p_ != static_cast<Byte>(c)) return fail(start, "invalid literal");
      ++p_;
    }
    return true;
  }

  bool number() {
    const Byte* start = p_;
    if (*p_ != '-' && !isDigit(*p_)) return fail(p_, unexpected(*p_));
    auto bad = [&] { return fail(p_ == end_ ? p_ : start, p_ == end_ ? "unexpected end of input" : "invalid number"); };
    if (*p_ == '-') ++p_;
    if (p_ == end_) return bad();
    if (*p_ == '0') {
      ++p_;
    } else if (isDigit(*p_)) {
      while (p_ < end_ && isDigit(*p_)) ++p_;
    } else {
      return bad();
    }
    bool exponent = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return bad();
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return bad();
      while (p_ < end_ && isDigit(*p_)) ++p_;
      exponent = true;
    }
    // Without an exponent only a number of more than 308 digits can exceed the double range.
    if ((exponent || p_ - start > 308) && overflows(start, p_)) {
      if (options_.Numbers == Numbers::Strict) return fail(start, "number out of range");
      facts_.NumbersInRange = false;
      if (member_) member_->NumbersInRange = false;
    }
    return true;
  }

  bool string() {
    const Byte* start = p_++;  // opening quote
    for (;;) {
      p_ = skipUnmarked<stringStops, kStringStop>(p_, end_);
      if (p_ == end_) return fail(start, "unterminated string");
      Byte c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x20) {
        return fail(p_, "control character in a string");
      } else if (size_t n = utf8::SequenceLength(p_, end_)) {
        p_ += n;
      } else {
        if (!looseString(p_, "invalid UTF-8 in a string")) return false;
        ++p_;
      }
    }
  }

  bool escape() {
    const Byte* start = p_++;
    if (p_ == end_) return fail(start, "unterminated string");
    switch (*p_) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++p_;
        return true;
      case 'u': break;
      default: return fail(start, "invalid escape in a string");
    }
    ++p_;
    if (end_ - p_ < 4 || hex4(p_) < 0) return fail(start, "invalid escape in a string");
    long cp = hex4(p_);
    p_ += 4;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return looseString(start, "unpaired surrogate in a string");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      long low = end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? hex4(p_ + 2) : -1;
      if (low < 0xDC00 || low > 0xDFFF) return looseString(start, "unpaired surrogate in a string");
      p_ += 6;
    }
    return true;
  }

  static std::string unexpected(Byte c) {
    char buf[40];
    if (c > 0x20 && c < 0x7f) {
      std::snprintf(buf, sizeof buf, "unexpected character '%c'", c);
    } else {
      std::snprintf(buf, sizeof buf, "unexpected byte 0x%02x", c);
    }
    return buf;
  }

  const Byte* begin_;
  const Byte* p_;
  const Byte* end_;
  ScanOptions options_;
  std::vector<Member>* members_;
  std::vector<Byte> stack_;  // open containers, '[' or '{'
  Facts facts_;
  Value* member_ = nullptr;  // the top-level member whose value the scan is inside
  std::vector<uint32_t> rowEnds_;  // of the top-level array
  bool rowsIndexed_ = true;
  const Byte* top_ = nullptr;
  const Byte* topEnd_ = nullptr;
  const Byte* lastEnd_ = nullptr;
  const Byte* errorAt_ = nullptr;
  std::string reason_;
};

// Bytes that matter when skipping over a container, and inside a string.
constexpr std::array<bool, 256> kStructural = [] {
  std::array<bool, 256> t{};
  t['{'] = t['}'] = t['['] = t[']'] = t['"'] = true;
  return t;
}();
constexpr std::array<bool, 256> kQuoteOrEscape = [] {
  std::array<bool, 256> t{};
  t['"'] = t['\\'] = true;
  return t;
}();

// Past the end of the string token whose opening quote is at p.
const Byte* skipString(const Byte* p, const Byte* end) {
  ++p;
  for (;;) {
    p = skipUnmarked<quotesOrEscapes, kQuoteOrEscape>(p, end);
    if (p >= end) return end;
    if (*p == '"') return p + 1;
    p += 2;
  }
}

}  // namespace

Scan ScanText(std::string_view text, const ScanOptions& options, bool members) {
  Scan scan;
  Scanner(text, options, members ? &scan.Members : nullptr).Run(scan);
  return scan;
}

Value Inspect(std::string_view text) {
  return ScanText(text, {Strings::Lenient, Numbers::Lenient, kMaxDepth}).Value;
}

std::string Scan::ErrorText() const {
  size_t line = 1, column = 1;
  std::string_view before = Value.Text.substr(0, std::min(ErrorOffset, Value.Text.size()));
  for (char c : before) {
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<Byte>(c) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return ErrorReason + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

size_t SkipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && isSpace(static_cast<Byte>(text[pos]))) ++pos;
  return pos;
}

void ContainerEnds::Assign(std::string_view value) {
  opens_.clear();
  ends_.clear();
  const auto* p = reinterpret_cast<const Byte*>(value.data());
  const Byte* end = p + value.size();
  std::vector<size_t> open;
  for (;;) {
    while (p < end && !kStructural[*p]) ++p;
    if (p >= end) break;
    if (*p == '"') {
      p = skipString(p, end);
      continue;
    }
    if (*p == '{' || *p == '[') {
      open.push_back(opens_.size());
      opens_.push_back(reinterpret_cast<const char*>(p));
      ends_.push_back(nullptr);
    } else if (!open.empty()) {
      ends_[open.back()] = reinterpret_cast<const char*>(p + 1);
      open.pop_back();
    }
    ++p;
  }
}

const char* ContainerEnds::End(const char* open) const {
  auto it = std::lower_bound(opens_.begin(), opens_.end(), open);
  return ends_[static_cast<size_t>(it - opens_.begin())];
}

size_t ValueEnd(std::string_view text, size_t pos, const ContainerEnds* ends) {
  const auto* begin = reinterpret_cast<const Byte*>(text.data());
  const Byte* end = begin + text.size();
  const Byte* p = begin + pos;
  if (*p == '"') return static_cast<size_t>(skipString(p, end) - begin);
  if (ends && (*p == '{' || *p == '[')) {
    return static_cast<size_t>(ends->End(text.data() + pos) - text.data());
  }
  if (*p == '{' || *p == '[') {
    size_t depth = 0;
    for (;;) {
      while (p < end && !kStructural[*p]) ++p;
      if (p >= end) return text.size();
      Byte c = *p;
      if (c == '"') {
        p = skipString(p, end);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (--depth == 0) {
        return static_cast<size_t>(p + 1 - begin);
      }
      ++p;
    }
  }
  while (p < end && *p != ',' && *p != ']' && *p != '}' && !isSpace(*p)) ++p;
  return static_cast<size_t>(p - begin);
}


bool IsPlainToken(std::string_view token) {
  // Most keys and cells are short ASCII: one pass decides for them.
  const char* p = token.data() + 1;
  const char* end = token.data() + token.size() - 1;
  for (; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '\\') return false;
    if (c >= 0x80) break;
  }
  std::string_view rest(p, static_cast<size_t>(end - p));
  return rest.find('\\') == std::string_view::npos && utf8::IsValid(rest);
}

void AppendDecoded(std::string& out, std::string_view token) {
  const auto* p = reinterpret_cast<const Byte*>(token.data()) + 1;
  const Byte* end = reinterpret_cast<const Byte*>(token.data()) + token.size() - 1;
  while (p < end) {
    const auto* slash = static_cast<const Byte*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
    if (!slash) {
      utf8::AppendValid(out, std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
      return;
    }
    utf8::AppendValid(out, std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(slash - p)));
    p = slash + 1;
    Byte e = *p++;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto cp = static_cast<uint32_t>(hex4(p));
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          // Only a high surrogate directly followed by a low one makes a character.
          long low = end - p >= 6 && p[0] == '\\' && p[1] == 'u' ? hex4(p + 2) : -1;
          if (cp <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
            p += 6;
          } else {
            cp = 0xFFFD;
          }
        }
        utf8::Append(out, cp);
        break;
      }
      default: out += static_cast<char>(e); break;  // " \ /
    }
  }
}

std::string Decode(std::string_view token) {
  std::string s;
  AppendDecoded(s, token);
  return s;
}

bool TokenEquals(std::string_view token, std::string_view text) {
  if (IsPlainToken(token)) return token.substr(1, token.size() - 2) == text;
  return Decode(token) == text;
}

void SortedMembers::Assign(std::string_view object, const ContainerEnds* ends) {
  items_.clear();
  decoded_.clear();
  uint32_t order = 0;
  ForEachMember(object, [&](std::string_view token, std::string_view value) {
    std::string_view key = IsPlainToken(token) ? token.substr(1, token.size() - 2) : decoded_.emplace_front(Decode(token));
    items_.push_back({key, token, value, order++});
  }, ends);
  // Text order breaks ties, so the later of two equal keys sorts last; std::sort needs no
  // temporary buffer, unlike stable_sort.
  auto less = [](const Item& a, const Item& b) { return a.Key < b.Key || (a.Key == b.Key && a.Order < b.Order); };
  if (!std::is_sorted(items_.begin(), items_.end(), less)) std::sort(items_.begin(), items_.end(), less);
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i + 1 < items_.size() && items_[i + 1].Key == items_[i].Key) continue;
    items_[kept++] = items_[i];
  }
  items_.resize(kept);
}

std::optional<int64_t> ParseInt(std::string_view token) {
  size_t digitsAt = !token.empty() && token[0] == '-' ? 1 : 0;
  if (digitsAt == token.size()) return std::nullopt;
  for (size_t i = digitsAt; i < token.size(); ++i) {
    if (!isDigit(static_cast<Byte>(token[i]))) return std::nullopt;
  }
  if (token[digitsAt] == '0' && token.size() > digitsAt + 1) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

const SortedMembers::Item* SortedMembers::Find(std::string_view key) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), key,
                             [](const Item& item, std::string_view k) { return item.Key < k; });
  return it != items_.end() && it->Key == key ? &*it : nullptr;
}

}  // namespace vorn::json
