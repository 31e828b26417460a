// The screen's pieces that need no editing core: the prompt without colour, screen columns and
// the completion listing.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/line_screen.h"
#include "shell/terminal_width.h"

namespace vorn {
namespace {

TEST(EditorPieces, PromptWithoutColour) {
  EXPECT_EQ(WithoutColour("\033[36mvorn\033[0m\033[2m:\033[0m\033[33mwork\033[0m\033[36m> \033[0m"), "vorn:work> ");
  EXPECT_EQ(WithoutColour("a\033[1"), "a\033[1");  // not a whole colour sequence: kept
}

TEST(EditorPieces, TerminalColumnsAndListing) {
  EXPECT_EQ(TerminalColumns("\033[36mvorn\033[0m\033[2m:\033[0m\033[33mwork\033[0m\033[36m> \033[0m"), 11u);
  EXPECT_EQ(TerminalColumns("a\x01"), 3u);
  EXPECT_EQ(FormatListing({"login ", "logout "}, 80), std::vector<std::string>{"login   logout"});
  EXPECT_EQ(FormatListing({"state=", "search=", "page=", "per_page="}, 24),
            (std::vector<std::string>{"state=     search=", "page=      per_page="}));
  EXPECT_EQ(FormatListing({"abcdef "}, 3), std::vector<std::string>{"abcdef"});
}

TEST(EditorPieces, ListingWithNotes) {
  // One candidate per row, the notes aligned; a note too long for the row is cut to fit.
  const std::vector<std::string> words = {"vm-1 ", "vm-22 ", "vm-3 "};
  const std::vector<std::string> notes = {"web", "", "a very long name \u4f60\u597d"};
  EXPECT_EQ(FormatListing(words, 80, notes),
            (std::vector<std::string>{"vm-1   web", "vm-22", "vm-3   a very long name \u4f60\u597d"}));
  EXPECT_EQ(FormatListing(words, 22, notes),
            (std::vector<std::string>{"vm-1   web", "vm-22", "vm-3   a very long na\u2026"}));
  // A wide character goes whole or not at all; a row filled exactly is fine.
  EXPECT_EQ(FormatListing(words, 27, notes),
            (std::vector<std::string>{"vm-1   web", "vm-22", "vm-3   a very long name \u4f60\u2026"}));
  EXPECT_EQ(FormatListing(words, 28, notes), FormatListing(words, 80, notes));
  // No room for notes at all: the words alone.
  EXPECT_EQ(FormatListing(words, 7, notes), (std::vector<std::string>{"vm-1", "vm-22", "vm-3"}));
}

TEST(TerminalWidth, Table) {
  struct Case {
    uint32_t cp;
    int width;
  };
  const Case cases[] = {
      {'a', 1},      {0xE9, 1},     {0xAD, 1},      {0x300, 0},     {0x36F, 0},    {0x370, 1},
      {0x200B, 0},   {0x1160, 0},   {0x1100, 2},    {0x115F, 2},    {0x3000, 2},   {0x4E00, 2},
      {0xAC00, 2},   {0xFF01, 2},   {0xFF61, 1},    {0xFE0F, 0},    {0x1F600, 2},  {0x2764, 1},
      {0x20000, 2},  {0x30000, 2},  {0xE0001, 0},   {0x10FFFF, 1},  {0x0E31, 0},   {0x0E33, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(TerminalWidth(c.cp), c.width);
  }
}

}  // namespace
}  // namespace vorn
