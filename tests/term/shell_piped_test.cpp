// The shell with standard input from a pipe: lines run one after another, no prompt, no colour.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "http_recorder.h"
#include "child_process.h"

namespace vorn::test {
namespace {

// Every session here opens its standard output with these two lines; what follows depends on the
// input and on whether a token is configured.
const std::string kGreeting =
    "Vorn Cloud CLI v1.0.0\nType 'help' for commands, Tab for completion, Ctrl-D to exit\n";

// Each test gets a home of its own, signed in with a token. The default URL is only a placeholder
// for tests that need no answer; a test with a server calls WriteConfig again, which replaces the
// whole file.
class ShellPiped : public ::testing::Test {
 protected:
  void SetUp() override { home.WriteConfig("http://127.0.0.1:1", "tok"); }
  std::string historyPath() const { return home.HistoryPath(); }
  TempHome home;
};

TEST_F(ShellPiped, LinesRunInOrderUntilTheInputEnds) {
  // The input has an empty line, a line of three blanks, and a last line without a newline, which
  // must still run. Neither blank line prints anything, but the history below keeps the one with
  // three blanks and drops the empty one.
  auto r = RunVorn({}, home.Path(), "help\nfoo   bar\n\n   \nvm get\nfoo caf\u00e9");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err,
            "\u2717 Unknown command: foo   bar\n"
            "\u2717 missing required parameters: id\n"
            "\u2717 Unknown command: foo caf\u00e9\n");
  ASSERT_TRUE(r.Out.starts_with(kGreeting + "\nVorn Cloud CLI \u2014 Interactive")) << r.Out;
  // Errors go to standard error and hints to standard output, so only the hints show here: one for
  // "foo   bar", the usage of "vm get", one for the last line, then the farewell.
  EXPECT_TRUE(r.Out.ends_with(
      "Type 'help' for available commands\n"
      "\nUsage: vm get [params...]\nParameters:\n  id (required)  VM UUID\n\n"
      "Type 'help' for available commands\n"
      "Goodbye!\n"))
      << r.Out;
  EXPECT_EQ(r.Out.find("vorn>"), std::string::npos);
  EXPECT_EQ(r.Out.find('\033'), std::string::npos);
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "help\nfoo   bar\n   \nvm get\nfoo caf\u00e9\n");
}

TEST_F(ShellPiped, ExitEndsBeforeTheRest) {
  for (std::string word : {"exit", "quit", "  exit\t"}) {
    SCOPED_TRACE(word);
    // A "help" that still ran would add its text to the output, so the exact comparison below
    // proves that reading stopped at the word, with or without blanks around it.
    auto r = RunVorn({}, home.Path(), word + "\nhelp\n");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, kGreeting + "\nGoodbye!\n");
    EXPECT_EQ(r.Err, "");
  }
}

TEST_F(ShellPiped, SignedOutGreetingAndEmptyInput) {
  // The current profile names an entry that does not exist, so there is no token. The notice is
  // part of the greeting on standard output, not an error.
  home.WriteConfigText(R"({"current_profile":"gone"})");
  auto r = RunVorn({}, home.Path(), "");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, kGreeting + "! Not logged in. Run 'login' to authenticate.\n\nGoodbye!\n");
  EXPECT_EQ(r.Err, "");
}

TEST_F(ShellPiped, PasswordLinesAndRepeatsStayOutOfTheHistory) {
  // Two of the six lines survive. The second "whoami" repeats the line before it, and the next
  // three carry a password parameter, in either case and with any command. "mypassword" stays,
  // because the key must match as a whole and not just at its end.
  auto r = RunVorn({}, home.Path(),
                   "whoami\nwhoami\nlogin email=a@b.example password=secret\nlogin email=a@b.example PASSWORD=secret\n"
                   "vm create name=x password=p region_id=r plan_id=p template_id=t\nset mypassword=x\n");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(ReadFileOrEmpty(historyPath()), "whoami\nset mypassword=x\n");
}

TEST_F(ShellPiped, AFirstSessionInAFreshHomeKeepsItsHistory) {
  // Permission bits only; 0 when the path cannot be read, which matches neither expected mode and
  // so fails the test.
  auto mode = [](const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  // Unlike the fixture's home, this one has no .vorn folder yet, so the shell has to create both
  // the folder and the history file with owner-only modes.
  TempHome fresh;
  auto r = RunVorn({}, fresh.Path(), "foo\n");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "\u2717 Unknown command: foo\n");
  EXPECT_EQ(ReadFileOrEmpty(fresh.HistoryPath()), "foo\n");
  EXPECT_EQ(mode(fresh.Path() + "/.vorn"), 0700u);
  EXPECT_EQ(mode(fresh.HistoryPath()), 0600u);
  // The next session finds it and adds to it.
  r = RunVorn({}, fresh.Path(), "bar\n");
  EXPECT_EQ(ReadFileOrEmpty(fresh.HistoryPath()), "foo\nbar\n");
}

TEST_F(ShellPiped, FormatFollowsTheProfileAndAFormatWord) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines", {200, R"({"success":true,"data":[{"id":"7"}]})"});
  server.Route("POST", "/api/virtual-machines", {200, R"({"success":true,"message":"queued"})"});
  home.WriteConfig(server.URL(), "tok", "csv");
  // Four of the five lines send a request: index 0 is the csv listing, 1 the json one, 2 the text
  // one and 3 the create. "set" only changes the profile, which the third listing must already
  // follow.
  auto r = RunVorn({}, home.Path(),
                   "vm list\nvm list format=json\nset output=text\nvm list\n"
                   "vm create name=n region_id=r plan_id=p template_id=t format=json\n");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  // csv from the profile (a record "7,..."), json from the word, then text after the profile
  // changed.
  size_t csv = r.Out.find("\n7,");
  // Each pattern fits one format only, so the order of their first positions shows which listing
  // used which format.
  size_t json = r.Out.find("\"id\": \"7\"");
  size_t text = r.Out.find("id=7\n");
  ASSERT_NE(csv, std::string::npos) << r.Out;
  ASSERT_NE(json, std::string::npos) << r.Out;
  ASSERT_NE(text, std::string::npos) << r.Out;
  EXPECT_LT(csv, json);
  EXPECT_LT(json, text);
  // The word stays a parameter: the create request sends it on with the others.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // For the listing the word only picks the output format and never reaches the query.
  EXPECT_EQ(requests[1].Query, "");
  EXPECT_NE(requests[3].Body.find(R"("format":"json")"), std::string::npos) << requests[3].Body;
  EXPECT_TRUE(server.Unexpected().empty());
}

// Lines with other tools' habits are refused before anything is sent and the shell goes on; a
// line pasted from the help with its leading "vorn" runs.
TEST_F(ShellPiped, HabitsAreRefusedAndPastedLinesRun) {
  HttpRecorder server;
  server.Route("GET", "/api/virtual-machines", {200, R"({"success":true,"data":[]})"});
  home.WriteConfig(server.URL(), "tok");
  // Of these six lines only the fifth may reach the server; the other five each end in a message
  // of their own.
  auto r = RunVorn({}, home.Path(),
                   "vm list sttae=Running\nvm list --output=json\nvm lst\nvorn\nvorn vm list state=Running\n"
                   "set url=ftp://h\n");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err,
            "\u2717 unknown parameter \"sttae\" for vm list; did you mean state=?\n"
            "\u2717 unknown parameter \"--output\" for vm list; did you mean format=?\n"
            "vorn's parameters are key=value words without dashes, as in format=json\n"
            "\u2717 Unknown command: vm lst\n"
            "\u2717 invalid API URL \"ftp://h\": it starts with http:// or https:// and a host, as in "
            "https://api.example.com\n");
  const std::string usage = "\nUsage: vm list [params...]\nParameters:\n  state  Filter by state (Running, Stopped, etc.)\n"
                            "  search  Search by name\n  page  Page number\n  per_page  Items per page\n\n";
  // The two refused "vm list" lines each print the usage here while their reasons go to standard
  // error, hence usage twice. The bare "vorn" gets a notice and no error.
  EXPECT_EQ(r.Out, kGreeting + "\n" + usage + usage +
                       "Type 'help' for available commands\nDid you mean 'vm list'?\n"
                       "! The vorn shell is already open: type a command without 'vorn', or 'exit' to leave\n"
                       "No results found.\nGoodbye!\n");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Query, "state=Running");
  // The refused URL must not have been saved either.
  EXPECT_EQ(home.ReadConfig().find("ftp://"), std::string::npos);
}

// A typed line is split into words as a POSIX shell splits it. What reaches the server, what is
// refused before anything is sent, and the history line, which is always the line as typed.
TEST_F(ShellPiped, QuotedValuesReachTheServerWholeAndStrayWordsAreRefused) {
  struct Case {
    std::string name;
    std::string line;
    std::string request;  ///< "METHOD path?query body"; empty: nothing may be sent
    std::string err;
  };
  // Only the first stray word is named, even where more follow, as in "message=It is broken".
  const std::string stray = "\u2717 unexpected word \"down\": parameters are key=value, and a value with blanks "
                            "needs quotes (key=\"two words\")\n";
  const Case cases[] = {
      {"double and single quotes", "ticket create subject=\"Server down\" message='It is broken since the upgrade'",
       R"(POST /api/tickets {"message":"It is broken since the upgrade","subject":"Server down"})", ""},
      {"backslashes outside quotes", R"(ticket create subject=Server\ down message=a\"b\\c)",
       R"(POST /api/tickets {"message":"a\"b\\c","subject":"Server down"})", ""},
      {"backslashes inside double quotes", R"(ticket create subject="say \"hi\" C:\x \\" message='')",
       R"(POST /api/tickets {"message":"","subject":"say \"hi\" C:\\x \\"})", ""},
      {"single quotes keep backslashes", R"(ticket create subject='a\b "c"' message=x)",
       R"(POST /api/tickets {"message":"x","subject":"a\\b \"c\""})", ""},
      {"quotes inside a word", R"(ssh-key create name=lap"top 1" public_key="ssh-ed25519 AAAAC3 me@host")",
       R"(POST /api/ssh-keys {"name":"laptop 1","public_key":"ssh-ed25519 AAAAC3 me@host"})", ""},
      {"a line without quotes splits as before", "vm   list\tstate=Running", "GET /api/virtual-machines?state=Running ",
       ""},
      {"unclosed double quote", "ticket create subject=\"Server down message=x", "",
       "\u2717 unclosed double quote (\") in the line\n"},
      {"unclosed single quote", "ticket create subject='Server down message=x", "",
       "\u2717 unclosed single quote (') in the line\n"},
      {"a stray word", "ticket create subject=Server down message=It is broken", "", stray},
      {"a stray word after a nameless command", "set output=json down", "", stray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case makes the request count below that case's own. Its URL differs
    // each time, so the configuration is written again, which also undoes anything an earlier case
    // saved.
    HttpRecorder server;
    server.Route("POST", "/api/tickets", {200, R"({"success":true,"message":"Ticket created"})"});
    server.Route("POST", "/api/ssh-keys", {200, R"({"success":true,"message":"SSH key added"})"});
    server.Route("GET", "/api/virtual-machines", {200, R"({"success":true,"data":[]})"});
    home.WriteConfig(server.URL(), "tok");
    // The home is shared by all cases, and the history would otherwise grow from one to the next.
    std::filesystem::remove(historyPath());
    auto r = RunVorn({}, home.Path(), c.line + "\n");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, c.err);
    auto requests = server.Requests();
    if (c.request.empty()) {
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 1u);
      std::string query = requests[0].Query.empty() ? "" : "?" + requests[0].Query;
      // The blank before the body is always added, which is why the expected GET text ends in one.
      EXPECT_EQ(requests[0].Method + " " + requests[0].Path + query + " " + requests[0].Body, c.request);
    }
    // Refused lines are recorded too, with quotes and spacing untouched.
    EXPECT_EQ(ReadFileOrEmpty(historyPath()), c.line + "\n");
    // The test writes its configuration without blanks after colons, so this text could only come
    // from a save by vorn.
    EXPECT_EQ(home.ReadConfig().find("\"output\": \"json\""), std::string::npos);  // nothing saved
  }
}

}  // namespace
}  // namespace vorn::test
