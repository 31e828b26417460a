/*
 * Tests two ways of writing JSON text back out. The compact form normalises: it sorts keys, drops
 * earlier duplicates, rewrites numbers as doubles and resolves escapes. The indented form changes
 * only the layout and escapes a few characters, leaving order, duplicates and number spelling
 * alone. Helpers collect each output into a string for exact comparison, and large or deeply
 * nested inputs test scale.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vorn::json {
namespace {

std::string compactOfText(std::string_view text) {
  std::string out;
  AppendCompactText(out, text);
  return out;
}

// Cells of arrays and objects are their compact text, made from spans of the reply text.
TEST(JsonWriterTest, CompactTextFromSpans) {
  struct Case {
    std::string text;
    std::string compact;
  };
  // Integers pass through a double, so 9007199254740993 comes out ending in 992. Keys are sorted
  // by their decoded bytes and escaped only on output. The dash E2 80 94 shares two bytes with
  // U+2028 but must not be escaped like it.
  const std::vector<Case> cases = {
      {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}"},
      {"{ \"a\" : [ 1 , 2.50 , -0 , 1e21 , 1E-7 , 0.000001 , 100.0 ] }",
       "{\"a\":[1,2.5,0,1e+21,1e-7,0.000001,100]}"},
      {"[9007199254740993,12345678901234567890,-9223372036854775808,123456789012345]",
       "[9007199254740992,12345678901234567000,-9223372036854776000,123456789012345]"},
      {"[\"\\u00e9\\/\\\"<>&\xe2\x80\xa8\xe2\x80\xa9 \\u0001\\t\\\\\"]",
       "[\"\xc3\xa9/\\\"\\u003c\\u003e\\u0026\\u2028\\u2029 \\u0001\\t\\\\\"]"},
      {"[\"\xe2\x80\x94 dash\"]", "[\"\xe2\x80\x94 dash\"]"},
      {"{\"a\":{},\"b\":[],\"c\":[{},[]],\"d\":[null,true,false]}", "{\"a\":{},\"b\":[],\"c\":[{},[]],\"d\":[null,true,false]}"},
      {"{\"z\":{\"y\":1,\"x\":[{\"w\":2,\"v\":3}]}}", "{\"z\":{\"x\":[{\"v\":3,\"w\":2}],\"y\":1}}"},
      {"{\"\\u0062\":1,\"a\":2,\"<\":3}", "{\"\\u003c\":3,\"a\":2,\"b\":1}"},
      {"{\"\xc3\xa9\":1,\"z\":2,\"Z\":3}", "{\"Z\":3,\"z\":2,\"\xc3\xa9\":1}"},
      {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
      {"\"<tag>\"", "\"\\u003ctag\\u003e\""},
      {"-0", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compactOfText(c.text), c.compact) << c.text;
  }
  // Bytes a strict reader would refuse read as U+FFFD, keys included.
  EXPECT_EQ(compactOfText("{\"k\xff\":[\"a\xff\",\"\\ud800\"]}"),
            "{\"k\xef\xbf\xbd\":[\"a\xef\xbf\xbd\",\"\xef\xbf\xbd\"]}");
}

TEST(JsonWriterTest, DeepNestingDoesNotExhaustTheStack) {
  // This is far deeper than the scanner's limit. Code that used a stack frame for each level could
  // overflow here.
  constexpr size_t kDepth = 100000;
  std::string text = std::string(kDepth, '[') + std::string(kDepth, ']');
  // The input is already compact, so the output must equal it.
  EXPECT_EQ(compactOfText(text), text);
  std::string objects;
  for (size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kDepth, '}');
  EXPECT_EQ(compactOfText(objects), objects);
}

std::string indented(std::string_view text, bool escapeControls = false) {
  std::ostringstream out;
  WriteIndented(out, text, escapeControls);
  return out.str();
}

TEST(JsonWriterTest, IndentsKeepingTokensAsReceived) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Number tokens such as 1.0 and -0 keep their spelling, and empty containers stay on one line.
  // Punctuation inside strings must not cause line breaks.
  const std::vector<Case> cases = {
      {"[]", "[]"},
      {" { } ", "{}"},
      {"42", "42"},
      {"\"x\"", "\"x\""},
      {"{\"b\":[],\"a\":{},\"c\":[1,{\"d\":null}]}",
       "{\n  \"b\": [],\n  \"a\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null\n    }\n  ]\n}"},
      {"{ \"x\" : \"\\u00e9\\/<>&\xe2\x80\xa8\xe2\x80\xa9\" ,\n\t\"n\" : [1.0, 12345678901234567890, -0, 1E5, 1e-7] }",
       "{\n  \"x\": \"\\u00e9\\/\\u003c\\u003e\\u0026\\u2028\\u2029\",\n  \"n\": [\n    1.0,\n    "
       "12345678901234567890,\n    -0,\n    1E5,\n    1e-7\n  ]\n}"},
      {"{\"a\":1,\"a\":2}", "{\n  \"a\": 1,\n  \"a\": 2\n}"},
      {"[\"a\\\"<\", \"\\\\\", \"[{,:}]\"]", "[\n  \"a\\\"\\u003c\",\n  \"\\\\\",\n  \"[{,:}]\"\n]"},
      {"[\"\xc3\xa9\xe2\x80\x94\xc2\x9b\x7f\"]", "[\n  \"\xc3\xa9\xe2\x80\x94\xc2\x9b\x7f\"\n]"},
      {"[[[]]]", "[\n  [\n    []\n  ]\n]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indented(c.text), c.expected) << c.text;
  }
}

TEST(JsonWriterTest, EscapesTerminalControlsOnlyWhenAsked) {
  // U+0085, U+009B and 0x7F are control characters; U+00A0 lies just past that range and stays raw
  // even when escaping is on.
  std::string text = "{\"k\xc2\x85\":\"a\xc2\x9b" "b\x7f\xc2\xa0\"}";
  EXPECT_EQ(indented(text), "{\n  \"k\xc2\x85\": \"a\xc2\x9b" "b\x7f\xc2\xa0\"\n}");
  EXPECT_EQ(indented(text, true), "{\n  \"k\\u0085\": \"a\\u009bb\\u007f\xc2\xa0\"\n}");
}

TEST(JsonWriterTest, IndentsLargeInputInOnePieceOfOutput) {
  // Input and expected output grow side by side; the expected text passes one megabyte, so errors
  // at the edge of an output buffer would show.
  std::string text = "[";
  std::string expected = "[";
  for (int i = 0; i < 50000; ++i) {
    // The first element has no comma in front of it, which is why i = 0 is treated separately in
    // both strings.
    text += (i ? "," : "") + std::string("{\"i\":") + std::to_string(i) + "}";
    expected += (i ? ",\n" : "\n") + std::string("  {\n    \"i\": ") + std::to_string(i) + "\n  }";
  }
  text += "]";
  expected += "\n]";
  EXPECT_EQ(indented(text), expected);
}

}  // namespace
}  // namespace vorn::json
