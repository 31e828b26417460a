// The walks over a scanned value and the decoding of its tokens. They read spans the scan has
// already found valid, so they step over them without checking the grammar again.
#include "json/scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/utf8.h"
#include "json/bytes_internal.h"

namespace vorn::json {

namespace {

using bytes::Byte;
using bytes::ByteSet;
using bytes::hex4;
using bytes::isDigit;
using bytes::isSpace;

// Past the end of the string token whose opening quote is at p.
const Byte* stringEnd(const Byte* p, const Byte* end) {
  const Byte* close = bytes::ClosingQuote(p + 1, end);
  return close < end ? close + 1 : end;
}

constexpr ByteSet kStructural = bytes::byteSet("{}[]\"");

// Bytes that keep a string token from being its own text: escapes and bytes from 0x80 on (which
// may not be UTF-8), marked eight at a time.
uint64_t backslashOrHigh(uint64_t v) { return bytes::zeroBytes(v ^ (bytes::kOnes * '\\')) | (v & bytes::kHighs); }
constexpr ByteSet kBackslashOrHigh = [] {
  ByteSet s = bytes::byteSet("\\");
  for (int c = 0x80; c < 0x100; ++c) s.Has[c] = true;
  return s;
}();

}  // namespace

void ContainerEnds::Assign(std::string_view value) {
  opens_.clear();
  ends_.clear();
  const auto* p = reinterpret_cast<const Byte*>(value.data());
  const Byte* end = p + value.size();
  std::vector<size_t> open;
  for (;;) {
    while (p < end && !kStructural.Has[*p]) ++p;
    if (p >= end) break;
    if (*p == '"') {
      p = stringEnd(p, end);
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
  if (*p == '"') return static_cast<size_t>(stringEnd(p, end) - begin);
  if (*p == '{' || *p == '[') {
    if (ends) return static_cast<size_t>(ends->End(text.data() + pos) - text.data());
    return static_cast<size_t>(bytes::ContainerEnd(p, end) - begin);
  }
  while (p < end && *p != ',' && *p != ']' && *p != '}' && !isSpace(*p)) ++p;
  return static_cast<size_t>(p - begin);
}

bool IsPlainToken(std::string_view token) {
  // Most keys and cells are short ASCII: a pass over eight bytes at a time decides for them.
  const auto* begin = reinterpret_cast<const Byte*>(token.data());
  const Byte* end = begin + token.size() - 1;
  const Byte* p = bytes::skipUnmarked<backslashOrHigh, kBackslashOrHigh>(begin + 1, end);
  if (p == end) return true;
  if (*p == '\\') return false;
  std::string_view rest(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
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
