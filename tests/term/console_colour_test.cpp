// Colour follows standard output: escape sequences on a terminal, none in a pipe.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "process.h"

namespace vorn::test {
namespace {

/// Runs vorn with standard output on a pseudo-terminal and returns what the terminal showed.
std::string runOnTerminal(const std::vector<std::string>& args, const std::string& home) {
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<std::string> store{VORN_BINARY};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string homeVar = "HOME=" + home;
    char* envp[] = {homeVar.data(), const_cast<char*>("LANG=C.UTF-8"), nullptr};
    execve(VORN_BINARY, argv.data(), envp);
    _exit(127);
  }
  std::string screen;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    screen.append(buf, static_cast<size_t>(n));
  }
  close(master);
  waitpid(pid, nullptr, 0);
  return screen;
}

TEST(ConsoleColour, OnlyOnATerminal) {
  TempDir home;
  std::string screen = runOnTerminal({"help"}, home.path());
  EXPECT_NE(screen.find("\033[1mVorn Cloud CLI\033[0m"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\033[2mEnter interactive shell\033[0m"), std::string::npos);

  std::string unknown = runOnTerminal({"nope"}, home.path());
  EXPECT_NE(unknown.find("\033[31m\u2717\033[0m Unknown command: nope"), std::string::npos) << unknown;

  auto piped = RunVorn({"help"}, home.path());
  EXPECT_EQ(piped.out.find('\033'), std::string::npos);
}

}  // namespace
}  // namespace vorn::test
