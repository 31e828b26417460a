// Ctrl-C while a command waits for the server, and the line that shows a request waiting:
// on a terminal, and not in a pipe.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "http_recorder.h"
#include "child_process.h"
#include "pty_session.h"

namespace vorn::test {

namespace {

using std::chrono::minutes;
using std::chrono::milliseconds;

const std::string kPrompt = "\033[36m> \033[0m";  // the end of the shell's prompt
const std::string kList = R"({"success":true,"data":[{"id":"7","name":"web","state":"Running"}]})";

/// How the waiting line "| 0.6s" (six characters) is taken away again: back, blank, back.
const std::string kErased = std::string(6, '\b') + std::string(6, ' ') + std::string(6, '\b');

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override { home.WriteConfig(server.URL(), "tok"); }

  PtyOptions options(std::vector<std::string> args = {}) {
    PtyOptions o;
    o.Home = home.Path();
    o.Args = std::move(args);
    return o;
  }

  HttpRecorder server;
  TempHome home;
};

TEST_F(Interrupt, CtrlCInTheShellCancelsTheRequestAndTheShellGoesOn) {
  server.Route("GET", "/api/virtual-machines", ScriptedReply(200, kList).After(minutes(10)));
  Pty term(options());
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("vm list\r");
  ASSERT_TRUE(term.WaitFor("| ")) << term.Output();  // the waiting line
  size_t mark = term.Position();
  term.Write("\x03");
  ASSERT_TRUE(term.WaitFor("request cancelled\r\n")) << term.Output();
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  // The waiting line is taken away before the error line; one line says what happened.
  std::string after = term.Output().substr(mark);
  EXPECT_LT(after.find(kErased), after.find("request cancelled")) << after;
  EXPECT_EQ(StripEscapes(after.substr(after.find(kErased) + kErased.size())),
            "\u2717 request cancelled\nvorn> ");

  // A prompt the command asks is cancelled the same way, also when Ctrl-C comes at once.
  for (const char* line : {"login\r", "login email=a@b.example\r"}) {
    SCOPED_TRACE(line);
    term.Write(line);
    ASSERT_TRUE(term.WaitFor(std::string(line).find("email=") != std::string::npos ? "Password: " : "Email: ")) << term.Output();
    term.Write("\x03");
    ASSERT_TRUE(term.WaitFor("login cancelled\r\n")) << term.Output();
    ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  }

  // The next line runs as usual, and the shell ends normally.
  term.Write("set output=json\r");
  ASSERT_TRUE(term.WaitFor("Output format set to")) << term.Output();
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_NE(home.ReadConfig().find("\"output\": \"json\""), std::string::npos);
  EXPECT_NE(home.ReadConfig().find("\"token\": \"tok\""), std::string::npos);  // login saved nothing
}

// A Ctrl-C cancels the line it came in, and only that one: the next request in the same shell
// runs to its end, and so does a prompt.
TEST_F(Interrupt, ACancelEndsWithItsLine) {
  server.Push(ScriptedReply(200, kList).After(minutes(10)));
  server.Push(ScriptedReply(200, kList));
  Pty term(options());
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("vm list\r");
  ASSERT_TRUE(term.WaitFor("| ")) << term.Output();
  term.Write("\x03");
  ASSERT_TRUE(term.WaitFor("request cancelled\r\n")) << term.Output();
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  size_t mark = term.Position();
  term.Write("vm list\r");
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  const std::string second = StripEscapes(term.Since(mark));
  EXPECT_NE(second.find("web"), std::string::npos) << second;
  EXPECT_EQ(second.find("cancelled"), std::string::npos) << second;
  mark = term.Position();
  term.Write("login\r");
  ASSERT_TRUE(term.WaitFor("Email: ")) << term.Output();
  term.Write("a@b.example\r");
  ASSERT_TRUE(term.WaitFor("Password: ")) << term.Output();
  EXPECT_EQ(term.Since(mark).find("cancelled"), std::string::npos) << term.Since(mark);
  term.Write("\x04");
  ASSERT_TRUE(term.WaitFor("login cancelled\r\n")) << term.Output();
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_EQ(server.Requests().size(), 2u);
}

// Ctrl-C and Ctrl-D at either login prompt cancel the login on a line of its own; nothing is
// sent or saved, and a Ctrl-D does not cancel the prompts of later logins in the same shell.
TEST_F(Interrupt, CtrlCAndCtrlDAtTheLoginPrompts) {
  struct Step {
    std::string waitFor, keys;
  };
  struct Case {
    std::string name, line;
    std::vector<Step> steps;
    std::string shown;  ///< from the first prompt to the error line, colour and CR taken out
  };
  const Case cases[] = {
      {"Ctrl-D at the email", "login\r", {{"Email: ", "\x04"}}, "Email: \n\u2717 login cancelled\n"},
      {"Ctrl-C at the email", "login\r", {{"Email: ", "\x03"}}, "Email: ^C\n\u2717 login cancelled\n"},
      {"Ctrl-D at the password", "login email=a@b.example\r", {{"Password: ", "\x04"}},
       "Password: \n\u2717 login cancelled\n"},
      {"Ctrl-C at the password", "login email=a@b.example\r", {{"Password: ", "\x03"}},
       "Password: \n\u2717 login cancelled\n"},
      {"an email, then Ctrl-D at the password", "login\r", {{"Email: ", "a@b.example\r"}, {"Password: ", "\x04"}},
       "Email: a@b.example\nPassword: \n\u2717 login cancelled\n"},
  };
  const std::string config = home.ReadConfig();
  Pty term(options());
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term.Write(c.line);
    size_t first = std::string::npos;
    for (const auto& step : c.steps) {
      ASSERT_TRUE(term.WaitFor(step.waitFor)) << term.Output();
      if (first == std::string::npos) first = term.Position() - step.waitFor.size();
      term.Write(step.keys);
    }
    ASSERT_TRUE(term.WaitFor("login cancelled\r\n")) << term.Output();
    EXPECT_EQ(StripEscapes(term.Output().substr(first, term.Position() - first)), c.shown);
    ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  }
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(home.ReadConfig(), config);
}

TEST_F(Interrupt, CtrlCEndsAOneShotCommandAtOnce) {
  server.Route("GET", "/api/virtual-machines", ScriptedReply(200, kList).After(minutes(10)));
  Pty term(options({"vm", "list"}));
  ASSERT_TRUE(term.WaitFor("| ")) << term.Output();
  size_t mark = term.Position();
  term.Write("\x03");
  EXPECT_EQ(term.Wait(), 130);  // ended by the signal, as a shell reports it
  std::string after = term.Output().substr(mark);
  EXPECT_NE(after.find(kErased), std::string::npos) << after;
  // Nothing is left on the user's line: no part of the waiting line, and no "^C" echoed after
  // it that the erase would miss; the terminal echoes control keys again afterwards.
  EXPECT_EQ(LastLineAsDrawn(term.Output()), "") << after;
  EXPECT_NE(term.Mode().c_lflag & ECHOCTL, 0u);
}

// Any other signal that ends the command erases the waiting line and gives the echo of
// control keys back the same way.
TEST_F(Interrupt, EndingSignalsWhileTheWaitingLineStands) {
  server.Route("GET", "/api/virtual-machines", ScriptedReply(200, kList).After(minutes(10)));
  for (int sig : {SIGTERM, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    Pty term(options({"vm", "list"}));
    ASSERT_TRUE(term.WaitFor("| ")) << term.Output();
    size_t mark = term.Position();
    term.Signal(sig);
    EXPECT_EQ(term.Wait(), 128 + sig);
    EXPECT_NE(term.Since(mark).find(kErased), std::string::npos) << term.Since(mark);
    EXPECT_EQ(LastLineAsDrawn(term.Output()), "") << term.Since(mark);
    EXPECT_NE(term.Mode().c_lflag & ECHOCTL, 0u);
  }
}

// Echo is off while the password is typed; however the prompt ends, the terminal echoes again:
// Ctrl-C or any signal that ends a one-shot login, and a signal that ends the shell there.
TEST_F(Interrupt, EchoComesBackHoweverThePasswordPromptEnds) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string keys;  ///< typed at the prompt, or
    int sig;           ///< sent to vorn
  };
  const Case cases[] = {
      {"Ctrl-C, one-shot", {"login", "email=a@b.example"}, "\x03", SIGINT},
      {"SIGTERM, one-shot", {"login", "email=a@b.example"}, "", SIGTERM},
      {"SIGHUP, one-shot", {"login", "email=a@b.example"}, "", SIGHUP},
      {"SIGUSR1, one-shot", {"login", "email=a@b.example"}, "", SIGUSR1},
      {"SIGTERM, in the shell", {}, "", SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty term(options(c.args));
    if (c.args.empty()) {
      ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
      term.Write("login email=a@b.example\r");
    }
    ASSERT_TRUE(term.WaitFor("Password: ")) << term.Output();
    ASSERT_EQ(term.Mode().c_lflag & ECHO, 0u);
    if (c.keys.empty()) {
      term.Signal(c.sig);
    } else {
      term.Write(c.keys);
    }
    EXPECT_EQ(term.Wait(), 128 + c.sig);
    EXPECT_NE(term.Mode().c_lflag & ECHO, 0u);
  }
  EXPECT_TRUE(server.Requests().empty());
}

// A slow reply shows the waiting line on a terminal, erased before the table; in a pipe the
// output is byte for byte what a quick reply gives, and nothing goes to standard error.
TEST_F(Interrupt, WaitingLineOnlyOnATerminal) {
  server.Route("GET", "/api/virtual-machines", ScriptedReply(200, kList).After(milliseconds(1500)));
  Pty term(options({"vm", "list"}));
  ASSERT_TRUE(term.WaitFor("| ")) << term.Output();
  EXPECT_EQ(term.Wait(), 0);
  std::string screen = term.Output();
  size_t erased = screen.rfind(kErased);
  ASSERT_NE(erased, std::string::npos) << screen;
  EXPECT_EQ(screen.find("ID"), screen.find("ID", erased)) << screen;  // the table comes after

  auto slow = RunVorn({"vm", "list"}, home.Path());
  HttpRecorder quick;
  quick.Route("GET", "/api/virtual-machines", ScriptedReply(200, kList));
  home.WriteConfig(quick.URL(), "tok");
  auto fast = RunVorn({"vm", "list"}, home.Path());
  EXPECT_EQ(slow.Status, 0);
  EXPECT_EQ(slow.Err, "");
  EXPECT_EQ(slow.Out, fast.Out);
  EXPECT_EQ(slow.Out.find('\b'), std::string::npos);
}

}  // namespace
}  // namespace vorn::test
