// Pieces of the console line editor that need no console: prompt marking, screen columns and
// the completion listing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/line_editor_internal.h"

namespace vorn {
namespace {

// A run of adjacent sequences shares one pair of marks. The last visible character before a
// closing sequence moves behind it, so the marked prompt ends in visible text: "a\033[1m" gives
// the marked sequence, then "a".
TEST(EditorPieces, PromptMarking) {
  struct Case {
    std::string prompt;
    std::string marked;
  };
  const Case cases[] = {
      {"vorn> ", "vorn> "},
      {"\033[36mvorn\033[0m\033[36m> \033[0m", "\1\033[36m\1vorn\1\033[0m\033[36m\1>\1\033[0m\1 "},
      {"\033[36mvorn\033[0m\033[2m:\033[0m\033[33mwork\033[0m\033[36m> \033[0m",
       "\1\033[36m\1vorn\1\033[0m\033[2m\1:\1\033[0m\033[33m\1work\1\033[0m\033[36m\1>\1\033[0m\1 "},
      {"a\033[1m", "\1\033[1m\1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(MarkPromptEscapes(c.prompt, '\1'), c.marked);
  }
}

TEST(EditorPieces, TerminalColumnsAndListing) {
  // Sequences take no columns: 4 + 1 + 4 + 2 = 11.
  EXPECT_EQ(TerminalColumns("\033[36mvorn\033[0m\033[2m:\033[0m\033[33mwork\033[0m\033[36m> \033[0m"), 11u);
  // The control character counts as two columns.
  EXPECT_EQ(TerminalColumns("a\x01"), 3u);
  EXPECT_EQ(FormatListing({"login ", "logout "}, 80), std::vector<std::string>{"login   logout"});
  // Cells are the longest word plus two, 9 + 2 = 11, so 24 columns hold two.
  EXPECT_EQ(FormatListing({"state=", "search=", "page=", "per_page="}, 24),
            (std::vector<std::string>{"state=     search=", "page=      per_page="}));
  // A word wider than the screen stays whole.
  EXPECT_EQ(FormatListing({"abcdef "}, 3), std::vector<std::string>{"abcdef"});
}

}  // namespace
}  // namespace vorn
