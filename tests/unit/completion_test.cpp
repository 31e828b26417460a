#include <gtest/gtest.h>

#include <iostream>

#include "api/client.h"
#include "commands/command.h"
#include "shell/completion.h"
#include "config/config.h"
#include "shell/shell.h"

namespace vorn {
namespace {

Command cmd(std::string group, std::string name, std::vector<std::string> params = {}) {
  Command c{std::move(group), std::move(name), "desc", {}, {}, [](CmdContext&) -> Status { return {}; }};
  for (auto& p : params) c.Params.push_back({std::move(p), false, ""});
  return c;
}

/// Flattens a tree into "text[children...]" for exact comparison.
std::string render(const CompletionItem& item) {
  std::string s = item.Text;
  if (!item.Children.empty()) {
    s += "[";
    for (size_t i = 0; i < item.Children.size(); ++i) s += (i ? "|" : "") + render(item.Children[i]);
    s += "]";
  }
  return s;
}

class CompletionTest : public ::testing::Test {
 protected:
  CompletionItem treeOf(const Registry& registry) {
    Streams io{std::cin, std::cout, std::cerr, Terminal()};
    Shell shell(Program{registry, config, client, io});
    return shell.BuildCompleter();
  }

  Config config = DefaultConfig();
  Client client{"http://127.0.0.1:1", ""};
};

TEST_F(CompletionTest, TreeLevelsAndOrder) {
  Registry r;
  r.Register(cmd("vm", "list", {"state", "search", "page", "per_page"}));
  r.Register(cmd("vm", "get", {"id"}));
  r.Register(cmd("set", "", {"url", "output", "profile"}));
  r.Register(cmd("login", ""));
  // A group with both a nameless command and named ones: the parameters come first.
  r.Register(cmd("mix", "b", {"y"}));
  r.Register(cmd("mix", "", {"z", "a"}));
  r.Register(cmd("mix", "A"));
  EXPECT_EQ(render(treeOf(r)),
            "[login |mix [z=|a=|A |b [y=]]|set [url=|output=|profile=]|"
            "vm [get [id=]|list [state=|search=|page=|per_page=]]|exit |quit |clear ]");
}

TEST_F(CompletionTest, DefaultRegistryTable) {
  auto registry = BuildDefaultRegistry();
  CompletionItem root = treeOf(*registry);
  const std::vector<std::string> topLevel = {
      "backup ", "billing ", "help ", "ip ", "k8s ", "login ", "logout ", "network ",
      "notification ", "plan ", "profile ", "region ", "set ", "snapshot ", "ssh-key ",
      "template ", "ticket ", "vm ", "volume ", "vps ", "whoami ", "exit ", "quit ", "clear "};
  struct Case {
    std::string typed;
    std::string insert;
    std::vector<std::string> listing;
  };
  const Case cases[] = {
      {"", "", topLevel},
      {"vm li", "st ", {}},
      {"vm list", " ", {}},
      {"vm list ", "", {"state=", "search=", "page=", "per_page="}},
      {"vm get ", "id=", {}},
      {"set o", "utput=", {}},
      {"set ", "", {"url=", "output=", "profile="}},
      {"log", "", {"login ", "logout "}},
      {"lo", "g", {}},
      {"ticket rep", "l", {}},
      {"vm st", "", {"start ", "stop "}},
      {"vm list state=Running ", "", {}},
      {"vm list state=Running pa", "", {}},
      {"vm list state=", "", {}},
      {"VM", "", {}},
      {"vm List", "", {}},
      {"help ", "", {}},
      {"login ", "", {}},
      {"vm", " ", {}},
      {"vm   li", "st ", {}},
      {"   vm l", "ist ", {}},
      {"  ", "", topLevel},
      {"nothing", "", {}},
      {"ex", "it ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("typed: '" + c.typed + "'");
    Completion got = Complete(root, c.typed);
    EXPECT_EQ(got.Insert, c.insert);
    EXPECT_EQ(got.Listing, c.listing);
  }
}

TEST(Complete, CommonBeginningStopsAtWholeCharacters) {
  // "é" and "è" share their first UTF-8 byte; half a character is never inserted.
  CompletionItem root{"", {{"h\u00e9llo ", {}}, {"h\u00e8llo ", {}}, {"hx\u00e9 ", {}}}};
  EXPECT_EQ(Complete(root, "h\u00e9").Insert, "llo ");
  Completion two = Complete(CompletionItem{"", {root.Children[0], root.Children[1]}}, "h");
  EXPECT_EQ(two.Insert, "");
  EXPECT_EQ(two.Listing, (std::vector<std::string>{"h\u00e9llo ", "h\u00e8llo "}));
}

}  // namespace
}  // namespace vorn
