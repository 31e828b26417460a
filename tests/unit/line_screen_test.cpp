// The screen's pieces that need no editing core: screen columns and the completion listing.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/line_screen.h"
#include "shell/terminal_width.h"

namespace vorn {
namespace {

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

}  // namespace
}  // namespace vorn
