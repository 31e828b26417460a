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

TEST(EditorPieces, ListingOfLongIdsKeepsTheNames) {
  // Ids of 36 characters and short names at 40 columns: the names stay whole, the ids give up
  // their middle. At 80 columns everything fits.
  const std::vector<std::string> ids = {"3f2b1c4d-1111-4e5f-8a9b-0c1d2e3f4a01 ", "3f2b1c4d-2222-4e5f-8a9b-0c1d2e3f4a02 ",
                                        "9a8b7c6d-3333-4e5f-8a9b-0c1d2e3f4a03 "};
  const std::vector<std::string> names = {"web-01", "web-02", "worker-01"};
  EXPECT_EQ(FormatListing(ids, 40, names), (std::vector<std::string>{
                                               "3f2b1c4d-1111-\u2026b-0c1d2e3f4a01  web-01",
                                               "3f2b1c4d-2222-\u2026b-0c1d2e3f4a02  web-02",
                                               "9a8b7c6d-3333-\u2026b-0c1d2e3f4a03  worker-01",
                                           }));
  EXPECT_EQ(FormatListing(ids, 80, names), (std::vector<std::string>{
                                               "3f2b1c4d-1111-4e5f-8a9b-0c1d2e3f4a01  web-01",
                                               "3f2b1c4d-2222-4e5f-8a9b-0c1d2e3f4a02  web-02",
                                               "9a8b7c6d-3333-4e5f-8a9b-0c1d2e3f4a03  worker-01",
                                           }));
  // Long names as well: the ids keep half the row, the names the rest, cut at their end.
  const std::vector<std::string> long_names = {"production web server one", "production web server two", "db"};
  EXPECT_EQ(FormatListing(ids, 40, long_names), (std::vector<std::string>{
                                                    "3f2b1c4d-\u2026d2e3f4a01  production web ser\u2026",
                                                    "3f2b1c4d-\u2026d2e3f4a02  production web ser\u2026",
                                                    "9a8b7c6d-\u2026d2e3f4a03  db",
                                                }));
  // A row without a note has the whole row for its id.
  const std::vector<std::string> some = {"3f2b1c4d-1111-4e5f-8a9b-0c1d2e3f4a01 ", "vm-2 "};
  EXPECT_EQ(FormatListing(some, 30, {"", "web"}),
            (std::vector<std::string>{"3f2b1c4d-1111-4\u2026b-0c1d2e3f4a01", "vm-2" + std::string(23, ' ') + "web"}));
}

}  // namespace
}  // namespace vorn
