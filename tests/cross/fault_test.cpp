// The faults of the Linux fault matrix with a cross build's vorn: each ends in one error line of
// the same stage as the Linux binary's ("request failed: " before the reply's headers, "read
// response: " after them), status 1, nothing on standard output, the configuration untouched
// and no hang. The text after the stage is the HTTP library's: vorn.exe's comes from WinHTTP
// and may differ, the arm64 binary's comes from libcurl as on Linux and must not. A fault that
// wine's WinHTTP cannot show is run and shown, not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "fault_cases.h"
#include "temp_home.h"
#include "cross_run.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

const std::string kToken = "tok-fault-123";

/// "request failed" of "✗ request failed: why\n".
std::string stageOf(const std::string& err) {
  std::string line = err.substr(0, err.find('\n'));
  if (!line.starts_with("\u2717 ")) return "(not an error line) " + line;
  line.erase(0, 4);
  return line.substr(0, line.find(": "));
}

// One test per fault, so that ctest runs them side by side: each waits on wine or qemu and on
// servers that hold their connections, not on the processor.
class CrossFault : public ::testing::TestWithParam<FaultCase> {};

std::string faultName(const ::testing::TestParamInfo<FaultCase>& info) { return FaultTestName(info.param); }

/// The faults whose servers drip their replies.
std::vector<FaultCase> dripping(int timeoutMs) {
  std::vector<FaultCase> cases = FaultMatrix(timeoutMs);
  std::erase_if(cases, [](const FaultCase& c) { return c.Drip.count() == 0; });
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrix, CrossFault, ::testing::ValuesIn(FaultMatrix(3000)), faultName);

TEST_P(CrossFault, GivesTheLinuxStageInOneLine) {
  const FaultCase& c = GetParam();
  std::vector<std::string> env;
  if (c.TimeoutMs) env.push_back("VORN_TEST_TIMEOUT_MS=" + std::to_string(c.TimeoutMs));
  // One server for each program: a fault server serves one connection at a time.
  TempHome linuxHome, crossHome;
  FaultServer forLinux(c);
  linuxHome.WriteConfig(forLinux.URL(), kToken);
  auto onLinux = RunLinuxVorn({"region", "list"}, linuxHome.Path(), "", env);

  FaultServer server(c);
  const std::string config = crossHome.WriteConfig(server.URL(), kToken);
  auto r = RunCrossVorn({"region", "list"}, crossHome.Path(), "", env);
  // Replies that quote a long body are cut short here.
  std::cout << "[ fault    ] " << c.Name << "\n  linux:   " << onLinux.Err.substr(0, 200) << "  " << kCrossBuild
            << ": " << r.Err.substr(0, 200) << "\n";
  if (std::string gap = CrossGap(c.Name); !gap.empty()) {
    std::cout << "[ gap      ] " << gap << ": not judged here; status " << r.Status << ", output "
              << ::testing::PrintToString(r.Out) << "\n";
    return;
  }

  EXPECT_EQ(stageOf(r.Err), stageOf(onLinux.Err));
  if (kCrossSameSystemText) {
    EXPECT_EQ(NumbersHidden(r.Err), NumbersHidden(onLinux.Err));
  }
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_TRUE(r.Err.ends_with("\n"));
  EXPECT_EQ(r.Err.find(kToken), std::string::npos);
  EXPECT_EQ(r.Err.find("error 1"), std::string::npos) << "a code without its text";
  // A hang would show as another stage than Linux gives: the fault servers close after 20 s.
  EXPECT_EQ(crossHome.ReadConfig(), config);
  if (server.TLS()) {
    EXPECT_TRUE(server.TLS()->Requests().empty()) << "a request crossed an untrusted TLS session";
  }
}

// Live id completion must never keep a Tab waiting past its own budget, however slowly the
// server sends: nothing is printed and the word fails, as on Linux.
class CrossDrip : public ::testing::TestWithParam<FaultCase> {};

INSTANTIATE_TEST_SUITE_P(Matrix, CrossDrip, ::testing::ValuesIn(dripping(0)), faultName);

TEST_P(CrossDrip, LiveIdCompletionEndsWithinItsBudget) {
  const FaultCase& c = GetParam();
  TempHome linuxHome, crossHome;
  FaultServer forLinux(c), server(c);
  linuxHome.WriteConfig(forLinux.URL(), kToken);
  crossHome.WriteConfig(server.URL(), kToken);
  const std::vector<std::string> words = {"__complete-ids", "vm", "get", "id"};
  auto onLinux = RunLinuxVorn(words, linuxHome.Path());
  auto r = RunCrossVorn(words, crossHome.Path());
  EXPECT_EQ(onLinux.Status, 1);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "");
  // A budget not kept would show as ids: the slow servers send a whole reply in half a minute.
}

// A request given up at its deadline lets go of its connection then, not when the server is
// done sending: in the shell the next command to the same one-connection-at-a-time server is
// answered, as on Linux.
class CrossGivenUp : public ::testing::TestWithParam<FaultCase> {};

INSTANTIATE_TEST_SUITE_P(Matrix, CrossGivenUp, ::testing::ValuesIn(dripping(3000)), faultName);

TEST_P(CrossGivenUp, ARequestGivenUpAtItsDeadlineLetsGoOfItsConnection) {
  const std::string good = R"({"success":true,"data":[{"id":"r1","name":"one"}]})";
  const std::string goodReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(good.size()) + "\r\n\r\n" + good;
  const FaultCase& c = GetParam();
  const std::vector<std::string> env = {"VORN_TEST_TIMEOUT_MS=" + std::to_string(c.TimeoutMs)};
  TempHome linuxHome, crossHome;
  RawReplyServer forLinux(c.Reply, c.Hold, RawReplyServer::Close::Orderly, c.Drip, c.DripFrom);
  RawReplyServer server(c.Reply, c.Hold, RawReplyServer::Close::Orderly, c.Drip, c.DripFrom);
  forLinux.AnswerLaterConnectionsWith(goodReply);
  server.AnswerLaterConnectionsWith(goodReply);
  linuxHome.WriteConfig(forLinux.URL(), kToken);
  crossHome.WriteConfig(server.URL(), kToken);
  const std::string input = "region list\nregion list\n";
  auto onLinux = RunLinuxVorn({}, linuxHome.Path(), input, env);
  auto r = RunCrossVorn({}, crossHome.Path(), input, env);
  std::cout << "[ given up ] " << c.Name << "\n  linux:   " << onLinux.Err << "  " << kCrossBuild << ": " << r.Err
            << "\n";
  ASSERT_NE(onLinux.Out.find("r1"), std::string::npos) << onLinux.Out << onLinux.Err;
  if (std::string gap = CrossHeldConnectionGap(c.Name); !gap.empty()) {
    std::cout << "[ gap      ] " << gap << ": not judged here; connections " << server.Connections() << "\n";
    return;
  }
  EXPECT_EQ(stageOf(r.Err), stageOf(onLinux.Err));
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_EQ(r.Out, onLinux.Out);
  EXPECT_EQ(server.Connections(), 2);
}

}  // namespace
}  // namespace vorn::test
