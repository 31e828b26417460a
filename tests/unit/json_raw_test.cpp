/*
 * Exercises the raw JSON functions: a validating scan that can also list the top-level members of
 * an object, and helpers that decode string tokens, read integers and repair UTF-8. The scan is
 * checked by tables of accepted and refused texts, by its nesting limit, and by comparing its
 * verdict with nlohmann's parser on thousands of randomly damaged documents. The helpers take
 * single tokens or plain text and are checked against exact output, where bad input becomes
 * replacement characters or an empty optional.
 */
#include "json/raw.h"

#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorn::json {
namespace {

TEST(ScanValue, AcceptsExactlyOneValue) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"{}", true},
      {" \t\r\n[ 1 , -0.5e+3 , true , false , null , \"x\" , { } , [ ] ] \n", true},
      {R"({"a":{"b":[{"c":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"}]}})", true},
      {"0", true},
      {"-0", true},
      {"1E5", true},
      {"12345678901234567890123456789", true},
      {"1e400", true},               // syntax only: range is the reader's business
      {"\"\xff\xfe\"", true},        // contents are not checked for UTF-8 here
      {"\"\\ud800\"", true},
      {"", false},
      {"   ", false},
      {"\xEF\xBB\xBF{}", false},     // a byte-order mark is not white space
      {"{} {}", false},
      {"{}x", false},
      {"[1,]", false},
      {"[,1]", false},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {"{\"a\":}", false},
      {"{1:2}", false},
      {"{'a':1}", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[-]", false},
      {"[+1]", false},
      {"[tru]", false},
      {"[nul", false},
      {"[1", false},
      {"[1}", false},
      {"{\"a\":1]", false},
      {"\"abc", false},
      {"\"a\tb\"", false},           // raw control characters must be escaped
      {"\"\\x41\"", false},
      {"\"\\u12G4\"", false},
      {"\"\\u12\"", false},
      {"[NaN]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanValue(c.text), c.valid) << c.text;
  }
}

TEST(ScanValue, LimitsNesting) {
  // kMaxDepth nested arrays are the deepest text still accepted. Wrapping the same text in one
  // more pair of brackets must tip it over, which pins the limit to the exact level.
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  std::string deep = "[" + ok + "]";
  EXPECT_TRUE(ScanValue(ok));
  EXPECT_FALSE(ScanValue(deep));
}

TEST(ScanValue, FindsTopLevelMembersByteExact) {
  // The text mixes in what could mislead a span finder: a brace inside a string, white space
  // around the colon, an escaped quote at the end of a value, and a second spelling of the key
  // data.
  const std::string text =
      " { \"data\" : [ 1.0e2 , {\"x\":\"}\"} ] ,\"errors\":null,\"d\\u0061ta\"\t:\n\"s\\\"\" , "
      "\"meta\":{\"a\":{}},\"n\":-12 } ";
  std::vector<RawMember> members;
  ASSERT_TRUE(ScanValue(text, &members));
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : members) got.emplace_back(m.key, m.value);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"\"data\"", "[ 1.0e2 , {\"x\":\"}\"} ]"},
      {"\"errors\"", "null"},
      {"\"d\\u0061ta\"", "\"s\\\"\""},
      {"\"meta\"", "{\"a\":{}}"},
      {"\"n\"", "-12"},
  };
  EXPECT_EQ(got, want);
}

TEST(ScanValue, ListsNoMembersForOtherKindsOrInvalidText) {
  // The return value is ignored because the list mixes valid and invalid texts. In {"a":1,} a
  // whole member comes before the error, so this row fails if members found earlier are left in
  // the list.
  for (std::string text : {"[{\"a\":1}]", "\"a\"", "{\"a\":1,}", "{}"}) {
    std::vector<RawMember> members;
    ScanValue(text, &members);
    EXPECT_TRUE(members.empty()) << text;
  }
}

// Our scanner and nlohmann's parser must agree on every text except where ours is knowingly
// more lenient (number range, UTF-8 in strings, lone surrogates, byte-order mark). Mutating
// valid documents with an alphabet that cannot produce those cases explores the rest.
TEST(ScanValue, AgreesWithNlohmannOnMutatedDocuments) {
  const std::vector<std::string> seeds = {
      R"({"success":true,"message":"ok","data":[{"id":"a1","n":12.5,"x":null}],"meta":{"total":3}})",
      R"([1,-2,3.25,4E+2,5e-3,"a\"b\\c\/\n\u0041",[],{},[[{"k":[false]}]]])",
      R"({"a":{"b":{"c":[0,-0,0.0,10,"\t"]}},"e":"","f":" "})",
  };
  const std::string alphabet = "{}[],:\"\\ \n0123456789-+.eEtrufalsnbx/";
  // A fixed seed makes the rounds repeat exactly, so a failing text can be reproduced.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 3);
    // The loop stops once the text is empty, because rng() % text.size() would then divide by
    // zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = rng() % text.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        // The insertion goes in front of position at, which is below the size, so this edit adds
        // nothing after the last character.
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    bool theirs = true;
    try {
      auto parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::out_of_range&) {
      continue;  // a number beyond double's range stops nlohmann before the rest is read
    } catch (const nlohmann::json::parse_error&) {
      theirs = false;
    }
    ASSERT_EQ(ScanValue(text), theirs) << text;
  }
}

TEST(Unquote, ResolvesEscapesAndRepairsBadText) {
  struct Case {
    std::string token, want;
  };
  // Some literals are split, as in "\xBD" "A", because a C++ hex escape takes as many hex digits
  // as follow and would swallow the A. Surrogate halves in the wrong order give one U+FFFD each,
  // and a character after a lone half is kept.
  const std::vector<Case> cases = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d")", "\xEF\xBF\xBD"},
      {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud83dA")", "\xEF\xBF\xBD" "A"},
      {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
      {"\"a\xFF" "b\"", "a\xEF\xBF\xBD" "b"},
      {"\"\xC3\xA9\"", "\xC3\xA9"},
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Unquote(c.token), c.want) << c.token;
}

TEST(ParseInt, TakesOnlyPlainIntegersInRange) {
  struct Case {
    std::string token;
    std::optional<int64_t> want;
  };
  // The limits are tested on both sides: 9223372036854775807 fits, one more does not, yet the same
  // digits with a minus sign do. A fraction or exponent is refused even where the value is whole,
  // as in 1.0 and 1e2.
  const std::vector<Case> cases = {
      {"0", 0},
      {"-0", 0},
      {"42", 42},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
      {"1E2", std::nullopt},
      {"01", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"\"1\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt(c.token), c.want) << c.token;
}

TEST(ToValidUtf8, ReplacesEachBadByte) {
  struct Case {
    std::string in, want;
  };
  const std::string r = "\xEF\xBF\xBD";
  // One U+FFFD stands for each bad byte, not for each bad sequence: the three bytes ED A0 80 give
  // three of them.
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
  for (const auto& c : cases) EXPECT_EQ(ToValidUtf8(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vorn::json
