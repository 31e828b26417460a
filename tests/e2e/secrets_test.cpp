// The token and every password stay out of everything vorn writes except the configuration
// file (the token only): standard output and error, the history file, other files under HOME,
// and the command lines and environments of child processes (vorn starts none).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "http_recorder.h"
#include "child_process.h"
#include "pty_session.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

// Plants recognisable marker values as the token and passwords, drives vorn against a recording
// HTTP server with canned answers, then searches for the markers wherever they must not appear.
// Output from run() collects in outputs by itself, while terminal sessions have to add theirs by
// hand. expectNoSecretOutsideConfig() then searches that text and the files under the home
// directory, so it belongs at the end of a test. The last test instead reads a system call trace
// to see which processes start and what they are given.
const std::string kToken = "TOKEN-SECRET-9f3a1c";
// Each marker is different and none contains another, so a hit tells which secret leaked and by
// which route it came in.
const std::string kPassword = "PW-SECRET-7c1e55";
const std::string kRootPassword = "ROOTPW-SECRET-4b2d88";
const std::string kPromptPassword = "PW-TYPED-SECRET-e01b";

// Shared by the login and the user answers, so both describe the same person.
const std::string kUser = R"({"id":"u1","name":"Ann","email":"ann@example.test","user_type":"customer"})";

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This answer is where vorn gets the token in the tests that log in.
    server.Route("POST", "/api/auth/login",
                 {200, R"({"success":true,"data":{"token":")" + kToken + R"(","user":)" + kUser + "}}"});
    server.Route("GET", "/api/user", {200, R"({"success":true,"data":)" + kUser + "}"});
    server.Route("POST", "/api/virtual-machines",
                 {200, R"({"success":true,"data":{"id":"v1","name":"web"}})"});
    // A failure whose body is not JSON, so that the error path has to print raw server text.
    server.Route("GET", "/api/regions",
                 {500, "<html>internal error; request had Authorization: [redacted]</html>", "text/html"});
    server.Route("GET", "/api/plans", {401, R"({"success":false,"message":"Unauthenticated."})"});
    server.Route("POST", "/api/auth/logout", {200, R"({"success":true})"});
    home.WriteConfig(server.URL(), "");
  }

  // Both streams are added to outputs whatever the exit status, so failing commands are searched
  // as well.
  ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") {
    auto r = RunVorn(args, home.Path(), input);
    outputs += r.Out;
    outputs += r.Err;
    return r;
  }

  /// Every file under HOME other than the configuration file, with its content.
  std::vector<std::pair<std::string, std::string>> otherFiles() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
      // Paths are compared as text, so both must be spelled the same way for the configuration
      // file to be left out.
      if (!entry.is_regular_file() || entry.path() == home.ConfigPath()) continue;
      files.emplace_back(entry.path().string(), ReadFileOrEmpty(entry.path().string()));
    }
    return files;
  }

  // Sees only what has been collected and written so far. The checks do not stop at the first hit,
  // so one run reports every leak.
  void expectNoSecretOutsideConfig() {
    for (const std::string* secret : {&kToken, &kPassword, &kRootPassword, &kPromptPassword}) {
      EXPECT_EQ(outputs.find(*secret), std::string::npos) << *secret << " shown in:\n" << outputs;
      for (const auto& [path, content] : otherFiles()) {
        EXPECT_EQ(content.find(*secret), std::string::npos) << *secret << " stored in " << path;
      }
    }
    std::string config = home.ReadConfig();
    // The token is missing from this list because the configuration file is where it is meant to
    // be kept.
    for (const std::string* password : {&kPassword, &kRootPassword, &kPromptPassword}) {
      EXPECT_EQ(config.find(*password), std::string::npos) << "a password in the configuration";
    }
  }

  HttpRecorder server;
  TempHome home;
  std::string outputs;  ///< everything vorn printed, both streams, all runs
};

TEST_F(SecretsTest, OneShotCommandsShowNoSecret) {
  auto login = run({"login", "email=ann@example.test", "password=" + kPassword});
  ASSERT_EQ(login.Status, 0) << login.Err;
  // Shows that the token really arrived and was saved; otherwise finding it nowhere else would
  // prove nothing.
  EXPECT_NE(home.ReadConfig().find(kToken), std::string::npos);

  EXPECT_EQ(run({"whoami"}).Status, 0);
  EXPECT_EQ(run({"set"}).Status, 0);
  EXPECT_EQ(run({"set", "output=json"}).Status, 0);
  EXPECT_EQ(run({"profile"}).Status, 0);
  auto failing = run({"region", "list"});
  EXPECT_EQ(failing.Status, 1);
  EXPECT_EQ(failing.Err, "\u2717 HTTP 500: <html>internal error; request had Authorization: [redacted]</html>\n");
  EXPECT_EQ(run({"plan", "list"}).Status, 1);
  auto create = run({"vm", "create", "name=web", "region_id=r", "plan_id=p", "template_id=t",
                     "password=" + kRootPassword});
  EXPECT_EQ(create.Status, 0) << create.Err;
  // Unknown words and bad parameters are echoed back: a password among them must not be.
  run({"vm", "create", "password=" + kRootPassword});
  // The exit status is not checked here or in the run before; their printed text counts, and run()
  // has already collected it.
  run({"login", "nonsense=1", "password=" + kPassword});

  auto seen = server.Requests();
  ASSERT_FALSE(seen.empty());
  bool bodyHasPassword = false;
  for (const auto& request : seen) {
    // The flag is assigned rather than accumulated, so the last request to this path decides its
    // value.
    if (request.Path == "/api/virtual-machines") bodyHasPassword = request.Body.find(kRootPassword) != std::string::npos;
    EXPECT_EQ(request.Path.find(kRootPassword), std::string::npos);
    EXPECT_EQ(request.Query.find(kRootPassword), std::string::npos);
  }
  EXPECT_TRUE(bodyHasPassword) << "the root password goes in the request body";
  expectNoSecretOutsideConfig();
}

TEST_F(SecretsTest, ShellWithPipedInputKeepsPasswordsOutOfHistoryAndOutput) {
  // The script also holds a command the server answers with 500 and a create without its other
  // parameters. The shell must carry on past both and still end with status 0.
  std::string script = "login email=ann@example.test password=" + kPassword + "\n" +
                       "whoami\n"
                       "vm create name=web region_id=r plan_id=p template_id=t password=" + kRootPassword + "\n" +
                       "region list\n"
                       "vm create password=" + kRootPassword + "\n"
                       "exit\n";
  auto r = run({}, script);
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::string history = ReadFileOrEmpty(home.HistoryPath());
  // Without this check, a history file that was never written would pass the search for secrets.
  EXPECT_NE(history.find("whoami"), std::string::npos) << "history was written";
  expectNoSecretOutsideConfig();
}

TEST_F(SecretsTest, TerminalPromptsAndTypedLinesKeepPasswordsPrivate) {
  {
    PtyOptions options;
    options.Home = home.Path();
    options.Args = {"login"};
    Pty login(options);
    // Typing starts only once the prompt is visible; keys sent before the prompts are covered by a
    // separate test.
    ASSERT_TRUE(login.WaitFor("Email: "));
    login.Write("ann@example.test\r");
    ASSERT_TRUE(login.WaitFor("Password: "));
    login.Write(kPromptPassword + "\r");
    EXPECT_EQ(login.Wait(), 0) << login.Output();
    EXPECT_EQ(login.Output().find(kPromptPassword), std::string::npos) << "the typed password was echoed";
    // A Pty does not go through run(), so its output has to be added for the final search.
    outputs += login.Output();
  }
  {
    PtyOptions options;
    options.Home = home.Path();
    options.Columns = 200;  // the typed line echoes on one row
    Pty shell(options);
    ASSERT_TRUE(shell.WaitFor("to exit"));
    ASSERT_TRUE(shell.WaitFor("vorn"));
    // This line is 84 characters long with the password, so on an 80-column terminal it would wrap
    // and could split the text that WaitFor looks for. The shell is already signed in through the
    // login above, which used the same home.
    std::string line = "vm create name=web region_id=r plan_id=p template_id=t password=" + kRootPassword;
    shell.Write(line + "\r");
    // The line editor echoes what was typed; nothing after that echo may repeat the password.
    ASSERT_TRUE(shell.WaitFor(kRootPassword)) << shell.Output();
    ASSERT_TRUE(shell.WaitFor("creation initiated"));
    shell.Write("whoami\r");
    ASSERT_TRUE(shell.WaitFor("Role:"));
    // Marks the end of the part that contains the permitted echo. Adding the whole session to
    // outputs would make the final search fail on that echo.
    size_t after = shell.Position();
    shell.Write("exit\r");
    EXPECT_EQ(shell.Wait(), 0);
    std::string output = shell.Output();
    size_t echo = output.find(kRootPassword);
    // Searching from one character past the first occurrence allows exactly one, the echo of the
    // typed line.
    EXPECT_EQ(output.find(kRootPassword, echo + 1), std::string::npos) << output;
    outputs += shell.Since(after);
    // The token is searched for in the full output here, because outputs receives only the tail of
    // this session.
    EXPECT_EQ(output.find(kToken), std::string::npos);
  }
  std::string history = ReadFileOrEmpty(home.HistoryPath());
  EXPECT_NE(history.find("whoami"), std::string::npos);
  expectNoSecretOutsideConfig();
}

// A user who types the e-mail and the password before the prompts appear (or pastes both
// lines) is signed in with them: turning echo off for the password keeps what was typed ahead.
// The terminal echoes such keys as they arrive, before any prompt, which nothing can prevent.
TEST_F(SecretsTest, KeysTypedBeforeThePromptsStillSignIn) {
  PtyOptions options;
  options.Home = home.Path();
  options.Args = {"login"};
  Pty login(options);
  // Both lines are sent at once without waiting for a prompt. This session is not added to
  // outputs, since the terminal may echo the password.
  login.Write("ann@example.test\r" + kPromptPassword + "\r");
  EXPECT_EQ(login.Wait(), 0) << login.Output();
  EXPECT_NE(login.Output().find("Logged in as"), std::string::npos) << login.Output();
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Path, "/api/auth/login");
  // The exact body shows that neither line lost a character or ran into the other.
  EXPECT_EQ(seen[0].Body, R"({"email":"ann@example.test","password":")" + kPromptPassword + R"("})");
  EXPECT_EQ(home.SavedToken(), kToken);
}

TEST_F(SecretsTest, NoChildProcessIsStarted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the leak checker starts its own tracer process and fails under ptrace";
#endif
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  home.WriteConfig(server.URL(), kToken);
  // The trace is kept beside the home directory rather than in it, and the process id keeps test
  // processes running at the same time from sharing a file.
  const std::string trace = home.Path() + "/../strace-" + std::to_string(getpid()) + ".txt";
  ProcessOptions options;
  options.Home = home.Path();
  options.Program = "/usr/bin/strace";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"whoami"}, {"vm", "create", "name=w", "region_id=r", "plan_id=p", "template_id=t",
                        "password=" + kRootPassword}}) {
    // -f follows threads and children, -v prints the environment in full, and -s 4096 keeps long
    // strings from being cut, so a token among them would be visible. -o keeps the trace apart
    // from vorn's own output.
    std::vector<std::string> traced = {"-f", "-qq", "-v", "-s", "4096", "-e", "trace=execve,clone,clone3,fork,vfork",
                                       "-o", trace, VORN_BINARY};
    traced.insert(traced.end(), args.begin(), args.end());
    auto r = RunProcess(traced, options);
    EXPECT_EQ(r.Status, 0) << r.Err;
    std::ifstream in(trace);
    int execs = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("execve(") != std::string::npos) ++execs;
      // The pattern also matches "vfork(".
      EXPECT_EQ(line.find("fork("), std::string::npos) << line;
      // Threads are created with clone too, so only calls lacking CLONE_THREAD count as a new
      // process. strace may split a call in two, and the "resumed" half is skipped because the
      // flags stand in the first.
      if (line.find("clone") != std::string::npos && line.find("resumed") == std::string::npos) {
        EXPECT_NE(line.find("CLONE_THREAD"), std::string::npos) << "a child process: " << line;
      }
      // Only the token is searched for: the root password is an argument of vorn itself and so
      // appears in its own execve line.
      EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
    // The one expected execve is strace starting vorn; a second would mean that another program
    // was run.
    EXPECT_EQ(execs, 1) << "vorn itself only";
    std::filesystem::remove(trace);
  }
}

}  // namespace
}  // namespace vorn::test
