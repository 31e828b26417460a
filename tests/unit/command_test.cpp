#include <gtest/gtest.h>

#include <sstream>

#include "app.h"
#include "api/client.h"
#include "commands/command.h"
#include "config/config.h"
#include "render/console.h"

namespace vorn {
namespace {

Command cmd(std::string group, std::string name, std::vector<Param> params = {}) {
  return Command{std::move(group), std::move(name), "desc", std::move(params), {},
                 [](CmdContext&) -> Status { return {}; }};
}

/// The groups and commands that resolution examples need, shaped like the real ones.
Registry exampleRegistry() {
  Registry r;
  r.Register(cmd("vm", "list", {{"state", false, ""}}));
  r.Register(cmd("vm", "get", {{"id", true, "VM UUID"}}));
  r.Register(cmd("login", ""));
  r.Register(cmd("set", "", {{"url", false, ""}, {"output", false, ""}, {"profile", false, ""}}));
  r.Register(cmd("help", ""));
  return r;
}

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
    if (c.command.empty()) {
      EXPECT_FALSE(res.has_value());
      continue;
    }
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->command->Group + " " + res->command->Name, c.command);
    EXPECT_EQ(ParseArgs(res->paramWords), c.params);
  }
}

TEST(ParseArgs, SplitsAtFirstEqualsAndSkipsOthers) {
  std::vector<std::string> words{"a=b=c", "=x", "x", "k=1", "k=2", "empty=", "sp=a b"};
  ParamMap want{{"a", "b=c"}, {"k", "2"}, {"empty", ""}, {"sp", "a b"}};
  EXPECT_EQ(ParseArgs(words), want);
}

TEST(ValidateParams, NamesMissingInDeclaredOrder) {
  Command c = cmd("x", "y", {{"id", true, ""}, {"opt", false, ""}, {"name", true, ""}});
  EXPECT_EQ(ValidateParams(c, {}).error().text, "missing required parameters: id, name");
  EXPECT_EQ(ValidateParams(c, {{"name", "n"}}).error().text, "missing required parameters: id");
  EXPECT_TRUE(ValidateParams(c, {{"id", ""}, {"name", ""}}).has_value()) << "empty values count as present";
}

TEST(Registry, OrdersGroupsAndCommandsByBytes) {
  Registry r;
  r.Register(cmd("vm", "billing"));
  r.Register(cmd("vm", "backups"));
  r.Register(cmd("vm", "Zeta"));
  EXPECT_EQ(r.Groups(), std::vector<std::string>{"vm"});
  r.Register(cmd("backup", "list"));
  EXPECT_EQ(r.Groups(), (std::vector<std::string>{"backup", "vm"}));
  std::vector<std::string> names;
  for (const Command* c : r.Commands("vm")) names.push_back(c->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "backups", "billing"}));
  EXPECT_TRUE(r.Commands("nope").empty());

  // Re-registering replaces without adding a group twice.
  Command replacement = cmd("vm", "backups");
  replacement.Desc = "new";
  r.Register(replacement);
  EXPECT_EQ(r.Get("vm", "backups")->Desc, "new");
  EXPECT_EQ(r.Groups().size(), 2u);
  EXPECT_EQ(r.Get("vm", "nothing"), nullptr);
}

TEST(FilterFlags, RewritesOnlyExactHelpFlags) {
  EXPECT_EQ(filterFlags({"vm", "-h", "--help", "--helpx", "-H", "h"}),
            (std::vector<std::string>{"vm", "help", "help", "--helpx", "-H", "h"}));
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { SetConsoleSwitches(false, false); }

  int dispatch(const std::string& line) {
    auto words = split(line);
    Streams io{in, out, err};
    return DispatchOneShot(registry, config, client, words, io);
  }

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
  const Case cases[] = {
      {"vm list format=json state=x", "json", {{"state", "x"}}},
      {"vm list format=", "", {}},
      {"vm list --format=json", "csv", {{"--format", "json"}}},
  };
  ParamMap gotParams;
  std::string gotFormat;
  registry.Register(Command{"vm", "list", "", {}, {}, [&](CmdContext& ctx) -> Status {
                              gotParams = ctx.Params;
                              gotFormat = ctx.Format;
                              return {};
                            }});
  config.SetActive(Profile{"u", "", "csv"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(dispatch(c.line), 0);
    EXPECT_EQ(gotFormat, c.format);
    EXPECT_EQ(gotParams, c.params);
  }
}

TEST_F(DispatchTest, HandlerErrorIsPrintedOnceAfterItsOutput) {
  registry.Register(Command{"x", "", "", {}, {}, [](CmdContext& ctx) -> Status {
                              ctx.out << "partial\n";
                              return Fail("boom");
                            }});
  EXPECT_EQ(dispatch("x"), 1);
  EXPECT_EQ(out.str(), "partial\n");
  EXPECT_EQ(err.str(), "\u2717 boom\n");
}

TEST(DefaultRegistry, HelpIsNamelessAndReadsTheRegistryWhenRun) {
  auto registry = BuildDefaultRegistry();
  const Command* help = registry->Get("help", "");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->Desc, "Show help information");
  registry->Register(cmd("zz", "late"));
  std::ostringstream out;
  std::istringstream in;
  Config config = DefaultConfig();
  Client client = NewClient("", "");
  SetConsoleSwitches(false, false);
  CmdContext ctx{client, config, {}, "json", out, in};
  ASSERT_TRUE(help->Run(ctx));
  EXPECT_NE(out.str().find("\n  ZZ\n  zz late                     desc\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace vorn
