/*
 * Checks, rewrites and builds request URLs as plain text, keeping no state between calls. Two
 * escaping styles share one byte writer: form style for query keys and values, where a space
 * becomes "+", and segment style for paths, where it becomes "%20". Merging a query decodes the
 * old pairs so that keys compare by meaning, then encodes the result afresh. EncodeUnsafeChars
 * instead patches raw bytes in an assembled URL and leaves "%" untouched.
 */
#include "api/url.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.h"

namespace vorn {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character isHex has accepted: one that is neither a digit nor a lower-case letter is
// taken as upper case.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Takes an unsigned byte so that both table indexes stay within 0 to 15: 0x2F gives 2 and 15,
// hence "%2F".
void appendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHexUpper[c >> 4];
  out += kHexUpper[c & 0xF];
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

}  // namespace

Status CheckURLText(std::string_view url) {
  for (char c : url) {
    // Where plain char is signed, bytes from 0x80 up would be negative and fail the control test
    // without this cast.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return Fail("invalid control character in URL");
  }
  size_t hash = url.find('#');
  size_t question = url.find('?');
  // A "?" after the first "#" is fragment text and opens no query: in "/a#b?%zz" the escape is
  // still checked and refused.
  if (question > hash) question = std::string_view::npos;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') continue;
    // Without a "#", hash is npos, the largest size_t, so the query runs to the end.
    bool inQuery = question != std::string_view::npos && i > question && i < hash;
    if (inQuery) continue;
    if (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])) {
      return Fail("invalid URL escape " + quoted(url.substr(i, 3)));
    }
  }
  return {};
}

std::string EncodeUnsafeChars(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  // The authority is copied unchanged; encoding starts at the path, query or fragment, whichever
  // comes first.
  size_t rest = url.find_first_of("/?#", scheme + 3);
  if (rest == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, rest));
  for (char c : url.substr(rest)) {
    auto b = static_cast<unsigned char>(c);
    // "%" is not in this set, so "%20" does not turn into "%2520".
    if (b >= 0x80 || std::string_view(" \"<>\\^`{|}").find(c) != std::string_view::npos) {
      appendPercent(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::string formEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (isUnreserved(b)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendPercent(out, b);
    }
  }
  return out;
}

std::optional<std::string> formUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // A cut-off or malformed escape fails the whole text, which makes MergeQuery drop that pair.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// With `existing` "b=2&a=1" and `query` {a: 9}, the old "a" gives way and the result is "a=9&b=2".
std::string MergeQuery(std::string_view existing, const Query& query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!existing.empty()) {
    size_t amp = existing.find('&');
    std::string_view piece = existing.substr(0, amp);
    existing = amp == std::string_view::npos ? std::string_view() : existing.substr(amp + 1);
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    size_t eq = piece.find('=');
    auto key = formUnescape(piece.substr(0, eq));
    auto value = formUnescape(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    // The lookup uses the decoded key, so an old "%61=1" is also replaced by a new "a".
    if (!key || !value || query.contains(*key)) continue;
    pairs.emplace_back(std::move(*key), std::move(*value));
  }
  for (const auto& [key, value] : query) pairs.emplace_back(key, value);
  // Stability keeps repeated keys of the old query in their original order.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += formEscape(key);
    out += '=';
    out += formEscape(value);
  }
  return out;
}

bool IsBaseURL(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string name(url.substr(0, scheme));
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (name != "http" && name != "https") return false;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Skips user information up to the last "@", so its ":" is not mistaken for the port's.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // The host ends at the port's ":", except inside the brackets of an IPv6 address.
  std::string_view host = authority.starts_with('[') ? authority.substr(1, authority.find(']') - 1)
                                                     : authority.substr(0, authority.find(':'));
  return !host.empty();
}

std::string TrimURL(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::string EscapePathSegment(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (isUnreserved(b)) {
      out += c;
    } else {
      appendPercent(out, b);
    }
  }
  return out;
}

bool IsLoopbackHost(std::string_view host) {
  std::string h = LowerASCII(host);
  if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
  // Four decimal numbers of 0 to 255, the first 127.
  int parts = 0;
  // The bound includes h.size() so that a trailing dot yields an empty last part and is refused;
  // without one, pos ends at size + 1.
  for (size_t pos = 0; pos <= h.size(); ++parts) {
    size_t dot = std::min(h.find('.', pos), h.size());
    std::string_view part = std::string_view(h).substr(pos, dot - pos);
    // At most three characters, digits only: std::stoi below can neither throw nor overflow.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) {
          return c >= '0' && c <= '9';
        })) {
      return false;
    }
    int value = std::stoi(std::string(part));
    if (value > 255 || (parts == 0 && value != 127)) return false;
    pos = dot + 1;
  }
  // Refuses short and long forms such as "127.1" or "127.0.0.0.1".
  return parts == 4;
}

}  // namespace vorn
