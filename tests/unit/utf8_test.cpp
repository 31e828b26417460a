// The one UTF-8 module: measuring, cutting, checking and repairing text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace vorn {
namespace {

TEST(Utf8Test, WidthAndCuts) {
  EXPECT_EQ(utf8::VisibleLength("\033[1mID\033[0m"), 2u);
  EXPECT_EQ(utf8::VisibleLength("\xe2\x94\x80\xe2\x94\x80"), 2u);
  EXPECT_EQ(utf8::VisibleLength("\xff\xc3"), 2u);  // stray bytes count one each
  EXPECT_EQ(utf8::CutAtBoundary("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(utf8::CutAtBoundary("ab\xc3\xa9", 4), "ab\xc3\xa9");
  EXPECT_EQ(utf8::CutAtBoundary("a\xf0\x9f\x99\x82", 4), "a");
  EXPECT_EQ(utf8::CutAtBoundary("a\xffz", 2), "a\xff");
}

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
