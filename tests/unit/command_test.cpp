/*
 * These tests follow a line of words through the command layer: Resolve picks a command, ParseArgs
 * turns the remaining words into a map, ValidateParams checks it, and Dispatch does the whole job
 * and prints the outcome. The first tests call those steps directly on small registries built from
 * do-nothing commands. The DispatchTest fixture then runs Dispatch against string streams, so
 * output, errors and what a handler received can be compared exactly, in both command-line and
 * shell mode. The last tests run the default registry in process, against scripted server replies
 * or a temporary home directory.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "base/text.h"
#include "commands/dispatch.h"
#include "api/client.h"
#include "commands/command.h"
#include "commands/help.h"
#include "config/config.h"
#include "render/console.h"
#include "command_store.h"
#include "in_process.h"
#include "request_case.h"

namespace vorn {
namespace {

/// Keeps the commands the tests make for as long as the program runs.
test::CommandStore kept;

// Builds a command whose handler does nothing and succeeds. The returned reference points into
// kept, so it stays valid after the calling test's locals are gone.
const Command& cmd(std::string_view group, std::string_view name, std::vector<Param> params = {}) {
  return kept.Add({group, name, "desc", params, [](const Command&, CmdContext&) -> Status { return {}; }});
}

/// The groups and commands that resolution examples need, shaped like the real ones.
Registry exampleRegistry() {
  // login, set and help have an empty name, so the group word alone selects them. vm has no such
  // command, which is what makes a bare "vm" resolve to nothing.
  Registry r;
  r.Register(cmd("vm", "list", {{"state", false, ""}}));
  r.Register(cmd("vm", "get", {{"id", true, "VM UUID"}}));
  r.Register(cmd("login", ""));
  r.Register(cmd("set", "", {{"url", false, ""}, {"output", false, ""}, {"profile", false, ""}}));
  r.Register(cmd("help", ""));
  return r;
}

// Splits on runs of whitespace, so "vm  nope   id=1" gives the three words vm, nope and id=1 and
// the original spacing is lost.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(Resolve, ExamplesTable) {
  struct Case {
    std::string words;
    std::string command;  // "group name", or empty for none
    ParamMap params;
  };
  // A word without an equals sign after the command is dropped from the map: "extra" in the second
  // case, and both "profile" and "work" in "set profile work". Matching is case-sensitive, so "VM
  // list" and "vm List" find nothing.
  const Case cases[] = {
      {"vm list state=Running", "vm list", {{"state", "Running"}}},
      {"vm list extra id=7", "vm list", {{"id", "7"}}},
      {"vm", "", {}},
      {"vm state=Running", "", {}},
      {"vm foo id=7", "", {}},
      {"login", "login ", {}},
      {"set output=json", "set ", {{"output", "json"}}},
      {"set profile work", "set ", {}},
      {"help vm", "help ", {}},
      {"VM list", "", {}},
      {"vm List", "", {}},
  };
  Registry r = exampleRegistry();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    auto words = split(c.words);
    auto res = Resolve(r, words);
    // The continue matters as well as the check: the lines below dereference the result, which is
    // empty in these cases.
    if (c.command.empty()) {
      EXPECT_FALSE(res.has_value());
      continue;
    }
    ASSERT_TRUE(res.has_value());
    // A nameless command leaves a trailing space here, which is why the table spells it "login "
    // and not "login".
    EXPECT_EQ(std::string(res->Command->Group) + " " + std::string(res->Command->Name), c.command);
    EXPECT_EQ(ParseArgs(res->ParamWords), c.params);
  }
}

TEST(ParseArgs, SplitsAtFirstEqualsAndSkipsOthers) {
  // "a=b=c" splits at the first equals sign into a and "b=c". "=x" has no key and "x" has no
  // equals sign, so both vanish; the later k=2 replaces k=1; "empty=" stays as a key with an empty
  // value.
  std::vector<std::string> words{"a=b=c", "=x", "x", "k=1", "k=2", "empty=", "sp=a b"};
  ParamMap want{{"a", "b=c"}, {"k", "2"}, {"empty", ""}, {"sp", "a b"}};
  EXPECT_EQ(ParseArgs(words), want);
}

TEST(ValidateParams, NamesMissingInDeclaredOrder) {
  // The optional parameter sits between the two required ones, so the expected "id, name" also
  // shows that it is passed over without disturbing the order.
  const Command& c = cmd("x", "y", {{"id", true, ""}, {"opt", false, ""}, {"name", true, ""}});
  EXPECT_EQ(ValidateParams(c, {}).error().Text, "missing required parameters: id, name");
  EXPECT_EQ(ValidateParams(c, {{"name", "n"}}).error().Text, "missing required parameters: id");
  EXPECT_TRUE(ValidateParams(c, {{"id", ""}, {"name", ""}}).has_value()) << "empty values count as present";
}

TEST(Registry, OrdersGroupsAndCommandsByBytes) {
  Registry r;
  r.Register(cmd("vm", "billing"));
  r.Register(cmd("vm", "backups"));
  r.Register(cmd("vm", "Zeta"));
  // Three commands registered under vm still give one group.
  EXPECT_EQ(r.Groups(), std::vector<std::string>{"vm"});
  r.Register(cmd("backup", "list"));
  EXPECT_EQ(r.Groups(), (std::vector<std::string>{"backup", "vm"}));
  std::vector<std::string> names;
  for (const Command* c : r.Commands("vm")) names.emplace_back(c->Name);
  // Upper case sorts before lower case in byte order ('Z' is 0x5A, 'b' is 0x62), so Zeta comes
  // first although it was registered last.
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "backups", "billing"}));
  EXPECT_TRUE(r.Commands("nope").empty());

  // Re-registering replaces without adding a group twice.
  Command replacement = cmd("vm", "backups");
  // This changes a copy, so the command first registered as "vm backups" keeps its old
  // description. The new text can therefore come from Get only if the second registration took the
  // first one's place.
  replacement.Desc = "new";
  r.Register(kept.Add(replacement));
  EXPECT_EQ(r.Get("vm", "backups")->Desc, "new");
  EXPECT_EQ(r.Groups().size(), 2u);
  EXPECT_EQ(r.Get("vm", "nothing"), nullptr);
}

TEST(FilterFlags, RewritesOnlyExactHelpFlags) {
  // The flag is replaced where it stands and the word count stays the same. A longer word that
  // merely begins with the flag, or the same letter in upper case, passes through.
  EXPECT_EQ(FilterFlags({"vm", "-h", "--help", "--helpx", "-H", "h"}),
            (std::vector<std::string>{"vm", "help", "help", "--helpx", "-H", "h"}));
}

// Members are destroyed in reverse order of declaration, so the commands held by store outlive the
// registry. The handlers registered in these tests do not use the client, so its address is never
// contacted through them.
class DispatchTest : public ::testing::Test {
 protected:
  // Runs one line in command-line mode and turns the result into an exit status, 0 for success. It
  // does not empty out and err, so a test that compares text after several calls must clear them
  // itself.
  int dispatch(const std::string& line) {
    auto words = split(line);
    Streams io{in, out, err, Terminal()};
    return Dispatch(Program{registry, config, client, io}, words, kCommandLine) ? 0 : 1;
  }

  test::CommandStore store;
  Registry registry;
  Config config = DefaultConfig();
  Client client = NewClient("http://127.0.0.1:1", "");
  std::istringstream in;
  std::ostringstream out, err;
  std::optional<CmdContext> seen;
};

TEST_F(DispatchTest, MissingParameterPrintsErrorAndUsage) {
  registry.Register(cmd("vm", "get", {{"id", true, "VM UUID"}, {"verbose", false, "More detail"}}));
  EXPECT_EQ(dispatch("vm get"), 1);
  // The error goes to standard error while the usage text goes to standard output, so the two are
  // checked separately.
  EXPECT_EQ(err.str(), "\u2717 missing required parameters: id\n");
  EXPECT_EQ(out.str(),
            "\nUsage: vorn vm get [params...]\nParameters:\n  id (required)  VM UUID\n"
            "  verbose  More detail\n\n");
}

TEST_F(DispatchTest, UnknownCommandJoinsWordsAndHints) {
  EXPECT_EQ(dispatch("vm foo id=7"), 1);
  EXPECT_EQ(err.str(), "\u2717 Unknown command: vm foo id=7\n");
  EXPECT_EQ(out.str(), "Run 'vorn help' for available commands\n");
}

TEST_F(DispatchTest, FormatParameterIsTakenOutOfTheMap) {
  struct Case {
    std::string line;
    std::string format;
    ParamMap params;
  };
  // "format=" is an explicit choice of the empty format: the handler gets "" and not the profile's
  // "csv". In both cases the key is gone from the map by the time the handler runs.
  const Case cases[] = {
      {"vm list format=json state=x", "json", {{"state", "x"}}},
      {"vm list format=", "", {}},
  };
  ParamMap gotParams;
  std::string gotFormat;
  const Param listParams[] = {{"state", false, "Filter by state"}};
  // The handler captures locals of this test by reference, so it may run only while the test body
  // is active.
  registry.Register(store.Add({"vm", "list", "", listParams}, [&](CmdContext& ctx) -> Status {
    gotParams = ctx.Params;
    gotFormat = ctx.Format;
    return {};
  }));
  config.SetActive(Profile{"u", "", "csv"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(dispatch(c.line), 0);
    EXPECT_EQ(gotFormat, c.format);
    EXPECT_EQ(gotParams, c.params);
  }
}

TEST_F(DispatchTest, HandlerErrorIsPrintedOnceAfterItsOutput) {
  registry.Register(store.Add({"x", "", ""}, [](CmdContext& ctx) -> Status {
    ctx.IO.Out << "partial\n";
    return Fail("boom");
  }));
  EXPECT_EQ(dispatch("x"), 1);
  // What the handler wrote before failing is kept, and the failure adds nothing to standard
  // output.
  EXPECT_EQ(out.str(), "partial\n");
  EXPECT_EQ(err.str(), "\u2717 boom\n");
}

// A request that reached no server while the profile still has the built-in URL: the error,
// then how to set the URL. Any other failure, or another URL, gets the error alone.
TEST_F(DispatchTest, UnreachableBuiltInURLSaysHowToSetOne) {
  struct Case {
    std::string name;
    std::string url;  ///< the profile's; empty: no profile, the built-in default
    Error error;
    std::string err;
  };
  const std::string failed = "\u2717 request failed: Could not resolve host\n";
  const std::string hint = "the API URL is still the built-in default, " + DefaultAPIURL() + "; set yours with: ";
  const Error unreachable = FailUnreachable("request failed: Could not resolve host").error();
  // The hint depends on the kind of error and not on its wording: the time-out text also starts
  // with "request failed" but is a plain Error, so it gets no hint. A trailing slash on the stored
  // URL still counts as the built-in default, and Wrap adds its phrase without hiding the
  // unreachable cause.
  const Case cases[] = {
      {"no profile", "", unreachable, failed + hint + "vorn set url=https://\u2026\n"},
      {"the default stored with a slash", DefaultAPIURL() + "/", unreachable, failed + hint + "vorn set url=https://\u2026\n"},
      {"a context phrase keeps the cause", "", Wrap("could not check the token", unreachable).error(),
       "\u2717 could not check the token: request failed: Could not resolve host\n" + hint +
           "vorn set url=https://\u2026\n"},
      {"a URL of the user's", "http://127.0.0.1:1", unreachable, failed},
      {"a server that answered", "", Error{"unauthenticated: please login with 'vorn login'", 401},
       "\u2717 unauthenticated: please login with 'vorn login'\n"},
      {"a time-out", "", Error{"request failed: Timeout was reached"}, "\u2717 request failed: Timeout was reached\n"},
  };
  // The handler reads this by reference when it runs, so a single registration serves all the
  // cases as long as the value is set before each dispatch.
  Error returned;
  registry.Register(store.Add({"vm", "list", ""}, [&](CmdContext&) -> Status { return std::unexpected(returned); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting again from the defaults keeps a profile set by an earlier case from reaching the
    // next one, where an empty url must mean that no profile was set.
    config = DefaultConfig();
    if (!c.url.empty()) config.SetActive(Profile{c.url, "", "table"});
    returned = c.error;
    out.str("");
    err.str("");
    EXPECT_EQ(dispatch("vm list"), 1);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(out.str(), "");
    err.str("");
    Streams io{in, out, err, Terminal()};
    EXPECT_FALSE(Dispatch(Program{registry, config, client, io}, SplitFields("vm list"), kShellLine));
    std::string inShell = c.err;
    // Inside the shell the program name is not typed, so the five characters of "vorn " are cut
    // and "vorn set url=" becomes "set url=". Searching for the longer phrase leaves the "vorn
    // login" advice as it is, since that text is the same in both modes.
    if (auto at = inShell.find("vorn set url="); at != std::string::npos) inShell.erase(at, 5);
    EXPECT_EQ(err.str(), inShell);
  }
}

// The same line through the dispatcher in its two modes: only the differences the command line
// and the shell are known for may show (help flags, the format parameter, the unknown-command
// and usage texts and their colour).
TEST_F(DispatchTest, CommandLineAndShellDifferOnlyWhereTheyShould) {
  // Empty format and params mean that no recording handler ran, because both are cleared before
  // each run.
  struct Mode {
    bool ok = true;
    std::string out, err, format;
    ParamMap params;
  };
  struct Case {
    std::string line;
    bool colour;
    Mode commandLine, shell;
  };
  // The tail of the usage text that both modes share when the shell has no colour. The command
  // line prints it plain even on a colour terminal.
  const std::string usagePlain = "\nParameters:\n  id (required)  VM UUID\n\n";
  // The differences by case: the shell leaves format in the map as well as applying it, where the
  // command line removes it. For an unknown command the shell repeats the line with its original
  // spacing, while the command line joins the words with single spaces. With colour on, the
  // command line colours just the error mark, and the shell also colours the hint and the usage.
  // "-h" runs help on the command line but is an unknown command in the shell.
  const Case cases[] = {
      {"vm list format=json state=x", false,
       {true, "", "", "json", {{"state", "x"}}},
       {true, "", "", "json", {{"format", "json"}, {"state", "x"}}}},
      {"vm list state=x", false, {true, "", "", "csv", {{"state", "x"}}}, {true, "", "", "csv", {{"state", "x"}}}},
      {"vm  nope   id=1", false,
       {false, "Run 'vorn help' for available commands\n", "\u2717 Unknown command: vm nope id=1\n", "", {}},
       {false, "Type 'help' for available commands\n", "\u2717 Unknown command: vm  nope   id=1\n", "", {}}},
      {"vm nope", true,
       {false, "Run 'vorn help' for available commands\n", "\033[31m\u2717\033[0m Unknown command: vm nope\n", "", {}},
       {false, "\033[2mType 'help' for available commands\033[0m\n",
        "\033[31m\u2717\033[0m Unknown command: vm nope\n", "", {}}},
      {"vm get", false,
       {false, "\nUsage: vorn vm get [params...]" + usagePlain, "\u2717 missing required parameters: id\n", "", {}},
       {false, "\nUsage: vm get [params...]" + usagePlain, "\u2717 missing required parameters: id\n", "", {}}},
      {"vm get", true,
       {false, "\nUsage: vorn vm get [params...]" + usagePlain,
        "\033[31m\u2717\033[0m missing required parameters: id\n", "", {}},
       {false,
        "\n\033[2mUsage\033[0m: \033[36mvm get\033[0m \033[2m[params...]\033[0m\n\033[2mParameters:\033[0m\n"
        "  \033[36mid\033[0m\033[31m (required)\033[0m  \033[2mVM UUID\033[0m\n\n",
        "\033[31m\u2717\033[0m missing required parameters: id\n", "", {}}},
      {"-h", false, {true, "help ran\n", "", "", {}},
       {false, "Type 'help' for available commands\n", "\u2717 Unknown command: -h\n", "", {}}},
  };
  ParamMap gotParams;
  std::string gotFormat;
  auto record = [&](CmdContext& ctx) -> Status {
    gotParams = ctx.Params;
    gotFormat = ctx.Format;
    return {};
  };
  const Param getParams[] = {{"id", true, "VM UUID"}};
  const Param listParams[] = {{"state", false, "Filter by state"}};
  registry.Register(store.Add({"vm", "list", "", listParams}, record));
  registry.Register(store.Add({"vm", "get", "", getParams}, record));
  // This handler does not record anything, so the "-h" case expects an empty format even though
  // the profile says csv.
  registry.Register(store.Add({"help", "", ""}, [](CmdContext& ctx) -> Status {
    ctx.IO.Out << "help ran\n";
    return {};
  }));
  // Gives lines without a format parameter something to fall back on: "vm list state=x" must reach
  // the handler with csv in both modes.
  config.SetActive(Profile{"u", "", "csv"});
  for (const Case& c : cases) {
    for (bool shell : {false, true}) {
      SCOPED_TRACE(c.line + (shell ? " in the shell" : " on the command line") + (c.colour ? ", colour" : ""));
      const Mode& want = shell ? c.shell : c.commandLine;
      out.str("");
      err.str("");
      // A dispatch that fails before its handler leaves these untouched, so values from the
      // previous run would otherwise be compared again.
      gotParams.clear();
      gotFormat.clear();
      Streams io{in, out, err, c.colour ? Terminal(true, true) : Terminal()};
      Program program{registry, config, client, io};
      // The shell call also passes the unsplit line, since the spacing wanted in its
      // unknown-command message cannot be rebuilt from the words.
      bool ok = shell ? Dispatch(program, SplitFields(c.line), kShellLine, c.line)
                      : Dispatch(program, split(c.line), kCommandLine);
      EXPECT_EQ(ok, want.ok);
      EXPECT_EQ(out.str(), want.out);
      EXPECT_EQ(err.str(), want.err);
      EXPECT_EQ(gotFormat, want.format);
      EXPECT_EQ(gotParams, want.params);
    }
  }
}

TEST(DefaultRegistry, HelpIsNamelessAndReadsTheRegistryWhenRun) {
  Registry registry = BuildDefaultRegistry();
  const Command* help = registry.Get("help", "");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->Desc, "Show help information");
  // Registered after help was looked up, so it can appear in the output only if the handler reads
  // the registry from its context at run time.
  registry.Register(cmd("zz", "late"));
  std::ostringstream out;
  std::istringstream in;
  Config config = DefaultConfig();
  Client client = NewClient("", "");
  // Output and errors share one stream here, so the text printed on a failed check shows both.
  Streams io{in, out, out, Terminal()};
  CmdContext ctx{client, config, {}, "json", io, registry};
  // Calls the handler directly, without the dispatcher, so the context has to be filled in by
  // hand, including the registry that help lists.
  ASSERT_TRUE(help->Run(*help, ctx));
  EXPECT_NE(out.str().find("\n  ZZ\n  zz late                     desc\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace vorn

// ---- The default registry through the one-shot dispatcher, in process ----------------------

namespace vorn::test {
namespace {

// An error reply, whatever its shape, is one line on standard error and status 1.
TEST(CommandsTest, ServerErrorsAreOneLineAndStatusOne) {
  // The server's message is shown alone when there is one; without it the status code stands in,
  // followed by the body if that is not JSON. Validation errors are appended exactly as received,
  // down to the space after the colon. A 401 is replaced by the login advice whatever the server
  // said. The ticket body has its keys in alphabetical order although subject was given first.
  const std::vector<RequestCase> cases = {
      {"envelope message", {"vm", "get", "id=x"}, ScriptedReply(404, R"({"message":"Not found"})"),
       "GET", "/api/virtual-machines/x", "", "", "\u2717 Not found\n", 1},
      {"no message", {"vm", "get", "id=x"}, ScriptedReply(404, R"({"success":false})"), "GET",
       "/api/virtual-machines/x", "", "", "\u2717 HTTP 404\n", 1},
      {"validation errors verbatim", {"ticket", "create", "subject=s", "message=m"},
       ScriptedReply(422, R"({"message":"Validation failed","errors":{"subject": ["taken"]}})"),
       "POST", "/api/tickets", R"({"message":"m","subject":"s"})", "",
       "\u2717 Validation failed \u2014 {\"subject\": [\"taken\"]}\n", 1},
      {"refused token", {"profile"}, ScriptedReply(401, R"({"message":"Unauthenticated."})"), "GET",
       "/api/user", "", "", "\u2717 unauthenticated: please login with 'vorn login'\n", 1},
      {"not an envelope", {"vm", "list"}, ScriptedReply(500, "<html>oops</html>", "text/html"), "GET", "/api/virtual-machines", "", "",
       "\u2717 HTTP 500: <html>oops</html>\n", 1},
  };
  for (const auto& c : cases) CheckRequestCase(c);
}

// home must be declared before vorn, because vorn is constructed from its path.
class HelpTest : public ::testing::Test {
 protected:
  TempHome home;
  InProcessVorn vorn{home.Path()};
};

TEST_F(HelpTest, FlagsAndWordsPrintTheSameText) {
  auto help = vorn.Run({"help"});
  ASSERT_EQ(help.Status, 0);
  EXPECT_EQ(help.Err, "");
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the banner.
  EXPECT_EQ(help.Out.rfind("Vorn Cloud CLI \u2014 Interactive cloud management tool\n\nUSAGE\n", 0), 0u);
  EXPECT_EQ(help.Out.find('\033'), std::string::npos) << "no colour without a console";
  EXPECT_NE(help.Out.find("\nCONFIG\n  Config: " + NativePath(home.Path() + "/.vorn/config") + "\n  History: " +
                          NativePath(home.Path() + "/.vorn/history") + "\n\n"),
            std::string::npos);
  EXPECT_EQ(help.Out.substr(help.Out.size() - 2), "\n\n");
  // help is itself a registered command, but it must not get a section of its own in the listing.
  EXPECT_EQ(help.Out.find("\n  HELP\n"), std::string::npos);
  // Words after help do not narrow the output: "help vm" prints the full text, unlike "vm -h",
  // which lists one group.
  for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help", "vm"}, {"help", "format=json"}}) {
    auto r = vorn.Run(args);
    EXPECT_EQ(r.Out, help.Out);
    EXPECT_EQ(r.Status, 0);
  }
}

TEST_F(HelpTest, ListsEveryGroupExactly) {
  // The golden file was written with HOME=/HOME.
  std::string want = ReadFileOrEmpty(std::string(VORN_SOURCE_DIR) + "/tests/unit/golden/help.txt");
  ASSERT_FALSE(want.empty());
  // Puts this run's temporary home in place of the recorded one, so that the rest can be compared
  // byte for byte. The 5 is the length of "/HOME": for "/.vorn/config", which has 13 characters,
  // 18 are replaced.
  for (std::string file : {"/.vorn/config", "/.vorn/history"}) {
    size_t pos = want.find("/HOME" + file);
    ASSERT_NE(pos, std::string::npos) << file;
    want.replace(pos, 5 + file.size(), NativePath(home.Path() + file));
  }
  EXPECT_EQ(vorn.Run({"help"}).Out, want);
}

// A group word with a help flag lists the group as the help text does; other words after the
// group keep the unknown-command error.
TEST_F(HelpTest, GroupWithHelpFlagListsItsCommands) {
  std::string help = vorn.Run({"help"}).Out;
  for (std::string group : {"vm", "ticket"}) {
    std::string upper = group;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and char may be signed.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The search includes the newline before the heading so that it matches a whole line; adding 1
    // then starts the section at the heading's indent.
    size_t start = help.find("\n  " + upper + "\n") + 1;
    // The section keeps the newline that ends its last line and drops the one that makes the blank
    // line. With start at 100 and the blank line found at 180, the length is 81, covering
    // positions 100 to 180.
    std::string section = help.substr(start, help.find("\n\n", start) + 1 - start);
    for (std::string flag : {"-h", "--help"}) {
      auto r = vorn.Run({group, flag});
      EXPECT_EQ(r.Status, 0) << group << " " << flag;
      EXPECT_EQ(r.Err, "");
      EXPECT_EQ(r.Out, section) << group << " " << flag;
    }
  }
  auto r = vorn.Run({"vm", "foo", "-h"});
  EXPECT_EQ(r.Status, 1);
  // The message says "help" where "-h" was typed, because the flag is rewritten before the command
  // is looked up.
  EXPECT_EQ(r.Err, "\u2717 Unknown command: vm foo help\n");
  EXPECT_EQ(r.Out, "Run 'vorn help' for available commands\n");
}

}  // namespace
}  // namespace vorn::test
