// What a command does with the words it is given, in process against the fake API: a key it
// does not take, a flag in another tool's style or a misspelt command is refused before anything
// is sent, with the nearest right word; what it takes is sent as before. Each line runs on the
// command line and as a shell line, with and without a leading "vorn".
#include <gtest/gtest.h>

#include "request_case.h"
#include "fake_api.h"
#include "in_process.h"

namespace vorn::test {
namespace {

// Runs a table of command lines against a fake API and compares the error text, the output, the
// exit status and the request that went out. A row states what the command line prints; inShell
// derives from it what the shell must print, so the two expectations cannot drift apart. Each run
// of a row builds its own home, fake API and vorn, so a recorded request can only come from that
// run. sentBy flattens the recorded request into the one string that a row holds. Two further
// tests cover a group word without a command and the word "vorn" at the start of a shell line.
struct LineCase {
  std::string name;
  std::vector<std::string> args;
  std::string err;
  std::string out;
  /// "METHOD target" and, after a line feed, the body; empty: nothing may be sent.
  std::string sent = "";
  // Queued for refused rows too, where it stays unused; a row names its own reply only when the
  // command needs something other than an empty list.
  ScriptedReply reply = Ok(R"({"data":[]})");
};

// Adds no quotes, so a word containing a blank would reach the shell as two. The words in the
// tables must therefore be free of blanks.
std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text. When the typed line equals the joined words,
  // `from` and `to` are the same string, and searching again from the same place would never end.
  // An empty `from` would not end either.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

/// What the shell prints where the command line prints `text`: its own hint, usage line and
/// suggestion, and the line as typed in the unknown-command line.
std::string inShell(std::string text, const std::string& args, const std::string& typed) {
  // The shell echoes the line as typed: for "vorn vm lst" the expected "Unknown command: vm lst"
  // becomes "Unknown command: vorn vm lst". The line feed in the pattern makes it match the whole
  // command, not just its beginning.
  text = replaced(text, "Unknown command: " + args + "\n", "Unknown command: " + typed + "\n");
  text = replaced(text, "Run 'vorn help' for available commands", "Type 'help' for available commands");
  // Anchored on "Usage: " so that other mentions stay: the sentence that starts with "vorn's
  // parameters" reads the same in both places.
  text = replaced(text, "Usage: vorn ", "Usage: ");
  // "Did you mean 'vorn vm list'?" turns into "Did you mean 'vm list'?". The lower-case "did you
  // mean state=?" of a refused key does not match and is left alone.
  return replaced(text, "Did you mean 'vorn ", "Did you mean '");
}

std::string sentBy(const FakeApi& api) {
  if (api.Requests().empty()) return "";
  // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns a
  // string. With more than one request the test fails here and the text of the first is still
  // returned.
  EXPECT_EQ(api.Requests().size(), 1u);
  const RecordedRequest& r = api.Requests()[0];
  // The question mark follows HasQuery, not the query's text, so a target ending in a bare "?"
  // would differ from one without it.
  std::string text = r.Method + " " + r.Path + (r.HasQuery ? "?" + r.Query : "");
  return r.Body.empty() ? text : text + "\n" + r.Body;
}

// Begins with the closing quote of the refused word: a row writes the opening quote and the word,
// as in "-o, and appends this.
const std::string kStrayWord = "\": parameters are key=value, and a value with blanks needs quotes (key=\"two words\")\n";
// Has no line feed, as the rows end it in different ways: ", as in state=Running" when a key is
// suggested, "(the usage below lists them)" when none is.
const std::string kNoDashes = "vorn's parameters are key=value words without dashes";
// Usage texts are expected on the output, while the refusal goes to the error text. "format" is
// missing from this list although vm list accepts it.
const std::string kVMListUsage =
    "\nUsage: vorn vm list [params...]\nParameters:\n  state  Filter by state (Running, Stopped, etc.)\n"
    "  search  Search by name\n  page  Page number\n  per_page  Items per page\n\n";
const std::string kSSHKeyDeleteUsage = "\nUsage: vorn ssh-key delete [params...]\nParameters:\n  id (required)  SSH Key UUID\n\n";
// These keys decide what counts as a slip, since vm create passes unlisted keys on. "hostnmae" is
// near hostname, which was not given, and is refused; "Name" is near name, which was given, and is
// sent.
const std::string kVMCreateUsage =
    "\nUsage: vorn vm create [params...]\nParameters:\n  name (required)  VM name\n"
    "  region_id (required)  Region UUID\n  plan_id (required)  Plan UUID\n  template_id (required)  Template UUID\n"
    "  network_id  Network UUID\n  ssh_key_id  SSH Key UUID\n  hostname  Hostname\n  password  Root password\n\n";
// "priorty" is refused for being near priority, while "tags" is near none of these keys and goes
// into the body.
const std::string kTicketCreateUsage =
    "\nUsage: vorn ticket create [params...]\nParameters:\n  subject (required)  Ticket subject\n"
    "  message (required)  Ticket message\n  department_id  Department UUID\n"
    "  priority  Priority (low, medium, high, urgent)\n\n";

TEST(ParamCheck, EachLineIsRefusedOrSentAsTyped) {
  // Holds the four required parameters, so a refusal in a row built on it cannot be due to a
  // missing one.
  const std::vector<std::string> create = {"vm", "create", "name=a", "region_id=r", "plan_id=p", "template_id=t"};
  // Works on a copy, so the words one row adds do not show up in the next.
  auto withCreate = [&](std::vector<std::string> more) {
    std::vector<std::string> words = create;
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  // A row that ends after its output expects no request. Expected bodies list their keys in byte
  // order, not as typed: os_version, typed last, comes second, and "Name" precedes "name".
  const std::vector<LineCase> cases = {
      // Keys a command does not take: refused, with the nearest key it takes when one is near.
      {"a typo", {"vm", "list", "sttae=Running"},
       "\u2717 unknown parameter \"sttae\" for vm list; did you mean state=?\n", kVMListUsage},
      {"another letter case", {"vm", "list", "State=Running"},
       "\u2717 unknown parameter \"State\" for vm list; did you mean state=?\n", kVMListUsage},
      {"nothing near", {"vm", "list", "sort=name"}, "\u2717 unknown parameter \"sort\" for vm list\n", kVMListUsage},
      {"a key of another command", {"billing", "payments", "status=x"},
       "\u2717 unknown parameter \"status\" for billing payments\n",
       "\nUsage: vorn billing payments [params...]\nParameters:\n  page  Page number\n\n"},
      {"a list that takes no page", {"region", "list", "page=2"}, "\u2717 unknown parameter \"page\" for region list\n",
       "\nUsage: vorn region list [params...]\n\n"},
      {"the first refused key in typed order", {"network", "list", "page=3", "zz=1", "per_page=50"},
       "\u2717 unknown parameter \"zz\" for network list\n",
       "\nUsage: vorn network list [params...]\nParameters:\n  page  Page number\n\n"},
      {"a body key", {"ssh-key", "create", "name=work", "public_key=k", "comment=x"},
       "\u2717 unknown parameter \"comment\" for ssh-key create\n",
       "\nUsage: vorn ssh-key create [params...]\nParameters:\n  name (required)  Key name\n"
       "  public_key (required)  Public key content\n\n"},
      {"a reply's key", {"ticket", "reply", "id=7", "message=hi", "subject=x"},
       "\u2717 unknown parameter \"subject\" for ticket reply\n",
       "\nUsage: vorn ticket reply [params...]\nParameters:\n  id (required)  Ticket UUID\n"
       "  message (required)  Reply message\n\n"},
      {"refused before a missing parameter", {"vm", "get", "ID=abc"},
       "\u2717 unknown parameter \"ID\" for vm get; did you mean id=?\n",
       "\nUsage: vorn vm get [params...]\nParameters:\n  id (required)  VM UUID\n\n"},
      {"set names its own key", {"set", "outptu=json"}, "\u2717 unknown parameter \"outptu\" for set; did you mean output=?\n",
       "\nUsage: vorn set [params...]\nParameters:\n  url  API base URL\n  output  Output format: table, json, text, csv\n"
       "  profile  Switch to named profile\n\n"},
      // Flags in the style of other tools: refused, with vorn's own word for them.
      {"a dashed key", {"vm", "list", "--state=Running"},
       "\u2717 unknown parameter \"--state\" for vm list; did you mean state=?\n" + kNoDashes + ", as in state=Running\n",
       kVMListUsage},
      {"--output=json", {"vm", "list", "--output=json"},
       "\u2717 unknown parameter \"--output\" for vm list; did you mean format=?\n" + kNoDashes + ", as in format=json\n",
       kVMListUsage},
      {"--format=json", {"vm", "list", "--format=json"},
       "\u2717 unknown parameter \"--format\" for vm list; did you mean format=?\n" + kNoDashes + ", as in format=json\n",
       kVMListUsage},
      {"-o json", {"vm", "list", "-o", "json"}, "\u2717 unexpected word \"-o" + kStrayWord + kNoDashes + ", as in format=json\n",
       kVMListUsage},
      {"--format json", {"vm", "list", "--format", "json"},
       "\u2717 unexpected word \"--format" + kStrayWord + kNoDashes + ", as in format=json\n", kVMListUsage},
      {"a flag without its value", {"vm", "list", "-o"}, "\u2717 unexpected word \"-o" + kStrayWord + kNoDashes + ", as in format=...\n",
       kVMListUsage},
      {"--dry-run=true deletes nothing", {"ssh-key", "delete", "id=k1", "--dry-run=true"},
       "\u2717 unknown parameter \"--dry-run\" for ssh-key delete\n" + kNoDashes + " (the usage below lists them)\n",
       kSSHKeyDeleteUsage},
      {"--yes", {"ssh-key", "delete", "id=k1", "--yes"},
       "\u2717 unexpected word \"--yes" + kStrayWord + kNoDashes + " (the usage below lists them)\n", kSSHKeyDeleteUsage},
      // What a command takes goes out as before.
      {"a declared key", {"vm", "list", "state=Running"}, "", "No results found.\n", "GET /api/virtual-machines?state=Running"},
      {"format is taken by every command", {"vm", "list", "format=json", "state=Running"}, "", "[]\n",
       "GET /api/virtual-machines?state=Running"},
      {"login takes email and password", {"login", "email=a@b.example", "password=pw"}, "",
       "\u2713 Logged in as A (a@b.example)\nProfile: default\nAPI URL: " + std::string(FakeApi::kURL) + "\n",
       "POST /api/auth/login\n{\"email\":\"a@b.example\",\"password\":\"pw\"}",
       Ok(R"({"data":{"token":"t2","user":{"name":"A","email":"a@b.example"}}})")},
      // Creation sends API fields vorn does not list, but not a slip of a key it lists.
      {"vm create sends another API field", withCreate({"os_version=12"}), "", "\u2713 VM creation initiated\n",
       "POST /api/virtual-machines\n" +
           std::string(R"({"name":"a","os_version":"12","plan_id":"p","region_id":"r","template_id":"t"})"),
       Ok(kOk)},
      {"vm create refuses a slip of a key not given", withCreate({"hostnmae=h"}),
       "\u2717 unknown parameter \"hostnmae\" for vm create; did you mean hostname=?\n", kVMCreateUsage},
      {"vm create sends a key near one that was given", withCreate({"Name=b"}), "", "\u2713 VM creation initiated\n",
       "POST /api/virtual-machines\n" +
           std::string(R"({"Name":"b","name":"a","plan_id":"p","region_id":"r","template_id":"t"})"),
       Ok(kOk)},
      {"vm create refuses a dashed key", withCreate({"--hostname=h"}),
       "\u2717 unknown parameter \"--hostname\" for vm create; did you mean hostname=?\n" + kNoDashes +
           ", as in hostname=h\n",
       kVMCreateUsage},
      {"ticket create sends another API field", {"ticket", "create", "subject=s", "message=m", "tags=x"}, "",
       "\u2713 Ticket created\n", "POST /api/tickets\n" + std::string(R"({"message":"m","subject":"s","tags":"x"})"),
       Ok(kOk)},
      {"ticket create refuses a slip", {"ticket", "create", "subject=s", "message=m", "priorty=high"},
       "\u2717 unknown parameter \"priorty\" for ticket create; did you mean priority=?\n", kTicketCreateUsage},
      // Commands that do not exist.
      {"a misspelt command", {"vm", "lst"}, "\u2717 Unknown command: vm lst\n",
       "Run 'vorn help' for available commands\nDid you mean 'vorn vm list'?\n"},
      {"a group in capitals", {"VM", "list", "state=Running"}, "\u2717 Unknown command: VM list state=Running\n",
       "Run 'vorn help' for available commands\nDid you mean 'vorn vm list'?\n"},
      {"a misspelt nameless command", {"loign"}, "\u2717 Unknown command: loign\n",
       "Run 'vorn help' for available commands\nDid you mean 'vorn login'?\n"},
      {"nothing near", {"vm", "frobnicate"}, "\u2717 Unknown command: vm frobnicate\n",
       "Run 'vorn help' for available commands\n"},
  };
  for (const auto& c : cases) {
    const std::string args = joined(c.args);
    // The empty string stands for the run on the command line; the other two are typed into the
    // shell.
    for (std::string typed : {std::string(), args, "vorn " + args}) {
      const bool shell = !typed.empty();
      SCOPED_TRACE(c.name + (shell ? ", typed in the shell: " + typed : ", on the command line"));
      TempHome home;
      FakeApi api;
      api.Push(c.reply);
      home.WriteConfig(std::string(FakeApi::kURL), "tok");
      // Built after the configuration is written, and declared last so that it is destroyed before
      // the home and the fake API it was given.
      InProcessVorn vorn(home.Path(), &api);
      ProcessResult r = shell ? vorn.RunShellLine(typed) : vorn.Run(c.args);
      EXPECT_EQ(r.Err, shell ? inShell(c.err, args, typed) : c.err);
      EXPECT_EQ(r.Out, shell ? inShell(c.out, args, typed) : c.out);
      // The exit status is compared on the command line only; a shell line is judged by its texts
      // and its request.
      if (!shell) {
        // Rows carry no status of their own: an expected error text means 1, none means 0.
        EXPECT_EQ(r.Status, c.err.empty() ? 0 : 1);
      }
      // For a refused row both sides are empty, which sentBy returns only when no request was
      // recorded.
      EXPECT_EQ(sentBy(api), c.sent);
    }
  }
}

// A group word alone lists the group's commands as "vm --help" does, after the error.
TEST(ParamCheck, AGroupWordAloneListsItsCommands) {
  TempHome home;
  home.WriteConfig(std::string(FakeApi::kURL), "tok");
  FakeApi api;
  InProcessVorn vorn(home.Path(), &api);
  // The real help output serves as the expected list below, so the test need not repeat the
  // commands of the group.
  const ProcessResult help = vorn.Run({"vm", "--help"});
  // Stops the test if the help is not the group's list; otherwise the comparisons below could
  // agree on a wrong or empty text.
  ASSERT_TRUE(help.Out.starts_with("  VM\n  vm backups")) << help.Out;
  // The second line shows that a key=value word after the group does not count as a command. The
  // first element spells out its type because the element type cannot be deduced from bare braces.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"vm"}, {"vm", "state=Running"}}) {
    const std::string line = joined(words);
    SCOPED_TRACE(line);
    ProcessResult r = vorn.Run(words);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "\u2717 Unknown command: " + line + "\n");
    EXPECT_EQ(r.Out, "Run 'vorn help' for available commands\n\n" + help.Out);
    r = vorn.RunShellLine(line);
    EXPECT_EQ(r.Err, "\u2717 Unknown command: " + line + "\n");
    EXPECT_EQ(r.Out, "Type 'help' for available commands\n\n" + help.Out);
  }
  // Covers all five runs, the help included, as they share one fake API.
  EXPECT_TRUE(api.Requests().empty());
}

// Lines pasted from the help start with "vorn"; the word alone is not a command.
TEST(ParamCheck, TheShellTakesALeadingVorn) {
  TempHome home;
  home.WriteConfig(std::string(FakeApi::kURL), "tok");
  FakeApi api;
  // One reply is enough: the bare "vorn" is expected to send nothing, so the list command gets it.
  api.Push(Ok(R"({"data":[]})"));
  InProcessVorn vorn(home.Path(), &api);
  ProcessResult r = vorn.RunShellLine("vorn");
  // A notice, not an error: it is expected on the output, and the error text must stay empty.
  EXPECT_EQ(r.Out, "! The vorn shell is already open: type a command without 'vorn', or 'exit' to leave\n");
  EXPECT_EQ(r.Err, "");
  r = vorn.RunShellLine("vorn vm list state=Running");
  EXPECT_EQ(r.Out, "No results found.\n");
  EXPECT_EQ(r.Err, "");
  // Also proves that the bare "vorn" before it sent nothing, as sentBy expects a single request
  // from both lines together.
  EXPECT_EQ(sentBy(api), "GET /api/virtual-machines?state=Running");
  // Only in the shell: on the command line "vorn" is a word like any other.
  r = vorn.Run({"vorn", "vm", "list"});
  EXPECT_EQ(r.Status, 1);
  // The leading word stays in the message, which shows that it was taken as part of the command.
  EXPECT_EQ(r.Err, "\u2717 Unknown command: vorn vm list\n");
}

}  // namespace
}  // namespace vorn::test
