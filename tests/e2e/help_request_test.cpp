// Asking for help about a command shows its usage and never runs it: no request reaches the
// server, the configuration stays as it was, on the command line and in the shell alike.
#include <gtest/gtest.h>

#include "http_recorder.h"
#include "in_process.h"
#include "child_process.h"

namespace vorn::test {
namespace {

// The tests compare standard output as a whole, so these texts must match to the byte. Each usage
// ends in an empty line of its own, and the shell test strings them together with nothing in
// between.
const std::string kListUsage =
    "List virtual machines\n\nUsage: vorn vm list [params...]\nParameters:\n"
    "  state  Filter by state (Running, Stopped, etc.)\n  search  Search by name\n"
    "  page  Page number\n  per_page  Items per page\n\n";
const std::string kGetUsage =
    "Get VM details\n\nUsage: vorn vm get [params...]\nParameters:\n  id (required)  VM UUID\n\n";
const std::string kDeleteUsage =
    "Delete/destroy a VM\n\nUsage: vorn vm delete [params...]\nParameters:\n  id (required)  VM UUID\n\n";
const std::string kCreateUsage =
    "Create a new VM\n\nUsage: vorn vm create [params...]\nParameters:\n  name (required)  VM name\n"
    "  region_id (required)  Region UUID\n  plan_id (required)  Plan UUID\n"
    "  template_id (required)  Template UUID\n  network_id  Network UUID\n  ssh_key_id  SSH Key UUID\n"
    "  hostname  Hostname\n  password  Root password\n\n";
const std::string kSetUsage =
    "Set configuration (url, output, profile)\n\nUsage: vorn set [params...]\nParameters:\n"
    "  url  API base URL\n  output  Output format: table, json, text, csv\n  profile  Switch to named profile\n\n";
const std::string kLoginUsage =
    "Login with email and password\n\nUsage: vorn login [params...]\nParameters:\n"
    "  email  Account email (asked for when not given)\n  password  Password (asked for when not given)\n\n";
const std::string kTicketReplyUsage =
    "Reply to a ticket\n\nUsage: vorn ticket reply [params...]\nParameters:\n  id (required)  Ticket UUID\n"
    "  message (required)  Reply message\n\n";

// `words` is used both as an argument vector and, joined with plain spaces, as a line typed into
// the shell. No quoting is added there, so a word must not contain a space.
struct Case {
  std::vector<std::string> words;
  std::string out;
};

// The flag comes last or before a parameter, with required parameters given or left out. Rows such
// as delete and set would leave a trace if they ran, as a request or a changed configuration. The
// command line test picks row 4 by its index, so a row added above it changes what goes through
// the binary.
const std::vector<Case> kCases = {
    {{"vm", "list", "-h"}, kListUsage},
    {{"vm", "list", "state=Running", "--help"}, kListUsage},
    {{"vm", "get", "--help"}, kGetUsage},
    {{"vm", "get", "id=abc", "-h"}, kGetUsage},
    {{"vm", "delete", "id=abc", "--help"}, kDeleteUsage},
    {{"vm", "delete", "-h", "id=abc"}, kDeleteUsage},
    {{"vm", "create", "name=web", "-h"}, kCreateUsage},
    {{"set", "url=http://elsewhere", "profile=other", "--help"}, kSetUsage},
    {{"set", "-h"}, kSetUsage},
    {{"login", "email=a@b", "password=pw", "-h"}, kLoginUsage},
    {{"logout", "--help"}, "Logout and clear saved token\n\nUsage: vorn logout [params...]\n\n"},
    {{"ticket", "reply", "id=7", "message=hi", "--help"}, kTicketReplyUsage},
};

class HelpRequestTest : public ::testing::Test {
 protected:
  // The configuration points at the recorder, so a command that ran by mistake would leave its
  // request there.
  void SetUp() override { home.WriteConfig(server.URL(), "tok"); }
  HttpRecorder server;
  TempHome home;
};

// The whole table in process; one request through the binary.
TEST_F(HelpRequestTest, CommandLineShowsUsageAndRunsNothing) {
  // The set, login and logout rows are the ones this copy guards against: running one of them
  // could rewrite the file.
  const std::string before = home.ReadConfig();
  InProcessVorn vorn(home.Path());
  for (const auto& c : kCases) {
    std::string line;
    for (const auto& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    auto r = vorn.Run(c.words);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, c.out);
    EXPECT_EQ(r.Err, "");
  }
  // vm delete id=abc --help
  auto r = RunVorn(kCases[4].words, home.Path());
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, kCases[4].out);
  EXPECT_EQ(r.Err, "");
  // The message calls front(), which needs a recorded request. GoogleTest evaluates the streamed
  // part only when the check fails, and then the list is not empty.
  EXPECT_TRUE(server.Requests().empty()) << server.Requests().front().Method << " " << server.Requests().front().Path;
  EXPECT_EQ(home.ReadConfig(), before);
}

// Feeds all rows to a single shell session and expects their usages in the same order, so one row
// that prints too much or too little fails the whole comparison.
TEST_F(HelpRequestTest, ShellShowsUsageAndRunsNothing) {
  const std::string before = home.ReadConfig();
  std::string input, want;
  for (const auto& c : kCases) {
    for (const auto& w : c.words) input += w + " ";
    input += "\n";
    want += c.out;
  }
  // No arguments start the shell, and the end of the piped input ends it with the "Goodbye!" line.
  auto r = RunVorn({}, home.Path(), input);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  const std::string greeting =
      "Vorn Cloud CLI v1.0.0\nType 'help' for commands, Tab for completion, Ctrl-D to exit\n\n";
  // An exact match also proves that no prompt and no echo of the input gets into piped output.
  EXPECT_EQ(r.Out, greeting + want + "Goodbye!\n");
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(home.ReadConfig(), before);
}

TEST_F(HelpRequestTest, ShellListsAGroupAndKeepsUnknownWords) {
  auto help = RunVorn({"help"}, home.Path()).Out;
  // The + 1 steps over the newline before the heading, so `start` is the first blank of "
  // TICKET". The section then runs to the next empty line and keeps one of its two newlines, the
  // one that ends the last entry.
  size_t start = help.find("\n  TICKET\n") + 1;
  std::string section = help.substr(start, help.find("\n\n", start) + 1 - start);
  // The first line names a group alone and gets that group's part of the help. The second names a
  // command the group lacks: the flag does not turn it into a request for the group's help, and
  // the error repeats the line with its -h.
  auto r = RunVorn({}, home.Path(), "ticket --help\nticket nope -h\n");
  EXPECT_EQ(r.Out, "Vorn Cloud CLI v1.0.0\nType 'help' for commands, Tab for completion, Ctrl-D to exit\n\n" +
                       section + "Type 'help' for available commands\nGoodbye!\n");
  EXPECT_EQ(r.Err, "\u2717 Unknown command: ticket nope -h\n");
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace vorn::test
