/*
 * Tests the JSON scanner and the functions that work on its spans. A scan takes a text and
 * options, and yields a value with a validity flag, properties noted along the way, an error text
 * on failure and, on request, the top-level members. Strict scans are held against nlohmann's
 * accept; lenient ones are checked for keeping the grammar strict while recording bad strings and
 * out-of-range numbers. Further tests walk elements and members, decode string tokens, sort
 * members by key, find where a value ends and read integers. Tables name the failing row, and
 * randomly damaged documents cover combinations the tables lack.
 */
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/scan.h"

namespace vorn::json {
namespace {

// The fields are given by position: string checking, number checking, then the nesting limit.
const ScanOptions kReply{Strings::Lenient, Numbers::Lenient, kMaxDepth};

// With no options passed, the scan is strict about strings and numbers: 1e400 and a lone surrogate
// escape are refused here but pass under kReply.
bool strictlyValid(std::string_view text) { return ScanText(text).Value.Valid; }
bool validReply(std::string_view text) { return ScanText(text, kReply).Value.Valid; }

// A strict scan accepts exactly what nlohmann/json accepts (but a byte-order mark).
TEST(JsonScanTest, ValidatesLikeNlohmann) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Range is judged by the double a number rounds to. 1.7976931348623157e308 is the largest one,
  // while ...159e308 would round to infinity and is refused. Numbers that are too small, such as
  // 1e-400, are fine because they round to zero, and 0e999999 is zero whatever its exponent. A
  // plain 1 followed by 400 zeros overflows with no exponent at all. The last row passes its
  // length of 5, since a string built from the bare literal would end at the zero byte.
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
    EXPECT_EQ(strictlyValid(c.text), c.valid) << c.text;
    // The same expectation is put to nlohmann, so a wrong row in the table fails here instead of
    // quietly defining the scanner's behaviour.
    EXPECT_EQ(nlohmann::json::accept(c.text), c.valid) << c.text;
  }
}

// nlohmann/json skips a UTF-8 byte-order mark; JSON texts exchanged between systems must not
// carry one, and a raw member span never starts with one, so this reader rejects it.
TEST(JsonScanTest, RejectsByteOrderMark) { EXPECT_FALSE(strictlyValid("\xEF\xBB\xBF[1]")); }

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
    // The two leniencies are independent: with strings lenient and numbers strict, a bad byte
    // passes while 1e400 is still refused.
    EXPECT_EQ(ScanText(c.text, {Strings::Lenient, Numbers::Strict, kMaxDepth}).Value.Valid, c.valid) << c.text;
  }
}

TEST(JsonScanTest, ReportsRowShape) {
  struct Case {
    const char* text;
    char top;
    bool rowsOnly;
  };
  // RowsOnly holds for an array whose elements are objects or null, and so for an empty array too.
  // A bare object or a bare null does not count, because the outer value has to be the array.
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
    Value value = ScanText(c.text).Value;
    EXPECT_TRUE(value.Valid) << c.text;
    // Top gives the first character of the value itself, so the space before the bracket in the
    // second row is not reported.
    EXPECT_EQ(value.Top(), c.top) << c.text;
    EXPECT_EQ(value.RowsOnly, c.rowsOnly) << c.text;
  }
}

TEST(JsonScanTest, WalksElementsAndMembers) {
  // The strings contain brackets, braces and an escaped quote. A walker that counted brackets
  // without skipping strings would end the first object too early.
  std::string_view array = " [ {\"a\" : \"x]}\\\"\" , \"b\":[1,{\"c\":\"}\"}]} , null,{ } ] ";
  Value value = ScanText(array).Value;
  ASSERT_TRUE(value.Valid);
  std::vector<std::string_view> elements;
  // The collected views point into the literal behind array, which outlives them.
  ForEachElement(value.Span, [&](std::string_view e) { elements.push_back(e); });
  // The size is asserted, not just expected, because the lines below index into the vector.
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[1], "null");
  // White space around an element is dropped, but white space inside it stays.
  EXPECT_EQ(elements[2], "{ }");

  std::vector<std::pair<std::string_view, std::string_view>> members;
  ForEachMember(elements[0], [&](std::string_view k, std::string_view v) { members.emplace_back(k, v); });
  ASSERT_EQ(members.size(), 2u);
  // Keys arrive as raw tokens with their quotes, so they need decoding before they can be compared
  // with plain names.
  EXPECT_EQ(members[0].first, "\"a\"");
  EXPECT_EQ(members[0].second, "\"x]}\\\"\"");
  EXPECT_EQ(members[1].second, "[1,{\"c\":\"}\"}]");

  // An object holding nothing but a space must not trigger the callback even once.
  ForEachMember(elements[2], [&](std::string_view, std::string_view) { ADD_FAILURE() << "no members"; });
}

// Bytes that are not UTF-8 and unpaired surrogate escapes each read as U+FFFD; the rest of
// the string stays.
// A refused text is explained in the program's own words, with the place where it goes wrong.
TEST(JsonScanTest, ExplainsWhereTheTextGoesWrong) {
  struct Case {
    std::string text, error;
  };
  // Lines and columns count from 1, and a column is a character, not a byte: in the row with the
  // two-byte é, the control character is the fifth byte after the bracket and quote are counted,
  // yet sits in column 4. Bad numbers, literals and unterminated strings are reported where the
  // token begins, while a fault inside a string is reported at the offending byte or backslash.
  // Running out of input is reported one past the last character.
  const std::vector<Case> cases = {
      {"", "unexpected end of input at line 1, column 1"},
      {"  \n ", "unexpected end of input at line 2, column 2"},
      {"{\"a\":", "unexpected end of input at line 1, column 6"},
      {"{\n  \"a\": 1,\n}", "expected an object key in double quotes at line 3, column 1"},
      {"{\"a\" 1}", "expected ':' after an object key at line 1, column 6"},
      {"[1 2]", "expected ',' or ']' at line 1, column 4"},
      {"{\"a\":1]", "expected ',' or '}' at line 1, column 7"},
      {"{} x", "unexpected text after the value at line 1, column 4"},
      {"[tru]", "invalid literal at line 1, column 2"},
      {"[1.]", "invalid number at line 1, column 2"},
      {"[1e400]", "number out of range at line 1, column 2"},
      {"\"abc", "unterminated string at line 1, column 1"},
      {"[\"\xc3\xa9\x01\"]", "control character in a string at line 1, column 4"},
      {"\"\\x\"", "invalid escape in a string at line 1, column 2"},
      {"\"\\ud800\"", "unpaired surrogate in a string at line 1, column 2"},
      {"\"a\xff\"", "invalid UTF-8 in a string at line 1, column 3"},
      {"\xEF\xBB\xBF{}", "unexpected byte 0xef at line 1, column 1"},
      {"@", "unexpected character '@' at line 1, column 1"},
  };
  for (const auto& c : cases) {
    Scan scan = ScanText(c.text);
    EXPECT_FALSE(scan.Value.Valid) << c.text;
    EXPECT_EQ(scan.ErrorText(), c.error) << c.text;
  }
}

// What a lenient scan lets through is recorded for the whole text and for each top-level
// member, so that a reply's data need not be checked again before it is shown.
TEST(ReplyScan, RecordsWhatTheLenientChecksLetThrough) {
  // Each member isolates one case: a bad byte inside rows, a number beyond double's range, an
  // array that is not rows, clean rows, and a lone surrogate.
  const std::string text =
      "{\"data\":[{\"a\":\"\xff\"},null],\"errors\":{\"x\":1e400},\"meta\":[1],\"ok\":[null,{}],\"s\":\"\\ud800\"}";
  Scan scan = ScanText(text, kReply, /*members=*/true);
  ASSERT_TRUE(scan.Value.Valid);
  // One offending member is enough to clear the flag for the whole text. RowsOnly is false here
  // for another reason: the outer value is an object.
  EXPECT_FALSE(scan.Value.StrictStrings);
  EXPECT_FALSE(scan.Value.NumbersInRange);
  EXPECT_FALSE(scan.Value.RowsOnly);
  EXPECT_FALSE(scan.Value.Strict());
  struct Want {
    std::string key;
    bool strictStrings, numbersInRange, rowsOnly;
  };
  // The flags belong to the member alone. The bad byte in data does not affect errors, and data
  // still counts as rows, because RowsOnly looks at the kind of each element and not at its
  // contents.
  const std::vector<Want> want = {
      {"\"data\"", false, true, true},
      {"\"errors\"", true, false, false},
      {"\"meta\"", true, true, false},
      {"\"ok\"", true, true, true},
      {"\"s\"", false, true, false},
  };
  // The count must match first, since the loop uses one index for both lists.
  ASSERT_EQ(scan.Members.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Value& v = scan.Members[i].Value;
    SCOPED_TRACE(want[i].key);
    EXPECT_EQ(scan.Members[i].Key, want[i].key);
    EXPECT_TRUE(v.Valid);
    EXPECT_EQ(v.StrictStrings, want[i].strictStrings);
    EXPECT_EQ(v.NumbersInRange, want[i].numbersInRange);
    EXPECT_EQ(v.RowsOnly, want[i].rowsOnly);
  }
  // The null after the string must not set RowsOnly back to true. Span is the value without the
  // white space around it, while Text is the whole input.
  Value rows = ScanText(" [{}, \"\xff\", null] ", kReply).Value;
  EXPECT_TRUE(rows.Valid);
  EXPECT_FALSE(rows.RowsOnly);
  EXPECT_FALSE(rows.StrictStrings);
  EXPECT_EQ(rows.Span, "[{}, \"\xff\", null]");
  EXPECT_EQ(rows.Text, " [{}, \"\xff\", null] ");
}

TEST(JsonScanTest, DecodesStringTokensRepairingBadText) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    std::string token, want;
  };
  const std::vector<Case> cases = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"\\u00e9\\/\\\"\\\\\\b\\f\\n\\r\\t\"", "\xc3\xa9/\"\\\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d")", r},
      {R"("\ude00\ud83d")", r + r},
      {R"("\ud83dA")", r + "A"},
      {R"("\ud83d\u0041")", r + "A"},
      {R"("\ud800\u0041")", r + "A"},
      {R"("\udc00\ud800\udc00")", r + "\xf0\x90\x80\x80"},
      {R"("\ud83d\ud83d\ude00")", r + "\xf0\x9f\x98\x80"},
      {"\"a\xFF" "b\"", "a" + r + "b"},
      {"\"a\xff" "b\xc3\"", "a" + r + "b" + r},
      {"\"\xC3\xA9\"", "\xC3\xA9"},
      {"\"\xED\xA0\x80\"", r + r + r},  // an encoded surrogate
      {"\"\xed\xa0\x80\xf4\x90\x80\x80\xc3\xa9\"", r + r + r + r + r + r + r + "\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.token), c.want) << c.token;
}

TEST(JsonScanTest, DecodesStringTokens) {
  EXPECT_EQ(Decode("\"plain\""), "plain");
  EXPECT_EQ(Decode("\"\\u00e9\\/\\\"\\\\\\b\\f\\n\\r\\t\""), "\xc3\xa9/\"\\\b\f\n\r\t");
  EXPECT_EQ(Decode("\"\\ud83d\\ude00\""), "\xf0\x9f\x98\x80");
  // The expected string is built by count, because a literal holding only a zero byte would
  // compare as empty.
  EXPECT_EQ(Decode("\"\\u0000\""), std::string(1, '\0'));
  EXPECT_TRUE(TokenEquals("\"\\u0069d\"", "id"));
  EXPECT_TRUE(TokenEquals("\"id\"", "id"));
  // The comparison is made on decoded text. The bad byte in the token reads as U+FFFD, so it no
  // longer equals the raw byte but does equal i followed by EF BF BD.
  EXPECT_FALSE(TokenEquals("\"i\xff\"", "i\xff"));
  EXPECT_TRUE(TokenEquals("\"i\xff\"", "i\xef\xbf\xbd"));
  // A name that is only the beginning of the key must not match.
  EXPECT_FALSE(TokenEquals("\"id\"", "i"));
}

TEST(JsonScanTest, SortsMembersByBytesWithLaterDuplicatesWinning) {
  SortedMembers members("{\"b\":1,\"\\u00e9\":2,\"a\":3,\"B\":4,\"b\":5,\"\\u0061\":6}");
  std::vector<std::string> got;
  for (const auto& m : members) got.push_back(std::string(m.Key) + "=" + std::string(m.Value));
  EXPECT_EQ(got, (std::vector<std::string>{"B=4", "a=6", "b=5", "\xc3\xa9=2"}));
  // Asserted first, because the next line dereferences the result; a missing key gives a null
  // pointer.
  ASSERT_NE(members.Find("b"), nullptr);
  EXPECT_EQ(members.Find("b")->Value, "5");
  EXPECT_EQ(members.Find("c"), nullptr);

  // Keys decoded into storage of their own survive a move.
  SortedMembers moved = std::move(members);
  // é was written as an escape, so its two bytes do not occur in the source text and the key
  // cannot simply be a view into it. It sits at index 3 because it sorts last.
  EXPECT_EQ(moved[3].Key, "\xc3\xa9");
}

// A reply is scanned leniently: the grammar is checked, the contents of strings and the range
// of numbers are only recorded.
TEST(ReplyScan, AcceptsExactlyOneValue) {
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
    EXPECT_EQ(validReply(c.text), c.valid) << c.text;
  }
}

TEST(ReplyScan, LimitsNesting) {
  // Exactly kMaxDepth levels pass and one more fails. The message spells out 10000, so changing
  // the constant means changing this text as well.
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  std::string deep = "[" + ok + "]";
  EXPECT_TRUE(validReply(ok));
  EXPECT_FALSE(validReply(deep));
  // The column is that of the first bracket beyond the limit. Nesting is limited in a default scan
  // too, as this call passes no options.
  EXPECT_EQ(ScanText(deep).ErrorText(), "nesting deeper than 10000 levels at line 1, column 10001");
}

TEST(ReplyScan, FindsTopLevelMembersByteExact) {
  // The brace inside a string, the escaped quote and the white space around the colon must not
  // shift where a span starts or ends.
  const std::string text =
      " { \"data\" : [ 1.0e2 , {\"x\":\"}\"} ] ,\"errors\":null,\"d\\u0061ta\"\t:\n\"s\\\"\" , "
      "\"meta\":{\"a\":{}},\"n\":-12 } ";
  Scan scan = ScanText(text, kReply, /*members=*/true);
  ASSERT_TRUE(scan.Value.Valid);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : scan.Members) got.emplace_back(m.Key, m.Value.Span);
  // Members come in source order and repeated keys are not merged: both spellings of data are
  // listed, since keys are left undecoded here.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"\"data\"", "[ 1.0e2 , {\"x\":\"}\"} ]"},
      {"\"errors\"", "null"},
      {"\"d\\u0061ta\"", "\"s\\\"\""},
      {"\"meta\"", "{\"a\":{}}"},
      {"\"n\"", "-12"},
  };
  EXPECT_EQ(got, want);
}

TEST(ReplyScan, ListsNoMembersForOtherKindsOrInvalidText) {
  // Members are asked for in each case, yet none may come back: the first two are not objects, the
  // third breaks off after a complete member, and the last is empty.
  for (std::string text : {"[{\"a\":1}]", "\"a\"", "{\"a\":1,}", "{}"}) {
    EXPECT_TRUE(ScanText(text, kReply, /*members=*/true).Members.empty()) << text;
  }
}

// The lenient scan and nlohmann's parser must agree on every text except where the scan is
// knowingly more lenient (number range, UTF-8 in strings, lone surrogates, byte-order mark).
// Mutating valid documents with an alphabet that cannot produce those cases explores the rest.
// Strings are skipped several bytes at a time; every byte that matters inside a string must be
// found wherever it sits against those blocks, and where a string ends must be found too.
TEST(JsonScanTest, FindsEveryKindOfByteAtEveryOffsetInAString) {
  struct Piece {
    const char* name;
    std::string bytes;
    bool valid;  ///< in a strict scan
  };
  const std::vector<Piece> pieces = {
      {"escaped quote", "\\\"", true},
      {"escaped backslash", "\\\\", true},
      {"escape of a character", "\\u00e9", true},
      {"two-byte character", "\xC3\xA9", true},
      {"four-byte character", "\xF0\x9F\x98\x80", true},
      {"control character", "\x01", false},
      {"line feed", "\n", false},
      {"delete (allowed)", "\x7F", true},
      {"byte that starts nothing", "\xFF", false},
      {"cut sequence", "\xC3", false},
      {"unknown escape", "\\x", false},
  };
  for (const auto& piece : pieces) {
    // Moving the piece through 20 start positions places it at each offset within a block of up to
    // that size, and lets longer pieces straddle a block boundary.
    for (size_t before = 0; before < 20; ++before) {
      // The tail lengths 7, 8 and 9 lie around eight, so the closing quote also shifts against the
      // blocks.
      for (size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}}) {
        SCOPED_TRACE(std::string(piece.name) + " after " + std::to_string(before) + " bytes, before " +
                     std::to_string(after));
        const std::string token = "\"" + std::string(before, 'a') + piece.bytes + std::string(after, 'b') + "\"";
        // The text after the token shows up a scan that runs past the closing quote or stops short
        // of it.
        const std::string text = "[" + token + ",1]";
        EXPECT_EQ(strictlyValid(text), piece.valid);
        EXPECT_EQ(nlohmann::json::accept(text), piece.valid);
        if (piece.valid) {
          // ValueEnd returns an offset into the whole text, just past the value, and not a length.
          // With é between bare quotes the token is 4 bytes long and starts at 1, so the end is 5.
          EXPECT_EQ(ValueEnd(text, 1), 1 + token.size());
        }
      }
    }
  }
  // A string that never ends, whatever its length against the blocks.
  for (size_t n = 0; n < 20; ++n) {
    EXPECT_FALSE(strictlyValid("[\"" + std::string(n, 'a'))) << n;
    // Without a closing quote the end is the end of the text: one quote and n letters, so 4 for n
    // = 3.
    EXPECT_EQ(ValueEnd("\"" + std::string(n, 'a'), 0), n + 1) << n;
  }
}

TEST(ReplyScan, AgreesWithNlohmannOnMutatedDocuments) {
  const std::vector<std::string> seeds = {
      R"({"success":true,"message":"ok","data":[{"id":"a1","n":12.5,"x":null}],"meta":{"total":3}})",
      R"([1,-2,3.25,4E+2,5e-3,"a\"b\\c\/\n\u0041",[],{},[[{"k":[false]}]]])",
      R"({"a":{"b":{"c":[0,-0,0.0,10,"\t"]}},"e":"","f":" "})",
  };
  // The edits draw only on structure, digits, and letters found in literals, numbers and escapes,
  // so many damaged texts stay close to valid JSON.
  const std::string alphabet = "{}[],:\"\\ \n0123456789-+.eEtrufalsnbx/";
  std::mt19937 rng(20240601);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 3);
    // An edit may erase the last character, so emptiness is tested before each one; the remainder
    // by a size of zero would be undefined.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = rng() % text.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    bool theirs = true;
    try {
      auto parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::out_of_range&) {
      // Edits can lengthen an exponent: two more digits turn 4E+2 into 4E+992. Such a text gives
      // no verdict on its grammar, so the round is dropped.
      continue;  // a number beyond double's range stops nlohmann before the rest is read
    } catch (const nlohmann::json::parse_error&) {
      theirs = false;
    }
    // The assertion ends the test at the first disagreement and prints the text, instead of
    // flooding the output over 20000 rounds.
    ASSERT_EQ(validReply(text), theirs) << text;
  }
}

TEST(ParseInt, TakesOnlyPlainIntegersInRange) {
  struct Case {
    std::string token;
    std::optional<int64_t> want;
  };
  // The token must be a whole integer as JSON writes it: a leading zero, a lone minus, quotes and
  // nothing at all give no value. INT64_MIN has no positive counterpart in the type, so its digits
  // are accepted only with the minus sign.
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

}  // namespace
}  // namespace vorn::json
