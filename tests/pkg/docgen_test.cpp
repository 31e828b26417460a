// The generator's escaping and name checks; the generated files themselves are driven in
// their real programs by packaging_test.sh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_store.h"
#include "commands/live_ids.h"
#include "docgen.h"

namespace vorn::docgen {
namespace {

TEST(RoffEscape, MakesTextSafeInsideALine) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"vm list", "vm list"},
      {"force-stop", "force\\-stop"},
      {"--help", "\\-\\-help"},
      {"C:\\path\\fR", "C:\\epath\\efR"},
      {"tab\there\nnewline", "tab here newline"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\\[u00E9] \\[u2014] \\[u1F600]"},
      {"bad \xFF\x80\x80 byte, cut \xE2\x80", "bad \\[uFFFD]\\[uFFFD]\\[uFFFD] byte, cut \\[uFFFD]\\[uFFFD]"},
      {"overlong \xC0\xAF", "overlong \\[uFFFD]\\[uFFFD]"},
      {".dot 'quote", ".dot 'quote"},  // guarded by RoffLine, not here
  };
  for (const auto& c : cases) EXPECT_EQ(RoffEscape(c.in), c.want) << c.in;
}

TEST(RoffLine, GuardsOnlyWhatRoffWouldMisread) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {".TH fake", "\\&.TH fake"},
      {"'br", "\\&'br"},
      {" leading blank", "\\& leading blank"},
      {"plain. text's", "plain. text's"},
      {"\\fBbold\\fR", "\\fBbold\\fR"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RoffLine(c.in), c.want) << c.in;
}

/// Keeps the commands the tests make for as long as the program runs.
test::CommandStore kept;

const Command& command(std::string_view group, std::string_view name, std::vector<Param> params = {}) {
  return kept.Add({group, name, "desc", params});
}

TEST(CheckNames, RejectsNamesThatAreNotPlainShellWords) {
  struct Case {
    Command cmd;
    std::string error;  ///< empty: accepted
  };
  const Choice runningOrTwoWords[] = {{"Running"}, {"a b"}};
  const std::vector<Case> cases = {
      {command("ssh-key", "force-stop", {{"per_page", false, ""}, {"v1.2", false, ""}}), ""},
      {command("set", "", {{"output", false, ""}}), ""},
      {command("vm;rm", "list"), "group name is not a plain word: vm;rm"},
      {command("vm", "li st"), "command name is not a plain word: vm li st"},
      {command("vm", "$(x)"), "command name is not a plain word: vm $(x)"},
      {command("vm", "list", {{"a=b", false, ""}}), "parameter name is not a plain word: a=b"},
      {command("vm", "list", {{"it's", false, ""}}), "parameter name is not a plain word: it's"},
      {command("-x", ""), "group name is not a plain word: -x"},
      {command("vm", "list", {{"", false, ""}}), "parameter name is not a plain word: "},
      {command("vm", "list", {{"state", false, "", nullptr, runningOrTwoWords}}),
       "value of state is not a plain word: a b"},
  };
  for (const auto& c : cases) {
    Registry registry;
    registry.Register(c.cmd);
    auto status = CheckNames(registry);
    if (c.error.empty()) {
      EXPECT_TRUE(status) << c.cmd.Group << " " << c.cmd.Name;
    } else {
      ASSERT_FALSE(status) << c.error;
      EXPECT_EQ(status.error().Text, c.error);
    }
    // Every generator refuses such a registry rather than write a broken script.
    for (auto generate : {BashCompletion, ZshCompletion, FishCompletion}) {
      EXPECT_EQ(generate(registry).has_value(), c.error.empty()) << c.error;
    }
  }
}

TEST(Completion, QuotesDescriptionsForEachShell) {
  Registry registry;
  const Param params[] = {{"state", true, "Say 'x'"}};
  registry.Register(kept.Add({"vm", "list", "It's a \\ list", params}));
  auto zsh = ZshCompletion(registry);
  auto fish = FishCompletion(registry);
  ASSERT_TRUE(zsh && fish);
  EXPECT_NE(zsh->find(R"('list:It'\''s a \ list')"), std::string::npos) << *zsh;
  EXPECT_NE(zsh->find(R"('state=:(required) Say '\''x'\''')"), std::string::npos) << *zsh;
  EXPECT_NE(fish->find(R"(list 'It\'s a \\ list')"), std::string::npos) << *fish;
  EXPECT_NE(fish->find(R"(state= '(required) Say \'x\'')"), std::string::npos) << *fish;
}

// The scripts ask vorn for live ids exactly where the hidden word answers: a parameter whose
// source is a registered list command.
TEST(Completion, AsksForLiveIdsOnlyWhereTheProgramAnswers) {
  Registry registry;
  Command list = command("vm", "list");
  list.Fetch = [](const Command&, Client&, const ParamMap&) -> Reply { return Fail("unused"); };
  registry.Register(list);
  const ValueSource vms{"vm", "list", "name"}, gone{"vm", "gone", "name"};
  registry.Register(command("vm", "get", {{"id", true, "VM UUID", &vms}}));
  registry.Register(command("vm", "stale", {{"id", true, "VM UUID", &gone}}));
  registry.Register(command("vm", "plain", {{"id", true, "VM UUID"}}));
  struct Script {
    const char* shell;
    Result<std::string> (*generate)(const Registry&);
    std::string entry;  ///< how the case table spells vm/get/id
  };
  for (const Script& s : {Script{"bash", BashCompletion, "    vm/get/id) return 0 ;;\n"},
                          Script{"zsh", ZshCompletion, "    (vm/get/id) return 0 ;;\n"},
                          Script{"fish", FishCompletion, " \\\n            vm/get/id\n"}}) {
    auto text = s.generate(registry);
    ASSERT_TRUE(text) << s.shell;
    EXPECT_NE(text->find(s.entry), std::string::npos) << s.shell << *text;
    EXPECT_NE(text->find(std::string(kLiveIdsWord) + " "), std::string::npos) << s.shell;
    for (const char* absent : {"vm/stale/id", "vm/plain/id"}) {
      EXPECT_EQ(text->find(absent), std::string::npos) << s.shell << " " << absent;
    }
  }
  auto page = ManPage(BuildDefaultRegistry());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("__complete"), std::string::npos) << "the hidden word is not documented";
}

// A parameter's fixed values are read from the command table by every script and the page;
// the output formats stand for every command's format=.
TEST(Completion, FixedValuesComeFromTheCommandTable) {
  Registry registry;
  const Choice priorities[] = {{"low"}, {"high", "Soon"}};
  registry.Register(command("ticket", "create", {{"priority", false, "Priority", nullptr, priorities}}));
  struct Script {
    const char* shell;
    Result<std::string> (*generate)(const Registry&);
    std::vector<std::string> entries;
  };
  for (const Script& s :
       {Script{"bash", BashCompletion, {"    ticket/create/priority) reply=(low high) ;;\n",
                                        "    */*/format) reply=(table json text csv) ;;\n"}},
        Script{"zsh", ZshCompletion, {"    (ticket/create/priority) reply=(\n      'low'\n      'high:Soon'\n    ) ;;\n",
                                      "    (*/*/format) reply=(\n      'table:ASCII table (default)'\n"}},
        Script{"fish", FishCompletion, {"        case 'ticket/create/priority'\n            printf '%s\\t%s\\n' \\\n"
                                        "                low '' \\\n                high 'Soon'\n",
                                        "        case '*/*/format'\n"}}}) {
    auto text = s.generate(registry);
    ASSERT_TRUE(text) << s.shell;
    for (const auto& entry : s.entries) EXPECT_NE(text->find(entry), std::string::npos) << s.shell << " " << entry << *text;
    // The parameter's own values come before the pattern that stands for every command.
    EXPECT_LT(text->find("ticket/create/priority"), text->find("*/*/format")) << s.shell;
  }
  auto page = ManPage(BuildDefaultRegistry());
  ASSERT_TRUE(page);
  // Listed unless the description names them all already.
  EXPECT_NE(page->find("Filter by state (Running, Stopped, etc.). Values: Running, Stopped, Suspended, Creating."),
            std::string::npos);
  EXPECT_NE(page->find("Priority (low, medium, high, urgent)\n"), std::string::npos);
  EXPECT_EQ(page->find("Values: low"), std::string::npos);
}

TEST(ManPage, RefusesExamplesTheRegistryCannotRun) {
  // The page's examples name vm, set, login and billing commands; a registry without them
  // must fail the build instead of documenting commands that do not exist.
  Registry registry;
  registry.Register(command("set", "", {{"url", false, ""}}));
  auto page = ManPage(registry);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().Text, "example names no command: vorn login email=ada@example.com password=secret");

  auto real = ManPage(BuildDefaultRegistry());
  EXPECT_TRUE(real) << real.error().Text;
}

}  // namespace
}  // namespace vorn::docgen
