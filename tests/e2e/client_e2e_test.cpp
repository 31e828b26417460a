// The real binary's requests, seen by a loopback recorder: libcurl is loaded only by commands
// that talk to the server.
#include <gtest/gtest.h>

#include "http_recorder.h"
#include "child_process.h"

namespace vorn::test {
namespace {

class ClientE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.WriteConfig(server.URL() + "/", "tok-123", "json");
  }
  // ld.so reports every library it loads on standard error under LD_DEBUG=libs.
  ProcessResult runTracingLibraries(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.Home = home.Path();
    options.ExtraEnv = {"LD_DEBUG=libs"};
    return RunProcess(args, options);
  }

  HttpRecorder server;
  TempHome home;
};

TEST_F(ClientE2ETest, LibcurlIsLoadedOnlyForARequest) {
  auto version = runTracingLibraries({"version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Err.find("libcurl"), std::string::npos);
  EXPECT_TRUE(server.Requests().empty());

  server.Push({200, R"({"success":true,"data":[]})"});
  auto list = runTracingLibraries({"region", "list"});
  EXPECT_NE(list.Err.find("libcurl.so.4"), std::string::npos);
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Method, "GET");
  EXPECT_EQ(seen[0].Path, "/api/regions");
  EXPECT_FALSE(seen[0].HasQuery);
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(seen[0].Header("Accept"), "application/json");
  EXPECT_FALSE(seen[0].HasHeader("User-Agent"));
}

TEST_F(ClientE2ETest, ErrorReplyIsPrintedOnce) {
  server.Push({404, R"({"success":false,"message":"Region not found"})"});
  auto r = RunVorn({"region", "get", "id=a/b"}, home.Path());
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "\u2717 Region not found\n");
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Path, "/api/regions/a%2Fb");
}

// Proxies named in the environment serve other hosts; an API on this machine is reached
// directly whatever they say, and a user's own no_proxy list adds to that rather than
// replacing it. 0.0.0.0 reaches this machine too but is on no built-in list: it shows the
// proxy is in force.
TEST_F(ClientE2ETest, LoopbackAPIsNeverGoThroughAProxy) {
  HttpRecorder proxy;
  HttpRecorder otherLoopback{{.Host = "127.0.0.2"}};
  struct Case {
    const char* name;
    std::string host;
    std::vector<std::string> noProxy;  ///< "NAME=value" entries
    bool direct;
    HttpRecorder* api = nullptr;  ///< where the API listens; empty: the fixture's server
  };
  const std::vector<Case> cases = {
      {"an address of 127.0.0.0/8", "127.0.0.1", {}, true},
      {"localhost", "localhost", {}, true},
      {"a user's no_proxy beside the built-in list", "127.0.0.1", {"no_proxy=internal.example"}, true},
      {"a user's NO_PROXY beside the built-in list", "127.0.0.1", {"NO_PROXY=internal.example"}, true},
      {"a host no list names", "0.0.0.0", {}, false},
      {"a host the user's no_proxy names", "0.0.0.0", {"no_proxy=internal.example,0.0.0.0"}, true},
      {"a host the user's NO_PROXY names", "0.0.0.0", {"NO_PROXY=internal.example,0.0.0.0"}, true},
      {"another address of 127.0.0.0/8", "127.0.0.2", {}, true, &otherLoopback},
      // "*" alone means no proxy for any host; adding the loopback names must not undo that.
      {"no_proxy=* for every host", "0.0.0.0", {"no_proxy=*"}, true},
      {"NO_PROXY=* for every host", "0.0.0.0", {"NO_PROXY=*"}, true},
  };
  for (HttpRecorder* api : {&server, &otherLoopback}) {
    api->Route("GET", "/api/regions", {200, R"({"success":true,"data":[{"id":"r1"}]})"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRecorder& api = c.api ? *c.api : server;
    home.WriteConfig("http://" + c.host + ":" + std::to_string(api.Port()), "tok-123", "json");
    ProcessOptions options;
    options.Home = home.Path();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      options.ExtraEnv.push_back(std::string(name) + "=" + proxy.URL());
    }
    options.ExtraEnv.insert(options.ExtraEnv.end(), c.noProxy.begin(), c.noProxy.end());
    size_t before = api.Requests().size(), proxiedBefore = proxy.Requests().size();
    auto r = RunProcess({"region", "list"}, options);
    EXPECT_EQ(api.Requests().size() - before, c.direct ? 1u : 0u);
    EXPECT_EQ(proxy.Requests().size() - proxiedBefore, c.direct ? 0u : 1u);
    if (c.direct) {
      EXPECT_EQ(r.Status, 0) << r.Err;
    }
  }
}

}  // namespace
}  // namespace vorn::test
