// The real binary against loopback servers that misbehave: every fault ends in one error line,
// status 1, nothing on standard output, an untouched configuration file and no hang. Then
// large and hostile replies: a 100 MB list, redirects that leave the host, and control bytes
// in every kind of server text, in a pipe and on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fault_cases.h"
#include "http_recorder.h"
#include "child_process.h"
#include "pty_session.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

const std::string kToken = "tok-fault-123";

ProcessResult runWithTimeout(const std::vector<std::string>& args, const std::string& home,
                             int timeoutMs) {
  ProcessOptions options;
  options.Home = home;
  if (timeoutMs > 0) options.ExtraEnv.push_back("VORN_TEST_TIMEOUT_MS=" + std::to_string(timeoutMs));
  return RunProcess(args, options);
}

bool seamsBuilt() {
#ifdef VORN_TEST_SEAMS
  return true;
#else
  return false;
#endif
}

// One test per fault, so that ctest runs them side by side: most of them wait on a server.
class EachFault : public ::testing::TestWithParam<FaultCase> {};

INSTANTIATE_TEST_SUITE_P(Matrix, EachFault, ::testing::ValuesIn(FaultMatrix(1000)),
                         [](const auto& info) { return FaultTestName(info.param); });

TEST_P(EachFault, GivesOneErrorLineAndNoHang) {
  const FaultCase& c = GetParam();
  if (c.TimeoutMs && !seamsBuilt()) GTEST_SKIP() << c.Name << ": needs -DVORN_TEST_SEAMS=ON";
  FaultServer server(c);
  TempHome home;
  const std::string config = home.WriteConfig(server.URL(), kToken);

  auto r = runWithTimeout({"region", "list"}, home.Path(), c.TimeoutMs);
  std::cout << "[ fault    ] " << c.Name << " -> " << r.Err.substr(0, 100) << (r.Err.size() > 100 ? "...\n" : "");

  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_TRUE(r.Err.starts_with("\u2717 ")) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_TRUE(r.Err.ends_with("\n"));
  EXPECT_EQ(r.Err.find(kToken), std::string::npos);
  if (!c.Error.empty()) {
    EXPECT_TRUE(r.Err == c.Error) << r.Err.substr(0, 200);
  }
  // Ended by the fault itself, not by waiting out the real 30-second limit (a hang ends at the
  // test's own limit). A bound on the time taken failed under load: 11 redirects took 12 s.
  if (c.TimeoutMs == 0) {
    EXPECT_EQ(r.Err.find("timed out"), std::string::npos) << r.Err;
  }
  EXPECT_EQ(home.ReadConfig(), config);
  if (server.TLS()) {
    EXPECT_TRUE(server.TLS()->Requests().empty()) << "a request crossed an untrusted TLS session";
  }
}

// ---- A 100 MB reply ------------------------------------------------------------------------

struct Measured {
  int status = -1;
  long maxRssKiB = 0;
  std::string err;
};

/// Runs vorn with standard output thrown away, and reports its own peak memory. GNU time forks
/// it from a small process: a child spawned straight from this test would start its peak at the
/// test's own (Linux carries the parent's high-water mark into a vfork child's exec), and the
/// test holds the whole reply.
Measured runMeasured(const std::vector<std::string>& args, const std::string& home) {
  const std::string errPath = home + "/stderr.txt";
  const std::string peakPath = home + "/peak.txt";
  ChildOptions options;
  options.Program = "/usr/bin/time";
  options.Args = {"-f", "%M", "-o", peakPath, VORN_BINARY};
  options.Args.insert(options.Args.end(), args.begin(), args.end());
  options.Env = ChildEnvironment(home);
  options.Err = ChildStream::File(errPath);
  ChildProcess child(options);
  Measured m;
  m.status = child.Wait();
  // The figure is the last line: GNU time puts "Command exited with non-zero status" before it.
  std::string peak = ReadFileOrEmpty(peakPath);
  while (!peak.empty() && peak.back() == '\n') peak.pop_back();
  peak.erase(0, peak.rfind('\n') + 1);
  m.maxRssKiB = peak.empty() ? -1 : std::stol(peak);
  m.err = ReadFileOrEmpty(errPath);
  return m;
}

TEST(FaultMatrix, HundredMegabyteListIsRenderedWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory makes the peak meaningless";
#endif
  std::string body = R"({"success":true,"data":[)";
  const std::string row = R"({"id":"00000000-0000-0000-0000-000000000000","name":"vm","state":"Running"})";
  const size_t target = size_t{100} << 20;
  body.reserve(target + 256);
  while (body.size() < target) {
    if (body.back() == '}') body += ',';
    body += row;
  }
  body += "]}";
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
  body.clear();
  body.shrink_to_fit();
  RawReplyServer server(std::move(reply));
  TempHome home;
  home.WriteConfig(server.URL(), kToken);

  for (const char* format : {"table", "json"}) {
    SCOPED_TRACE(format);
    auto start = std::chrono::steady_clock::now();
    Measured m = runMeasured({"vm", "list", std::string("format=") + format}, home.Path());
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "[ 100 MB   ] " << format << ": peak " << m.maxRssKiB / 1024 << " MiB, " << took.count()
              << " ms\n";
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.err, "");
    EXPECT_GT(m.maxRssKiB, 0);
    // The reply is held once and the output goes out in blocks, so the peak stays near its size.
    EXPECT_LT(m.maxRssKiB, 150 * 1024) << "peak memory beyond 1.5x the reply";
  }
}

// Replies whose shape would make memory grow out of step with them: a few hundred bytes that
// announce gigabytes (memory follows what arrives, not what the server claims), many tiny
// members (an index entry per member would cost many times the reply), a huge error page
// (quoted in the error line without copies).
TEST(FaultMatrix, HostileRepliesCostMemoryInStepWithTheirSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory makes the peak meaningless";
#endif
  auto reply = [](int status, const std::string& body, uint64_t announced = 0) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(announced ? announced : body.size()) + "\r\n\r\n" + body;
  };
  auto repeated = [](std::string_view head, std::string_view unit, std::string_view tail, size_t size) {
    std::string body(head);
    body.reserve(size + 64);
    while (body.size() < size) body += unit;
    body.pop_back();  // the last comma
    return body += tail;
  };
  const std::string small = R"({"success":true,"data":[{"id":"r1","name":")" + std::string(300, 'n') + R"("}]})";
  const size_t tiny = size_t{24} << 20;
  struct Case {
    const char* name;
    std::function<std::string()> reply;
    int status;
    std::string errStart;  ///< how the error line starts; empty: no error line
    double maxPeakPerByte;  ///< of the reply's size; 0: the fixed `maxPeakMiB`
    long maxPeakMiB = 64;
  };
  const std::vector<Case> cases = {
      {"256 MB announced", [&] { return reply(200, small, uint64_t{256} << 20); }, 1, "\u2717 read response: ", 0},
      {"4 GB announced", [&] { return reply(200, small, uint64_t{4} << 30); }, 1, "\u2717 read response: ", 0},
      {"tiny members of unknown keys", [&] { return reply(200, repeated("{", R"("a":1,)", "}", tiny)); }, 0, "", 3},
      {"a repeated data member", [&] { return reply(200, repeated("{", R"("data":0,)", "}", tiny)); }, 0, "", 3},
      {"a repeated meta block",
       [&] { return reply(200, repeated(R"({"success":true,"data":[],)", R"("meta":{},)", "}", tiny)); }, 0, "", 3},
      {"a data object of tiny members",
       [&] { return reply(200, repeated(R"({"success":true,"data":{)", R"("a":1,)", "}}", tiny)); }, 0, "", 3},
      {"100 MB HTML error page",
       [&] { return reply(500, "<html><body>" + std::string(size_t{100} << 20, 'x') + "</body></html>"); }, 1,
       "\u2717 HTTP 500: <html><body>xxx", 1.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.reply();
    const size_t size = bytes.size();
    RawReplyServer server(std::move(bytes));
    TempHome home;
    home.WriteConfig(server.URL(), kToken);
    Measured m = runMeasured({"region", "list", "format=json"}, home.Path());
    std::cout << "[ memory   ] " << c.name << ": peak " << m.maxRssKiB / 1024 << " MiB for a " << (size >> 20)
              << " MiB reply\n";
    EXPECT_EQ(m.status, c.status) << m.err.substr(0, 200);
    if (c.errStart.empty()) {
      EXPECT_EQ(m.err, "");
    } else {
      EXPECT_TRUE(m.err.starts_with(c.errStart)) << m.err.substr(0, 200);
      EXPECT_EQ(std::count(m.err.begin(), m.err.end(), '\n'), 1);
    }
    EXPECT_GT(m.maxRssKiB, 0);
    const long limitKiB = c.maxPeakPerByte ? static_cast<long>(c.maxPeakPerByte * static_cast<double>(size) / 1024)
                                           : c.maxPeakMiB * 1024;
    EXPECT_LT(m.maxRssKiB, limitKiB) << "peak memory out of step with the reply";
  }
}

// ---- Redirects that leave the host -----------------------------------------------------------

TEST(FaultMatrix, TokenIsNotSentToAnotherHostOrPort) {
  HttpRecorder origin;
  HttpRecorder other;
  origin.Route("GET", "/api/regions",
               ScriptedReply(302).Header("Location", "http://localhost:" + std::to_string(origin.Port()) +
                                                         "/api/elsewhere"));
  origin.Route("GET", "/api/elsewhere", {200, R"({"success":true,"data":[]})"});
  origin.Route("GET", "/api/plans", ScriptedReply(302).Header("Location", other.URL() + "/api/plans"));
  other.Route("GET", "/api/plans", {200, R"({"success":true,"data":[]})"});
  TempHome home;
  home.WriteConfig(origin.URL(), kToken, "json");

  auto host = RunVorn({"region", "list"}, home.Path());
  EXPECT_EQ(host.Status, 0) << host.Err;
  auto port = RunVorn({"plan", "list"}, home.Path());
  EXPECT_EQ(port.Status, 0) << port.Err;

  auto first = origin.Requests();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].Header("Authorization"), "Bearer " + kToken);
  EXPECT_EQ(first[1].Path, "/api/elsewhere");
  EXPECT_EQ(first[1].Header("Host"), "localhost:" + std::to_string(origin.Port()));
  EXPECT_FALSE(first[1].HasHeader("Authorization"));
  auto second = other.Requests();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_FALSE(second[0].HasHeader("Authorization"));
}

// ---- Hostile text ------------------------------------------------------------------------------

// Sequences that would retitle the window, clear the screen, reset the terminal.
const std::string kHostile = "A\x1b]0;owned\x07" "B\x1b[2J" "C\x1b" "cD\xff\xfe" "E\xc2\x9b" "31mF";
const std::string kHostileJson = R"(A\u001b]0;owned\u0007B\u001b[2JC\u001bcD)";
const std::string kHostileJsonDecoded = "A\x1b]0;owned\x07" "B\x1b[2JC\x1b" "cD";

struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string body;
  int exitStatus;
  std::string expectInPipe;  ///< exact bytes the piped output must hold
};

std::vector<HostileCase> hostileCases() {
  const std::string j = kHostileJson;
  return {
      {"table cell", {"region", "list", "format=table"}, 200,
       R"({"success":true,"data":[{"id":"r1","name":")" + j + R"("}]})", 0, kHostileJsonDecoded},
      {"single object value", {"region", "get", "id=r1", "format=table"}, 200,
       R"({"success":true,"data":{"id":"r1","name":")" + j + R"("}})", 0, kHostileJsonDecoded},
      {"text output", {"region", "list", "format=text"}, 200,
       R"({"success":true,"data":[{"id":"r1","name":")" + j + R"("}]})", 0, kHostileJsonDecoded},
      {"success line", {"vm", "start", "id=v1"}, 200, R"({"success":true,"message":")" + j + R"("})", 0,
       kHostileJsonDecoded},
      {"error message", {"region", "list"}, 422, R"({"success":false,"message":")" + j + R"("})", 1,
       kHostileJsonDecoded},
      {"error quoting a non-JSON body", {"region", "list"}, 500, kHostile, 1, kHostile},
      {"non-JSON success body", {"region", "list", "format=json"}, 200, kHostile, 0, kHostile},
      {"login user name", {"login", "email=a@b.c", "password=pw"}, 200,
       R"({"success":true,"data":{"token":"t2","user":{"name":")" + j + R"(","email":"a@b.c"}}})", 0,
       kHostileJsonDecoded},
  };
}

class HostileTextTest : public ::testing::Test {
 protected:
  void serve(const HostileCase& c) {
    server = std::make_unique<RawReplyServer>(
        "HTTP/1.1 " + std::to_string(c.status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n" + c.body);
    home.WriteConfig(server->URL(), kToken);
  }
  std::unique_ptr<RawReplyServer> server;
  TempHome home;
};

TEST_F(HostileTextTest, PipeGetsTheBytesAsReceived) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    serve(c);
    auto r = RunVorn(c.args, home.Path());
    EXPECT_EQ(r.Status, c.exitStatus) << r.Err;
    EXPECT_NE((r.Out + r.Err).find(c.expectInPipe), std::string::npos) << r.Out << r.Err;
  }
}

// Every escape sequence on the terminal must be one of vorn's own colour sequences.
std::string foreignEscapes(const std::string& screen) {
  std::string found;
  for (size_t i = screen.find('\x1b'); i != std::string::npos; i = screen.find('\x1b', i + 1)) {
    size_t j = i + 1;
    bool colour = j < screen.size() && screen[j] == '[';
    for (++j; colour && j < screen.size() && (isdigit(static_cast<unsigned char>(screen[j])) || screen[j] == ';');) ++j;
    if (!colour || j >= screen.size() || screen[j] != 'm') found += screen.substr(i, 8) + " | ";
  }
  if (screen.find("\xc2\x9b") != std::string::npos) found += "C1 CSI | ";
  return found;
}

TEST_F(HostileTextTest, TerminalGetsNoEscapeFromTheServer) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    serve(c);
    PtyOptions options;
    options.Home = home.Path();
    options.Args = c.args;
    Pty pty(options);
    EXPECT_EQ(pty.Wait(), c.exitStatus) << pty.Output();
    EXPECT_EQ(foreignEscapes(pty.Output()), "") << pty.Output();
    EXPECT_NE(pty.Output().find("owned"), std::string::npos) << "the text itself is still shown";
  }
}

}  // namespace
}  // namespace vorn::test
