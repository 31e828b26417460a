// The hidden word behind live id completion: which words it answers, the requests it makes, and
// the lines it prints, against the fake API. What needs a server that answers slowly or not at
// all is in live_ids_posix_test.cpp.
#include "commands/live_ids.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "api/client.h"
#include "fake_api.h"
#include "live_ids_replies.h"

namespace vorn {
namespace {

using test::FakeApi;
using test::LiveIdsWords;
using test::ListReply;
using test::PageMeta;
using test::ScriptedReply;
using namespace std::chrono_literals;

// A request is accepted only when the words name a known command and one of its parameters that
// has a list to draw on. The accepted request points at that list command, which may belong to
// another group: the region_id of vm create leads to region list.
TEST(ParseLiveIdsRequest, AnswersOnlyParametersWithAListedSource) {
  const Registry registry = BuildDefaultRegistry();
  struct Case {
    std::vector<std::string> words;
    std::string list;  ///< "group name" of the list command; empty: not a request
  };
  // The refused rows cover parameters without a source, an unknown command, a group in the wrong
  // case, a key with a trailing "=", a different first word, and one word too few or too many.
  const std::vector<Case> cases = {
      {LiveIdsWords("vm", "get", "id"), "vm list"},
      {LiveIdsWords("vm", "delete", "id"), "vm list"},
      {LiveIdsWords("vm", "create", "region_id"), "region list"},
      {LiveIdsWords("vm", "create", "ssh_key_id"), "ssh-key list"},
      {LiveIdsWords("ticket", "reply", "id"), "ticket list"},
      {LiveIdsWords("billing", "invoice", "id"), "billing invoices"},
      {LiveIdsWords("vm", "list", "state"), ""},
      {LiveIdsWords("vm", "create", "name"), ""},
      {LiveIdsWords("ticket", "create", "department_id"), ""},
      {LiveIdsWords("set", "", "output"), ""},
      {LiveIdsWords("vm", "nosuch", "id"), ""},
      {LiveIdsWords("VM", "get", "id"), ""},
      {LiveIdsWords("vm", "get", "id="), ""},
      {{"__complete", "vm", "get", "id"}, ""},
      {{std::string(kLiveIdsWord), "vm", "get"}, ""},
      {{std::string(kLiveIdsWord), "vm", "get", "id", "extra"}, ""},
      {{"vm", "get", "id"}, ""},
  };
  for (const auto& c : cases) {
    auto request = ParseLiveIdsRequest(registry, c.words);
    // A refusal becomes the empty string, so one comparison checks both acceptance and the list
    // chosen.
    std::string got = request ? std::string(request->List->Group) + " " + std::string(request->List->Name) : "";
    EXPECT_EQ(got, c.list) << testing::PrintToString(c.words);
  }
}

// A new group's `id` parameter gets completion by naming its list; forgetting it fails here.
TEST(ParseLiveIdsRequest, EveryIdParameterOfTheDefaultRegistryHasASource) {
  const Registry registry = BuildDefaultRegistry();
  for (const auto& group : registry.Groups()) {
    for (const Command* cmd : registry.Commands(group)) {
      for (const Param& p : cmd->Params) {
        // Parameters not called id are checked only when their Values member is set; the others
        // may go without a source.
        if (p.Name != "id" && !p.Values) continue;
        auto words = LiveIdsWords(std::string(cmd->Group), std::string(cmd->Name), std::string(p.Name));
        EXPECT_TRUE(ParseLiveIdsRequest(registry, words)) << cmd->Group << " " << cmd->Name << " " << p.Name;
      }
    }
  }
}

// Runs the hidden word against a fake API and collects what it prints. Both api and out keep their
// contents between runs within a test, so a test that runs more than once clears out and often
// uses a second FakeApi to count requests from zero.
class LiveIdsTest : public ::testing::Test {
 protected:
  FakeApi api;
  // The initialiser takes its transport from api, so api has to be declared above client. Members
  // are destroyed in reverse order, which also ends the client before the API behind its
  // transport.
  Client client = NewClient(FakeApi::kURL, "secret-token", api.NewTransport());
  const Registry registry = BuildDefaultRegistry();
  std::ostringstream out;

  int run(const std::string& group, const std::string& name, const std::string& key,
          std::chrono::milliseconds budget = kLiveIdsBudget) {
    return test::RunLiveIds(registry, client, out, group, name, key, budget);
  }
  /// Sends to `other` from now on (the fixture's own API with `other` = api).
  void sendTo(FakeApi& other, std::string_view token = "secret-token") {
    client = NewClient(FakeApi::kURL, token, other.NewTransport());
  }
  // Lists the requests the fixture's own API received, not those sent to another FakeApi. The "?"
  // appears only when the request had a query.
  std::vector<std::string> queries() const {
    std::vector<std::string> list;
    for (const auto& r : api.Requests()) list.push_back(r.Method + " " + r.Path + (r.HasQuery ? "?" + r.Query : ""));
    return list;
  }
};

TEST_F(LiveIdsTest, PrintsIdAndNameOfEachRowWithTheProfilesToken) {
  api.Route("GET", "/api/virtual-machines",
            {200, ListReply(R"({"id":"9f0c-11","name":"web-01","state":"Running"},{"id":"a7-22","name":"db-01"})",
                            PageMeta(1, 1))});
  EXPECT_EQ(run("vm", "start", "id"), 0);
  EXPECT_EQ(out.str(), "9f0c-11\tweb-01\na7-22\tdb-01\n");
  // The list takes both page and per_page, so the request asks for 100 rows at once. The meta
  // names page 1 of 1, so no second request follows.
  EXPECT_EQ(queries(), std::vector<std::string>{"GET /api/virtual-machines?page=1&per_page=100"});
  EXPECT_EQ(api.Requests().at(0).Header("Authorization"), "Bearer secret-token");
  EXPECT_TRUE(api.Unexpected().empty());
}

TEST_F(LiveIdsTest, DescriptionsAreMadeSafeForAMenu) {
  struct Case {
    std::string json;  ///< the name as a JSON string token
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"("tab\there")", "tab here"},
      {R"("line\nfeed\r\nand more")", "line feed and more"},
      {R"("\u001b[31mred\u001b[0m")", "[31mred [0m"},
      {R"("say \"hi\", it's $HOME `x` \\ ok")", R"(say "hi", it's $HOME `x` \ ok)"},
      {R"("caf\u00e9 Z\u00fcrich \u65e5\u672c")", "caf\xC3\xA9 Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC"},
      {R"("c1\u0085next\u009bcsi")", "c1 next csi"},
      {R"("bidi\u202eevil\u2066x\u2028y")", "bidi evil x y"},
      // Every bidirectional and format control, each between two letters.
      {R"("a\u200eb\u200fc\u061cd\u202ae\u202bf\u202cg\u202dh\u202ei\u2066j\u2067k\u2068l\u2069m\u2028n\u2029o")",
       "a b c d e f g h i j k l m n o"},
      {R"("  padded\t\t  out  ")", "padded out"},
      {R"("")", ""},
      {"\"" + std::string(70, 'n') + "\"", std::string(59, 'n') + "\xE2\x80\xA6"},
      {"\"" + std::string(58, 'n') + " tail of it\"", std::string(58, 'n') + "\xE2\x80\xA6"},
  };
  // All cases go out as rows of one reply, and the expected text grows beside them in the same
  // order. The ids id-0, id-1 and so on show which case a differing line belongs to.
  std::string rows, want;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (i) rows += ",";
    rows += R"({"id":"id-)" + std::to_string(i) + R"(","name":)" + cases[i].json + "}";
    want += "id-" + std::to_string(i) + "\t" + cases[i].want + "\n";
  }
  api.Route("GET", "/api/virtual-machines", {200, ListReply(rows, PageMeta(1, 1))});
  EXPECT_EQ(run("vm", "get", "id"), 0);
  EXPECT_EQ(out.str(), want);
}

TEST_F(LiveIdsTest, RowsWithoutAPlainIdAreSkipped) {
  // The ids that pass consist of ASCII letters, digits, "-", "." and "_", or are whole numbers.
  // The number 1.5 is refused although its characters would pass as text, and so is an id of 129
  // characters. Rows that are not objects are passed over without ending the listing, and the
  // repeated last id is printed once.
  const std::string rows =
      R"({"id":"has space","name":"a"},{"id":"col:on","name":"b"},{"id":"it's","name":"c"},)"
      R"({"id":"","name":"d"},{"id":null,"name":"e"},{"name":"f"},{"id":{"x":1},"name":"g"},)"
      R"({"id":1.5,"name":"h"},{"id":"a\tb","name":"i"},{"id":"x\u001b[2J","name":"j"},)"
      R"(null,7,"text",[1],)"
      R"({"id":")" + std::string(129, 'x') + R"(","name":"k"},)"
      // The characters beside the letters and digits in ASCII.
      R"({"id":"a@b"},{"id":"a[b"},{"id":"a\\b"},{"id":"a]b"},{"id":"a^b"},{"id":"a`b"},{"id":"a{b"},)"
      R"({"id":"a/b"},{"id":"a:b"},{"id":"a~b"},)"
      R"({"id":42,"name":"number id"},{"id":"ok-1.x_Y","name":"kept"},{"id":"ok-1.x_Y","name":"again"})";
  api.Route("GET", "/api/tickets", {200, ListReply(rows, PageMeta(1, 1))});
  EXPECT_EQ(run("ticket", "reply", "id"), 0);
  // Tickets are described by their subject, which these rows lack.
  EXPECT_EQ(out.str(), "42\t\nok-1.x_Y\t\n");
}

TEST_F(LiveIdsTest, TheDeclaredMemberDescribesEachRow) {
  // Invoices are described by number, so the name "x" in the first row is ignored. A numeric value
  // is printed as it was sent, -2.5e3 included, while true gives an empty description and its row
  // keeps its id.
  api.Route("GET", "/api/invoices",
            {200, ListReply(R"({"id":"i1","number":"INV-2025-0001","name":"x"},{"id":"i2","number":100230},)"
                            R"({"id":"i3","number":true},{"id":"i4","number":-2.5e3})",
                            PageMeta(1, 1))});
  EXPECT_EQ(run("billing", "invoice", "id"), 0);
  EXPECT_EQ(out.str(), "i1\tINV-2025-0001\ni2\t100230\ni3\t\ni4\t-2.5e3\n");
}

TEST_F(LiveIdsTest, PagesAreFollowedOnlyWhenTheListTakesAPage) {
  // ticket list takes page but not per_page.
  api.Push({200, ListReply(R"({"id":"t1","subject":"one"})", PageMeta(1, 3))});
  api.Push({200, ListReply(R"({"id":"t2","subject":"two"})", PageMeta(2, 3))});
  api.Push({200, ListReply(R"({"id":"t3","subject":"three"})", PageMeta(3, 3))});
  EXPECT_EQ(run("ticket", "close", "id"), 0);
  EXPECT_EQ(out.str(), "t1\tone\nt2\ttwo\nt3\tthree\n");
  EXPECT_EQ(queries(), (std::vector<std::string>{"GET /api/tickets?page=1", "GET /api/tickets?page=2",
                                                 "GET /api/tickets?page=3"}));
  EXPECT_TRUE(api.Unexpected().empty());
}

TEST_F(LiveIdsTest, ListsWithoutPagingParametersAreAskedOnce) {
  // region list declares neither page nor per_page, whatever the reply's meta says.
  api.Route("GET", "/api/regions", {200, ListReply(R"({"id":"r1","name":"Amsterdam 1"})", PageMeta(1, 4))});
  EXPECT_EQ(run("vm", "create", "region_id"), 0);
  EXPECT_EQ(out.str(), "r1\tAmsterdam 1\n");
  EXPECT_EQ(queries(), std::vector<std::string>{"GET /api/regions"});
}

TEST_F(LiveIdsTest, PagingStopsAtAnEmptyPageOrWithoutMeta) {
  api.Push({200, ListReply(R"({"id":"t1","subject":"one"})", PageMeta(1, 9))});
  // Page 2 of a promised 9 has no rows, which ends the paging after two requests.
  api.Push({200, ListReply("", PageMeta(2, 9))});
  EXPECT_EQ(run("ticket", "get", "id"), 0);
  EXPECT_EQ(api.Requests().size(), 2u);

  FakeApi bare;
  sendTo(bare);
  // Without a meta block nothing says that more pages exist, so the first reply is taken as the
  // whole list.
  bare.Push({200, ListReply(R"({"id":"t1","subject":"one"})")});
  // The stream still holds the first run's line, which would otherwise be compared again.
  out.str("");
  EXPECT_EQ(run("ticket", "get", "id"), 0);
  EXPECT_EQ(out.str(), "t1\tone\n");
  EXPECT_EQ(bare.Requests().size(), 1u);
  sendTo(api);  // before `bare` goes
}

TEST_F(LiveIdsTest, AtMostAFewHundredIdsAndTenPages) {
  // Builds count rows with consecutive ids: page(100, 100) gives vm-100 to vm-199, so no id
  // repeats across the pages below.
  auto page = [](int first, int count) {
    std::string rows;
    for (int i = first; i < first + count; ++i) {
      if (i > first) rows += ",";
      rows += R"({"id":"vm-)" + std::to_string(i) + R"(","name":"n"})";
    }
    return rows;
  };
  // Five full pages are ready, but the third reaches the limit on ids, so the last two are not
  // requested.
  for (int p = 0; p < 5; ++p) api.Push({200, ListReply(page(p * 100, 100), PageMeta(p + 1, 5))});
  EXPECT_EQ(run("vm", "get", "id"), 0);
  EXPECT_EQ(api.Requests().size(), 3u);
  std::string text = out.str();
  // std::count returns a signed number, hence the cast of the limit before comparing.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kMaxLiveIds));

  FakeApi many;
  sendTo(many);
  // A route gives the same reply to each request for its path, and that reply promises 50 pages.
  // The limit on ids is never reached with one distinct row, so this run ends by the limit of ten
  // pages.
  many.Route("GET", "/api/tickets", {200, ListReply(page(0, 1), PageMeta(1, 50))});
  out.str("");
  EXPECT_EQ(run("ticket", "get", "id"), 0);
  EXPECT_EQ(many.Requests().size(), 10u);
  EXPECT_EQ(out.str(), "vm-0\t\n");  // the same row on every page is listed once
  sendTo(api);
}

TEST_F(LiveIdsTest, FailuresPrintNothing) {
  struct Case {
    std::string what;
    ScriptedReply reply;
  };
  // A refused token, a server error and a body that is not JSON give the same result: status 1 and
  // no output, so no error text can end up among the candidates.
  const std::vector<Case> cases = {
      {"refused token", {401, R"({"success":false,"message":"Unauthenticated."})"}},
      {"server error", {500, R"({"success":false,"message":"Server error."})"}},
      {"html", {502, "<html>bad gateway</html>", "text/html"}},
  };
  for (const auto& c : cases) {
    FakeApi failing;
    sendTo(failing);
    failing.Push(c.reply);
    out.str("");
    EXPECT_EQ(run("vm", "get", "id", 300ms), 1) << c.what;
    EXPECT_EQ(out.str(), "") << c.what;
    // The client must leave failing before the end of this pass destroys it.
    sendTo(api);
  }
}

TEST_F(LiveIdsTest, NoTokenMakesNoRequest) {
  // An empty token is noticed before anything is sent, so the run fails with the request log still
  // empty.
  sendTo(api, "");
  EXPECT_EQ(run("vm", "get", "id"), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(api.Requests().empty());
}

TEST_F(LiveIdsTest, ALaterPageFailingKeepsTheEarlierOnes) {
  api.Push({200, ListReply(R"({"id":"t1","subject":"one"})", PageMeta(1, 3))});
  api.Push({500, R"({"success":false,"message":"Server error."})"});
  // The status is 0 because the first page gave a candidate; the same server error on the first
  // page would give 1.
  EXPECT_EQ(run("ticket", "get", "id"), 0);
  EXPECT_EQ(out.str(), "t1\tone\n");
}

TEST_F(LiveIdsTest, DataThatIsNoListGivesNoCandidates) {
  // The data is an object, null, absent, or the whole body is a bare string.
  for (std::string data : {R"({"success":true,"data":{"id":"x","name":"y"}})", R"({"success":true,"data":null})",
                           R"({"success":true})", R"("just text")"}) {
    FakeApi odd;
    sendTo(odd);
    odd.Push({200, data});
    out.str("");
    // A successful reply without a list counts as an answer with no candidates, so the status is
    // 0, unlike the failed requests above.
    EXPECT_EQ(run("vm", "get", "id"), 0) << data;
    EXPECT_EQ(out.str(), "") << data;
    sendTo(api);
  }
}

TEST(LiveIdLabel, RepairsInvalidUtf8AndCutsAtCharacters) {
  // Each bad byte gets its own replacement character: the unfinished sequence of two bytes at the
  // end becomes two of them.
  EXPECT_EQ(LiveIdLabel("bad \xFF byte \xE2\x80"), "bad \xEF\xBF\xBD byte \xEF\xBF\xBD\xEF\xBF\xBD");
  // Each of the 70 characters takes two bytes. The cut counts characters, so 59 whole ones remain
  // before the ellipsis and none is split.
  std::string wide;
  for (int i = 0; i < 70; ++i) wide += "\xC3\xA9";  // é
  std::string want;
  for (int i = 0; i < 59; ++i) want += "\xC3\xA9";
  EXPECT_EQ(LiveIdLabel(wide), want + "\xE2\x80\xA6");
  // Exactly 60 characters fit and stay uncut.
  EXPECT_EQ(LiveIdLabel(std::string(60, 'x')), std::string(60, 'x'));
}

}  // namespace
}  // namespace vorn
