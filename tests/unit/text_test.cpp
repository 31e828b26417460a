/*
 * Checks the helpers of base/text.h with tables of inputs and expected results. One test covers
 * trimming and splitting at white space, one splitting a command line by shell-like quoting rules,
 * and one turning a string into a quoted form fit to show. Each test declares its own row type and
 * runs its rows in a single loop, so a new rule is covered by adding a row. The tests share no
 * state and can run in any order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"

namespace vorn {
namespace {

// Unicode blanks such as U+00A0, U+2003, U+3000 and U+0085 count as white space here, at the ends
// and between words. Trimming leaves inner runs alone, while splitting makes no empty words of
// them: "  foo   bar \t" gives "foo   bar" and the two words foo and bar.
TEST(TextTest, TrimAndSplitAtWhiteSpace) {
  struct Case {
    std::string text;
    std::string trimmed;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"  foo   bar \t", "foo   bar", {"foo", "bar"}},
      {"\u00a0vm\u3000list\u2003x=1\u0085", "vm\u3000list\u2003x=1", {"vm", "list", "x=1"}},
      {"caf\u00e9 na\u00efve", "caf\u00e9 na\u00efve", {"caf\u00e9", "na\u00efve"}},
      {" \r\n\v\f", "", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrimSpace(c.text), c.trimmed);
    EXPECT_EQ(SplitFields(c.text), c.words);
  }
}

TEST(TextTest, SplitLineQuotesAsAPosixShell) {
  struct Case {
    std::string line;
    std::vector<std::string> words;  ///< empty with `error` set: refused
    std::string error = "";
  };
  const Case cases[] = {
      {R"(a "b c" 'd e')", {"a", "b c", "d e"}},
      {R"(k="v w"x 'y'"z")", {"k=v wx", "yz"}},
      {R"(a\ b \"c\" \\ \')", {"a b", "\"c\"", "\\", "'"}},
      {R"("\" \\ \$ \` \x \n")", {"\" \\ $ ` \\x \\n"}},  // inside "...", only four escapes
      {R"('\" $x \\')", {"\\\" $x \\\\"}},              // nothing is special inside '...'
      {R"("" '' x="")", {"", "", "x="}},                  // empty quotes make empty words
      {"caf\u00e9\\\u00e9 \"\u3000\"", {"caf\u00e9\u00e9", "\u3000"}},  // an escaped character stays whole
      {"a\\", {"a\\"}},                                  // a backslash at the end stands for itself
      {"vm\u3000list\tx=1", {"vm", "list", "x=1"}},       // no quotes: as SplitFields
      {R"(a "b)", {}, "unclosed double quote (\") in the line"},
      {R"(a 'b "c")", {}, "unclosed single quote (') in the line"},
      {R"(a "b\")", {}, "unclosed double quote (\") in the line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto words = SplitLine(c.line);
    // The expected error picks the branch. The ASSERT in each branch ends the test before the
    // result is read as the kind it is not.
    if (!c.error.empty()) {
      ASSERT_FALSE(words);
      EXPECT_EQ(words.error().Text, c.error);
    } else {
      ASSERT_TRUE(words) << words.error().Text;
      EXPECT_EQ(*words, c.words);
    }
  }
}

TEST(QuoteTest, EscapesWhatCannotBeShownAsItIs) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // The control-byte row passes its length, 4, because a string built from the bare literal would
  // end at its leading zero byte.
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"web-1", "\"web-1\""},
      {"a b", "\"a b\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x01\x1b\x7f", 4), "\"\\x00\\x01\\x1b\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"a\xc3", "\"a\\xc3\""},                        // cut short
      {"\xc0\xaf", "\"\\xc0\\xaf\""},                 // overlong
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},         // a surrogate
      {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},  // beyond U+10FFFF
      {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x99\x82\xe2\x80\x94\xef\xbf\xbd", "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x99\x82\xe2\x80\x94\xef\xbf\xbd\""},
      {"\xc2\x85", "\"\\u0085\""},            // C1 control
      {"\xc2\xa0", "\"\\u00a0\""},            // no-break space
      {"\xc2\xad", "\"\\u00ad\""},            // soft hyphen
      {"\xe2\x80\x8b", "\"\\u200b\""},        // zero-width space
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xe3\x80\x80", "\"\\u3000\""},
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xee\x80\x80", "\"\\ue000\""},        // private use
      {"\xef\xbf\xbe", "\"\\ufffe\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // language tag
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},  // supplementary private use
      {"\xe2\x80\x8f\xe2\x80\x90", "\"\\u200f\xe2\x80\x90\""},  // RLM escaped, hyphen kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted) << c.quoted;
  }
}

}  // namespace
}  // namespace vorn
