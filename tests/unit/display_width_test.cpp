// Screen columns of characters and text, as terminals draw them: the one measure of the line
// editor, the table and the shortening of long values.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/display_width.h"

namespace vorn {
namespace {

// Most rows sit on either side of a boundary, so a range that is off by one shows up: U+036F takes
// no column and U+0370 takes one, U+115F takes two and U+1160 none.
TEST(DisplayWidth, OneCharacter) {
  struct Case {
    char32_t cp;
    int width;
  };
  const Case cases[] = {
      {'a', 1},      {0xE9, 1},     {0xAD, 1},      {0x300, 0},     {0x36F, 0},    {0x370, 1},
      {0x200B, 0},   {0x1160, 0},   {0x1100, 2},    {0x115F, 2},    {0x3000, 2},   {0x4E00, 2},
      {0xAC00, 2},   {0xFF01, 2},   {0xFF61, 1},    {0xFE0F, 0},    {0x1F600, 2},  {0x2764, 1},
      {0x20000, 2},  {0x30000, 2},  {0xE0001, 0},   {0x10FFFF, 1},  {0x0E31, 0},   {0x0E33, 1},
      {0x1F1EF, 1},  {0x200D, 0},
  };
  for (const auto& c : cases) {
    // The cast makes the trace print the code point as a number; since C++20 a narrow stream has
    // no insertion for char32_t.
    SCOPED_TRACE(static_cast<uint32_t>(c.cp));
    EXPECT_EQ(CharWidth(c.cp), c.width);
  }
}

TEST(DisplayWidth, Text) {
  // The widths tmux 3.3 draws: wcwidth's, with an emoji sequence joined by U+200D in one cell.
  struct Case {
    const char* name;
    std::string text;
    size_t width;
  };
  // A joined sequence takes the width of its first character: the family of three is 2 columns,
  // not 6, and the one that begins with the text-default U+1F441 is 1. An escape that starts no
  // colour sequence counts mark by mark, so ESC, "[", "K" and "a" make 4.
  const Case cases[] = {
      {"ASCII", "vm-01 web", 9},
      {"empty", "", 0},
      {"CJK", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", 16},
      {"fullwidth", "\uff21\uff22", 4},
      {"Latin with a combining accent", "e\u0301te\u0301", 3},
      {"Hangul jamo joined", "\u1100\u1161\u11a8", 2},
      {"an emoji", "\U0001F600", 2},
      {"an emoji joined by ZWJ", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},
      {"a ZWJ sequence with a selector inside", "\U0001F469\u200D\u2764\uFE0F\u200D\U0001F468", 2},
      {"a ZWJ sequence of a text-default emoji", "\U0001F441\uFE0F\u200D\U0001F5E8\uFE0F", 1},
      {"two emoji side by side", "\U0001F468\U0001F469", 4},
      {"a ZWJ before a letter joins nothing", "\U0001F468\u200Da", 3},
      {"a flag", "\U0001F1EF\U0001F1F5", 2},
      {"two flags", "\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8", 4},
      {"a lone regional indicator", "\U0001F1EF", 1},
      {"a text-default emoji with VS16", "\u2764\uFE0F", 1},
      {"an emoji with VS15", "\U0001F600\uFE0E", 2},
      {"a skin tone is a wide character of its own", "\U0001F44D\U0001F3FD", 4},
      {"zero-width space", "a\u200Bb", 2},
      {"colour sequences take none", "\033[1mID\033[0m \033[32;1mok\033[0m", 5},
      {"an escape that starts no colour sequence", "\033[Ka", 4},
      {"box drawing", "\u2500\u2500", 2},
      {"stray bytes one each", "\xff\xc3", 2},
      {"a mark at the start", "\u0301a", 1},
      {"control characters one each", "a\tb", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
  }
}

// The cut keeps as many whole clusters as fit, so the result may be narrower than asked: a wide
// character with one column left is dropped and that column stays unused.
TEST(DisplayWidth, CutsBetweenClusters) {
  struct Case {
    std::string text;
    size_t columns;
    std::string kept;
  };
  // Five code points in one cluster of 2 columns: after "a" it needs 3 columns, and with only 2 it
  // goes entirely, leaving "a".
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"abc", 0, ""},
      {"ab\u00e9", 3, "ab\u00e9"},
      {"ab\u00e9", 2, "ab"},
      {"ae\u0301z", 2, "ae\u0301"},             // the accent stays with its letter
      {"a\U0001F642", 2, "a"},                  // a wide character goes whole or not at all
      {"\u65e5\u672c\u8a9e", 5, "\u65e5\u672c"},
      {"a" + family + "b", 3, "a" + family},   // the whole joined emoji
      {"a" + family + "b", 2, "a"},
      {"\U0001F1EF\U0001F1F5!", 1, ""},         // never half a flag
      {"\U0001F1EF\U0001F1F5!", 2, "\U0001F1EF\U0001F1F5"},
      {"a\xffz", 2, "a\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
    EXPECT_EQ(CutToWidth(c.text, c.columns), c.kept);
  }
}

TEST(DisplayWidth, ClustersAsTheCursorSteps) {
  // Where the line editor's cursor may stop: before each character that joins nothing.
  auto stops = [](std::u32string_view text) {
    std::vector<size_t> at;
    // The scanner carries state from one character to the next, so each text gets a fresh one.
    // Five regional indicators pair up as 0-1 and 2-3, and the fifth starts a cluster at 4.
    ClusterScanner clusters;
    for (size_t i = 0; i < text.size(); ++i) {
      // The stops are indexes of code points, not bytes: the joined family fills 1 to 5, so the
      // "y" after it is at 6.
      if (!clusters.Next(text[i]).Joins) at.push_back(i);
    }
    return at;
  };
  EXPECT_EQ(stops(U"ab"), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(stops(U"e\u0301x"), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(stops(U"x\U0001F468\u200D\U0001F469\u200D\U0001F467y"), (std::vector<size_t>{0, 1, 6}));
  EXPECT_EQ(stops(U"\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8\U0001F1EF"), (std::vector<size_t>{0, 2, 4}));
  EXPECT_EQ(stops(U"\u2764\uFE0F\u200D\U0001F525"), (std::vector<size_t>{0}));
  EXPECT_EQ(stops(U"a\x01\u0301"), (std::vector<size_t>{0, 1, 2}));  // nothing joins a control
  // The first mark has nothing before it to join and so is a stop itself; the second joins the
  // first.
  EXPECT_EQ(stops(U"\u0301\u0301"), (std::vector<size_t>{0}));
}

// The result is the length in bytes of the whole sequence at the start, closing "m" included: ESC,
// "[", "3", "6", "m" make 5. It is 0 when the sequence is cut short or ends in another letter,
// even if an "m" comes later, as in "\033[Hm".
TEST(DisplayWidth, ColourSequences) {
  EXPECT_EQ(ColourSequenceAt("\033[36mvorn"), 5u);
  EXPECT_EQ(ColourSequenceAt("\033[1;31mx"), 7u);
  EXPECT_EQ(ColourSequenceAt("\033[m"), 3u);
  EXPECT_EQ(ColourSequenceAt("\033[1"), 0u);
  EXPECT_EQ(ColourSequenceAt("\033[2J"), 0u);
  EXPECT_EQ(ColourSequenceAt("\033[Hm"), 0u);
  EXPECT_EQ(WithoutColour("\033[36mvorn\033[0m\033[2m:\033[0m\033[33mwork\033[0m\033[36m> \033[0m"), "vorn:work> ");
  EXPECT_EQ(WithoutColour("a\033[1"), "a\033[1");  // not a whole colour sequence: kept
}

}  // namespace
}  // namespace vorn
