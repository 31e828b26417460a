// Colour follows the consoles: on standard output when it is a console, on standard error with
// it, and on neither stream that sits on a console unable to show colour sequences.
#include <gtest/gtest.h>

#include <sstream>

#include "render/console.h"

namespace vorn {
namespace {

TEST(Terminal, ColourOnlyWhereTheConsoleShowsIt) {
  struct Case {
    const char* name;
    Terminal term;
    std::string out;  ///< what PrintSuccess writes
    std::string err;  ///< what PrintError writes
  };
  const std::string green = "\033[32m\u2713\033[0m done\n", plain = "\u2713 done\n";
  const std::string red = "\033[31m\u2717\033[0m bad\n", plainErr = "\u2717 bad\n";
  const Case cases[] = {
      {"two consoles", Terminal(true, true), green, red},
      {"output to a file", Terminal(false, true), plain, plainErr},
      {"errors to a file follow the output", Terminal(true, false), green, red},
      {"output on a console without escape sequences", Terminal(true, true, false, false), plain, plainErr},
      {"errors on a console without escape sequences", Terminal(true, true, true, false), green, plainErr},
      {"errors to a file, output on such a console", Terminal(true, false, false, true), plain, plainErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in;
    std::ostringstream out, err;
    Streams io{in, out, err, c.term};
    PrintSuccess(io, "done");
    PrintError(io, "bad");
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

}  // namespace
}  // namespace vorn
