// The real binary as a user runs it: version words, help in a pipe, unknown commands, bad configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "http_recorder.h"
#include "child_process.h"

namespace vorn::test {
namespace {

class CliTest : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& args) { return RunVorn(args, home.Path()); }
  TempHome home;
};

TEST_F(CliTest, VersionWordsOnlyAsFirstWord) {
  for (auto args : std::vector<std::vector<std::string>>{{"version"}, {"--version"}, {"-v"}, {"version", "extra"}}) {
    auto r = run(args);
    EXPECT_EQ(r.Out, "vorn 1.0.0\n");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Status, 0);
  }
  auto r = run({"list", "version"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "\u2717 Unknown command: list version\n");
  EXPECT_EQ(r.Out, "Run 'vorn help' for available commands\n");
}

// The help text itself, its flags and group listings are checked in process (unit/command_test);
// here the binary in a pipe: no colour, and the paths under the HOME it was given.
TEST_F(CliTest, HelpInAPipe) {
  auto help = run({"help"});
  ASSERT_EQ(help.Status, 0);
  EXPECT_EQ(help.Err, "");
  EXPECT_EQ(help.Out.rfind("Vorn Cloud CLI \u2014 Interactive cloud management tool\n\nUSAGE\n", 0), 0u);
  EXPECT_EQ(help.Out.find('\033'), std::string::npos) << "no colour in a pipe";
  EXPECT_NE(help.Out.find("\nCONFIG\n  Config: " + home.Path() + "/.vorn/config\n  History: " + home.Path() +
                          "/.vorn/history\n\n"),
            std::string::npos);
  EXPECT_EQ(run({"--help"}).Out, help.Out);
  size_t vm = help.Out.find("\n  VM\n") + 1;
  auto group = run({"vm", "-h"});
  EXPECT_EQ(group.Status, 0);
  EXPECT_EQ(group.Out, help.Out.substr(vm, help.Out.find("\n\n", vm) + 1 - vm));
}

// A word that is not key=value is most often the rest of a value the user's shell split: it is
// refused before anything is sent. Commands that take words, and the help flags, keep them.
TEST_F(CliTest, StrayWordsAreRefusedBeforeAnythingIsSent) {
  HttpRecorder server;
  home.WriteConfig(server.URL(), "tok");
  const std::string saved = home.ReadConfig();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  auto stray = [](const std::string& word) {
    return "\u2717 unexpected word \"" + word +
           "\": parameters are key=value, and a value with blanks needs quotes (key=\"two words\")\n";
  };
  const Case cases[] = {
      {{"ticket", "create", "subject=Server", "down", "message=It"}, 1, stray("down")},
      {{"set", "output=json", "now"}, 1, stray("now")},
      {{"login", "bob"}, 1, stray("bob")},
      {{"vm", "list", "=Running"}, 1, stray("=Running")},
      {{"vm", "get", "id=1", "two words"}, 1, stray("two words")},
      {{"help", "vm"}, 0, ""},
      {{"vm", "list", "-h"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto r = run(c.args);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Err, c.err);
    if (c.status != 0) {
      EXPECT_NE(r.Out.find("\nUsage: vorn " + c.args[0]), std::string::npos) << r.Out;
    }
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(home.ReadConfig(), saved);
}

// Habits from other tools, through the binary: each line is refused with the word vorn wanted,
// nothing is sent and nothing is saved.
TEST_F(CliTest, OtherToolsHabitsGetTheRightWord) {
  HttpRecorder server;
  home.WriteConfig(server.URL(), "tok");
  const std::string saved = home.ReadConfig();
  const std::string noDashes = "vorn's parameters are key=value words without dashes";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string outStart;
  };
  const Case cases[] = {
      {{"vm", "list", "sttae=Running"}, "\u2717 unknown parameter \"sttae\" for vm list; did you mean state=?\n",
       "\nUsage: vorn vm list [params...]\n"},
      {{"vm", "list", "-o", "json"},
       "\u2717 unexpected word \"-o\": parameters are key=value, and a value with blanks needs quotes "
       "(key=\"two words\")\n" + noDashes + ", as in format=json\n",
       "\nUsage: vorn vm list [params...]\n"},
      {{"ssh-key", "delete", "id=k1", "--dry-run=true"},
       "\u2717 unknown parameter \"--dry-run\" for ssh-key delete\n" + noDashes + " (the usage below lists them)\n",
       "\nUsage: vorn ssh-key delete [params...]\n"},
      {{"vm", "lst"}, "\u2717 Unknown command: vm lst\n",
       "Run 'vorn help' for available commands\nDid you mean 'vorn vm list'?\n"},
      {{"vm"}, "\u2717 Unknown command: vm\n", "Run 'vorn help' for available commands\n\n  VM\n  vm backups "},
      {{"set", "url=notaurl"},
       "\u2717 invalid API URL \"notaurl\": it starts with http:// or https:// and a host, as in "
       "https://api.example.com\n",
       ""},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    SCOPED_TRACE(r.Out);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, c.err);
    EXPECT_TRUE(r.Out.starts_with(c.outStart));
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(home.ReadConfig(), saved);
}

// A first run: no configuration, so the built-in URL, here swapped for a loopback port that
// refuses connections. The error says what to do; once the user has set a URL of their own,
// the error is left alone.
TEST_F(CliTest, AFirstRunThatReachesNoServerSaysHowToSetTheURL) {
  const std::string builtIn = "http://127.0.0.1:1";
  ProcessOptions options;
  options.Home = home.Path();
  options.ExtraEnv = {"VORN_TEST_DEFAULT_URL=" + builtIn};
  auto r = RunProcess({"vm", "list"}, options);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_TRUE(r.Err.starts_with("\u2717 request failed: ")) << r.Err;
  const std::string hint = "the API URL is still the built-in default, " + builtIn + "; set yours with: ";
  EXPECT_TRUE(r.Err.ends_with("\n" + hint + "vorn set url=https://\u2026\n")) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 2) << r.Err;

  options.Input = "vm list\n";
  r = RunProcess({}, options);
  EXPECT_TRUE(r.Err.ends_with("\n" + hint + "set url=https://\u2026\n")) << r.Err;

  r = RunProcess({"set", "url=http://127.0.0.1:1/api"}, options);
  ASSERT_EQ(r.Status, 0) << r.Err;
  r = RunProcess({"vm", "list"}, options);
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(r.Err.starts_with("\u2717 request failed: ")) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
}

TEST_F(CliTest, BrokenConfigurationStopsEveryUseAndIsLeftAlone) {
  struct Case {
    std::string content;
    std::string errPrefix;
  };
  // What is wrong and where, in the program's own words.
  const Case cases[] = {
      {"", "\u2717 Load config: parse config: unexpected end of input at line 1, column 1\n"},
      {"not json", "\u2717 Load config: parse config: invalid literal at line 1, column 1\n"},
      {"{\"profiles\":{}} trailing", "\u2717 Load config: parse config: unexpected text after the value at line 1, column 17\n"},
      {"{\"profiles\":{\"default\":{\"url\":5}}}",
       "\u2717 Load config: parse config: cannot decode number into string field \"url\"\n"},
      {"{\n  \"current_profile\": \"work\",\n}",
       "\u2717 Load config: parse config: expected an object key in double quotes at line 3, column 1\n"},
      {"{\"current_profile\": \"w\xe9rk\"}",
       "\u2717 Load config: parse config: invalid UTF-8 in a string at line 1, column 23\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    home.WriteConfigText(c.content);
    for (auto args : std::vector<std::vector<std::string>>{{"version"}, {"help"}, {}}) {
      auto r = run(args);
      EXPECT_EQ(r.Status, 1);
      EXPECT_EQ(r.Out, "");
      // The file is named, so the user knows which one to mend.
      std::string want = c.errPrefix;
      want.insert(want.find("parse config: ") + 14, home.ConfigPath() + ": ");
      EXPECT_EQ(r.Err.rfind(want, 0), 0u) << r.Err;
      EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
    EXPECT_EQ(home.ReadConfig(), c.content);
  }
}

TEST_F(CliTest, UnreadableConfigurationIsAReadError) {
  std::filesystem::create_directories(home.ConfigPath());
  auto r = run({"version"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err.rfind("\u2717 Load config: read config: ", 0), 0u) << r.Err;
}

}  // namespace
}  // namespace vorn::test
