#include <gtest/gtest.h>

#include <iostream>

#include "api/client.h"
#include "commands/command.h"
#include "command_store.h"
#include "shell/completion.h"
#include "config/config.h"
#include "shell/shell.h"

namespace vorn {
namespace {

/// Keeps the commands the tests make for as long as the program runs.
test::CommandStore kept;

const Command& cmd(std::string_view group, std::string_view name, const std::vector<std::string>& params = {}) {
  return kept.Plain(group, name, params);
}

/// Flattens the offered tree into "text[children...]" for exact comparison; items that are
/// never offered (Hidden) are left out, and a live source shows as "<source>".
std::string render(const CompletionItem& item) {
  std::string s = item.Text;
  if (!item.LiveSource.empty()) s += "<" + item.LiveSource + ">";
  std::vector<std::string> children;
  for (const auto& child : item.Children) {
    if (!child.Hidden) children.push_back(render(child));
  }
  if (!children.empty()) {
    s += "[";
    for (size_t i = 0; i < children.size(); ++i) s += (i ? "|" : "") + children[i];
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
  const Registry registry = BuildDefaultRegistry();
  CompletionItem root = treeOf(registry);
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
      {"vm list state=", "", {"Running ", "Stopped ", "Suspended ", "Creating "}},
      {"vm list state=S", "", {"Stopped ", "Suspended "}},
      {"vm list state=Su", "spended ", {}},
      {"vm list state=Running", " ", {}},
      // After one parameter, the value of another (but never the names again).
      {"vm list search=web state=Ru", "nning ", {}},
      {"vm list search=web format=t", "", {"table ", "text "}},
      {"vm list search=web sta", "", {}},
      {"vm list search=web nosuch=", "", {}},
      {"vm list state=\"R", "", {}},
      {"set output=j", "son ", {}},
      {"set output=", "", {"table ", "json ", "text ", "csv "}},
      {"ticket create priority=u", "rgent ", {}},
      // Every command takes format=: its values complete, but the name itself is not offered.
      {"vm list format=c", "sv ", {}},
      {"billing invoices format=", "", {"table ", "json ", "text ", "csv "}},
      {"vm list form", "", {}},
      {"vm get id=", "", {}},  // the ids are looked up by the shell, not here
      {"VM", "", {}},
      {"vm List", "", {}},
      {"help ", "", {}},
      {"login ", "", {"email=", "password="}},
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

TEST_F(CompletionTest, ValuesInTheTree) {
  Registry r;
  const Choice states[] = {{"Running"}, {"Stopped", "halted"}};
  const Param listParams[] = {{"state", false, "", nullptr, states}};
  Command list{"vm", "list", "desc", listParams};
  r.Register(kept.Add(list));
  const ValueSource vms{"vm", "list", "name"};
  const Param getParams[] = {{"id", true, "VM UUID", &vms}};
  r.Register(kept.Add({"vm", "get", "desc", getParams}));
  // A value source whose list command has no request of its own is not looked up.
  const ValueSource gone{"vm", "gone", "name"};
  const Param staleParams[] = {{"id", true, "", &gone}};
  r.Register(kept.Add({"vm", "stale", "desc", staleParams}));
  list.Fetch = [](const Command&, Client&, const ParamMap&) -> Reply { return std::unexpected(Error{"unused"}); };
  r.Register(kept.Add(list));
  CompletionItem root = treeOf(r);
  EXPECT_EQ(render(root), "[vm [get [id=<vm/get/id>]|list [state=[Running |Stopped ]]|stale [id=]]|exit |quit |clear ]");
  // The choices' descriptions are the notes shown beside them.
  const CompletionItem& state = root.Children[0].Children[1].Children[0];
  EXPECT_EQ(state.Children[1].Note, "halted");
  // Each command ends with the hidden format parameter and the formats.
  const CompletionItem& format = root.Children[0].Children[1].Children.back();
  EXPECT_TRUE(format.Hidden);
  EXPECT_EQ(render(CompletionItem{format.Text, format.Children}), "format=[table |json |text |csv ]");
}

TEST(Complete, LiveValuesAreAskedForOnlyWhenReached) {
  CompletionItem id{"id=", {}};
  id.LiveSource = "vm/get/id";
  CompletionItem root{"", {{"vm ", {{"get ", {id}}, {"list ", {{"state=", {}}}}}}}};
  std::vector<std::string> asked;
  LiveChildren live = [&](const CompletionItem& item) {
    asked.push_back(item.LiveSource);
    return std::vector<CompletionItem>{{"web-1 ", {}, "web server"}, {"web-2 ", {}, ""}, {"db-1 ", {}, "database"}};
  };
  struct Case {
    std::string typed;
    std::string insert;
    std::vector<std::string> listing;
    std::vector<std::string> notes;
    size_t lookups;
  };
  const Case cases[] = {
      {"vm get id=", "", {"web-1 ", "web-2 ", "db-1 "}, {"web server", "", "database"}, 1},
      {"vm get id=w", "eb-", {}, {}, 1},
      {"vm get id=d", "b-1 ", {}, {}, 1},
      {"vm get id=web-1", " ", {}, {}, 1},
      {"vm get id=x", "", {}, {}, 1},
      // A value the user ended, or quoted, is left alone: no lookup.
      {"vm get id=web-1 ", "", {}, {}, 0},
      {"vm get id=web-1 id=d", "b-1 ", {}, {}, 1},
      {"vm get id='w", "", {}, {}, 0},
      {"vm get ", "id=", {}, {}, 0},
      {"vm list state=", "", {}, {}, 0},
      {"vm", " ", {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("typed: '" + c.typed + "'");
    asked.clear();
    Completion got = Complete(root, c.typed, live);
    EXPECT_EQ(got.Insert, c.insert);
    EXPECT_EQ(got.Listing, c.listing);
    EXPECT_EQ(got.Notes, c.notes);
    EXPECT_EQ(asked.size(), c.lookups);
  }
  // Without a lookup, a live item offers nothing.
  EXPECT_EQ(Complete(root, "vm get id=").Listing, std::vector<std::string>{});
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
