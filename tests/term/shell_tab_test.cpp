// Tab in the shell beyond the command tree: the account's resources after a parameter such as
// `id=`, looked up from a loopback API, and the fixed values of `set output=` and `format=`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_recorder.h"
#include "child_process.h"
#include "pty_session.h"

namespace vorn::test {
namespace {

const std::string kPrompt = "\033[36mvorn\033[0m\033[36m> \033[0m";
const std::string kPasteOn = "\033[?2004h";
/// Shown after the line while Tab waits for a lookup.
const std::string kWaitingMark = "\033[2m\u2026\033[0m";

const char* const kMachines =
    R"({"success":true,"data":[{"id":"vm-aaa","name":"web one"},{"id":"vm-abb","name":"db\u001b[31m two"},)"
    R"({"id":"not plain","name":"x"}],"meta":{"current_page":1,"last_page":1,"per_page":100,"total":3}})";

class ShellTab : public ::testing::Test {
 protected:
  Pty& start(const std::string& token = "tok", unsigned short columns = 80) {
    home.WriteConfig(server.URL(), token);
    PtyOptions options;
    options.Home = home.Path();
    options.Columns = columns;
    pty = std::make_unique<Pty>(options);
    EXPECT_TRUE(pty->WaitFor(kPrompt + kPasteOn)) << pty->Output();
    return *pty;
  }

  size_t lists() const {
    size_t n = 0;
    for (const auto& r : server.Requests()) n += r.Path == "/api/virtual-machines";
    return n;
  }

  HttpRecorder server;
  TempHome home;
  std::unique_ptr<Pty> pty;
};

TEST_F(ShellTab, LiveIdsAfterAnIdParameter) {
  server.Route("GET", "/api/virtual-machines", {200, kMachines});
  server.Route("GET", "/api/virtual-machines/vm-aaa", {200, R"({"success":true,"data":{"id":"vm-aaa"}})"});
  Pty& term = start();
  // The ids' common beginning first, then the list with the names beside the ids (cleaned of
  // control characters; an id that is not a plain word is left out).
  term.Write("vm get id=\t");
  ASSERT_TRUE(term.WaitFor("vm get id=vm-a")) << term.Output();
  size_t mark = term.Position();
  term.Write("\t");
  ASSERT_TRUE(term.WaitFor(kPrompt + "vm get id=vm-a")) << term.Output();
  EXPECT_NE(StripEscapes(term.Since(mark)).find("\nvm-aaa  web one\nvm-abb  db [31m two\n"), std::string::npos)
      << term.Since(mark);
  EXPECT_EQ(term.Since(mark).find("not plain"), std::string::npos);
  term.Write("a\t\r");
  EXPECT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);

  // One lookup served the three Tabs: the first page, as the completion scripts ask for it.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Path + "?" + requests[0].Query, "/api/virtual-machines?page=1&per_page=100");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[1].Path, "/api/virtual-machines/vm-aaa");
  EXPECT_EQ(ReadFileOrEmpty(home.HistoryPath()), "vm get id=vm-aaa \n");
}

TEST_F(ShellTab, ManyCandidatesAskFirst) {
  // Forty machines, one a row with its name, do not fit 24 rows: Tab asks before listing them.
  server.Route("GET", "/api/virtual-machines", {200, NumberedMachines(40)});
  Pty& term = start();
  term.Write("vm get id=\t");
  ASSERT_TRUE(term.WaitFor("vm get id=vm-")) << term.Output();
  const std::string ask = "\r\nDisplay all 40 possibilities? (y or n)";
  // n: nothing listed, the line back as it was.
  size_t mark = term.Position();
  term.Write("\t");
  ASSERT_TRUE(term.WaitFor(ask)) << term.Output();
  term.Write("n");
  ASSERT_TRUE(term.WaitFor(kPrompt + "vm get id=vm-")) << term.Output();
  EXPECT_EQ(term.Since(mark).find("web-01"), std::string::npos) << term.Since(mark);
  // y: all of them, then the line again.
  mark = term.Position();
  term.Write("\t");
  ASSERT_TRUE(term.WaitFor(ask)) << term.Output();
  term.Write("y");
  ASSERT_TRUE(term.WaitFor(kPrompt + "vm get id=vm-")) << term.Output();
  const std::string listed = StripEscapes(term.Since(mark));
  EXPECT_NE(listed.find("\nvm-01  web-01\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\nvm-40  web-40\n"), std::string::npos) << listed;
  // The answer is no key of the line: what follows is typed as usual.
  term.Write("07\r");
  EXPECT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_EQ(ReadFileOrEmpty(home.HistoryPath()), "vm get id=vm-07\n");
}

TEST_F(ShellTab, LongIdsKeepTheNamesReadableAt40Columns) {
  server.Route("GET", "/api/virtual-machines",
               {200, R"({"success":true,"data":[)"
                     R"({"id":"3f2b1c4d-1111-4e5f-8a9b-0c1d2e3f4a01","name":"web-01"},)"
                     R"({"id":"3f2b1c4d-2222-4e5f-8a9b-0c1d2e3f4a02","name":"web-02"},)"
                     R"({"id":"3f2b1c4d-3333-4e5f-8a9b-0c1d2e3f4a03","name":"worker-01"}]})"});
  Pty& term = start("tok", 40);
  term.Write("vm get id=\t");
  ASSERT_TRUE(term.WaitFor("vm get id=3f2b1c4d-")) << term.Output();
  size_t mark = term.Position();
  term.Write("\t");
  ASSERT_TRUE(term.WaitFor(kPrompt + "vm get id=3f2b1c4d-")) << term.Output();
  EXPECT_NE(StripEscapes(term.Since(mark))
                .find("\n3f2b1c4d-1111-\u2026b-0c1d2e3f4a01  web-01\n3f2b1c4d-2222-\u2026b-0c1d2e3f4a02  web-02\n"
                      "3f2b1c4d-3333-\u2026b-0c1d2e3f4a03  worker-01"),
            std::string::npos)
      << term.Since(mark);
  // Tab still inserts the whole id.
  term.Write("3\t");
  ASSERT_TRUE(term.WaitFor("3333-4e5f-8a9b-0c1d2e3f4a03 ")) << term.Output();
  term.Write("\x03");
  ASSERT_TRUE(term.WaitFor("^C")) << term.Output();
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
}

TEST_F(ShellTab, FixedValuesAfterSetOutputAndFormat) {
  Pty& term = start();
  size_t mark = term.Position();
  term.Write("set output=\t");
  ASSERT_TRUE(term.WaitFor(kPrompt + "set output=")) << term.Output();
  std::string listing = StripEscapes(term.Since(mark));
  for (const char* format : {"\ntable  ", "\njson   ", "\ntext   ", "\ncsv    "}) {
    EXPECT_NE(listing.find(format), std::string::npos) << format << " in " << listing;
  }
  term.Write("j\t");
  ASSERT_TRUE(term.WaitFor("json ")) << term.Output();
  term.Write("\r");
  EXPECT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  // Every command takes format=, and so do the states of a list's filter.
  term.Write("vm list format=c\t");
  EXPECT_TRUE(term.WaitFor("vm list format=csv ")) << term.Output();
  term.Write("state=Su\t");
  EXPECT_TRUE(term.WaitFor("state=Suspended ")) << term.Output();
  term.Write("\x03");
  EXPECT_TRUE(term.WaitFor("^C")) << term.Output();
  // Ctrl-D typed before the next read begins would reach the terminal's line discipline.
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(ReadFileOrEmpty(home.HistoryPath()), "set output=json \n");
  EXPECT_NE(ReadFileOrEmpty(home.ConfigPath()).find(R"("output": "json")"), std::string::npos);
}

TEST_F(ShellTab, ASlowOrRefusingAPIGivesNothing) {
  // The API does not answer for longer than any test waits: Tab shows that it waits, gives up
  // within its short budget, prints nothing into the line, and the next Tab does not ask again.
  server.Route("GET", "/api/virtual-machines", ScriptedReply(200, kMachines).After(std::chrono::seconds(60)));
  Pty& term = start();
  size_t mark = term.Position();
  term.Write("vm get id=\t");
  ASSERT_TRUE(term.WaitFor(kWaitingMark)) << term.Output();
  ASSERT_TRUE(term.WaitFor(kPrompt + "vm get id=")) << term.Output();  // drawn again without the mark
  term.Write("\tx");
  ASSERT_TRUE(term.WaitFor("x")) << term.Output();
  term.Write("\x03");
  ASSERT_TRUE(term.WaitFor("^C")) << term.Output();
  std::string seen = StripEscapes(term.Since(mark));
  EXPECT_EQ(seen.find("\u2717"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("request"), std::string::npos) << seen;
  EXPECT_EQ(lists(), 1u);
  // Ctrl-D typed before the next read begins would reach the terminal's line discipline.
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_EQ(ReadFileOrEmpty(home.HistoryPath()), "");
}

// A lookup that waits is ended by the next key: Ctrl-C leaves the line as it was (no "^C", the
// editor goes on), any other key acts on it. Nothing is kept: the next Tab asks again.
TEST_F(ShellTab, AKeyEndsALookupThatWaits) {
  struct Case {
    std::string name, key, line;
  };
  const Case cases[] = {
      {"Ctrl-C", "\x03", "vm get id="},
      {"a letter", "x", "vm get id=x"},
      {"Backspace", "\x7f", "vm get id"},
  };
  server.Route("GET", "/api/virtual-machines", ScriptedReply(200, kMachines).After(std::chrono::seconds(60)));
  Pty& term = start();
  size_t asked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term.Write("vm get id=\t");
    ASSERT_TRUE(term.WaitFor(kWaitingMark)) << term.Output();
    ++asked;
    size_t mark = term.Position();
    term.Write(c.key);
    ASSERT_TRUE(term.WaitFor(kPrompt + c.line)) << term.Output();
    // Enter runs the line as it stands once everything before it was drawn.
    term.Write("\r");
    ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
    std::string seen = StripEscapes(term.Since(mark));
    EXPECT_EQ(seen.find("^C"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\u2026"), std::string::npos) << seen;
  }
  // Ctrl-D at a prompt, once the last line has run: typed while a command runs, it reaches a
  // terminal that gathers lines between prompts and takes it for an end of file of its own.
  for (int i = 0; i < 400 && LastLineAsDrawn(term.Output()) != "vorn>"; ++i) {
    term.WaitFor("\x01", std::chrono::milliseconds(25));
  }
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_EQ(ReadFileOrEmpty(home.HistoryPath()), "vm get id=\nvm get id=x\nvm get id\n");
  // Each Tab asked anew; an ended lookup may have been given up before it reached the server.
  EXPECT_LE(lists(), asked);
}

// Parameter names complete after any number of parameters, quoted values included, and the
// keys already given are not offered again.
TEST_F(ShellTab, ParameterNamesAfterOthers) {
  Pty& term = start();
  term.Write("vm list state=Running pa\t");
  ASSERT_TRUE(term.WaitFor("vm list state=Running page=")) << term.Output();
  // Of the four, only per_page= is left.
  term.Write("2 search=\"web one\" \t");
  ASSERT_TRUE(term.WaitFor("2 search=\"web one\" per_page=")) << term.Output();
  term.Write("\x15ticket create subject=\"a b\" pri\t");
  ASSERT_TRUE(term.WaitFor("ticket create subject=\"a b\" priority=")) << term.Output();
  term.Write("u\t");
  ASSERT_TRUE(term.WaitFor("urgent ")) << term.Output();
  term.Write("\x03");
  ASSERT_TRUE(term.WaitFor("^C")) << term.Output();
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ShellTab, SignedOutAsksNothing) {
  server.Route("GET", "/api/virtual-machines", {200, kMachines});
  Pty& term = start("");
  term.Write("vm get id=\t\x03");
  ASSERT_TRUE(term.WaitFor("vm get id=^C")) << term.Output();
  // Ctrl-D typed before the next read begins would reach the terminal's line discipline.
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Write("\x04");
  EXPECT_EQ(term.Wait(), 0);
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace vorn::test
