// Cell text of JSON values, state colours, column choice and row extraction, over the spans
// of scanned text the renderers use.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/scan.h"
#include "render/console.h"
#include "render/format.h"

namespace vorn {
namespace {

class OutputFormatTest : public ::testing::Test {
 protected:
  // Runs one JSON text through the scan and then formats the resulting span with the fixture's
  // current terminal, so a test that wants console output must assign term before calling it. A
  // failed scan is reported with EXPECT rather than ASSERT, because ASSERT needs a function
  // returning void; formatting therefore still runs after the report.
  std::string cellOf(const std::string& jsonText) const {
    json::Value value = json::ScanText(jsonText).Value;
    EXPECT_TRUE(value.Valid) << jsonText;
    return FormatValue(term, value.Span);
  }

  Terminal term;  ///< a pipe unless a test says otherwise
};

struct CellCase {
  std::string json;
  std::string cell;
};

TEST_F(OutputFormatTest, FormatsValuesForAFileOrPipe) {
  // Numbers go through a double: 9007199254740993 is 2^53 + 1, which a double cannot hold, and
  // comes out one lower. Whole values within the signed 64-bit range print as integers, so 1e18
  // has no decimals, while 1e19 lies outside it and gets the four decimals of a fraction. Inside
  // arrays and objects numbers keep their shortest form instead, with an exponent from 1e21 up,
  // and object keys are sorted.
  const std::vector<CellCase> cases = {
      {"null", "\u2014"},
      {"3.0", "3"},
      {"-0.5", "-0.5000"},
      {"42", "42"},
      {"-3", "-3"},
      {"0", "0"},
      {"-0.0", "0"},
      {"12.5", "12.5000"},
      {"0.1", "0.1000"},
      {"0.00001", "0.0000"},
      {"1e18", "1000000000000000000"},
      {"1e19", "10000000000000000000.0000"},
      {"9007199254740993", "9007199254740992"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775808.0000"},  // rounds to 2^63, outside the range
      {"12345678901234567890", "12345678901234567168.0000"},
      {"\"web-1\"", "web-1"},
      {"\"\"", ""},
      {"\"" + std::string(61, 'x') + "\"", std::string(61, 'x')},
      {"\"tab\\there\\u001b[31m\"", "tab\there\033[31m"},
      {"true", "true"},
      {"false", "false"},
      {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}"},
      {"[1,\"x\",null,true,{\"z\":[]}]", "[1,\"x\",null,true,{\"z\":[]}]"},
      {"{\"s\":\"<a&b>\u2028\"}", "{\"s\":\"\\u003ca\\u0026b\\u003e\\u2028\"}"},
      {"[1e20,1e21,1.5e-7,0.000001,-0.0,1.0,9007199254740993]",
       "[100000000000000000000,1e+21,1.5e-7,0.000001,0,1,9007199254740992]"},
      {"{\"k\":\"" + std::string(33, 'x') + "\"}", "{\"k\":\"" + std::string(33, 'x') + "\"}"},
  };
  for (const CellCase& c : cases) {
    EXPECT_EQ(cellOf(c.json), c.cell) << c.json;
  }
  EXPECT_EQ(FormatValue(term, ""), "\u2014");  // no value: a missing key
}

// On a console cells are coloured, shortened and stripped of anything that could drive the
// terminal; escaping comes before shortening, and the cut never splits a character.
TEST_F(OutputFormatTest, FormatsValuesForAConsole) {
  // Replaces the fixture's default terminal for this test only, since GoogleTest builds a new
  // fixture for each test.
  term = Terminal(true, true);
  const std::string e2 = "\xc3\xa9";  // é, two bytes
  std::string e31;
  for (int i = 0; i < 31; ++i) e31 += e2;
  // The 31 characters take 62 bytes, over the limit of 60. Cutting at 57 to leave room for the
  // dots would keep one byte of the 29th character, so the cut moves back to 56 bytes, which is 28
  // whole characters.
  std::string e28 = e31.substr(0, 56);
  // A string may take 60 bytes and a longer one becomes 57 bytes plus three dots. Arrays and
  // objects are held to 40: the 41-byte object keeps its 6 opening bytes and 31 of the x's, 37 in
  // all, before the dots. Tab and newline pass through unescaped, unlike the other control
  // characters.
  const std::vector<CellCase> cases = {
      {"true", "\033[32mtrue\033[0m"},
      {"false", "\033[31mfalse\033[0m"},
      {"3.0", "3"},
      {"null", "\u2014"},
      {"\"" + std::string(60, 'x') + "\"", std::string(60, 'x')},
      {"\"" + std::string(61, 'x') + "\"", std::string(57, 'x') + "..."},
      {"\"" + e31 + "\"", e28 + "..."},  // 62 bytes; cut at 56, not inside the 29th character
      {"\"a\\u001b[31mb\\r\\u0007\\t\\n\"", "a\\x1b[31mb\\x0d\\x07\t\n"},
      {"\"\\u009b2J\"", "\\u009b2J"},
      {"\"" + std::string(57, 'x') + "\\u001b\"", std::string(57, 'x') + "..."},  // 61 bytes once escaped
      {"{\"k\":\"" + std::string(32, 'x') + "\"}", "{\"k\":\"" + std::string(32, 'x') + "\"}"},  // 40 bytes
      {"{\"k\":\"" + std::string(33, 'x') + "\"}", "{\"k\":\"" + std::string(31, 'x') + "..."},  // 41 bytes
      {"{\"b\":1,\"a\":\"\\u0085\"}", "{\"a\":\"\\u0085\",\"b\":1}"},
  };
  for (const CellCase& c : cases) {
    EXPECT_EQ(cellOf(c.json), c.cell) << c.json;
  }
}

// The whole text has to be a known word, whatever its case: a trailing space or a second word
// leaves it uncoloured. Text that already carries colour codes is no such word either, so it is
// not wrapped twice.
TEST_F(OutputFormatTest, ColoursStateWords) {
  struct Case {
    std::string text;
    std::string coloured;
  };
  const std::vector<Case> cases = {
      {"PAID", "\033[32mPAID\033[0m"},
      {"Running", "\033[32mRunning\033[0m"},
      {"RUNNING", "\033[32mRUNNING\033[0m"},
      {"active", "\033[32mactive\033[0m"},
      {"Success", "\033[32mSuccess\033[0m"},
      {"pending", "\033[33mpending\033[0m"},
      {"Migrating", "\033[33mMigrating\033[0m"},
      {"Stopped", "\033[31mStopped\033[0m"},
      {"overdue", "\033[31moverdue\033[0m"},
      {"SUSPENDED", "\033[31mSUSPENDED\033[0m"},
      {"act\xc4\xb0ve", "\033[32mact\xc4\xb0ve\033[0m"},  // U+0130 lower-cases to "i"
      {"Running now", "Running now"},
      {"running ", "running "},
      {"unknown", "unknown"},
      {"", ""},
      {"\033[32mtrue\033[0m", "\033[32mtrue\033[0m"},
  };
  term = Terminal(true, true);
  for (const Case& c : cases) EXPECT_EQ(ColorState(term, c.text), c.coloured) << c.text;
  // Back on the default terminal the same inputs must come out unchanged, which is why text serves
  // as both input and expectation.
  term = Terminal();
  for (const Case& c : cases) EXPECT_EQ(ColorState(term, c.text), c.text) << c.text;
}

// Takes the same steps as a table: scan, extract rows, choose columns. Text that yields no rows
// gives an empty list, so an empty result here does not tell that apart from rows without usable
// columns; ExtractsRowsOnlyFromArraysOfObjects checks the difference.
std::vector<std::string> columnsFor(const std::string& text) {
  json::Value data = json::Inspect(text);
  auto rows = ExtractRows(data);
  return rows ? InferColumns(*rows) : std::vector<std::string>{};
}

TEST_F(OutputFormatTest, InfersColumnsFromTheFirstRow) {
  std::string twenty = "{";
  // Writes the keys from k119 down to k100, so that source order cannot pass for sorted order.
  // Starting at 100 gives all keys the same width, which makes byte order and numeric order agree.
  for (int i = 19; i >= 0; --i) twenty += "\"k" + std::to_string(100 + i) + "\":" + std::to_string(i) + (i ? "," : "}");
  struct Case {
    std::string rows;
    std::vector<std::string> columns;
  };
  // Well-known names come first in a fixed order, then the rest in byte order, up to twelve
  // columns. The row with 13 keys shows the cap: eleven known names and "a" fill it, and "b" is
  // dropped. Members holding arrays or objects are passed over, but a null still earns a column.
  // Only the first row counts, so "extra" in the second adds nothing and a leading null gives no
  // columns.
  const std::vector<Case> cases = {
      {"[]", {}},
      {"[{}]", {}},
      {"[null,{\"id\":1}]", {}},
      {"[{\"id\":1,\"name\":\"a\",\"state\":\"x\",\"tags\":[],\"zone\":\"z\",\"cost\":1},{\"extra\":1}]",
       {"id", "name", "state", "cost", "zone"}},
      {"[" + twenty + "]",
       {"k100", "k101", "k102", "k103", "k104", "k105", "k106", "k107", "k108", "k109", "k110", "k111"}},
      {"[{\"x\":[2],\"name\":[1],\"id\":{\"a\":1},\"n\":null,\"b\":true}]", {"id", "name", "b", "n"}},
      {"[{\"a\":1,\"b\":2,\"created_at\":1,\"subject\":1,\"email\":1,\"price\":1,\"private_ip\":1,"
       "\"public_ip\":1,\"status\":1,\"state\":1,\"slug\":1,\"name\":1,\"id\":1}]",
       {"id", "name", "slug", "state", "status", "public_ip", "private_ip", "price", "email", "subject",
        "created_at", "a"}},
      {"[{\"b\":1,\"a\":2,\"_z\":3,\"Z\":4,\"\xc3\xa9\":5}]", {"Z", "_z", "a", "b", "\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(columnsFor(c.rows), c.columns) << c.rows;
  }
}

TEST_F(OutputFormatTest, ExtractsRowsOnlyFromArraysOfObjects) {
  struct Case {
    std::string data;
    // An empty array is a valid table of 0 rows, which must stay distinct from data that is no
    // table.
    std::optional<size_t> rows;  // nullopt: no rows at all
  };
  const std::vector<Case> cases = {
      {"[{\"a\":1},null]", 2},
      {"[]", 0},
      {" [ { } ] ", 1},
      {"[{\"a\":1},2]", std::nullopt},
      {"[{\"a\":1},[]]", std::nullopt},
      {"{\"a\":1}", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"[{\"a\":1}", std::nullopt},
      {"\"text\"", std::nullopt},
  };
  for (const Case& c : cases) {
    json::Value value = json::Inspect(c.data);
    auto rows = ExtractRows(value);
    // Once both sides agree on having a value, testing rows alone is enough to dereference c.rows
    // below.
    ASSERT_EQ(rows.has_value(), c.rows.has_value()) << c.data;
    if (rows) {
      EXPECT_EQ(rows->size(), *c.rows) << c.data;
    }
  }
  // The text sits in a named variable because the scanned value and its rows work on spans of it,
  // so it has to outlive them.
  const std::string data = "[{\"b\":1,\"a\":2,\"B\":3,\"\xc3\xa9\":4,\"a\":5},null]";
  json::Value value = json::Inspect(data);
  auto rows = ExtractRows(value);
  ASSERT_TRUE(rows);
  EXPECT_EQ(json::SortedMembers((*rows)[0]).Find("a")->Value, "5");  // the later of two equal keys
}

}  // namespace
}  // namespace vorn
