// Tab in vorn.exe's shell on wine's console: the ids the loopback API lists after `vm get id=`,
// the question before a listing too long for the console, and the formats after `set output=`,
// from the same editing core as on Linux. Wine's console rewrites what is drawn, so the lines as
// entered are read back from the history file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "http_recorder.h"
#include "wine_run.h"

namespace vorn::test {
namespace {

/// vorn.exe's shell on a terminal with HOME at `home`, signed in to `server`; waits for the
/// first prompt.
std::unique_ptr<Pty> startShell(const HttpRecorder& server, const std::string& home) {
  std::filesystem::create_directories(home);
  WriteFile(home + "/.vorn/config", R"({"current_profile":"default","profiles":{"default":{"url":")" + server.URL() +
                                        R"(","token":"tok-wine","output":"table"}}})");
  auto term = std::make_unique<Pty>(WindowsVornOnTerminal(home));
  EXPECT_TRUE(term->WaitFor("Ctrl-D to exit", std::chrono::seconds(30))) << term->Output();
  EXPECT_TRUE(term->WaitFor("vorn")) << term->Output();
  return term;
}

TEST(WineShellTab, LiveIdsAndFormats) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines",
               {200, R"({"success":true,"data":[{"id":"vm-only-one","name":"web"}],)"
                     R"("meta":{"current_page":1,"last_page":1,"per_page":100,"total":1}})"});
  server.Route("GET", "/api/virtual-machines/vm-only-one", {200, R"({"success":true,"data":{"id":"vm-only-one"}})"});
  TempDir temp;
  const std::string home = temp.Path() + "/h\u00e9";
  auto shell = startShell(server, home);
  Pty& term = *shell;
  term.Write("vm get id=\t");
  ASSERT_TRUE(term.WaitFor("vm-only-one")) << term.Output();
  term.Write("\r");
  ASSERT_TRUE(term.WaitFor("vorn")) << term.Output();
  term.Write("set output=j\t\r");
  ASSERT_TRUE(term.WaitFor("Output format set")) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(std::chrono::seconds(30)), 0) << term.Output();

  EXPECT_EQ(ReadFileOrEmpty(home + "/.vorn/history"), "vm get id=vm-only-one \nset output=json \n");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Path + "?" + requests[0].Query, "/api/virtual-machines?page=1&per_page=100");
  EXPECT_EQ(requests[1].Path, "/api/virtual-machines/vm-only-one");
}

TEST(WineShellTab, ManyCandidatesAskFirst) {
  // Forty ids do not fit the console's rows: Tab asks, and the answer is taken as no key of the
  // line. n declines; y lists them; the line goes on either way.
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines", {200, NumberedMachines(40)});
  server.Route("GET", "/api/virtual-machines/vm-07", {200, R"({"success":true,"data":{"id":"vm-07"}})"});
  server.Route("GET", "/api/virtual-machines/vm-40", {200, R"({"success":true,"data":{"id":"vm-40"}})"});
  TempDir temp;
  const std::string home = temp.Path() + "/h";
  auto shell = startShell(server, home);
  Pty& term = *shell;
  term.Write("vm get id=\t");
  ASSERT_TRUE(term.WaitFor("vm-")) << term.Output();
  term.Write("\t");
  ASSERT_TRUE(term.WaitFor("Display all 40 possibilities? (y or n)")) << term.Output();
  term.Write("n07\r");
  ASSERT_TRUE(term.WaitFor("vorn")) << term.Output();
  term.Write("vm get id=\t\t");
  ASSERT_TRUE(term.WaitFor("Display all 40 possibilities? (y or n)")) << term.Output();
  term.Write("y");
  ASSERT_TRUE(term.WaitFor("web-40")) << term.Output();
  term.Write("40\r");
  ASSERT_TRUE(term.WaitFor("vorn")) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(std::chrono::seconds(30)), 0) << term.Output();

  EXPECT_EQ(ReadFileOrEmpty(home + "/.vorn/history"), "vm get id=vm-07\nvm get id=vm-40\n");
}

// A lookup that waits is ended by the next key, which then acts on the line; the shell reads
// on. (Ctrl-C typed on wine's terminal ends the run here even at a plain prompt, through the
// cmd that starts vorn.exe: the Ctrl-C case is the console window's, tests/console.)
TEST(WineShellTab, AKeyEndsALookupThatWaits) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines",
               ScriptedReply(200, R"({"success":true,"data":[{"id":"vm-1","name":"web"}]})").After(std::chrono::minutes(5)));
  TempDir temp;
  const std::string home = temp.Path();
  WriteFile(home + "/.vorn/config", R"({"current_profile":"default","profiles":{"default":{"url":")" + server.URL() +
                                        R"(","token":"tok-wine","output":"table"}}})");

  Pty term(WindowsVornOnTerminal(home));
  ASSERT_TRUE(term.WaitFor("Ctrl-D to exit", std::chrono::seconds(30))) << term.Output();
  ASSERT_TRUE(term.WaitFor("vorn")) << term.Output();
  term.Write("vm get id=\t");
  ASSERT_TRUE(term.WaitFor("\u2026", std::chrono::seconds(30))) << term.Output();
  term.Write("x1\r");
  ASSERT_TRUE(term.WaitFor("vorn", std::chrono::seconds(30))) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(std::chrono::seconds(30)), 0) << term.Output();
  // The line as typed: nothing of the lookup inserted.
  EXPECT_EQ(ReadFileOrEmpty(home + "/.vorn/history"), "vm get id=x1\n");
}

}  // namespace
}  // namespace vorn::test
