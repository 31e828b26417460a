// The interactive shell on a real terminal: greeting, prompt, keys, completion, history.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "pty_session.h"

namespace vorn::test {
namespace {

// The prompt as the terminal receives it: as the shell built it.
const std::string kPrompt = "\033[36mvorn\033[0m\033[36m> \033[0m";
const std::string kWorkPrompt = "\033[36mvorn\033[0m\033[2m:\033[0m\033[33mwork\033[0m\033[36m> \033[0m";
// While a line is read, the terminal marks pasted text: on after the prompt, off after the line.
const std::string kPasteOn = "\033[?2004h";
const std::string kPasteOff = "\033[?2004l";
const std::string kGreeting =
    "\033[1mVorn Cloud CLI\033[0m \033[2mv1.0.0\033[0m\r\n"
    "\033[2mType 'help' for commands, Tab for completion, Ctrl-D to exit\033[0m\r\n";
const std::string kWarning = "\033[33m!\033[0m Not logged in. Run 'login' to authenticate.\r\n";
const std::string kGoodbye = "\033[2mGoodbye!\033[0m\r\n";

std::string configJSON(const std::string& current, const std::string& token) {
  // Port 1 on loopback: a command that makes a request fails at once.
  return ConfigJson(current, {{current, "http://127.0.0.1:1", token, "table"}});
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class ShellTerminal : public ::testing::Test {
 protected:
  void SetUp() override { home.WriteConfigText(configJSON("default", "tok")); }

  std::string configPath() const { return home.ConfigPath(); }
  std::string historyPath() const { return home.HistoryPath(); }

  /// Starts the shell and waits for its first prompt.
  Pty& start(const std::string& prompt = kPrompt, unsigned short columns = 80) {
    PtyOptions options;
    options.Home = home.Path();
    options.Columns = columns;
    pty = std::make_unique<Pty>(options);
    EXPECT_TRUE(pty->WaitFor(prompt)) << pty->Output();
    return *pty;
  }

  /// Types a line with Enter and waits for the next prompt.
  void enter(const std::string& text, const std::string& prompt = kPrompt) {
    pty->Write(text + "\r");
    EXPECT_TRUE(pty->WaitFor(prompt)) << "after " << text << ":\n" << pty->Output();
  }

  /// Leaves with Ctrl-D on an empty line and checks the normal end.
  void quit() {
    pty->Write("\x04");
    EXPECT_TRUE(pty->WaitFor("exit\r\n" + kPasteOff + kGoodbye)) << pty->Output();
    EXPECT_EQ(pty->Wait(), 0);
  }

  TempHome home;
  std::unique_ptr<Pty> pty;
};

TEST_F(ShellTerminal, GreetingAndPrompt) {
  struct Case {
    std::string name;
    std::string config;  ///< empty: no configuration file
    std::string screen;
  };
  const Case cases[] = {
      {"signed in", configJSON("default", "tok"), kGreeting + "\r\n" + kPrompt + kPasteOn},
      {"signed out", configJSON("default", ""), kGreeting + kWarning + "\r\n" + kPrompt + kPasteOn},
      {"no configuration", "", kGreeting + kWarning + "\r\n" + kPrompt + kPasteOn},
      {"named profile", configJSON("work", "tok"), kGreeting + "\r\n" + kWorkPrompt + kPasteOn},
      {"current profile missing", R"({"current_profile":"work","profiles":{}})",
       kGreeting + kWarning + "\r\n" + kWorkPrompt + kPasteOn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(configPath().c_str());
    if (!c.config.empty()) home.WriteConfigText(c.config);
    Pty& term = start(c.screen.substr(c.screen.rfind("\r\n") + 2));
    EXPECT_EQ(term.Output(), c.screen);
    quit();
  }
}

TEST_F(ShellTerminal, TabOnEmptyLineListsGroupsThenShellWords) {
  Pty& term = start();
  size_t mark = term.Position();
  term.Write("\t");
  // The prompt comes back below the listing, the line still empty.
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  std::string listing = term.Output().substr(mark, term.Position() - kPrompt.size() - mark);
  EXPECT_EQ(words(StripEscapes(listing)),
            (std::vector<std::string>{"backup", "billing", "help", "ip", "k8s", "login", "logout",
                                      "network", "notification", "plan", "profile", "region", "set",
                                      "snapshot", "ssh-key", "template", "ticket", "vm", "volume",
                                      "vps", "whoami", "exit", "quit", "clear"}));
  quit();
}

TEST_F(ShellTerminal, TabCompletesOnTheLine) {
  Pty& term = start();
  // What Tab made of each line shows in the history file, which keeps lines as entered.
  struct Case {
    std::string keys;
    std::string entered;
  };
  const Case cases[] = {
      {"vm li\t", "vm list "},
      {"vm get \t", "vm get id="},
      {"set o\t", "set output="},
      {"VM\t", "VM"},
      {"   vm l\t", "   vm list "},
      {"vm list state=Running \t", "vm list state=Running "},
  };
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    enter(c.keys);
    expected += c.entered + "\n";
  }
  // Several candidates with nothing in common to insert are listed.
  size_t mark = term.Position();
  term.Write("log\t");
  // The listing, then the prompt and the line drawn again below it.
  ASSERT_TRUE(term.WaitFor("logout")) << term.Output();
  ASSERT_TRUE(term.WaitFor(kPrompt + "log")) << term.Output();
  EXPECT_NE(StripEscapes(term.Since(mark)).find("\nlogin   logout\n"), std::string::npos) << term.Since(mark);
  enter("");
  expected += "log\n";
  quit();
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), expected);
}

TEST_F(ShellTerminal, CtrlCDropsTheLine) {
  Pty& term = start();
  term.Write("vm li\x03");
  EXPECT_TRUE(term.WaitFor("vm li^C\r\n" + kPasteOff + kPrompt)) << term.Output();
  // With the cursor inside the line the whole line is still shown before the mark.
  term.Write("help me\033[D\033[D\x03");
  EXPECT_TRUE(term.WaitFor("me^C\r\n" + kPasteOff + kPrompt)) << term.Output();
  enter("whoami");
  quit();
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "whoami\n");
}

TEST_F(ShellTerminal, CtrlDDeletesUnderTheCursor) {
  Pty& term = start();
  term.Write("helpx\033[D\x04\r");
  EXPECT_TRUE(term.WaitFor("OUTPUT FORMATS")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  quit();
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "help\n");
}

TEST_F(ShellTerminal, CtrlRFindsAnOlderEntryInAnyCase) {
  WriteFile(historyPath(), "VM LIST state=Running\nhelp\n");
  Pty& term = start();
  term.Write("\x12");
  ASSERT_TRUE(term.WaitFor("(reverse-i-search)`': ")) << term.Output();
  term.Write("vm l");
  ASSERT_TRUE(term.WaitFor("`vm l': VM LIST state=Running")) << term.Output();
  term.Write("\r");
  EXPECT_TRUE(term.WaitFor("Unknown command: VM LIST state=Running")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));

  // Ctrl-G gives the line back as it was.
  term.Write("who\x12" "help\x07" "ami\r");
  EXPECT_TRUE(term.WaitFor("Profile:")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  quit();
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "VM LIST state=Running\nhelp\nVM LIST state=Running\nwhoami\n");
}

TEST_F(ShellTerminal, UpStepsOverLinesWithPasswords) {
  WriteFile(historyPath(), "help\n");
  Pty& term = start();
  enter("login email=a@b.example password=secret");
  // Up gives the entry before the login line; Ctrl-A and "x" make it an unknown command.
  term.Write("\033[A\x01x\r");
  EXPECT_TRUE(term.WaitFor("Unknown command: xhelp")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  quit();
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "help\nxhelp\n");
}

TEST_F(ShellTerminal, ClearAndExit) {
  Pty& term = start();
  term.Write("clear\r");
  EXPECT_TRUE(term.WaitFor("\033[H\033[2J" + kPrompt)) << term.Output();
  term.Write(" exit \r");
  EXPECT_TRUE(term.WaitFor(kGoodbye)) << term.Output();
  EXPECT_EQ(term.Wait(), 0);
  // "Goodbye!" once: clear does not end the shell.
  EXPECT_EQ(term.Output().find("Goodbye"), term.Output().rfind("Goodbye"));
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "clear\n exit \n");
}

TEST_F(ShellTerminal, QuitAndExitAreExactWords) {
  Pty& term = start();
  term.Write("Exit\r");
  EXPECT_TRUE(term.WaitFor("Unknown command: Exit")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  term.Write("exit now\r");
  EXPECT_TRUE(term.WaitFor("Unknown command: exit now")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  term.Write("quit\r");
  EXPECT_TRUE(term.WaitFor(kGoodbye)) << term.Output();
  EXPECT_EQ(term.Wait(), 0);
}

TEST_F(ShellTerminal, SetProfileChangesTheNextPrompt) {
  start();
  enter("set profile=work", kWorkPrompt);
  enter("set profile=default", kPrompt);
  quit();
}

TEST_F(ShellTerminal, LinesLongerThanTheScreen) {
  WriteFile(historyPath(), "help\n");
  Pty& term = start(kPrompt, 30);
  std::string longLine = "ticket create subject=" + std::string(50, 's') + " message=" + std::string(40, 'm');
  // A search from the middle of a long line, cancelled: the line comes back intact.
  term.Write(longLine + "\033[D\033[D\x12he\x07");
  ASSERT_TRUE(term.WaitFor("`he': help")) << term.Output();
  term.Write("\x01x\r");
  EXPECT_TRUE(term.WaitFor("Unknown command: x" + longLine.substr(0, 10))) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  quit();
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "help\nx" + longLine + "\n");
}

}  // namespace
}  // namespace vorn::test
