/*
 * Turns text into escaped JSON strings and pulls string values back out of spans that were already
 * checked. The readers judge a value by its first byte alone and leave unescaping to Decode, so
 * they rely on the caller passing valid spans.
 */
#include "json/json.h"

#include "base/text.h"
#include "json/scan.h"

namespace vorn::json {

void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '<': out += "\\u003c"; continue;
      case '>': out += "\\u003e"; continue;
      case '&': out += "\\u0026"; continue;
      default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
      // U+2028 and U+2029 end a line in JavaScript source.
      out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      // Together with the loop's own step this passes all three bytes of the character.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

bool KeyEquals(std::string_view a, std::string_view b) { return EqualIgnoringASCIICase(a, b); }

std::string KindName(std::string_view span) {
  // Digits and '-' fall to the default, and so does an empty span, which is therefore called a
  // number.
  switch (span.empty() ? '\0' : span[0]) {
    case 'n': return "null";
    case 't':
    case 'f': return "boolean";
    case '"': return "string";
    case '[': return "array";
    case '{': return "object";
    default: return "number";
  }
}

Status DecodeString(std::string_view span, std::string_view field, std::string& dst) {
  if (span == "null") return {};
  if (span.empty() || span[0] != '"') {
    return Fail("cannot decode " + KindName(span) + " into string field \"" + std::string(field) + "\"");
  }
  dst = Decode(span);
  return {};
}

std::optional<std::string> StringMember(std::string_view object, std::string_view key) {
  if (object.empty() || object[0] != '{') return std::nullopt;
  std::string_view value;
  ForEachMember(object, [&](std::string_view token, std::string_view v) {
    // Overwriting lets the last duplicate win even when it is no string: {"a":"x","a":1} yields
    // nothing for a.
    if (TokenEquals(token, key)) value = v;
  });
  if (value.empty() || value[0] != '"') return std::nullopt;
  return Decode(value);
}

}  // namespace vorn::json
