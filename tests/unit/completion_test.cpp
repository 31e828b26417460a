#include <gtest/gtest.h>

#include <deque>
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

/// Flattens the words offered level by level into "text[words that follow...]" for exact
/// comparison; words that are never offered (Hidden) are left out, and a parameter whose values
/// are looked up shows as "<group/name/key>".
std::string render(const CommandCompleter& completer, const CompletionWord& word) {
  std::string s = word.Text;
  if (const CompletionPlace& next = word.Next; next.Live) {
    s += "<" + std::string(next.Command->Group) + "/" + std::string(next.Command->Name) + "/" +
         std::string(next.Param->Name) + ">";
  }
  std::vector<std::string> children;
  for (const auto& child : completer.Words(word.Next)) {
    if (!child.Hidden) children.push_back(render(completer, child));
  }
  if (!children.empty()) {
    s += "[";
    for (size_t i = 0; i < children.size(); ++i) s += (i ? "|" : "") + children[i];
    s += "]";
  }
  return s;
}

/// The line's start, where every completion begins.
const CompletionWord kLineStart{"", "", false, {CompletionPlace::Kind::LineStart}};

class CompletionTest : public ::testing::Test {
 protected:
  /// The shell's completion over `registry`, which must outlive it.
  const CommandCompleter& completerOf(const Registry& registry) {
    return shells.emplace_back(Program{registry, config, client, io}).Completer();
  }

  Config config = DefaultConfig();
  Client client{"http://127.0.0.1:1", ""};
  Streams io{std::cin, std::cout, std::cerr, Terminal()};
  std::deque<Shell> shells;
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
  EXPECT_EQ(render(completerOf(r), kLineStart),
            "[login |mix [z=|a=|A |b [y=]]|set [url=|output=|profile=]|"
            "vm [get [id=]|list [state=|search=|page=|per_page=]]|exit |quit |clear ]");
}

TEST_F(CompletionTest, DefaultRegistryTable) {
  const Registry registry = BuildDefaultRegistry();
  const CommandCompleter& completer = completerOf(registry);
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
      // After any number of parameters, the names of those not given yet.
      {"vm list state=Running ", "", {"search=", "page=", "per_page="}},
      {"vm list state=Running pa", "ge=", {}},
      {"vm list state=Running search=web page=1 ", "per_page=", {}},
      {"vm list state=Running search=web page=1 per_page=5 ", "", {}},
      {"vm list state=Running st", "", {}},
      {"vm list nosuch=1 sta", "te=", {}},
      {"ticket create subject=\"a b\" pri", "ority=", {}},
      {"ticket create subject='a=b priority=c' pri", "ority=", {}},
      {"ticket create subject=a\\ b m", "essage=", {}},
      {"ticket create subject=\"a b\" message=x ", "", {"department_id=", "priority="}},
      {"ticket create subject=\"a pri", "", {}},
      {"ticket create subject='a b pri", "", {}},
      {"ticket create subject=a\\", "", {}},
      {"set url=http://x o", "utput=", {}},
      {"set output=json ", "", {"url=", "profile="}},
      {"set output=json  pro", "file=", {}},
      {"vm list state=", "", {"Running ", "Stopped ", "Suspended ", "Creating "}},
      {"vm list state=S", "", {"Stopped ", "Suspended "}},
      {"vm list state=Su", "spended ", {}},
      {"vm list state=Running", " ", {}},
      // Values after their key, wherever it stands.
      {"vm list search=web state=Ru", "nning ", {}},
      {"vm list search=web format=t", "", {"table ", "text "}},
      {"vm list search=web sta", "te=", {}},
      {"ticket create subject=\"a b\" priority=u", "rgent ", {}},
      {"vm list state=Running state=S", "", {"Stopped ", "Suspended "}},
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
    Completion got = completer.Complete(c.typed);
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
  const CommandCompleter& completer = completerOf(r);
  EXPECT_EQ(render(completer, kLineStart),
            "[vm [get [id=<vm/get/id>]|list [state=[Running |Stopped ]]|stale [id=]]|exit |quit |clear ]");
  // The choices' descriptions are the notes shown beside them.
  const CompletionWord vm = completer.Words(kLineStart.Next)[0];
  const CompletionWord listWord = completer.Words(vm.Next)[1];
  const CompletionWord state = completer.Words(listWord.Next)[0];
  EXPECT_EQ(completer.Words(state.Next)[1].Note, "halted");
  // Each command ends with the hidden format parameter and the formats.
  const CompletionWord format = completer.Words(listWord.Next).back();
  EXPECT_TRUE(format.Hidden);
  EXPECT_EQ(render(completer, format), "format=[table |json |text |csv ]");
}

TEST(Complete, LiveValuesAreAskedForOnlyWhenReached) {
  test::CommandStore store;
  Registry root;
  const ValueSource vms{"vm", "list", "name"};
  const Param getParams[] = {{"id", true, "VM UUID", &vms}};
  root.Register(store.Add({"vm", "get", "desc", getParams}));
  const Param listParams[] = {{"state", false, ""}};
  Command list{"vm", "list", "desc", listParams};
  list.Fetch = [](const Command&, Client&, const ParamMap&) -> Reply { return std::unexpected(Error{"unused"}); };
  root.Register(store.Add(list));
  const CommandCompleter completer(root, {});
  std::vector<std::string> asked;
  LiveLookup live = [&](const LiveIdsRequest& request) {
    asked.push_back(std::string(request.Param->Name));
    return std::vector<CompletionWord>{{"web-1 ", "web server"}, {"web-2 ", ""}, {"db-1 ", "database"}};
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
      {"vm get format=json id=w", "eb-", {}, {}, 1},
      {"vm get id='w", "", {}, {}, 0},
      {"vm get ", "id=", {}, {}, 0},
      {"vm list state=", "", {}, {}, 0},
      {"vm", " ", {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("typed: '" + c.typed + "'");
    asked.clear();
    Completion got = completer.Complete(c.typed, live);
    EXPECT_EQ(got.Insert, c.insert);
    EXPECT_EQ(got.Listing, c.listing);
    EXPECT_EQ(got.Notes, c.notes);
    EXPECT_EQ(asked.size(), c.lookups);
  }
  // Without a lookup, a live item offers nothing.
  EXPECT_EQ(completer.Complete("vm get id=").Listing, std::vector<std::string>{});
}

TEST(Complete, CommonBeginningStopsAtWholeCharacters) {
  // "é" and "è" share their first UTF-8 byte; half a character is never inserted.
  const Registry none;
  EXPECT_EQ(CommandCompleter(none, {"h\u00e9llo", "h\u00e8llo", "hx\u00e9"}).Complete("h\u00e9").Insert, "llo ");
  Completion two = CommandCompleter(none, {"h\u00e9llo", "h\u00e8llo"}).Complete("h");
  EXPECT_EQ(two.Insert, "");
  EXPECT_EQ(two.Listing, (std::vector<std::string>{"h\u00e9llo ", "h\u00e8llo "}));
}

}  // namespace
}  // namespace vorn
