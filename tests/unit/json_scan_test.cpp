#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/raw.h"
#include "json/scan.h"

namespace vorn::json {
namespace {

// The renderers validate with this reader instead of nlohmann/json for speed; the client
// validates with nlohmann/json. Both must agree on every text.
TEST(JsonScanTest, ValidatesLikeNlohmann) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"  ", false},
      {"1", true},
      {" \t\r\n1\n", true},
      {"-", false},
      {"-0", true},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"1.5", true},
      {"1e5", true},
      {"1E+5", true},
      {"1e-5", true},
      {"1e", false},
      {"1e+", false},
      {"1e400", false},
      {"-1e400", false},
      {"1.7976931348623159e308", false},
      {"1.7976931348623157e308", true},
      {"1e-400", true},
      {"0e999999", true},
      {"1" + std::string(400, '0'), false},
      {"0." + std::string(400, '0') + "1", true},
      {"123456789012345678901234567890", true},
      {"true", true},
      {"tru", false},
      {"truex", false},
      {"nul", false},
      {"null null", false},
      {"[]", true},
      {"[1,]", false},
      {"[1 2]", false},
      {"[,1]", false},
      {"[[[[]]]]", true},
      {"[[[]]", false},
      {"[]]", false},
      {"{}", true},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"{\"a\":1 \"b\":2}", false},
      {"{\"a\":{\"b\":[1,{\"c\":null}]}}", true},
      {"{\"a\":1]", false},
      {"{} x", false},
      {"\"unterminated", false},
      {"[\"a\\\"\"]", true},
      {"\"\\u00e9\\/\\b\\f\\n\\r\\t\\\"\\\\\"", true},
      {"\"\\x\"", false},
      {"\"\\u00g0\"", false},
      {"\"\\u0000\"", true},
      {"\"\\ud800\"", false},
      {"\"\\udc00\"", false},
      {"\"\\ud83d\\ude00\"", true},
      {"\"\\ud83d\\u0041\"", false},
      {"\"a\tb\"", false},
      {"\"\x7f\"", true},
      {"\"\xc3\xa9\"", true},
      {"\"\xc3\"", false},
      {"\"\xc0\xaf\"", false},
      {"\"\xed\xa0\x80\"", false},
      {"\"\xf4\x8f\xbf\xbf\"", true},
      {"\"\xf4\x90\x80\x80\"", false},
      {"\"\xff\"", false},
      {std::string("\"a\0b\"", 5), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Validate(c.text).valid, c.valid) << c.text;
    EXPECT_EQ(nlohmann::json::accept(c.text), c.valid) << c.text;
  }
}

// nlohmann/json skips a UTF-8 byte-order mark; JSON texts exchanged between systems must not
// carry one, and a raw member span never starts with one, so this reader rejects it.
TEST(JsonScanTest, RejectsByteOrderMark) { EXPECT_FALSE(Validate("\xEF\xBB\xBF[1]").valid); }

// Rows the client accepted are shown even when a string holds a bad byte or a lone surrogate
// escape; the grammar and the number range stay strict.
TEST(JsonScanTest, LenientStringsStillCheckTheGrammar) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"[\"a\xff" "b\"]", true},
      {"\"\xc3\"", true},
      {"\"\\ud800\"", true},
      {"\"\\udc00\\u0041\"", true},
      {"\"\\u00g0\"", false},
      {"\"a\tb\"", false},
      {"[1e400]", false},
      {"[1,]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Validate(c.text, Strings::Lenient).valid, c.valid) << c.text;
  }
}

TEST(JsonScanTest, ReportsRowShape) {
  struct Case {
    const char* text;
    char top;
    bool rowsOnly;
  };
  const Case cases[] = {
      {"[]", '[', true},
      {" [ {} , null ] ", '[', true},
      {"[{\"a\":[1,2]},{\"b\":{}}]", '[', true},
      {"[{},1]", '[', false},
      {"[[]]", '[', false},
      {"[\"x\"]", '[', false},
      {"{}", '{', false},
      {"null", 'n', false},
  };
  for (const Case& c : cases) {
    Shape shape = Validate(c.text);
    EXPECT_TRUE(shape.valid) << c.text;
    EXPECT_EQ(shape.top, c.top) << c.text;
    EXPECT_EQ(shape.rowsOnly, c.rowsOnly) << c.text;
  }
}

TEST(JsonScanTest, WalksElementsAndMembers) {
  std::string_view array = " [ {\"a\" : \"x]}\\\"\" , \"b\":[1,{\"c\":\"}\"}]} , null,{ } ] ";
  ASSERT_TRUE(IsValid(array));
  std::vector<std::string_view> elements;
  ForEachElement(TrimValue(array), [&](std::string_view e) { elements.push_back(e); });
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[1], "null");
  EXPECT_EQ(elements[2], "{ }");

  std::vector<std::pair<std::string_view, std::string_view>> members;
  ForEachMember(elements[0], [&](std::string_view k, std::string_view v) { members.emplace_back(k, v); });
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].first, "\"a\"");
  EXPECT_EQ(members[0].second, "\"x]}\\\"\"");
  EXPECT_EQ(members[1].second, "[1,{\"c\":\"}\"}]");

  ForEachMember(elements[2], [&](std::string_view, std::string_view) { ADD_FAILURE() << "no members"; });
}

// Cells must read strings exactly as the client decodes them.
TEST(JsonScanTest, DecodesStringTokensLikeTheClient) {
  const std::vector<std::string> tokens = {
      "\"plain\"",
      "\"\\u00e9\\/\\\"\\\\\\b\\f\\n\\r\\t\"",
      "\"\\ud83d\\ude00\"",
      "\"a\xff" "b\xc3\"",
      "\"\xed\xa0\x80\xf4\x90\x80\x80\xc3\xa9\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800\"",
      "\"\\udc00\\ud800\\udc00\"",
      "\"\\ud83d\\ud83d\\ude00\"",
  };
  for (const std::string& token : tokens) {
    EXPECT_EQ(Decode(token), Unquote(token)) << token;
  }
  EXPECT_EQ(Decode("\"a\xff" "b\""), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(Decode("\"\\ud800\\u0041\""), "\xef\xbf\xbd" "A");
}

TEST(JsonScanTest, DecodesStringTokens) {
  EXPECT_EQ(Decode("\"plain\""), "plain");
  EXPECT_EQ(Decode("\"\\u00e9\\/\\\"\\\\\\b\\f\\n\\r\\t\""), "\xc3\xa9/\"\\\b\f\n\r\t");
  EXPECT_EQ(Decode("\"\\ud83d\\ude00\""), "\xf0\x9f\x98\x80");
  EXPECT_EQ(Decode("\"\\u0000\""), std::string(1, '\0'));
  EXPECT_TRUE(TokenEquals("\"\\u0069d\"", "id"));
  EXPECT_TRUE(TokenEquals("\"id\"", "id"));
  EXPECT_FALSE(TokenEquals("\"i\xff\"", "i\xff"));
  EXPECT_TRUE(TokenEquals("\"i\xff\"", "i\xef\xbf\xbd"));
  EXPECT_FALSE(TokenEquals("\"id\"", "i"));
}

TEST(JsonScanTest, SortsMembersByBytesWithLaterDuplicatesWinning) {
  SortedMembers members("{\"b\":1,\"\\u00e9\":2,\"a\":3,\"B\":4,\"b\":5,\"\\u0061\":6}");
  std::vector<std::string> got;
  for (const auto& m : members) got.push_back(std::string(m.key) + "=" + std::string(m.value));
  EXPECT_EQ(got, (std::vector<std::string>{"B=4", "a=6", "b=5", "\xc3\xa9=2"}));
  ASSERT_NE(members.Find("b"), nullptr);
  EXPECT_EQ(members.Find("b")->value, "5");
  EXPECT_EQ(members.Find("c"), nullptr);

  // Keys decoded into storage of their own survive a move.
  SortedMembers moved = std::move(members);
  EXPECT_EQ(moved[3].key, "\xc3\xa9");
}

}  // namespace
}  // namespace vorn::json
