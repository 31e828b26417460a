// vorn.exe's shell in wine's own console window, typed at with real key events: a virtual X
// display (Xvfb) of the test's own, wineconsole on it, xdotool pressing the keys. What the
// shell did is judged by the loopback server's requests and the history and configuration
// files, and the screen by its text, which console_probe.exe reads back through the console API.
//
// wine's console is not Windows' in two respects that show here. It accepts the virtual
// terminal mode (GetConsoleMode reads ENABLE_VIRTUAL_TERMINAL_PROCESSING back) but does not act
// on escape sequences: it draws them as text. The line editor turns its sequences into console
// calls, so the prompt's row reads "vorn> " on both; coloured command output keeps its
// sequences in wine's window. And wine gives a wide (CJK) character one cell where Windows
// gives it two, so the editor's cursor stands right of wine's text after such characters: for
// those only the text is judged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cross_run.h"
#include "http_recorder.h"
#include "child_process.h"
#include "temp_home.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// How long a test waits for what it expects (a window, a screen, a request, an exit) before it
/// fails. A passing test waits only as long as wine takes; the bound is for a failing one, and
/// is generous, since wine starting a desktop, its console and vorn.exe on a busy machine has
/// taken more than 15 seconds. Less than the minute a held reply waits.
constexpr auto kPatience = 45s;

/// The prompt's row as the window shows it (blanks at the end left out).
const char* const kPromptRow = "vorn>";

/// A virtual X display on the first free number, for the life of the object.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ChildOptions options;
    options.Program = VORN_XVFB;
    // -displayfd: Xvfb picks a free display and writes its number to the descriptor.
    options.Args = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    options.Env = ChildEnvironment("");
    options.Out = ChildStream::Descriptor(fds[1]);
    server_ = std::make_unique<ChildProcess>(options);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    for (auto end = Clock::now() + 20s; number.find('\n') == std::string::npos && Clock::now() < end;) {
      char buf[16];
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb gave no display number");
    name_ = ":" + number.substr(0, number.find('\n'));
    // No auto-repeat: on a busy machine a key held a little long would come twice.
    ProcessOptions xset;
    xset.Program = VORN_XSET;
    if (RunProcess({"-display", name_, "r", "off"}, xset).Status != 0) throw std::runtime_error("xset failed");
  }

  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

/// The console's window as console_probe.exe reads it.
struct Screen {
  int cursorX = -1, cursorY = -1;  ///< in the window
  int columns = 0;                 ///< of the buffer, where rows wrap
  std::vector<std::string> rows;   ///< the window's rows, without trailing blanks

  std::string CursorRow() const {
    return cursorY >= 0 && static_cast<size_t>(cursorY) < rows.size() ? rows[static_cast<size_t>(cursorY)] : "";
  }
  std::string Text() const {
    std::string text = "cursor " + std::to_string(cursorX) + "," + std::to_string(cursorY) + "\n";
    for (const auto& r : rows) text += "|" + r + "\n";
    return text;
  }
};

Screen parseScreen(const std::string& text) {
  Screen s;
  std::istringstream in(text);
  std::string line, word;
  int bufferRows = 0;
  if (std::getline(in, line)) std::istringstream(line) >> word >> s.cursorX >> s.cursorY;
  if (std::getline(in, line)) std::istringstream(line) >> word >> s.columns >> bufferRows;
  while (std::getline(in, line)) s.rows.push_back(line);
  while (!s.rows.empty() && s.rows.back().empty() && static_cast<int>(s.rows.size()) > s.cursorY + 1) {
    s.rows.pop_back();
  }
  return s;
}

/// vorn.exe's shell in a wine console window on `display`, with its home directory at `home`.
/// The window sits on a wine desktop of its own: wine hands the keys to the window in front on
/// a desktop, and the tests share one wineserver.
class ConsoleWindow {
 public:
  ConsoleWindow(const std::string& display, const std::string& home) : display_(display) {
    ChildOptions options;
    options.Program = VORN_WINE;
    const std::string desktop = std::filesystem::path(control_.Path()).filename().string();
    options.Args = {"explorer", "/desktop=" + desktop + ",1024x768", "wineconsole", CrossPath(VORN_CONSOLE_PROBE),
                    CrossPath(control_.Path()), CrossPath(home), CrossPath(VORN_WINDOWS_EXE)};
    options.Env = ChildEnvironment(control_.Path(), {"WINEPREFIX=" VORN_WINEPREFIX, "WINEDEBUG=-all",
                                                     "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY=" + display});
    // Files, not pipes: wine's helper processes would hold a pipe open past the test.
    options.Out = ChildStream::File(control_.Path() + "/wineconsole.out");
    options.Err = ChildStream::File(control_.Path() + "/wineconsole.err");
    console_ = std::make_unique<ChildProcess>(options);
  }

  /// Ends the shell if it still runs, so that no window of a finished test stays in the
  /// wineserver, which could take the keys of the next.
  ~ConsoleWindow() {
    if (Ended()) return;
    WriteFile(control_.Path() + "/quit", "");
    for (auto end = Clock::now() + 10s; !Ended() && Clock::now() < end;) std::this_thread::sleep_for(50ms);
  }

  /// Types the text as key presses. A character the keyboard map lacks (beyond ASCII here)
  /// xdotool lends a key for the time of the press; wine's console reads the key's character
  /// from the map later, and finds nothing once the key is taken back. So those go one at a
  /// time, the key lent for a second, and again until the screen shows one more of them.
  void Type(const std::string& text) {
    for (size_t i = 0, end; i < text.size(); i = end) {
      end = i + 1;
      if (static_cast<unsigned char>(text[i]) < 0x80) {
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
        xdotool({"type", "--delay", "30", "--", text.substr(i, end - i)});
        continue;
      }
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) ++end;
      typeUntilShown(text.substr(i, end - i));
    }
  }

  /// Presses the keys one after the other: X key names ("Left", "BackSpace") and chords ("ctrl+r").
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> words = {"key", "--delay", "60", "--"};
    words.insert(words.end(), keys.begin(), keys.end());
    xdotool(words);
  }

  /// The window's text now.
  Screen Read() { return readWithin(kPatience); }

  /// Whether the window has come up and shows the prompt within `within`; no test failure.
  bool CameUp(Clock::duration within) {
    const std::string row = kPromptRow;
    for (auto end = Clock::now() + within; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
      Screen screen = readWithin(end - Clock::now());
      if (screen.CursorRow() == row) return true;
      if (Ended()) return false;
    }
    return false;
  }

  /// Reads the window until `shows` holds; a test failure naming `what` after kPatience.
  Screen WaitFor(const std::string& what, const std::function<bool(const Screen&)>& shows) {
    Screen screen;
    for (auto end = Clock::now() + kPatience; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
      screen = Read();
      if (shows(screen)) return screen;
      if (Ended()) break;
    }
    ADD_FAILURE() << "the console never showed " << what << "; it shows:\n" << screen.Text();
    return screen;
  }

  /// Waits until the cursor's row reads `text` (ASCII) with the cursor `back` characters before
  /// its end.
  Screen WaitForLine(const std::string& text, int back = 0) {
    const int column = static_cast<int>(text.size()) - back;
    const std::string row = text.substr(0, text.find_last_not_of(' ') + 1);
    return WaitFor("the line \"" + text + "\" with the cursor at " + std::to_string(column), [&](const Screen& s) {
      return s.CursorRow() == row && s.cursorX == column;
    });
  }

  bool Ended() const { return std::filesystem::exists(control_.Path() + "/exit.txt"); }

  /// The shell's exit status once it has ended, or "" when it has not within kPatience.
  std::string ExitStatus() {
    for (auto end = Clock::now() + kPatience; !Ended() && Clock::now() < end;) std::this_thread::sleep_for(50ms);
    std::string status = ReadFileOrEmpty(control_.Path() + "/exit.txt");
    return status.substr(0, status.find('\n'));
  }

  /// Puts the keyboard's focus on the window's desktop, which no window manager does here.
  void Focus() { xdotool({"search", "--sync", "--onlyvisible", "--name", "Wine desktop", "windowfocus", "--sync", "%1"}); }

 private:
  void typeUntilShown(const std::string& character) {
    auto shown = [&] {
      const std::string text = Read().Text();
      size_t count = 0;
      for (size_t at = text.find(character); at != std::string::npos; at = text.find(character, at + 1)) ++count;
      return count;
    };
    const size_t before = shown();
    for (int attempt = 0; attempt < 3; ++attempt) {
      xdotool({"type", "--delay", "1000", "--", character});
      for (auto end = Clock::now() + 3s; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
        if (shown() > before) return;
      }
    }
    ADD_FAILURE() << "the console never showed the " << character << " typed";
  }

  Screen readWithin(Clock::duration within) {
    const std::string want = control_.Path() + "/screen.want";
    WriteFile(want + ".tmp", "");
    std::filesystem::rename(want + ".tmp", want);
    for (auto end = Clock::now() + within; std::filesystem::exists(want) && Clock::now() < end;) {
      std::this_thread::sleep_for(10ms);
    }
    return parseScreen(ReadFileOrEmpty(control_.Path() + "/screen.txt"));
  }

  /// Runs xdotool, which waits without end for a window that never comes.
  void xdotool(const std::vector<std::string>& words) {
    ProcessOptions options;
    options.Program = "/usr/bin/timeout";
    options.ExtraEnv = {"DISPLAY=" + display_};
    std::vector<std::string> command = {std::to_string(kPatience.count()), VORN_XDOTOOL};
    command.insert(command.end(), words.begin(), words.end());
    auto r = RunProcess(command, options);
    ASSERT_EQ(r.Status, 0) << "xdotool " << ::testing::PrintToString(words) << ": " << r.Err;
  }

  std::string display_;
  TempDir control_;
  std::unique_ptr<ChildProcess> console_;
};

const std::string kPrompt = "vorn> ";

/// The row above the cursor's.
std::string rowAbove(const Screen& s) {
  return s.cursorY >= 1 && static_cast<size_t>(s.cursorY) <= s.rows.size() ? s.rows[static_cast<size_t>(s.cursorY) - 1]
                                                                              : "";
}

class RealConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Route("GET", "/api/virtual-machines",
                 {200, R"({"success":true,"data":[{"id":"a1","name":"web","state":"Running"}]})"});
    home.WriteConfig(server.URL(), "tok-console-1");
    // Now and then wine never maps a new desktop's window, on a quiet machine too (its screen
    // is never read, and no wait is long enough): such a window is closed and one started anew.
    for (int attempt = 1;; ++attempt) {
      console = std::make_unique<ConsoleWindow>(display.name(), home.Path());
      if (attempt == 3 || console->CameUp(20s)) break;
    }
    console->WaitForLine(kPrompt);
    console->Focus();
  }

  /// The requests the shell has made so far, as "METHOD target".
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& r : server.Requests()) out.push_back(r.Method + " " + r.Path + (r.HasQuery ? "?" + r.Query : ""));
    return out;
  }

  /// Waits until the shell has made `count` requests in all.
  std::vector<std::string> waitForRequests(size_t count) {
    for (auto end = Clock::now() + kPatience; server.Requests().size() < count && Clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
    }
    return requests();
  }

  VirtualDisplay display;
  HttpRecorder server;
  TempHome home;
  std::unique_ptr<ConsoleWindow> console;
};

TEST_F(RealConsole, EditingKeysHistoryAndLeaving) {
  const std::string list = "GET /api/virtual-machines";

  // A typo mended with the arrows and Backspace.
  console->Type("vm lsit");
  console->WaitForLine(kPrompt + "vm lsit");
  console->Keys({"Left", "Left", "BackSpace", "Right"});
  console->Type("s");
  console->WaitForLine(kPrompt + "vm list", 1);
  console->Keys({"Return"});
  EXPECT_EQ(waitForRequests(1), std::vector<std::string>{list});
  console->WaitForLine(kPrompt);

  // Tab completes a parameter's name.
  console->Type("set outp");
  console->Keys({"Tab"});
  console->WaitForLine(kPrompt + "set output=");
  console->Type("csv");
  console->Keys({"Return"});
  console->WaitForLine(kPrompt);
  EXPECT_NE(home.ReadConfig().find(R"("output": "csv")"), std::string::npos) << home.ReadConfig();

  // Up steps back through the lines entered.
  console->Keys({"Up"});
  console->WaitForLine(kPrompt + "set output=csv");
  console->Keys({"Up"});
  console->WaitForLine(kPrompt + "vm list");
  console->Keys({"Return"});
  EXPECT_EQ(waitForRequests(2), (std::vector<std::string>{list, list}));
  // The list in the format just set: plain text, as the console draws it.
  Screen after = console->WaitForLine(kPrompt);
  EXPECT_NE(after.Text().find("|a1,web,Running"), std::string::npos) << after.Text();

  // Ctrl-R searches the history, whatever the case typed; Enter runs the line found.
  console->Keys({"ctrl+r"});
  console->Type("OUTP");
  console->WaitForLine("(reverse-i-search)`OUTP': set output=csv");
  console->Keys({"ctrl+g"});
  console->WaitForLine(kPrompt);
  console->Keys({"ctrl+r"});
  console->Type("LIS");
  console->WaitForLine("(reverse-i-search)`LIS': vm list");
  console->Keys({"Return"});
  EXPECT_EQ(waitForRequests(3), (std::vector<std::string>{list, list, list}));
  console->WaitForLine(kPrompt);

  // Ctrl-C drops the line unsent and unrecorded, and leaves it on screen marked.
  console->Type("vm delete id=a1");
  console->WaitForLine(kPrompt + "vm delete id=a1");
  console->Keys({"ctrl+c"});
  console->WaitFor("the line dropped and a new prompt", [](const Screen& s) {
    return s.CursorRow() == "vorn>" && s.cursorX == 6 && rowAbove(s) == kPrompt + "vm delete id=a1^C";
  });

  // Ctrl-D on an empty line ends the shell.
  console->Keys({"ctrl+d"});
  EXPECT_EQ(console->ExitStatus(), "0");
  EXPECT_EQ(requests().size(), 3u) << "the dropped line was sent";
  EXPECT_EQ(ReadFileOrEmpty(home.HistoryPath()), "vm list\nset output=csv\nvm list\n");
  EXPECT_TRUE(server.Unexpected().empty());
}

// The word keys stop at letters and digits, kills in a row are yanked together, undo goes back
// step by step, and Alt-. takes the last word of the line before: real Alt and Ctrl chords.
TEST_F(RealConsole, WordKeysKillsAndUndo) {
  const std::string line = kPrompt + "vm list search=abc-def";
  console->Type("vm list search=abc-def");
  console->WaitForLine(line);
  console->Keys({"alt+BackSpace"});
  console->WaitForLine(kPrompt + "vm list search=abc-");
  console->Keys({"alt+b", "alt+b"});
  console->WaitForLine(kPrompt + "vm list search=abc-", 11);
  console->Keys({"alt+d"});
  console->WaitForLine(kPrompt + "vm list =abc-", 5);
  console->Keys({"ctrl+underscore"});
  console->WaitForLine(kPrompt + "vm list search=abc-", 11);
  console->Keys({"ctrl+x", "ctrl+u"});
  console->WaitForLine(line);
  console->Keys({"ctrl+w", "ctrl+w"});
  console->WaitForLine(kPrompt + "vm ");
  console->Keys({"ctrl+y"});
  console->WaitForLine(line);
  console->Keys({"ctrl+slash"});  // a key the console gives no character for
  console->WaitForLine(kPrompt + "vm ");
  console->Keys({"ctrl+y"});
  console->WaitForLine(line);
  console->Keys({"Return"});
  EXPECT_EQ(waitForRequests(1), std::vector<std::string>{"GET /api/virtual-machines?search=abc-def"});
  console->WaitForLine(kPrompt);

  console->Type("vm list ");
  console->Keys({"alt+period"});
  console->WaitForLine(line);
  console->Keys({"alt+b", "alt+u"});
  console->WaitForLine(kPrompt + "vm list search=abc-DEF");
  console->Keys({"Return"});
  EXPECT_EQ(waitForRequests(2), (std::vector<std::string>{"GET /api/virtual-machines?search=abc-def",
                                                          "GET /api/virtual-machines?search=abc-DEF"}));
  console->WaitForLine(kPrompt);
  console->Keys({"ctrl+d"});
  EXPECT_EQ(console->ExitStatus(), "0");
  EXPECT_EQ(ReadFileOrEmpty(home.HistoryPath()), "vm list search=abc-def\nvm list search=abc-DEF\n");
  EXPECT_TRUE(server.Unexpected().empty());
}

// Ctrl-C while a request waits for the server cancels the request, not the shell: one line
// says so, the prompt comes back and the next line runs.
TEST_F(RealConsole, CtrlCCancelsAWaitingRequest) {
  server.Route("GET", "/api/regions", ScriptedReply(200, R"({"success":true,"data":[]})").After(60s));
  console->Type("region list");
  console->WaitForLine(kPrompt + "region list");
  console->Keys({"Return"});
  ASSERT_EQ(waitForRequests(1).size(), 1u);
  console->WaitFor("the command running", [](const Screen& s) { return s.CursorRow() != "vorn>"; });
  // The reply would come after a minute; the screen is read for kPatience at most.
  console->Keys({"ctrl+c"});
  console->WaitFor("the request cancelled and a new prompt", [](const Screen& s) {
    return s.CursorRow() == "vorn>" && s.Text().find("request cancelled") != std::string::npos;
  });
  console->Type("set output=json");
  console->Keys({"Return"});
  console->WaitForLine(kPrompt);
  EXPECT_NE(home.ReadConfig().find(R"("output": "json")"), std::string::npos) << home.ReadConfig();
  console->Keys({"ctrl+d"});
  EXPECT_EQ(console->ExitStatus(), "0");
}

// Tab that waits for the account's ids shows a mark after the line, and the next key ends the
// wait: Ctrl-C leaves the line as it was, a letter acts on it. Keys typed while a command runs
// are not echoed into its output; they wait for the next prompt.
TEST_F(RealConsole, KeysDuringALookupAndDuringACommand) {
  server.Route("GET", "/api/virtual-machines",
               ScriptedReply(200, R"({"success":true,"data":[{"id":"a1","name":"web"}]})").After(60s));
  const auto waiting = [](const Screen& s) { return s.CursorRow() == "vorn> vm get id=\u2026" && s.cursorX == 16; };
  console->Type("vm get id=");
  console->Keys({"Tab"});
  console->WaitFor("the lookup's waiting mark", waiting);
  console->Keys({"ctrl+c"});
  console->WaitForLine(kPrompt + "vm get id=");
  console->Keys({"Tab"});
  console->WaitFor("the lookup's waiting mark", waiting);
  console->Type("x");
  console->WaitForLine(kPrompt + "vm get id=x");
  console->Keys({"ctrl+c"});
  console->WaitForLine(kPrompt);

  server.Route("GET", "/api/regions", ScriptedReply(200, R"({"success":true,"data":[]})").After(60s));
  console->Type("region list");
  console->Keys({"Return"});
  console->WaitFor("the command running", [](const Screen& s) { return s.CursorRow() != "vorn>"; });
  console->Type("whoami");
  server.Release();
  Screen after = console->WaitForLine(kPrompt + "whoami");
  const std::string text = after.Text();
  EXPECT_EQ(text.find("whoami"), text.rfind("whoami")) << text;
  console->Keys({"Return"});
  console->WaitFor("whoami's answer", [](const Screen& s) { return s.Text().find("Profile") != std::string::npos; });
  console->WaitForLine(kPrompt);
  console->Keys({"ctrl+d"});
  EXPECT_EQ(console->ExitStatus(), "0");
  EXPECT_EQ(ReadFileOrEmpty(home.HistoryPath()), "region list\nwhoami\n");
}

TEST_F(RealConsole, LinesWiderThanTheWindowAndWideCharacters) {
  // Typed past the end of the row, then mended on the row below after the cursor has gone back
  // across the break.
  const std::string text(100, 'q');
  console->Type("vm list search=" + text);
  Screen wrapped = console->WaitFor("the line over two rows", [&](const Screen& s) {
    return rowAbove(s).starts_with(kPrompt + "vm list search=q") && s.CursorRow() == text.substr(0, s.CursorRow().size()) &&
           s.cursorX == static_cast<int>(kPrompt.size() + 15 + text.size()) - s.columns;
  });
  const int columns = wrapped.columns;
  ASSERT_GT(columns, 0);
  ASSERT_LT(columns, static_cast<int>(kPrompt.size() + 15 + text.size())) << "the line fits one row";
  console->Keys(std::vector<std::string>(30, "Left"));
  console->Type("Z");
  const std::string line = kPrompt + "vm list search=" + text.substr(0, 70) + "Z" + text.substr(70);
  const size_t cursor = kPrompt.size() + 15 + 71;
  Screen mended = console->WaitFor("the Z inserted and the cursor after it", [&](const Screen& s) {
    return rowAbove(s) + s.CursorRow() == line && s.cursorX == static_cast<int>(cursor) - columns;
  });
  EXPECT_EQ(rowAbove(mended), line.substr(0, static_cast<size_t>(columns))) << mended.Text();
  console->Keys({"Return"});
  EXPECT_EQ(waitForRequests(1),
            std::vector<std::string>{"GET /api/virtual-machines?search=" + text.substr(0, 70) + "Z" + text.substr(70)});
  console->WaitForLine(kPrompt);

  // Characters two columns wide, edited in place. Only the text is judged: wine's console gives
  // such a character one cell where Windows' gives it two, so the cursor the editor places
  // stands one column to the right of wine's text for each of them.
  const std::string wide = "vm list search=caf\u00e9-\u65e5\u672c\u8a9e";
  console->Type("vm list search=caf\u00e9-\u65e5\u672cx\u8a9e");
  console->WaitFor("the wide characters", [&](const Screen& s) { return s.CursorRow().ends_with("x\u8a9e"); });
  console->Keys({"Left", "BackSpace"});
  console->WaitFor("the x deleted", [&](const Screen& s) { return s.CursorRow() == kPrompt + wide; });
  console->Keys({"Return"});
  EXPECT_EQ(waitForRequests(2), (std::vector<std::string>{"GET /api/virtual-machines?search=" + text.substr(0, 70) + "Z" + text.substr(70), "GET /api/virtual-machines?search=caf%C3%A9-%E6%97%A5%E6%9C%AC%E8%AA%9E"}));
  console->WaitForLine(kPrompt);
  console->Keys({"ctrl+d"});
  EXPECT_EQ(console->ExitStatus(), "0");
  EXPECT_EQ(ReadFileOrEmpty(home.HistoryPath()),
            "vm list search=" + text.substr(0, 70) + "Z" + text.substr(70) + "\n" + wide + "\n");
}

}  // namespace
}  // namespace vorn::test
