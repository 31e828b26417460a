// Colour follows standard output: escape sequences on a terminal, none in a pipe.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "pty_session.h"

namespace vorn::test {
namespace {

/// Runs vorn with standard output on a pseudo-terminal and returns what the terminal showed.
std::string runOnTerminal(const std::vector<std::string>& args, const std::string& home) {
  PtyOptions options;
  options.Home = home;
  options.Args = args;
  Pty pty(options);
  pty.Wait();
  return pty.Output();
}

TEST(ConsoleColour, OnlyOnATerminal) {
  TempDir home;
  std::string screen = runOnTerminal({"help"}, home.Path());
  EXPECT_NE(screen.find("\033[1mVorn Cloud CLI\033[0m"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\033[2mEnter interactive shell\033[0m"), std::string::npos);

  std::string unknown = runOnTerminal({"nope"}, home.Path());
  EXPECT_NE(unknown.find("\033[31m\u2717\033[0m Unknown command: nope"), std::string::npos) << unknown;

  auto piped = RunVorn({"help"}, home.Path());
  EXPECT_EQ(piped.Out.find('\033'), std::string::npos);
}

}  // namespace
}  // namespace vorn::test
