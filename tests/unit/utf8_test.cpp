// The one UTF-8 module: checking and repairing text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace vorn {
namespace {

TEST(Utf8Test, ToValidReplacesEachBadByte) {
  struct Case {
    std::string in, want;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"abc", "abc"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF", "a" + r},
      {"\xC3", r},                          // cut short
      {"\xC0\xAF", r + r},                  // overlong
      {"\xE0\x80\xAF", r + r + r},          // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80x", r + "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::ToValid(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vorn
