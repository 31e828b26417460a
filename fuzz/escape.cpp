// Quoting of server text for messages, and escaping of values placed in request paths.
#include <string>

#include "api/client.h"
#include "base/text.h"
#include "fuzz_target.h"
#include "base/utf8.h"

namespace {

// Checks two encoders on arbitrary bytes. The escaped path segment is decoded again by a small
// decoder of its own and must give back the input exactly, with only unreserved characters and
// percent triplets on the way. The quoted form is not decoded: its outer quotes, its UTF-8 and its
// lack of control bytes are checked instead.
bool unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case hex is never written
}

}  // namespace

VORN_FUZZ_TARGET(escape) {
  std::string_view text = vorn::fuzz::AsText(data, size);

  std::string segment = vorn::EscapePathSegment(text);
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (c == '%') {
      VORN_FUZZ_CHECK(i + 2 < segment.size());
      int hi = hexValue(segment[i + 1]), lo = hexValue(segment[i + 2]);
      VORN_FUZZ_CHECK(hi >= 0 && lo >= 0);
      // "%2F" gives 2 * 16 + 15 = 47, the slash; the loop then steps over both digits.
      decoded += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      VORN_FUZZ_CHECK(unreserved(c));
      decoded += c;
    }
  }
  VORN_FUZZ_CHECK(decoded == text);

  std::string quoted = vorn::Quote(text);
  VORN_FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  VORN_FUZZ_CHECK(vorn::utf8::ToValid(quoted) == quoted);
  // Starts and stops inside the outer quotes.
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    auto b = static_cast<unsigned char>(quoted[i]);
    VORN_FUZZ_CHECK(b >= 0x20 && b != 0x7F);
    // Every quote inside is escaped.
    if (quoted[i] == '\\') ++i;
    else VORN_FUZZ_CHECK(quoted[i] != '"');
  }
  return 0;
}
