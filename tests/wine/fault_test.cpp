// The faults of the Linux fault matrix that wine can produce, with vorn.exe: each ends in one
// error line of the same stage as the Linux binary's ("request failed: " before the reply's
// headers, "read response: " after them), status 1, nothing on standard output, the
// configuration untouched and no hang. The text after the stage is the system's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>

#include "http_recorder.h"
#include "wine_run.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;

std::string configFor(const std::string& url) {
  return R"({"current_profile":"default","profiles":{"default":{"url":")" + url +
         R"(","token":"tok-fault-123","output":"table"}}})";
}

/// "request failed" of "✗ request failed: why\n".
std::string stageOf(const std::string& err) {
  std::string line = err.substr(0, err.find('\n'));
  if (!line.starts_with("\u2717 ")) return "(not an error line) " + line;
  line.erase(0, 4);
  return line.substr(0, line.find(": "));
}

struct FaultCase {
  const char* name;
  std::string reply;  ///< raw bytes from the server; ignored for refused and TLS
  std::chrono::milliseconds hold{0};
  bool reset = false;
  int timeoutMs = 0;  ///< through the test seam; 0 keeps the real time-out
  enum Kind { Raw, Refused, UntrustedTLS, BadURL } kind = Raw;
  /// Set where wine's WinHTTP cannot show the fault: the case is run and shown, not judged.
  const char* wineGap = nullptr;
};

TEST(WineFaults, EachFaultGivesTheLinuxStageInOneLine) {
  const std::string head100 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n";
  const std::vector<FaultCase> cases = {
      {"connection refused", "", 0ms, false, 0, FaultCase::Refused},
      {"untrusted TLS certificate", "", 0ms, false, 0, FaultCase::UntrustedTLS},
      {"accepts, never answers", "", 20s, false, 3000},
      {"stalls mid-body", head100 + R"({"success":true,"data":[)", 20s, false, 3000},
      {"body shorter than Content-Length", head100 + R"({"success":true,"data":[)", 0ms, false, 0},
      {"chunked body cut mid-chunk",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
       "40\r\n{\"success\":true,\"data\":[",
       0ms, false, 0, FaultCase::Raw, "wine's WinHTTP ends a cut chunked body without an error"},
      {"reset after the headers", head100, 100ms, true, 0},
      {"headers cut short", "HTTP/1.1 200 OK\r\nContent-Type: appli", 0ms, false, 0, FaultCase::Raw,
       "wine's WinHTTP takes headers cut short for a whole reply"},
      {"11 redirects",
       "HTTP/1.1 302 Found\r\nLocation: /api/regions\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
       0ms, false, 0},
      {"URL with a bad escape", "", 0ms, false, 0, FaultCase::BadURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One server for each program: a fault server serves one connection at a time.
    struct Server {
      std::unique_ptr<RawReplyServer> raw;
      std::unique_ptr<HttpRecorder> tls;
      std::string url;
    };
    auto serve = [&c] {
      Server s;
      if (c.kind == FaultCase::Refused) {
        s.url = "http://127.0.0.1:" + std::to_string(UnusedPort());
      } else if (c.kind == FaultCase::UntrustedTLS) {
        s.tls = std::make_unique<HttpRecorder>(RecorderOptions{.tls = true});
        s.tls->Route("GET", "/api/regions", {200, R"({"success":true,"data":[]})"});
        s.url = s.tls->url();
      } else if (c.kind == FaultCase::BadURL) {
        s.url = "http://127.0.0.1:1/a%zz";
      } else {
        s.raw = std::make_unique<RawReplyServer>(
            c.reply, c.hold, c.reset ? RawReplyServer::Close::Reset : RawReplyServer::Close::Orderly);
        s.url = s.raw->url();
      }
      return s;
    };
    std::vector<std::string> env;
    if (c.timeoutMs) env.push_back("VORN_TEST_TIMEOUT_MS=" + std::to_string(c.timeoutMs));
    TempDir linuxHome, windowsHome;

    Server forLinux = serve();
    WriteFile(linuxHome.path() + "/.vorn/config", configFor(forLinux.url));
    auto onLinux = RunLinuxVorn({"region", "list"}, linuxHome.path(), "", env);

    Server server = serve();
    const std::string config = configFor(server.url);
    WriteFile(windowsHome.path() + "/.vorn/config", config);
    auto start = std::chrono::steady_clock::now();
    auto r = RunWindowsVorn({"region", "list"}, windowsHome.path(), "", env);
    auto took = std::chrono::steady_clock::now() - start;
    std::unique_ptr<HttpRecorder>& tls = server.tls;
    std::cout << "[ fault    ] " << c.name << "\n  linux:   " << onLinux.err << "  windows: " << r.err << "\n";
    if (c.wineGap) {
      std::cout << "[ wine gap ] " << c.wineGap << ": not judged here; status " << r.status << ", output "
                << ::testing::PrintToString(r.out) << "\n";
      continue;
    }

    EXPECT_EQ(stageOf(r.err), stageOf(onLinux.err));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n"));
    EXPECT_EQ(r.err.find("tok-fault-123"), std::string::npos);
    EXPECT_EQ(r.err.find("error 1"), std::string::npos) << "a code without its text";
    EXPECT_LT(took, 15s) << "a hang: the fault servers hold connections for 20 s";
    EXPECT_EQ(ReadFileOrEmpty(windowsHome.path() + "/.vorn/config"), config);
    if (tls) {
      EXPECT_TRUE(tls->Requests().empty()) << "a request crossed an untrusted TLS session";
    }
  }
}

}  // namespace
}  // namespace vorn::test
