// The aligned-column writer and the CSV writer.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/column_writer.h"
#include "render/csv_writer.h"

namespace vorn {
namespace {

// Takes the input in one write and must flush before reading the result, because the writer holds
// everything back until then.
std::string columns(std::string_view input) {
  std::ostringstream out;
  ColumnWriter writer(out);
  writer.Write(input);
  writer.Flush();
  return out.str();
}

TEST(ColumnWriterTest, AlignsColumns) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  // A tab ends a cell and the text after the last tab is neither padded nor measured. A column is
  // as wide as its widest ended cell plus two: with a and ccc the width is 5, so a gets four
  // blanks. A colour sequence adds nothing, so the coloured ok gets six blanks to reach the 8 of
  // longer.
  const std::vector<Case> cases = {
      {"nothing", "", ""},
      {"single column is never padded", "a\nlonger\n", "a\nlonger\n"},
      {"widest cell plus two", "a\tb\nccc\td\n", "a    b\nccc  d\n"},
      {"lines with fewer cells", "a\tb\tc\nd\n\te\n", "a  b  c\nd\n   e\n"},
      {"empty cells get the minimum width", "\t\tx\n", "    x\n"},
      {"multi-byte characters count once", "\xc3\xa9t\xc3\xa9\tx\nab\ty\n", "\xc3\xa9t\xc3\xa9  x\nab   y\n"},
      {"colour sequences count zero", "\033[32mok\033[0m\tx\nlonger\ty\n", "\033[32mok\033[0m      x\nlonger  y\n"},
      {"escape without the colour form counts", "\033[2J\tx\nab\ty\n", "\033[2J  x\nab    y\n"},
      {"last line without a line feed", "a\tb\ncc\td", "a   b\ncc  d"},
      {"a cell ended by a tab is padded, even before an empty last cell", "a\t\nbb\t\n", "a   \nbb  \n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(columns(c.input), c.output) << c.name;
  }
}

TEST(ColumnWriterTest, CellsMaySpanWrites) {
  std::ostringstream out;
  ColumnWriter writer(out);
  // The pieces break inside cells: "ab" and "c\td" together form the cell abc.
  for (std::string_view piece : {"ab", "c\td", "\n", "e", "\tf\n"}) writer.Write(piece);
  EXPECT_EQ(out.str(), "");  // nothing before the flush: widths depend on the last line
  writer.Flush();
  EXPECT_EQ(out.str(), "abc  d\ne    f\n");
}


TEST(CsvWriterTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string field;
    bool quoted;
  };
  // Blanks matter only at the start of a field. The literals are split before the letter a because
  // it is a hex digit and would otherwise join the escape.
  const std::vector<Case> cases = {
      {"", false},          {"plain", false},      {"a b", false},     {"\\..", false},
      {"\\.", true},        {"a,b", true},         {"a\"b", true},     {"a\rb", true},
      {"a\nb", true},       {" a", true},          {"\ta", true},      {"\va", true},
      {"\xc2\xa0" "a", true}, {"\xe3\x80\x80" "a", true}, {"\xc2\x85" "a", true}, {"\x85" "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSVFieldNeedsQuotes(c.field), c.quoted) << c.field;
  }
}

TEST(CsvWriterTest, BuffersUntilFlush) {
  std::ostringstream out;
  CSVWriter writer(out);
  writer.Write({"a", "b \"q\"", ""});
  EXPECT_EQ(out.str(), "");
  // The first row takes 13 bytes and this one 1,053,577, so one block goes out and 5,014 bytes
  // wait for the flush.
  std::vector<std::string> big = {std::string((1 << 20) + 5000, 'x')};
  writer.Write(big);
  EXPECT_EQ(out.str().size(), size_t{1} << 20);  // whole 1 MB blocks go out as the buffer fills
  writer.Flush();
  EXPECT_EQ(out.str(), "a,\"b \"\"q\"\"\",\n" + big[0] + "\n");
}

}  // namespace
}  // namespace vorn
