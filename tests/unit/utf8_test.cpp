// The one UTF-8 module: checking and repairing text, and changing the case of letters.
#include <algorithm>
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

TEST(Utf8Test, CaseMappingsAreEachOthersInverse) {
  // Every letter ToUpper changes comes back with ToLower, and the other way round, but for the
  // few whose simple mappings are one-way: micro sign, dotless i, long s, final sigma, dotted I.
  const std::vector<uint32_t> oneWay = {0xB5, 0x131, 0x17F, 0x3C2, 0x130};
  for (uint32_t c = 0; c < 0x500; ++c) {
    if (std::find(oneWay.begin(), oneWay.end(), c) != oneWay.end()) continue;
    if (utf8::ToUpper(c) != c) {
      EXPECT_EQ(utf8::ToLower(utf8::ToUpper(c)), c) << std::hex << c;
    }
    if (utf8::ToLower(c) != c) {
      EXPECT_EQ(utf8::ToUpper(utf8::ToLower(c)), c) << std::hex << c;
    }
  }
  EXPECT_EQ(utf8::ToLower(0x130), U'i');
  EXPECT_EQ(utf8::ToLower(U'\u00d7'), U'\u00d7');  // the multiplication sign is no letter
  EXPECT_EQ(utf8::ToLower(U'\u00df'), U'\u00df');
}

}  // namespace
}  // namespace vorn
