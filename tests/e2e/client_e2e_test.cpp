// The real binary's requests, seen by a loopback recorder: libcurl is loaded only by commands
// that talk to the server.
#include <gtest/gtest.h>

#include "http_recorder.h"
#include "process.h"

namespace vorn::test {
namespace {

class ClientE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.WriteConfig(server.url() + "/", "tok-123", "json");
  }
  // ld.so reports every library it loads on standard error under LD_DEBUG=libs.
  ProcessResult runTracingLibraries(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.home = home.path();
    options.extraEnv = {"LD_DEBUG=libs"};
    return RunProcess(args, options);
  }

  HttpRecorder server;
  TempHome home;
};

TEST_F(ClientE2ETest, LibcurlIsLoadedOnlyForARequest) {
  auto version = runTracingLibraries({"version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err.find("libcurl"), std::string::npos);
  EXPECT_TRUE(server.Requests().empty());

  server.Push({200, R"({"success":true,"data":[]})"});
  auto list = runTracingLibraries({"region", "list"});
  EXPECT_NE(list.err.find("libcurl.so.4"), std::string::npos);
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/api/regions");
  EXPECT_FALSE(seen[0].hasQuery);
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(seen[0].Header("Accept"), "application/json");
  EXPECT_FALSE(seen[0].HasHeader("User-Agent"));
}

TEST_F(ClientE2ETest, ErrorReplyIsPrintedOnce) {
  server.Push({404, R"({"success":false,"message":"Region not found"})"});
  auto r = RunVorn({"region", "get", "id=a/b"}, home.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\u2717 Region not found\n");
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/regions/a%2Fb");
}

}  // namespace
}  // namespace vorn::test
