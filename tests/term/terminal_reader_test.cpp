// The shell's reader on a POSIX terminal: the keys of several terminals, pasting, a resize,
// Ctrl-Z and resuming, the terminal's modes during and after a read and after the program is
// killed, terminals it cannot drive, and the libraries the running shell maps.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <termios.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http_recorder.h"
#include "child_process.h"
#include "fake_terminal.h"
#include "pty_session.h"

namespace vorn::test {
namespace {

const std::string kPrompt = "\033[36mvorn\033[0m\033[36m> \033[0m";
const std::string kPasteOn = "\033[?2004h";
const std::string kPasteOff = "\033[?2004l";
const std::string kGoodbye = "\033[2mGoodbye!\033[0m\r\n";

/// The modes a read changes: keys one by one without echo, Ctrl-C, Ctrl-Z and Ctrl-S as keys.
bool raw(const termios& mode) {
  return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (mode.c_iflag & IXON) == 0;
}

bool same(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

/// The modes while a command runs: the terminal's own, less echo.
termios quiet(termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  return mode;
}

class TerminalReader : public ::testing::Test {
 protected:
  void SetUp() override { home.WriteConfig("http://127.0.0.1:1", "tok"); }

  /// Starts the shell and waits until it reads its first line.
  Pty& start(const std::string& term = "xterm", unsigned short columns = 80) {
    PtyOptions options;
    options.Home = home.Path();
    options.Term = term;
    options.Columns = columns;
    pty = std::make_unique<Pty>(options);
    before = pty->InitialMode();
    EXPECT_TRUE(pty->WaitFor(kPrompt + kPasteOn)) << pty->Output();
    return *pty;
  }

  void quit() {
    pty->Write("\x04");
    EXPECT_TRUE(pty->WaitFor("exit\r\n" + kPasteOff + kGoodbye)) << pty->Output();
    EXPECT_EQ(pty->Wait(), 0);
  }

  std::string history() const { return ReadFileOrEmpty(home.HistoryPath()); }

  TempHome home;
  std::unique_ptr<Pty> pty;
  termios before{};
};

TEST_F(TerminalReader, KeysOfCommonTerminals) {
  // Each terminal's Home, End, Left, Delete and word-left make the same edit: "m lisXt", Home,
  // "v", End, Left, Left, Delete gives "vm list"; word-left and "x" give "vm xlist".
  struct Terminal {
    std::string term, home, end, left, del, wordLeft;
  };
  const Terminal terminals[] = {
      {"xterm", "\033[H", "\033[F", "\033[D", "\033[3~", "\033[1;5D"},
      {"xterm", "\033OH", "\033OF", "\033OD", "\033[3~", "\033[1;5D"},  // application cursor keys
      {"vt220", "\033[1~", "\033[4~", "\033OD", "\033[3~", "\033b"},
      {"rxvt-unicode", "\033[7~", "\033[8~", "\033[D", "\033[3~", "\033Od"},
      {"linux", "\033[1~", "\033[4~", "\033[D", "\033[3~", "\033b"},
  };
  std::string expected;
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.term + " " + t.home);
    Pty& term = start(t.term);
    term.Write("m lisXt" + t.home + "v" + t.end + t.left + t.left + t.del + t.wordLeft + "x\r");
    EXPECT_TRUE(term.WaitFor("Unknown command: vm xlist")) << term.Output();
    EXPECT_TRUE(term.WaitFor(kPrompt)) << term.Output();
    // UTF-8 typed in pieces, and the arrows of history.
    term.Write("caf\xc3");
    term.Write("\xa9\r");
    EXPECT_TRUE(term.WaitFor("Unknown command: caf\u00e9")) << term.Output();
    // Ctrl-D typed before the next read would reach the terminal's own line discipline.
    EXPECT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
    quit();
    expected += "vm xlist\ncaf\u00e9\n";
  }
  EXPECT_EQ(history(), expected);
}

TEST_F(TerminalReader, PastedTextIsTyped) {
  Pty& term = start();
  // Line breaks, a tab and control keys inside a paste neither run, complete nor end anything.
  term.Write("\033[200~foo\r\nbar\tbaz\x03\x04\x12\033[201~");
  EXPECT_TRUE(term.WaitFor("foo bar baz")) << term.Output();
  term.Write("\r");
  EXPECT_TRUE(term.WaitFor("Unknown command: foo bar baz")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  quit();
  EXPECT_EQ(history(), "foo bar baz\n");
}

TEST_F(TerminalReader, APasteWhoseEndNeverComes) {
  // The paste is drawn once the reader has taken all of it; well over the half second of
  // quiet after that, the paste has ended and Ctrl-C and Enter act again.
  const auto quiet = std::chrono::milliseconds(1500);
  Pty& term = start();
  term.Write("\033[200~dropped\r");
  ASSERT_TRUE(term.WaitFor("dropped ")) << term.Output();
  std::this_thread::sleep_for(quiet);
  term.Write("\x03");
  EXPECT_TRUE(term.WaitFor("^C\r\n")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  term.Write("\033[200~foo");
  ASSERT_TRUE(term.WaitFor("foo")) << term.Output();
  std::this_thread::sleep_for(quiet);
  term.Write("\r");
  EXPECT_TRUE(term.WaitFor("Unknown command: foo")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  // A line ended while a paste goes on (by a SIGINT from another program) ends the paste too:
  // the next line's Enter acts at once.
  term.Write("\033[200~bar");
  ASSERT_TRUE(term.WaitFor("bar")) << term.Output();
  term.Signal(SIGINT);
  EXPECT_TRUE(term.WaitFor("^C\r\n")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  term.Write("baz\r");
  EXPECT_TRUE(term.WaitFor("Unknown command: baz")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  quit();
  EXPECT_EQ(history(), "foo\nbaz\n");
}

TEST_F(TerminalReader, ResizeIsPickedUp) {
  Pty& term = start("xterm", 80);
  const std::string line = "ticket create subject=" + std::string(28, 's');  // 50 characters
  term.Write(line);
  ASSERT_TRUE(term.WaitFor(line)) << term.Output();
  // At 30 columns the prompt and the line take two rows, the cursor at the end of the second:
  // Home goes up a row to the column after the prompt.
  term.Resize(24, 30);
  term.Write("\033[H");
  EXPECT_TRUE(term.WaitFor("\033[1A\r\033[6C")) << term.Output();
  term.Write("x\r");
  EXPECT_TRUE(term.WaitFor("Unknown command: x" + line)) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  quit();
}

TEST_F(TerminalReader, ResizeFromTheLastRowLeavesNoStaleRow) {
  // What the shell writes, shown by a terminal that rewraps its rows on resize as tmux does:
  // widened and then narrowed with the cursor on the last row of a wrapped line, the line is
  // drawn again once, in place of the old one.
  Pty& term = start("xterm", 40);
  const std::string line = "ticket create subject=" + std::string(32, 's');  // 60 columns with the prompt
  // Home and End show that the whole line is in and the cursor is at its end, on the second row.
  term.Write(line + "\x01\x05");
  ASSERT_TRUE(term.WaitFor("\033[1A\r\033[6C\033[1B\r\033[20C")) << term.Output();
  FakeTerminal screen(40, 24, true);
  auto show = [&](size_t from, size_t to) {
    std::string bytes = term.Output().substr(from, to - from);
    for (const std::string& paste : {kPasteOn, kPasteOff}) {
      for (size_t at; (at = bytes.find(paste)) != std::string::npos;) bytes.erase(at, paste.size());
    }
    screen.Write(bytes);
  };
  const std::string greeting = "Type 'help' for commands, Tab for completion, Ctrl-D to exit";
  size_t shown = term.Output().size();
  show(0, shown);
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"Vorn Cloud CLI v1.0.0", greeting.substr(0, 40),
                                                     greeting.substr(40), "", "vorn> " + line.substr(0, 34),
                                                     line.substr(34)}));
  for (unsigned short columns : {60, 30}) {
    SCOPED_TRACE(columns);
    term.Resize(24, columns);
    ASSERT_TRUE(term.WaitFor(kPrompt + line)) << term.Output();
    screen.Resize(columns);
    show(shown, term.Output().size());
    shown = term.Output().size();
    std::vector<std::string> rows;
    for (const std::string& text : {std::string("Vorn Cloud CLI v1.0.0"), greeting, std::string(), "vorn> " + line}) {
      for (size_t at = 0; at == 0 || at < text.size(); at += columns) {
        std::string row = text.substr(at, columns);
        while (row.ends_with(' ')) row.pop_back();
        rows.push_back(row);
      }
    }
    EXPECT_EQ(screen.Rows(), rows);
    EXPECT_EQ(screen.Errors(), "");
  }
  term.Write("\x03");
  EXPECT_TRUE(term.WaitFor("^C\r\n")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  quit();
}

TEST_F(TerminalReader, ModesDuringAndAfterReads) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines", ScriptedReply(200, R"({"data":[]})").After(std::chrono::seconds(2)));
  home.WriteConfig(server.URL(), "tok");
  Pty& term = start();
  EXPECT_TRUE(raw(term.Mode()));
  // While a command runs the terminal is as it was but for echo: Ctrl-C would reach the
  // program as SIGINT, and keys typed ahead stay out of the command's output.
  term.Write("vm list\r");
  for (int i = 0; i < 100 && server.Requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(same(term.Mode(), quiet(before)));
  EXPECT_NE(term.Mode().c_lflag & ISIG, 0u);
  EXPECT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  EXPECT_TRUE(raw(term.Mode()));
  // Ctrl-C drops the line and the next read starts.
  term.Write("abc\x03");
  EXPECT_TRUE(term.WaitFor("abc^C\r\n" + kPasteOff + kPrompt + kPasteOn)) << term.Output();
  EXPECT_TRUE(raw(term.Mode()));
  quit();
  EXPECT_TRUE(same(term.Mode(), before));
}

// Keys typed while a command runs are not echoed into its output; they wait for the next
// prompt, where they stand on the line as if typed there.
TEST_F(TerminalReader, KeysTypedWhileACommandRunsWaitForTheNextPrompt) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines",
               ScriptedReply(200, R"({"data":[{"id":"7","name":"web","state":"Running"}]})").After(std::chrono::minutes(10)));
  home.WriteConfig(server.URL(), "tok");
  Pty& term = start();
  term.Write("vm list\r");
  ASSERT_TRUE(term.WaitFor("| ")) << term.Output();  // the waiting line: the request runs
  const size_t typedAt = term.Position();
  term.Write("whoami");
  // The next turn of the waiting line: the keys have long reached the terminal by then.
  ASSERT_TRUE(term.WaitFor("\b")) << term.Output();
  server.Release();
  ASSERT_TRUE(term.WaitFor(kPrompt + kPasteOn + "whoami")) << term.Output();
  const std::string output = term.Output().substr(typedAt);
  const std::string ran = output.substr(0, output.find(kPrompt));
  EXPECT_NE(ran.find("web"), std::string::npos) << ran;
  EXPECT_EQ(ran.find("who"), std::string::npos) << ran;
  term.Write("\r");
  EXPECT_TRUE(term.WaitFor("Profile:")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  quit();
  EXPECT_TRUE(same(term.Mode(), before));
  EXPECT_EQ(history(), "vm list\nwhoami\n");
}

// A signal that ends the shell while a command runs gives the terminal its own modes back,
// echo included.
TEST_F(TerminalReader, KilledWhileACommandRuns) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines", ScriptedReply(200, R"({"data":[]})").After(std::chrono::minutes(10)));
  home.WriteConfig(server.URL(), "tok");
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Pty& term = start();
    term.Write("vm list\r");
    ASSERT_TRUE(term.WaitFor("| ")) << term.Output();
    ASSERT_EQ(term.Mode().c_lflag & ECHO, 0u);
    term.Signal(sig);
    EXPECT_EQ(term.Wait(), 128 + sig);
    EXPECT_TRUE(same(term.Mode(), before));
  }
}

TEST_F(TerminalReader, KilledDuringARead) {
  // Every signal whose default action ends the program, a crash among them, puts the terminal
  // back first and then ends it as its default would.
  const rlimit noCore{0, 0};  // the ones that dump core leave none behind
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGUSR1,
                  SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT,
                  SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(sig));
    Pty& term = start();
    term.Write("half a line");
    ASSERT_TRUE(term.WaitFor("half a line"));
    ASSERT_TRUE(raw(term.Mode()));
    size_t mark = term.Output().size();
    term.Signal(sig);
    EXPECT_EQ(term.Wait(), 128 + sig);
    EXPECT_TRUE(same(term.Mode(), before));
    EXPECT_NE(term.Since(mark).find(kPasteOff), std::string::npos) << term.Since(mark);
  }
  EXPECT_EQ(history(), "");
}

TEST_F(TerminalReader, SignalsThatAReadAnswers) {
  Pty& term = start();
  // SIGINT from another program is Ctrl-C; the shell goes on.
  term.Write("abc");
  ASSERT_TRUE(term.WaitFor("abc"));
  term.Signal(SIGINT);
  EXPECT_TRUE(term.WaitFor("^C\r\n")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  // SIGWINCH without a change of size changes nothing; the line goes on.
  term.Write("who");
  ASSERT_TRUE(term.WaitFor("who"));
  term.Signal(SIGWINCH);
  term.Write("ami\r");
  EXPECT_TRUE(term.WaitFor("Profile:")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt));
  quit();
  EXPECT_EQ(history(), "whoami\n");
}

TEST_F(TerminalReader, StoppedAndContinuedByAnotherProgram) {
  Pty& term = start();
  term.Write("who");
  ASSERT_TRUE(term.WaitFor("who"));
  const termios rawMode = term.Mode();
  ASSERT_TRUE(raw(rawMode));
  // Stopped where it cannot act, then continued in the modes it had when it stopped (what a
  // job-control shell restores): it draws the line again, and later puts back the modes it
  // found when the read began, not those.
  term.Signal(SIGSTOP);
  term.SetMode(before);
  term.SetMode(rawMode);
  term.Signal(SIGCONT);
  EXPECT_TRUE(term.WaitFor(kPrompt + "who")) << term.Output();
  term.Write("ami\r");
  EXPECT_TRUE(term.WaitFor("Profile:")) << term.Output();
  EXPECT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  quit();
  EXPECT_TRUE(same(term.Mode(), before));
  EXPECT_EQ(history(), "whoami\n");
}

/// The shell run from bash with job control, so that it can be stopped and brought back.
TEST_F(TerminalReader, CtrlZSuspendsAndFgResumes) {
  PtyOptions options;
  options.Home = home.Path();
  options.Program = "/bin/bash";
  options.Args = {"--norc", "--noprofile", "-i"};
  options.ExtraEnv = {"PS1=bash$ "};
  Pty term(options);
  ASSERT_TRUE(term.WaitFor("bash$ ")) << term.Output();
  term.Write(std::string(VORN_BINARY) + "\r");
  ASSERT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  term.Write("vm li");
  ASSERT_TRUE(term.WaitFor("vm li"));

  // Ctrl-Z: the line stays, the terminal goes back to the shell as it was, and bash takes over.
  term.Write("\x1a");
  EXPECT_TRUE(term.WaitFor("\r\n" + kPasteOff)) << term.Output();
  EXPECT_TRUE(term.WaitFor("Stopped")) << term.Output();
  EXPECT_TRUE(term.WaitFor("bash$ ")) << term.Output();
  term.Write("fg\r");
  // Brought back, it draws the prompt and the line again, and editing goes on.
  EXPECT_TRUE(term.WaitFor(kPrompt + "vm li" + kPasteOn)) << term.Output();
  EXPECT_TRUE(raw(term.Mode()));

  // The same when another program stops it.
  std::string vornPid;
  std::ifstream children("/proc/" + std::to_string(term.Pid()) + "/task/" + std::to_string(term.Pid()) + "/children");
  children >> vornPid;
  ASSERT_FALSE(vornPid.empty());
  kill(std::stoi(vornPid), SIGTSTP);
  EXPECT_TRUE(term.WaitFor("Stopped")) << term.Output();
  EXPECT_TRUE(term.WaitFor("bash$ ")) << term.Output();
  term.Write("fg\r");
  EXPECT_TRUE(term.WaitFor(kPrompt + "vm li" + kPasteOn)) << term.Output();

  term.Write("st\r");
  EXPECT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_TRUE(term.WaitFor(kGoodbye)) << term.Output();
  EXPECT_TRUE(term.WaitFor("bash$ ")) << term.Output();
  term.Write("exit\r");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_EQ(history(), "vm list\n");
}

/// Ctrl-Z while a command runs, under a shell that gives a stopped job's terminal no modes of
/// its own (dash): the terminal is as it was while the shell has it, and without echo again
/// once the command runs on.
TEST_F(TerminalReader, CtrlZWhileACommandRuns) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines", ScriptedReply(200, R"({"data":[]})").After(std::chrono::minutes(10)));
  home.WriteConfig(server.URL(), "tok");
  PtyOptions options;
  options.Home = home.Path();
  options.Program = "/bin/dash";
  options.Args = {"-i"};
  options.ExtraEnv = {"PS1=dash$ "};
  Pty term(options);
  ASSERT_TRUE(term.WaitFor("dash$ ")) << term.Output();
  const termios shellModes = term.Mode();
  term.Write(std::string(VORN_BINARY) + "\r");
  ASSERT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  term.Write("vm list\r");
  ASSERT_TRUE(term.WaitFor("| ")) << term.Output();
  EXPECT_EQ(term.Mode().c_lflag & (ECHO | ISIG), static_cast<tcflag_t>(ISIG));

  term.Write("\x1a");
  ASSERT_TRUE(term.WaitFor("dash$ ")) << term.Output();
  EXPECT_TRUE(same(term.Mode(), shellModes));
  term.Write("fg\r");
  // The waiting line turns again: the command runs on.
  ASSERT_TRUE(term.WaitFor("vorn")) << term.Output();
  ASSERT_TRUE(term.WaitFor("\b")) << term.Output();
  EXPECT_EQ(term.Mode().c_lflag & (ECHO | ISIG), static_cast<tcflag_t>(ISIG));

  server.Release();
  ASSERT_TRUE(term.WaitFor(kPrompt + kPasteOn)) << term.Output();
  term.Write("\x04");
  ASSERT_TRUE(term.WaitFor(kGoodbye)) << term.Output();
  ASSERT_TRUE(term.WaitFor("dash$ ")) << term.Output();
  EXPECT_TRUE(same(term.Mode(), shellModes));
  term.Write("exit\r");
  EXPECT_EQ(term.Wait(), 0);
}

TEST_F(TerminalReader, TerminalsItCannotDriveGetPlainLines) {
  // No cursor movement: the prompt without colour, the terminal's own line editing and echo.
  for (std::string term : {"dumb", ""}) {
    SCOPED_TRACE("TERM=" + term);
    PtyOptions options;
    options.Home = home.Path();
    options.Term = term;
    Pty pty(options);
    ASSERT_TRUE(pty.WaitFor("\r\nvorn> ")) << pty.Output();
    pty.Write("whoamx\x7fi\r");
    EXPECT_TRUE(pty.WaitFor("Profile:")) << pty.Output();
    EXPECT_TRUE(pty.WaitFor("\r\nvorn> ")) << pty.Output();
    pty.Write("abc\x03");
    EXPECT_TRUE(pty.WaitFor("^C\r\nvorn> ")) << pty.Output();
    pty.Write("\x04");
    EXPECT_TRUE(pty.WaitFor("exit\r\n")) << pty.Output();
    EXPECT_EQ(pty.Wait(), 0);
    for (const char* sequence : {"\033[?2004", "\033[J", "\033[36m"}) {
      EXPECT_EQ(pty.Output().find(sequence), std::string::npos) << sequence;
    }
  }
  EXPECT_EQ(history(), "whoami\n");  // the second run's line repeats the entry before it
}

TEST_F(TerminalReader, TheRunningShellMapsNoLineEditingLibrary) {
  Pty& term = start();
  std::ifstream maps("/proc/" + std::to_string(term.Pid()) + "/maps");
  std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  for (const char* library : {"libedit", "libreadline", "libtinfo", "libncurses"}) {
    EXPECT_EQ(text.find(library), std::string::npos) << library << " in\n" << text;
  }
  quit();
}

}  // namespace
}  // namespace vorn::test
