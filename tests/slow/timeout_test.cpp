// The real 30-second request time-out of the built binary, against a server that accepts the
// connection and never answers. Takes half a minute: labelled "slow", run it on purpose with
//   ctest --test-dir build -L slow
#include <gtest/gtest.h>

#include <chrono>

#include "http_recorder.h"
#include "child_process.h"

namespace vorn::test {
namespace {

TEST(SlowTimeout, SilentServerIsGivenUpAfterThirtySeconds) {
  RawReplyServer silent("", std::chrono::seconds(60));
  TempHome home;
  const std::string config = home.WriteConfig(silent.URL(), "tok", "json");

  auto start = std::chrono::steady_clock::now();
  auto r = RunVorn({"region", "list"}, home.Path());
  auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("\u2717 request failed: ")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_GE(took, std::chrono::seconds(29));
  EXPECT_LT(took, std::chrono::seconds(45));
  EXPECT_EQ(home.ReadConfig(), config);
}

}  // namespace
}  // namespace vorn::test
