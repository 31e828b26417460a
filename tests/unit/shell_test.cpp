/*
 * Runs the interactive shell on string streams, with a small command registry and, in most tests,
 * a line editor that plays back scripted reads. Handlers record what they were called with, so a
 * line can be followed from its text through parsing and the choice of format to the handler and
 * the printed result. Some tests pass single lines to Execute; others let Run loop until an exit
 * word or the end of input. The shell works on the fixture's own config, so a change made by a
 * test or a handler shows in the lines that follow.
 */
#include <gtest/gtest.h>

#include <deque>
#include <list>
#include <sstream>

#include "api/client.h"
#include "commands/command.h"
#include "commands/help.h"
#include "command_store.h"
#include "config/config.h"
#include "base/text.h"
#include "shell/line_editor.h"
#include "render/console.h"
#include "shell/shell.h"

namespace vorn {
namespace {

/// What the test handler saw.
struct Seen {
  // Tells a handler that never ran from one that ran without parameters; the other two fields hold
  // only the latest call.
  int calls = 0;
  ParamMap params;
  std::string format;
};

/// A line editor that plays back scripted reads and records what the shell asked of it.
struct FakeEditorLog {
  // Played from the front. Once it is empty the editor reports the end of input, so a script needs
  // no exit line.
  std::deque<ReadResult> reads;
  std::vector<std::string> history;
  std::vector<std::string> prompts;  ///< the first prompt, then every SetPrompt
  int closes = 0;
};

// Keeps everything in a log owned by the fixture, because the shell owns the editor itself through
// a unique_ptr and a test reads the log after Run returns. The log must outlive the editor.
class FakeEditor : public LineEditor {
 public:
  explicit FakeEditor(FakeEditorLog& log) : log_(log) {}
  ReadResult ReadLine() override {
    // front() on an empty deque is undefined, and the end of input is also what stops Run when a
    // script has no exit line.
    if (log_.reads.empty()) return {ReadResult::EndOfInput, {}};
    ReadResult r = log_.reads.front();
    log_.reads.pop_front();
    return r;
  }
  void SetPrompt(const std::string& prompt) override { log_.prompts.push_back(prompt); }
  void AddHistory(const std::string& line) override { log_.history.push_back(line); }
  void Close() override { ++log_.closes; }

 private:
  FakeEditorLog& log_;
};

ReadResult line(std::string text) { return {ReadResult::Line, std::move(text)}; }
ReadResult interrupt() { return {ReadResult::Interrupt, {}}; }

class ShellTest : public ::testing::Test {
 protected:
  // Registers three commands of one group that share the recording handler, one that changes the
  // profile and one that fails. The handlers capture `this`, so they may be called only while the
  // fixture exists.
  ShellTest() {
    auto record = [this](CmdContext& ctx) -> Status {
      ++seen.calls;
      seen.params = ctx.Params;
      seen.format = ctx.Format;
      ctx.IO.Out << "ran\n";
      return {};
    };
    const Param listParams[] = {{"state", false, "Filter by state"}};
    const Param getParams[] = {{"id", true, "VM UUID"}};
    const Param createParams[] = {
        {"name", true, "VM name"}, {"region_id", true, "Region UUID"}, {"password", false, "Root password"}};
    const Param setParams[] = {{"profile", false, "Switch to named profile"}};
    // Added as list, get, create, while the group listing expected further down shows create, get,
    // list: the listing does not follow the order of registration.
    registry.Register(store.Add({"vm", "list", "List", listParams}, record));
    registry.Register(store.Add({"vm", "get", "Get", getParams}, record));
    registry.Register(store.Add({"vm", "create", "Create", createParams}, record));
    // Sets the name without creating a profile, which is enough for a test to see the prompt
    // change between two lines.
    registry.Register(store.Add({"set", "", "Set", setParams}, [this](CmdContext& ctx) -> Status {
      config.CurrentProfile = ctx.Params["profile"];
      return {};
    }));
    // Writes before it fails, and with no line break, so a test can see that earlier output is
    // kept and nothing is added to it.
    registry.Register(store.Add({"fail", "", "Fails"}, [](CmdContext& ctx) -> Status {
      ctx.IO.Out << "partial";
      return Fail("request failed: boom");
    }));
    // The format is json and not table, so that a test can tell the profile's own format from the
    // fallback.
    config.SetActive({"http://127.0.0.1:1", "tok", "json"});
  }
  /// A shell on the test's streams and the terminal `term` says; the streams outlive it.
  Shell plainShell() { return Shell(Program{registry, config, client, streams.emplace_back(Streams{in, out, err, term})}); }

  // Logs the first prompt from the settings before the fake editor exists; later ones arrive
  // through SetPrompt, so the log holds them all in order.
  Shell makeShell() {
    Shell shell = plainShell();
    shell.MakeEditor = [this](const EditorSettings& settings, const Streams&)
        -> Result<std::unique_ptr<LineEditor>> {
      editorLog.prompts.push_back(settings.Prompt);
      return std::make_unique<FakeEditor>(editorLog);
    };
    return shell;
  }

  // Declared before `registry` and so destroyed after it; the registry is filled with what
  // store.Add returns.
  test::CommandStore store;
  Registry registry;
  Config config = DefaultConfig();
  Client client{"http://127.0.0.1:1", ""};
  std::ostringstream out, err;
  std::istringstream in;
  Seen seen;
  FakeEditorLog editorLog;
  Terminal term;  ///< a pipe unless a test says otherwise
  // A list, because adding an element leaves the earlier ones where they are. One test may make
  // several shells, and a vector that grew would move the Streams given to the first.
  std::list<Streams> streams;
};

TEST_F(ShellTest, PromptBytes) {
  struct Case {
    bool colour;
    std::string profile;
    std::string prompt;
  };
  // The default profile and an empty name are left out of the prompt; any other name follows a
  // colon. Control characters in a name are spelled out, so ESC becomes the four characters \x1b
  // and a profile name cannot clear the screen or set the window title.
  const Case cases[] = {
      {false, "default", "vorn> "},
      {false, "work", "vorn:work> "},
      {false, "", "vorn> "},
      {true, "default", "\033[36mvorn\033[0m\033[36m> \033[0m"},
      {true, "work", "\033[36mvorn\033[0m\033[2m:\033[0m\033[33mwork\033[0m\033[36m> \033[0m"},
      // The prompt is drawn on a terminal even when standard output is not one.
      {false, "\033[2J\033]0;x\a", "vorn:\\x1b[2J\\x1b]0;x\\x07> "},
      {true, "a\u009bb", "\033[36mvorn\033[0m\033[2m:\033[0m\033[33ma\\u009bb\033[0m\033[36m> \033[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile + (c.colour ? " colour" : " plain"));
    term = Terminal(c.colour, c.colour);
    config.CurrentProfile = c.profile;  // shown whether or not such a profile exists
    EXPECT_EQ(makeShell().Prompt(), c.prompt);
  }
}

TEST_F(ShellTest, UnknownCommandKeepsTheLineAsTyped) {
  Shell shell = makeShell();
  const std::string hint = "Type 'help' for available commands\n";
  const std::string group = "\n  VM\n  vm create                   Create\n  vm get                      Get\n"
                            "  vm list                     List\n";
  // Suggestions and listings come from a loose match, the error line from the raw text. In "vorn
  // vm   lst" the leading program name is passed over and lst is close to list, yet the message
  // keeps all the blanks. The group listing appears when the first word is a group and no command
  // word follows, as in "vm state=Running".
  const std::pair<std::string, std::string> cases[] = {
      {"foo   bar", hint},
      {"VM list", hint + "Did you mean 'vm list'?\n"},
      {"vm", hint + group},
      {"vm state=Running", hint + group},
      {"exit now", hint},
      {"vorn  vm   lst", hint + "Did you mean 'vm list'?\n"},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(text);
    // The streams collect everything written, so they are emptied before each case compares its
    // own output.
    out.str("");
    err.str("");
    shell.Execute(text);
    EXPECT_EQ(err.str(), "\u2717 Unknown command: " + text + "\n");
    EXPECT_EQ(out.str(), shown);
  }
  // "VM list" is only answered with a suggestion; the command it resembles is not run.
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(ShellTest, MissingParameterPrintsUsageBlock) {
  Shell shell = makeShell();
  shell.Execute("vm get");
  EXPECT_EQ(err.str(), "\u2717 missing required parameters: id\n");
  EXPECT_EQ(out.str(), "\nUsage: vm get [params...]\nParameters:\n  id (required)  VM UUID\n\n");
  EXPECT_EQ(seen.calls, 0);

  out.str("");
  err.str("");
  // An optional parameter does not make up for the required ones, and a single message names all
  // that are missing, in the order they were declared.
  shell.Execute("vm create password=x");
  EXPECT_EQ(err.str(), "\u2717 missing required parameters: name, region_id\n");
  EXPECT_EQ(out.str(),
            "\nUsage: vm create [params...]\nParameters:\n  name (required)  VM name\n"
            "  region_id (required)  Region UUID\n  password  Root password\n\n");
}

TEST_F(ShellTest, UsageBlockInColour) {
  term = Terminal(true, true);
  // Calls PrintUsage directly with the shell's own prefix, so the colours are checked without an
  // error line around them.
  PrintUsage(out, term, *registry.Get("vm", "list"), kShellLine.UsagePrefix);
  EXPECT_EQ(out.str(),
            "\n\033[2mUsage\033[0m: \033[36mvm list\033[0m \033[2m[params...]\033[0m\n"
            "\033[2mParameters:\033[0m\n  \033[36mstate\033[0m  \033[2mFilter by state\033[0m\n\n");
  out.str("");
  PrintUsage(out, term, *registry.Get("vm", "get"), kShellLine.UsagePrefix);
  EXPECT_NE(out.str().find("  \033[36mid\033[0m\033[31m (required)\033[0m  \033[2mVM UUID\033[0m\n"),
            std::string::npos);
}

TEST_F(ShellTest, FormatComesFromProfileOrFormatWord) {
  struct Case {
    std::string line;
    std::string format;
    ParamMap params;
  };
  // A format word overrides the profile's json and also stays among the parameters, so "vm list
  // format=csv" gives csv in both places. An empty one counts as given: the handler sees "" and
  // not json.
  const Case cases[] = {
      {"vm list state=Running", "json", {{"state", "Running"}}},
      {"vm list format=csv", "csv", {{"format", "csv"}}},
      {"vm list format=", "", {{"format", ""}}},
      {"vm create name=a region_id=r format=text", "text",
       {{"format", "text"}, {"name", "a"}, {"region_id", "r"}}},
  };
  Shell shell = makeShell();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    shell.Execute(c.line);
    EXPECT_EQ(seen.format, c.format);
    EXPECT_EQ(seen.params, c.params);
  }
  // Read afresh for every line: a missing current profile falls back to "table".
  config.CurrentProfile = "gone";
  shell.Execute("vm list");
  EXPECT_EQ(seen.format, "table");
  // Nothing cleared this stream, so it covers all the lines run above.
  EXPECT_EQ(err.str(), "");
}

TEST_F(ShellTest, HandlerErrorIsPrintedOnce) {
  makeShell().Execute("fail");
  EXPECT_EQ(out.str(), "partial");
  EXPECT_EQ(err.str(), "\u2717 request failed: boom\n");
}

TEST_F(ShellTest, RunLoop) {
  // Ten reads, nine of them used. The prompts expected below number six: the first, then one after
  // each of vm list, Exit, set, vm get and login. The blank line, the interrupt and clear do not
  // rebuild it.
  editorLog.reads = {line("  "),       line(" vm list "), interrupt(),  line("clear"),
                     line("Exit"),     line("set profile=work"), line("vm get"),
                     line("login password=x"), line(" exit "), line("vm list")};
  Shell shell = makeShell();
  ASSERT_TRUE(shell.Run());
  // Exit words are matched after trimming but with their case, so " exit " ends the loop and
  // "Exit" is an unknown command. The screen is cleared even though the terminal has no colour.
  EXPECT_EQ(out.str(),
            "Vorn Cloud CLI v1.0.0\n"
            "Type 'help' for commands, Tab for completion, Ctrl-D to exit\n"
            "\n"
            "ran\n"
            "\033[H\033[2J"
            "Type 'help' for available commands\n"
            "\nUsage: vm get [params...]\nParameters:\n  id (required)  VM UUID\n\n"
            "Type 'help' for available commands\n"
            "Goodbye!\n");
  // Three failed lines in a row do not end the loop or change what Run returns.
  EXPECT_EQ(err.str(),
            "\u2717 Unknown command: Exit\n"
            "\u2717 missing required parameters: id\n"
            "\u2717 Unknown command: login password=x\n");
  // Every entered line goes to the history as typed; the history decides what it keeps.
  EXPECT_EQ(editorLog.history,
            (std::vector<std::string>{"  ", " vm list ", "clear", "Exit", "set profile=work", "vm get",
                                      "login password=x", " exit "}));
  // The prompt is rebuilt after each executed line only; the change of profile shows at once.
  EXPECT_EQ(editorLog.prompts, (std::vector<std::string>{"vorn> ", "vorn> ", "vorn> ", "vorn:work> ",
                                                         "vorn:work> ", "vorn:work> "}));
  // Closed exactly once when the loop ends by an exit word.
  EXPECT_EQ(editorLog.closes, 1);
  EXPECT_EQ(editorLog.reads.size(), 1u);  // the line after exit is never read
}

TEST_F(ShellTest, GreetingWarnsWhenSignedOut) {
  struct Case {
    std::string name;
    std::function<void(Config&)> setup;
    bool warned;
  };
  // The last case has a token stored under `default`, but the check looks at the current profile,
  // which does not exist, so the warning appears.
  const Case cases[] = {
      {"signed in", [](Config&) {}, false},
      {"no token", [](Config& c) { c.SetActive({"u", "", "table"}); }, true},
      {"current profile missing", [](Config& c) { c.CurrentProfile = "missing"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, because a setup changes the fixture's config and the next case would
    // inherit it.
    config = DefaultConfig();
    config.SetActive({"u", "tok", "table"});
    c.setup(config);
    out.str("");
    // With no reads the loop ends at once, leaving only the greeting and the farewell to compare.
    editorLog.reads = {};
    ASSERT_TRUE(makeShell().Run());
    std::string warning = c.warned ? "! Not logged in. Run 'login' to authenticate.\n" : "";
    EXPECT_EQ(out.str(),
              "Vorn Cloud CLI v1.0.0\nType 'help' for commands, Tab for completion, Ctrl-D to exit\n" +
                  warning + "\nGoodbye!\n");
  }
}

TEST_F(ShellTest, GreetingInColour) {
  term = Terminal(true, true);
  config.SetActive({"u", "", "table"});
  ASSERT_TRUE(makeShell().Run());
  EXPECT_EQ(out.str(),
            "\033[1mVorn Cloud CLI\033[0m \033[2mv1.0.0\033[0m\n"
            "\033[2mType 'help' for commands, Tab for completion, Ctrl-D to exit\033[0m\n"
            "\033[33m!\033[0m Not logged in. Run 'login' to authenticate.\n\n"
            "\033[2mGoodbye!\033[0m\n");
}

// The editor is made before the greeting is printed, so a failure leaves both streams empty and
// reaches the caller as a returned error with a prefix, not as printed text.
TEST_F(ShellTest, EditorThatCannotStartFailsBeforeAnyOutput) {
  Shell shell = plainShell();
  shell.MakeEditor = [](const EditorSettings&, const Streams&) -> Result<std::unique_ptr<LineEditor>> {
    return Fail("no console");
  };
  auto st = shell.Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text, "initialize line editor: no console");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
}

TEST_F(ShellTest, EditorGetsPromptAndCompletion) {
  EditorSettings got;
  Shell shell = plainShell();
  shell.MakeEditor = [&](const EditorSettings& s, const Streams&) -> Result<std::unique_ptr<LineEditor>> {
    // Copied, so that the settings can still be examined after Run has returned.
    got = s;
    return std::make_unique<FakeEditor>(editorLog);
  };
  ASSERT_TRUE(shell.Run());
  EXPECT_EQ(got.Prompt, "vorn> ");
  EXPECT_EQ(got.HistoryPath, HistoryPath());
  EXPECT_EQ(got.InterruptText, "^C");
  EXPECT_EQ(got.EOFText, "exit");
  EXPECT_TRUE(got.FoldSearchCase);
  // Tab at the line's start offers the registry's groups, then the shell's own words.
  ASSERT_TRUE(got.Complete);
  Completion atStart = got.Complete("", nullptr);
  // Three entries come from the registry and three are the shell's own words. The group vm is
  // offered once for its three commands, with a blank after it.
  ASSERT_EQ(atStart.Listing.size(), 6u);  // fail, set, vm, exit, quit, clear
  EXPECT_EQ(atStart.Listing[2], "vm ");
}

TEST_F(ShellTest, StreamEditorRunsLinesFromInput) {
  in.str("vm list\nvm get id=7\nvm list state=x");  // the last line has no line break
  Shell shell = plainShell();
  shell.MakeEditor = [](const EditorSettings& s, const Streams& io) -> Result<std::unique_ptr<LineEditor>> {
    // The shell passes the real history path; clearing it in a copy keeps the test away from the
    // user's history file.
    EditorSettings memoryOnly = s;
    memoryOnly.HistoryPath.clear();
    return NewStreamLineEditor(memoryOnly, io.In);
  };
  ASSERT_TRUE(shell.Run());
  EXPECT_EQ(seen.calls, 3);
  // Only the last call is kept, and it holds no id from the line before: parameters do not carry
  // over between lines.
  EXPECT_EQ(seen.params, (ParamMap{{"state", "x"}}));
  EXPECT_TRUE(out.str().ends_with("ran\nran\nran\nGoodbye!\n")) << out.str();
}

TEST_F(ShellTest, TheConsoleEditorOnlyWhereTheStreamsSayStandardInputIsOne) {
  // The streams' terminal says standard input is no console: lines come from them, whatever the
  // test process's own standard input is (a terminal, when the tests run at one).
  in.str("vm list\nvm get id=7\n");
  Shell shell = plainShell();
  shell.MakeEditor = [](const EditorSettings& s, const Streams& io) -> Result<std::unique_ptr<LineEditor>> {
    EditorSettings memoryOnly = s;
    memoryOnly.HistoryPath.clear();
    // Passes all the streams and not just the input, since the choice of editor depends on their
    // terminal.
    return NewLineEditor(memoryOnly, io);
  };
  ASSERT_TRUE(shell.Run());
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.params, (ParamMap{{"id", "7"}}));
}

}  // namespace
}  // namespace vorn
