// The four output formats as a whole: exact bytes on standard output, on a console and off.
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/display_width.h"
#include "render/column_writer.h"
#include "render/console.h"
#include "render/format.h"
#include "render/output.h"

namespace vorn {
namespace {

using Columns = std::vector<std::string_view>;  // handed to the renderers as a span

class OutputRenderTest : public ::testing::Test {
 protected:
  std::string render(std::string_view format, std::optional<std::string_view> data, const Columns& columns = {},
                     const std::optional<APIMeta>& meta = std::nullopt) {
    std::ostringstream out;
    std::optional<json::Value> scanned;
    if (data) scanned = json::Inspect(*data);
    OutputResult(out, term, format, scanned, columns, meta);
    return out.str();
  }

  /// One row of a format's table of cases; no data stands for a reply without "data".
  struct FormatCase {
    const char* name;
    std::optional<std::string> data;
    Columns columns;
    std::string expected;
  };
  void expectRendered(std::string_view format, const std::vector<FormatCase>& cases) {
    for (const FormatCase& c : cases) {
      std::optional<std::string_view> data;
      if (c.data) data = *c.data;
      EXPECT_EQ(render(format, data, c.columns), c.expected) << c.name;
    }
  }

  Terminal term;  ///< a pipe unless a test says otherwise
};

const std::string kTwoVMs =
    "[{\"id\":1,\"name\":\"web-1\",\"state\":\"Running\"},{\"id\":2,\"name\":\"db\",\"state\":\"Stopped\"}]";
const APIMeta kPage{1, 10, 25, 3};

TEST_F(OutputRenderTest, TableWithPageLine) {
  EXPECT_EQ(render("table", kTwoVMs, {"id", "name", "state"}, kPage),
            "ID    NAME    STATE\n"
            "\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
            "1     web-1   Running\n"
            "2     db      Stopped\n"
            "\n"
            "Page 1/3 \u2022 25 total \u2022 10 per page\n");
}

TEST_F(OutputRenderTest, TableWithColourLinesUpLikeThePlainOne) {
  term = Terminal(true, true);
  EXPECT_EQ(render("table", kTwoVMs, {"id", "name", "state"}, kPage),
            "\033[1mID\033[0m    \033[1mNAME\033[0m    \033[1mSTATE\033[0m\n"
            "\033[2m\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500  "
            "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\033[0m\n"
            "1     web-1   \033[32mRunning\033[0m\n"
            "2     db      \033[31mStopped\033[0m\n"
            "\n"
            "\033[2mPage 1/3 \u2022 25 total \u2022 10 per page\033[0m\n");
}

TEST_F(OutputRenderTest, TableCases) {
  struct Case {
    const char* name;
    std::string format;
    std::optional<std::string> data;
    Columns columns;
    std::optional<APIMeta> meta;
    std::string expected;
  };
  const std::string none = "No results found.\n";
  const std::vector<Case> cases = {
      {"empty list", "table", "[]", {}, kPage, none},
      {"no data", "table", std::nullopt, {}, std::nullopt, none},
      {"empty body", "table", "", {}, std::nullopt, none},
      {"empty object", "table", "{}", {}, std::nullopt, none},
      {"invalid", "table", "[{\"a\":1}", {}, std::nullopt, none},
      {"null", "table", "null", {}, std::nullopt, none},
      {"mixed elements", "table", "[{\"a\":1},2]", {}, std::nullopt, none},
      {"upper-case format", "JSON", "[{\"a\":1}]", {}, std::nullopt, "A\n\u2500\u2500\u2500\n1\n"},
      {"empty format", "", "[{\"a\":1}]", {}, std::nullopt, "A\n\u2500\u2500\u2500\n1\n"},
      {"total 0", "table", "[{\"a\":1}]", {}, APIMeta{1, 10, 0, 1}, "A\n\u2500\u2500\u2500\n1\n"},
      {"inferred columns, missing key, null, multi-byte",
       "table",
       "[{\"name\":\"\xc3\xa9t\xc3\xa9\",\"zone\":null,\"id\":7},{\"id\":8}]",
       {},
       std::nullopt,
       "ID    NAME    ZONE\n"
       "\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500\n"
       "7     \xc3\xa9t\xc3\xa9     \u2014\n"
       "8     \u2014       \u2014\n"},
      {"given columns a row lacks", "table", "[{\"id\":1}]", {"id", "price"}, std::nullopt,
       "ID    PRICE\n\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\n1     \u2014\n"},
      {"first row without keys", "table", "[{},{\"a\":1}]", {}, std::nullopt, "\n\n\n\n"},
      {"null row", "table", "[null]", {"id"}, std::nullopt, "ID\n\u2500\u2500\u2500\u2500\n\u2014\n"},
      {"tab in a cell is a cell boundary", "table", "[{\"a\":\"x\\ty\",\"b\":\"z\"}]", {"a", "b"}, std::nullopt,
       "A    B\n\u2500\u2500\u2500  \u2500\u2500\u2500\nx    y  z\n"},
      {"line feed in a cell is a line boundary", "table", "[{\"a\":\"x\\ny\",\"b\":\"z\"}]", {"a", "b"},
       std::nullopt, "A    B\n\u2500\u2500\u2500  \u2500\u2500\u2500\nx\ny    z\n"},
      {"status coloured only under its key", "table", "[{\"status\":\"open\",\"note\":\"open\"}]",
       {"note", "status"}, std::nullopt,
       "NOTE    STATUS\n\u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\nopen    open\n"},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> data;
    if (c.data) data = *c.data;
    EXPECT_EQ(render(c.format, data, c.columns, c.meta), c.expected) << c.name;
  }
}

TEST_F(OutputRenderTest, TableCasesOnAConsole) {
  term = Terminal(true, true);
  EXPECT_EQ(render("table", "[]"), "\033[2mNo results found.\033[0m\n");
  // A first row without keys: every line empty, the separator holding only the dim sequences.
  EXPECT_EQ(render("table", "[{}]"), "\n\033[2m\033[0m\n\n");
  EXPECT_EQ(render("table", "[{\"status\":\"open\",\"note\":\"open\",\"ok\":true}]", {"note", "status", "ok"}),
            "\033[1mNOTE\033[0m    \033[1mSTATUS\033[0m    \033[1mOK\033[0m\n"
            "\033[2m\u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500  "
            "\u2500\u2500\u2500\u2500\033[0m\n"
            "open    \033[32mopen\033[0m      \033[32mtrue\033[0m\n");
  // Keys chosen from the reply are server text too.
  EXPECT_EQ(render("table", "[{\"a\\u001b\":1}]"), "\033[1mA\\x1b\033[0m\n\033[2m\u2500\u2500\u2500\u2500\033[0m\n1\n");
}

// Wide characters take two columns, a joined emoji two, on a terminal as in a file: the table
// lines up by the columns a terminal gives them. The other formats carry the text unchanged.
TEST_F(OutputRenderTest, WideCharactersLineUp) {
  const std::string cjk = "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8";  // 8 characters, 16 columns
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";       // 2 columns
  const std::string data = "[{\"id\":1,\"subject\":\"" + cjk + "\",\"state\":\"open\"},"
                           "{\"id\":22,\"subject\":\"plain\",\"state\":\"closed\"},"
                           "{\"id\":333,\"subject\":\"" + family + " family\",\"state\":\"open\"}]";
  const Columns columns = {"id", "subject", "state"};
  const std::string table =
      "ID    SUBJECT           STATE\n"
      "\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500         "
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
      "1     " + cjk + "  open\n"
      "22    plain             closed\n"
      "333   " + family + " family         open\n";
  EXPECT_EQ(render("table", data, columns), table);
  // On a console: the same places, colours taking none.
  term = Terminal(true, true);
  std::string coloured = render("table", data, columns);
  EXPECT_NE(coloured, table);
  EXPECT_EQ(WithoutColour(coloured), table);
  // A cell that holds a tab goes through the column writer, which measures alike.
  term = Terminal();
  EXPECT_EQ(render("table", "[{\"a\":\"\u65e5\u672c\\tx\",\"b\":\"y\"}]", {"a", "b"}),
            "A     B\n\u2500\u2500\u2500   \u2500\u2500\u2500\n\u65e5\u672c  x  y\n");

  EXPECT_EQ(render("csv", data, columns),
            "id,subject,state\n1," + cjk + ",open\n22,plain,closed\n333," + family + " family,open\n");
  EXPECT_EQ(render("text", data, columns), "id=1\nsubject=" + cjk + "\nstate=open\n\nid=22\nsubject=plain\nstate=closed\n\n"
                                           "id=333\nsubject=" + family + " family\nstate=open\n");
  EXPECT_EQ(render("json", data),
            "[\n  {\n    \"id\": 1,\n    \"subject\": \"" + cjk + "\",\n    \"state\": \"open\"\n  },\n"
            "  {\n    \"id\": 22,\n    \"subject\": \"plain\",\n    \"state\": \"closed\"\n  },\n"
            "  {\n    \"id\": 333,\n    \"subject\": \"" + family + " family\",\n    \"state\": \"open\"\n  }\n]\n");
}

// A bad byte in one string does not hide the rows: it shows as U+FFFD. The JSON format, which
// keeps the received text, prints data it cannot read strictly as it came.
// The table is laid out in two passes; what is kept between them depends on the shape of the
// data (where each value starts for a few long rows, nothing for many small ones), and a cell
// holding a tab or a line feed sends the whole table through the column writer. The bytes are
// those the column writer gives for the same cells in every case.
TEST_F(OutputRenderTest, TableLayoutDoesNotDependOnWhatIsKeptBetweenPasses) {
  auto reference = [this](const std::string& data, const Columns& columns) {
    json::Value value = json::Inspect(data);
    auto rows = ExtractRows(value);
    std::ostringstream out;
    ColumnWriter writer(out);
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) line += (i ? "\t" : "") + KeyLabel(term, columns[i]);
    writer.Write(line + "\n");
    line.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      line += i ? "\t" : "";
      for (size_t k = 0; k < columns[i].size() + 2; ++k) line += "\u2500";
    }
    writer.Write(line + "\n");
    for (std::string_view row : *rows) {
      json::SortedMembers members(row);
      line.clear();
      for (size_t i = 0; i < columns.size(); ++i) {
        const auto* m = row[0] == '{' ? members.Find(columns[i]) : nullptr;
        line += (i ? "\t" : "") + FormatValue(term, m ? m->Value : std::string_view());
      }
      writer.Write(line + "\n");
    }
    writer.Flush();
    return out.str();
  };
  std::string longRows = "[", manyRows = "[";
  for (int i = 0; i < 50; ++i) {
    longRows += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i * 7919) + ",\"name\":\"vm-" + std::to_string(i) +
                "\",\"padding\":\"" + std::string(400, 'p') + "\",\"nested\":{\"a\":[1,2,{\"b\":\"}\"}]},\"state\":" +
                (i % 3 ? "\"Running\"" : "null") + "}";
  }
  for (int i = 0; i < 500; ++i) manyRows += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + "}";
  longRows += "]";
  manyRows += "]";
  const std::string tabbed = "[{\"id\":1,\"name\":\"a\\tb\"},{\"id\":22,\"name\":\"c\\nd\"},{\"id\":333,\"name\":\"e\"}]";
  const Columns columns = {"id", "name", "state"};
  for (const std::string* data : std::vector<const std::string*>{&longRows, &manyRows, &tabbed}) {
    EXPECT_EQ(render("table", *data, columns), reference(*data, columns)) << data->substr(0, 60);
  }
  // Long rows again, with values that hold what ends a plain token: blanks, commas, brackets,
  // nested objects and arrays, escaped quotes and backslashes, and white space between the tokens.
  std::string awkward = "[ ";
  for (int i = 0; i < 40; ++i) {
    awkward += std::string(i ? " , " : "") + "{ \"id\" : " + std::to_string(i) + " ,\n  \"name\": \"web " +
               std::to_string(i) + ", db [1] {x}\", \"hardware\" : { \"cpu\": 2, \"tags\": [ \"a b\", \"c,d]\" ] },\t" +
               "\"ports\": [80 , [443, 8443], {\"k\": \"v, w}\"}], \"note\": \"  two  blanks  \", \"flag\": true ," +
               " \"quote\": \"say \\\"hi\\\", \\\\ or \\\"}\\\"\" ," +
               " \"size\": -1.5e3 , \"padding\": \"" + std::string(500, 'p') + "\" }";
  }
  awkward += " ]";
  const Columns awkwardColumns = {"id", "name", "hardware", "ports", "note", "flag", "quote", "size", "state"};
  EXPECT_EQ(render("table", awkward, awkwardColumns), reference(awkward, awkwardColumns));
}

// Keys the scan found plain are compared as they stand; any other key is decoded first. Random
// listings whose keys spell a column with escapes, as UTF-8, as bad bytes or plainly, twice in
// a row or not at all give in every format the bytes of the same listing with each key written
// as its decoded text.
TEST_F(OutputRenderTest, KeysComparedAsTheyStandOrDecodedGiveTheSameOutput) {
  struct Key {
    std::string token, decoded;  ///< as sent, and as its decoded text in a token
  };
  const std::vector<Key> plainKeys = {{"\"id\"", "\"id\""}, {"\"name\"", "\"name\""}, {"\"ip\"", "\"ip\""}};
  const std::vector<Key> otherKeys = {
      {"\"na\\u006de\"", "\"name\""},          {"\"n\xc3\xa9\"", "\"n\xc3\xa9\""},
      {"\"n\\u00e9\"", "\"n\xc3\xa9\""},       {"\"\xff\"", "\"\xef\xbf\xbd\""},
      {"\"\\ud800\"", "\"\xef\xbf\xbd\""}, {"\"st\\u0061te\"", "\"state\""},
      {"\"a\\\\b\"", "\"a\\\\b\""},
  };
  const std::vector<Columns> columnSets = {{}, {"id", "name", "state"}, {"n\xc3\xa9", "a\\b", "\xef\xbf\xbd", "ip"}};
  std::mt19937 rng(37);
  for (int listing = 0; listing < 80; ++listing) {
    const bool plainOnly = listing % 2 == 0;
    bool decodedKey = false;
    std::string data = "[", decoded = "[";
    const size_t rows = 1 + rng() % 4;
    for (size_t r = 0; r < rows; ++r) {
      std::string row = r ? "," : "";
      std::string decodedRow = row;
      if (rng() % 6 == 0) {
        data += row + "null";
        decoded += row + "null";
        continue;
      }
      row += "{";
      decodedRow += "{";
      const size_t members = rng() % 6;
      for (size_t m = 0; m < members; ++m) {
        const auto& pool = plainOnly || rng() % 2 ? plainKeys : otherKeys;
        decodedKey |= &pool == &otherKeys;
        const Key& key = pool[rng() % pool.size()];
        std::string value = rng() % 3 ? "\"v" + std::to_string(rng() % 100) + "\"" : "{\"in\":[1,{\"name\":2}]}";
        row += (m ? "," : "") + key.token + ":" + value;
        decodedRow += (m ? "," : "") + key.decoded + ":" + value;
      }
      data += row + "}";
      decoded += decodedRow + "}";
    }
    data += "]";
    decoded += "]";
    const json::Value scanned = json::Inspect(data);
    ASSERT_TRUE(scanned.RowsOnly) << data;
    ASSERT_EQ(scanned.PlainKeys, !decodedKey) << data;
    const json::Value reference = json::Inspect(decoded);
    for (const Terminal& t : {Terminal(), Terminal(true, true)}) {
      for (std::string_view format : {"table", "text", "csv"}) {
        for (const Columns& columns : columnSets) {
          std::ostringstream got, want;
          OutputResult(got, t, format, scanned, columns, std::nullopt);
          OutputResult(want, t, format, reference, columns, std::nullopt);
          ASSERT_EQ(got.str(), want.str()) << format << " console=" << t.Console() << "\n" << data;
        }
      }
    }
  }
}

TEST_F(OutputRenderTest, BadBytesInStrings) {
  const std::string data = "[{\"name\":\"web\xff\",\"id\":1}]";
  EXPECT_EQ(render("table", data, {"id", "name"}),
            "ID    NAME\n\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500\n1     web\xef\xbf\xbd\n");
  EXPECT_EQ(render("csv", data, {"name"}), "name\nweb\xef\xbf\xbd\n");
  EXPECT_EQ(render("text", data), "id=1\nname=web\xef\xbf\xbd\n");
  EXPECT_EQ(render("json", data), data + "\n");
  json::Value value = json::Inspect(data);
  auto rows = ExtractRows(value);
  ASSERT_TRUE(rows);
  EXPECT_EQ(json::Decode(json::SortedMembers((*rows)[0]).Find("name")->Value), "web\xef\xbf\xbd");
}

TEST_F(OutputRenderTest, SingleObjectView) {
  const std::string object = "{\"name\":\"web\",\"id\":\"a1\",\"created_at\":\"x1\"}";
  EXPECT_EQ(render("table", object, {}, kPage), "CREATED AT x1\nID         a1\nNAME       web\n");
  // Keys the object lacks get no line but count for the label width.
  EXPECT_EQ(render("table", object, {"id", "missing_longer_key", "name"}),
            "ID" + std::string(17, ' ') + "a1\nNAME" + std::string(15, ' ') + "web\n");
  EXPECT_EQ(render("table", "{\"a\":null,\"bb\":[1,{\"y\":2,\"x\":1}]}"), "A  \u2014\nBB [1,{\"x\":1,\"y\":2}]\n");
  term = Terminal(true, true);
  EXPECT_EQ(render("table", "{\"state\":\"running\",\"id\":1}"),
            "\033[2mID\033[0m    1\n\033[2mSTATE\033[0m \033[32mrunning\033[0m\n");
}

TEST_F(OutputRenderTest, TextFormat) {
  expectRendered("text", {
      {"rows, all keys", "[{\"b\":1,\"a\":\"x\"},{\"a\":2}]", {}, "a=x\nb=1\n\na=2\n"},
      {"rows, given columns", "[{\"b\":1,\"a\":\"x\"},{\"a\":2}]", {"a", "c"}, "a=x\nc=\u2014\n\na=2\nc=\u2014\n"},
      {"no state colouring", "[{\"state\":\"Running\"}]", {}, "state=Running\n"},
      {"null first row", "[null,{\"a\":1}]", {}, "\na=1\n"},
      {"single object ignores columns", "{\"b\":true,\"a\":[1]}", {"z"}, "a=[1]\nb=true\n"},
      {"empty list", "[]", {}, ""},
      {"empty object", "{}", {}, ""},
      {"no data", std::nullopt, {}, ""},
      {"empty body", "", {}, ""},
      {"invalid", "{\"a\":", {}, ""},
      {"scalar", "42", {}, ""},
  });
  term = Terminal(true, true);
  EXPECT_EQ(render("text", "[{\"ok\":false,\"k\\u001b\":\"v\\u001b\"}]"), "k\\x1b=v\\x1b\nok=\033[31mfalse\033[0m\n");
}

TEST_F(OutputRenderTest, CsvFormat) {
  expectRendered("csv", {
      {"quoting",
       "[{\"id\":1,\"name\":\"a,b\",\"note\":\" lead\",\"q\":\"say \\\"hi\\\"\",\"e\":\"\",\"nl\":\"x\\ny\","
       "\"cr\":\"x\\ry\",\"bs\":\"\\\\.\",\"bs2\":\"\\\\..\",\"t\":\"\\tx\",\"nbsp\":\"\\u00a0x\",\"mid\":\"a b\"}]",
       {"id", "name", "note", "q", "e", "nl", "cr", "bs", "bs2", "t", "nbsp", "mid"},
       "id,name,note,q,e,nl,cr,bs,bs2,t,nbsp,mid\n"
       "1,\"a,b\",\" lead\",\"say \"\"hi\"\"\",,\"x\ny\",\"x\ry\",\"\\.\",\\..,\"\tx\",\"\xc2\xa0x\",a b\n"},
      {"inferred columns, missing key, no colouring", "[{\"state\":\"Running\",\"id\":1,\"tags\":[1]},{\"id\":2}]", {},
       "id,state\n1,Running\n2,\u2014\n"},
      {"nested values as compact JSON", "[{\"v\":{\"b\":1,\"a\":\"x\"}}]", {"v"}, "v\n\"{\"\"a\"\":\"\"x\"\",\"\"b\"\":1}\"\n"},
      {"single object, inferred columns", "{\"name\":\"x\",\"id\":2,\"tags\":[1]}", {}, "id,name\n2,x\n"},
      {"single object, given columns", "{\"name\":\"x\",\"id\":2,\"tags\":[1]}", {"tags", "none"},
       "tags,none\n[1],\u2014\n"},
      {"first row without keys", "[{},{}]", {}, "\n\n\n"},
      {"empty list", "[]", {}, ""},
      {"empty object", "{}", {}, ""},
      {"no data", std::nullopt, {}, ""},
      {"empty body", "", {}, ""},
      {"invalid", "[1,", {}, ""},
  });
}

TEST_F(OutputRenderTest, JsonFormat) {
  expectRendered("json", {
      {"no data", std::nullopt, {}, "null\n"},
      {"empty body", "", {}, "\n"},
      {"invalid kept as received", "not json", {}, "not json\n"},
      {"trailing comma", "[1,]", {}, "[1,]\n"},
      {"beyond the double range", "[1e400]", {}, "[1e400]\n"},
      {"empty list", "[]", {}, "[]\n"},
      {"empty object", " {} ", {}, "{}\n"},
      {"tokens as received",
       "{\"x\":\"\\u00e9\\/<>&\xe2\x80\xa8\",\"n\":[1.0,12345678901234567890,{},[]]}", {},
       "{\n  \"x\": \"\\u00e9\\/\\u003c\\u003e\\u0026\\u2028\",\n  \"n\": [\n    1.0,\n    12345678901234567890,\n"
       "    {},\n    []\n  ]\n}\n"},
  });
  term = Terminal(true, true);
  EXPECT_EQ(render("json", "[\"\xc2\x9b\"]"), "[\n  \"\\u009b\"\n]\n");
  // Invalid data is printed as received, except that on a console it cannot drive the terminal.
  EXPECT_EQ(render("json", "bad \033[2J"), "bad \\x1b[2J\n");
}

}  // namespace
}  // namespace vorn
